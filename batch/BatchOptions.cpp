#include "BatchOptions.h"

#include "CommandLine.h"

#include <filesystem>

namespace sorvanel {

const char* const BatchUsage =
    "usage: sorvanel-batch [--steps N] [--noise TEXT] [--sphere TEXT] [--death TEXT] [--aging]\n"
    "                      [--grid N] [--stop-at-edge] [--seed N] [--runs K]\n"
    "                      [--png FILE] [--curve FILE] [--log FILE] [--history FILE]\n"
    "                      [--json] [--quiet]\n"
    "       sorvanel-batch --help | --version\n"
    "\n"
    "Runs the growth model without a window, as the window's first run after start-up.\n"
    "  --steps N       ticks to run, 0 to 2147483647 (default: the death age)\n"
    "  --noise TEXT    noise amplitude, a real number with \".\" as separator (default 5)\n"
    "  --sphere TEXT   sphere of influence in cells, an integer (default 20)\n"
    "  --death TEXT    death age, an integer (default 500)\n"
    "  --aging         cells older than the death age die\n"
    "  --grid N        an N x N grid, 51 to 2001 (default 101, the window's); on any other\n"
    "                  size distances are measured from the centre cell, not from (50, 50)\n"
    "  --stop-at-edge  end the run after the tick at which the far field stops covering\n"
    "                  the grid's border (the summary's edge step)\n"
    "  --seed N        generator seed, 0 to 4294967295 (default: from the clock, printed)\n"
    "  --runs K        K runs with seeds N, N+1, ... side by side, 1 to 10000; the seed is\n"
    "                  put before each file's extension (growth-42.png)\n"
    "  --png FILE      the 4N x 4N picture after the last tick\n"
    "  --curve FILE    CSV step,developed for every tick\n"
    "  --log FILE      CSV step,x,y,developed for every tick (x,y empty when no cell developed)\n"
    "  --history FILE  CSV developed,step,max_radius_px,radius_of_gyration as the cluster\n"
    "                  grew, about 100 rows a decade of developed cells, the last at the\n"
    "                  last step\n"
    "  --json          the summary as one JSON object per run, one a line\n"
    "  --quiet         no progress display\n"
    "  --version       the program's version\n"
    "\n"
    "Each output file appears only when its run is complete and every output of the run\n"
    "succeeded; until then an earlier file of the same name stays as it was. A symbolic\n"
    "link is followed (the file it names is replaced, the link stays); a device, a FIFO\n"
    "or /dev/stdout is written directly.\n"
    "Exit status: 0 when every run succeeded, 1 when a run or its files failed, 2 for bad\n"
    "input (nothing is written then).\n";

TBatchOptions ParseBatchOptions(const std::vector<std::string>& arguments)
{
    TBatchOptions options;
    TArgumentReader r(arguments);
    while (r.Next()) {
        const std::string& name = r.Name();
        if (name == "--aging") options.Aging = r.Flag();
        else if (name == "--quiet") options.Quiet = r.Flag();
        else if (name == "--json") options.Json = r.Flag();
        else if (name == "--stop-at-edge") options.StopAtEdge = r.Flag();
        else if (name == "--help" || name == "-h") options.Help = r.Flag();
        else if (name == "--version") options.Version = r.Flag();
        else if (name == "--noise") options.Noise = r.Value();
        else if (name == "--sphere") options.Sphere = r.Value();
        else if (name == "--death") options.Death = r.Value();
        else if (name == "--png") options.Png = r.NonEmptyValue("a file name");
        else if (name == "--curve") options.Curve = r.NonEmptyValue("a file name");
        else if (name == "--log") options.Log = r.NonEmptyValue("a file name");
        else if (name == "--history") options.History = r.NonEmptyValue("a file name");
        else if (name == "--steps") options.Steps = static_cast<int32_t>(r.Number(0, 2147483647, "a step count"));
        else if (name == "--seed") options.Seed = static_cast<uint32_t>(r.Number(0, 4294967295u, "a seed"));
        else if (name == "--grid") options.Grid = static_cast<int32_t>(r.Number(MinGrid, MaxGrid, "a grid size"));
        else if (name == "--runs") options.Runs = static_cast<int32_t>(r.Number(1, MaxRuns, "a run count"));
        else r.Unexpected();
    }
    return options;
}

std::string SeededPath(const std::string& path, uint32_t seed)
{
    const std::filesystem::path p(path);
    const std::string name = p.stem().string() + "-" + std::to_string(seed) + p.extension().string();
    return (p.parent_path() / name).string();
}

} // namespace sorvanel
