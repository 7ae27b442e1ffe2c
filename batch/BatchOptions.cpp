#include "BatchOptions.h"

#include "CommandLine.h"

#include <filesystem>

namespace sorvanel {

const char* const BatchUsage =
    "usage: sorvanel-batch [--steps N] [--noise TEXT] [--sphere TEXT] [--death TEXT] [--aging]\n"
    "                      [--grid N|auto] [--stop-at-edge] [--until-cells K] [--until-radius R]\n"
    "                      [--seed N] [--runs K] [--threads T] [--png FILE] [--cell-pixels P]\n"
    "                      [--curve FILE] [--log FILE] [--history FILE] [--json] [--quiet]\n"
    "                      [--checkpoint FILE | --resume FILE] [--checkpoint-every SECONDS]\n"
    "       sorvanel-batch --help | --version\n"
    "\n"
    "Runs the growth model without a window, as the window's first run after start-up.\n"
    "  --model NAME      the growth model: sorvanel (the window's, the default) or eden\n"
    "  --steps N         ticks to run, 0 to 2147483647 (default: the death age; with a\n"
    "                    stop rule, no bound)\n"
    "  --noise TEXT      noise amplitude, a real number with \".\" as separator (default 5)\n"
    "  --sphere TEXT     sphere of influence in cells, an integer (default 20)\n"
    "  --death TEXT      death age, an integer (default 500)\n"
    "  --aging           cells older than the death age die\n"
    "  --grid N          an N x N grid, 51 to 46340 as far as memory goes (default 101, the\n"
    "                    window's); on any other size distances are measured from the\n"
    "                    centre cell, not from (50, 50)\n"
    "  --grid auto       a grid that grows with the cluster, so that its edge is never\n"
    "                    reached; the log's x,y then count from the seed cell\n"
    "  --stop-at-edge    end the run after the tick at which the far field stops covering\n"
    "                    the grid's border (the summary's edge step)\n"
    "  --until-cells K   end the run after the tick at which K cells are first developed\n"
    "  --until-radius R  end the run after the tick at which a developed cell first lies\n"
    "                    R cells from the seed (the max radius, in cells)\n"
    "  --seed N          generator seed, 0 to 4294967295 (default: from the clock, printed)\n"
    "  --runs K          K runs with seeds N, N+1, ... side by side, 1 to 10000; the seed is\n"
    "                    put before each file's extension (growth-42.png)\n"
    "  --threads T       threads each run's steps share, 1 to 1024 (default: the cores\n"
    "                    shared among the runs going on at once); the results are the\n"
    "                    same for any count\n"
    "  --png FILE        the picture after the last tick, P x P pixels a cell\n"
    "  --cell-pixels P   1, 2 or 4 pixels a side of a cell in the picture (default 4, the\n"
    "                    window's)\n"
    "  --curve FILE      CSV step,developed for every tick\n"
    "  --log FILE        CSV step,x,y,developed for every tick (x,y empty when no cell\n"
    "                    developed)\n"
    "  --history FILE    CSV developed,step,max_radius_px,radius_of_gyration as the cluster\n"
    "                    grew, about 100 rows a decade of developed cells, the last at the\n"
    "                    last step\n"
    "  --json            the summary as one JSON object per run, one a line\n"
    "  --checkpoint FILE the run's whole state, written atomically every --checkpoint-every\n"
    "                    seconds and when SIGTERM, SIGINT or SIGUSR1 asks the run to stop,\n"
    "                    and removed once the run's files are in place; with --runs K one\n"
    "                    a run, the seed put in as for the other files\n"
    "  --checkpoint-every SECONDS\n"
    "                    seconds between checkpoints, a positive number (default 600)\n"
    "  --resume FILE     go on from the checkpoint FILE and keep checkpointing into it;\n"
    "                    give the options of the run again (the settings must be its own,\n"
    "                    --log and --curve too; an omitted --seed is the checkpoint's).\n"
    "                    The outputs are byte for byte those of the run never stopped, but\n"
    "                    for its timing. With --runs K, a run without its checkpoint starts\n"
    "                    from step 0. A checkpoint that is truncated, corrupted, of another\n"
    "                    format version or made with other settings is refused (exit 2)\n"
    "  --quiet           no progress display\n"
    "  --version         the program's version\n"
    "\n"
    "The summary says what ended the run (stopped by: steps, edge, cells or radius) and\n"
    "the side of the grid it ended on (domain). A run whose memory cannot be had is\n"
    "refused before its first step.\n"
    "Each output file appears only when its run is complete and every output of the run\n"
    "succeeded; until then an earlier file of the same name stays as it was. A symbolic\n"
    "link is followed (the file it names is replaced, the link stays); a device, a FIFO\n"
    "or /dev/stdout is written directly.\n"
    "Exit status: 0 when every run succeeded, 1 when a run or its files failed, 2 for bad\n"
    "input (nothing is written then), 3 when a signal stopped the runs after each wrote\n"
    "its checkpoint (resume with --resume). A second SIGTERM or SIGINT ends at once.\n";

namespace {

int32_t ReadGrid(TArgumentReader& r)
{
    const std::string text = r.Value();
    const std::optional<int32_t> grid = GridValue(text);
    if (!grid) throw TUsageError("--grid: " + NotAGrid(text));
    return *grid;
}

int32_t ReadCellPixels(TArgumentReader& r)
{
    const std::string text = r.Value();
    const std::optional<uint64_t> pixels = PlainDecimal(text, 4);
    if (!pixels || !IsCellPixels(static_cast<int64_t>(*pixels)))
        throw TUsageError("--cell-pixels: '" + text + "' is not 1, 2 or 4");
    return static_cast<int32_t>(*pixels);
}

// A parameter that is a flag in every model that has it takes no value.
bool ParameterFlag(const std::string& name)
{
    for (const TModelInfo* model : Models())
        if (const auto index = model->Find(name); index && model->Parameters[*index].Kind != TParameterKind::Flag)
            return false;
    return true;
}

} // namespace

TBatchOptions ParseBatchOptions(const std::vector<std::string>& arguments)
{
    TBatchOptions options;
    TArgumentReader r(arguments);
    while (r.Next()) {
        const std::string& name = r.Name();
        if (name == "--quiet") options.Quiet = r.Flag();
        else if (name == "--json") options.Json = r.Flag();
        else if (name == "--stop-at-edge") options.Run.StopAtEdge = r.Flag();
        else if (name == "--help" || name == "-h") options.Help = r.Flag();
        else if (name == "--version") options.Version = r.Flag();
        else if (name == "--model") options.Model = r.Value();
        else if (name == "--png") options.Png = r.NonEmptyValue("a file name");
        else if (name == "--curve") options.Curve = r.NonEmptyValue("a file name");
        else if (name == "--log") options.Log = r.NonEmptyValue("a file name");
        else if (name == "--history") options.History = r.NonEmptyValue("a file name");
        else if (name == "--checkpoint" || name == "--resume") {
            if (!options.Checkpoint.empty() && options.Resume != (name == "--resume"))
                throw TUsageError("give --checkpoint or --resume, not both");
            options.Checkpoint = r.NonEmptyValue("a file name");
            options.Resume = name == "--resume";
        }
        else if (name == "--checkpoint-every") options.CheckpointEvery = r.Seconds();
        else if (name == "--steps") options.Steps = static_cast<int32_t>(r.Number(0, 2147483647, "a step count"));
        else if (name == "--seed") options.Seed = static_cast<uint32_t>(r.Number(0, 4294967295u, "a seed"));
        else if (name == "--grid") options.Run.Grid = ReadGrid(r);
        else if (name == "--until-cells") options.Run.UntilCells = r.Number(1, 2147483647, "a cell count");
        else if (name == "--until-radius") options.Run.UntilRadius = r.Number(1, 2147483647 / 4, "a radius in cells");
        else if (name == "--cell-pixels") options.Run.CellPixels = ReadCellPixels(r);
        else if (name == "--threads") options.Threads = static_cast<int32_t>(r.Number(1, MaxThreads, "a thread count"));
        else if (name == "--runs") options.Runs = static_cast<int32_t>(r.Number(1, MaxRuns, "a run count"));
        else if (name.starts_with("--") && IsModelParameter(name.substr(2)))
            options.Parameters.emplace_back(name.substr(2), ParameterFlag(name.substr(2)) ? r.Flag() ? "1" : "0" : r.Value());
        else r.Unexpected();
    }
    SetModel(options.Run, options.Model, options.Parameters);
    return options;
}

std::string SeededPath(const std::string& path, uint32_t seed)
{
    const std::filesystem::path p(path);
    const std::string name = p.stem().string() + "-" + std::to_string(seed) + p.extension().string();
    return (p.parent_path() / name).string();
}

} // namespace sorvanel
