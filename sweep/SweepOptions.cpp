#include "SweepOptions.h"

#include "CommandLine.h"

#include <optional>

namespace sorvanel {

const char* const SweepUsage =
    "usage: sorvanel-sweep run --out DIR [--noise LIST] [--sphere LIST] [--death LIST]\n"
    "                          [--aging off|on|both] [--grid LIST] [--seeds K] [--seed S0]\n"
    "                          [--steps N] [--no-stop-at-edge] [--until-cells K]\n"
    "                          [--until-radius R] [--jobs J] [--shard I/N]\n"
    "                          [--pictures] [--dimension METHOD] [--quiet]\n"
    "                          [--checkpoint-every SECONDS]\n"
    "       sorvanel-sweep report DIR [--dimension METHOD]\n"
    "       sorvanel-sweep --help | --version\n"
    "\n"
    "Runs every combination of the listed settings, each with seeds S0 ... S0+K-1, as\n"
    "sorvanel-batch would run it, and keeps one row per run in DIR. A LIST is comma-\n"
    "separated; each entry is checked as the window checks its edit (\".\" as separator).\n"
    "Runs are numbered in the order noise, sphere, death, aging, grid, seed (seed fastest).\n"
    "  --out DIR        the sweep's folder; the same definition again resumes it, and only\n"
    "                   runs without a row are run\n"
    "  --noise LIST     noise amplitudes (default 5)\n"
    "  --sphere LIST    spheres of influence in cells (default 20)\n"
    "  --death LIST     death ages (default 500)\n"
    "  --aging WHICH    off, on or both (default off)\n"
    "  --grid LIST      grid sizes, 51 to 46340 as far as memory goes, or auto for a grid\n"
    "                   that grows with the cluster (default 101, the window's); on any\n"
    "                   other size distances are measured from the centre cell\n"
    "  --seeds K        seeds per setting, 1 to 1000000 (default 1)\n"
    "  --seed S0        the first seed (default 1)\n"
    "  --steps N        ticks per run (default: the setting's death age; with a stop rule,\n"
    "                   no bound)\n"
    "  --no-stop-at-edge  run on after the far field stops covering the grid's border\n"
    "                   (by default a run ends at its edge step)\n"
    "  --until-cells K  end each run after the tick at which K cells are first developed\n"
    "  --until-radius R end each run after the tick at which a developed cell first lies\n"
    "                   R cells from the seed\n"
    "  --jobs J         runs side by side in this process, 1 to 1024 (default: the cores)\n"
    "  --shard I/N      only the runs whose index is I-1 modulo N, so that N processes, on\n"
    "                   one machine or several, share the sweep in one DIR\n"
    "  --pictures       keep every run's picture in DIR/pictures (the first seed of each\n"
    "                   setting is always kept, for the contact sheet)\n"
    "  --dimension METHOD  the estimate dimension.png shows: growth (the growth history,\n"
    "                   the default), sandbox, box or mass-radius\n"
    "  --quiet          no progress display\n"
    "  --checkpoint-every SECONDS  a checkpoint of each run in flight every SECONDS in\n"
    "                   DIR/checkpoints, which the next run on DIR (or any part of a split\n"
    "                   sweep) goes on from; removed once the run's row is written\n"
    "\n"
    "Each finished run appends a row to DIR/runs-I-of-N.csv (runs-1-of-1.csv without --shard).\n"
    "report merges them into DIR/runs.csv, writes DIR/summary.csv (a row per setting), the\n"
    "plot DIR/dimension.png (1200 x 800) and DIR/dimension.svg, the growth history's local\n"
    "slope against the cluster's size DIR/dimension_vs_size.png and .svg (from the runs'\n"
    "histories in DIR/histories), and the contact sheet DIR/clusters.png; run does so\n"
    "itself when a sweep without --shard is complete.\n"
    "Exit status: 0 done, 1 a run or a file failed or the report lacks runs, 2 bad input.\n";

namespace {

constexpr int32_t MaxJobs = 1024;
constexpr int32_t MaxShards = 1'000'000;

TDimensionMethod Method(const std::string& text)
{
    const auto method = DimensionMethodNamed(text);
    if (!method) throw TUsageError("--dimension: '" + text + "' is not growth, sandbox, box or mass-radius");
    return *method;
}

} // namespace

TSweepOptions ParseSweepOptions(const std::vector<std::string>& arguments)
{
    TSweepOptions options;
    if (arguments.empty()) throw TUsageError("no command: give run or report (--help lists the options)");
    const std::string& command = arguments[0];
    if (command == "--help" || command == "-h" || command == "help") {
        options.Command = TSweepCommand::Help;
        return options;
    }
    if (command == "--version") {
        options.Command = TSweepCommand::Version;
        return options;
    }
    if (command == "report") {
        if (arguments.size() == 2 && arguments[1] == "--help") {
            options.Command = TSweepCommand::Help;
            return options;
        }
        if (arguments.size() < 2 || arguments[1].starts_with("--"))
            throw TUsageError("report takes one folder: sorvanel-sweep report DIR");
        if (arguments[1].empty()) throw TUsageError("report needs a folder, not an empty text");
        options.Command = TSweepCommand::Report;
        options.Folder = arguments[1];
        TArgumentReader r(arguments, 2);
        while (r.Next()) {
            if (r.Name() == "--dimension") options.Dimension = Method(r.Value());
            else if (r.Name().starts_with("--")) r.Unexpected();
            else throw TUsageError("report takes one folder: sorvanel-sweep report DIR");
        }
        return options;
    }
    if (command != "run")
        throw TUsageError("unknown command '" + command + "': give run or report (--help lists the options)");
    options.Command = TSweepCommand::Run;

    TSweepDefinition& d = options.Definition;
    TArgumentReader r(arguments, 1);
    while (r.Next()) {
        const std::string& name = r.Name();
        if (name == "--help" || name == "-h") {
            r.Flag();
            options.Command = TSweepCommand::Help;
            return options;
        } else if (name == "--out") options.Folder = r.NonEmptyValue("a folder");
        else if (name == "--noise") d.Noise = SplitList(r.Value());
        else if (name == "--sphere") d.Sphere = SplitList(r.Value());
        else if (name == "--death") d.Death = SplitList(r.Value());
        else if (name == "--aging") {
            d.Aging = r.Value();
            if (d.Aging != "off" && d.Aging != "on" && d.Aging != "both")
                throw TUsageError("--aging: '" + d.Aging + "' is not off, on or both");
        } else if (name == "--grid") {
            d.Grid.clear();
            for (const std::string& text : SplitList(r.Value())) {
                const std::optional<int32_t> grid = GridValue(text);
                if (!grid) throw TUsageError("--grid: " + NotAGrid(text));
                d.Grid.push_back(*grid);
            }
        } else if (name == "--seeds") d.Seeds = static_cast<int32_t>(r.Number(1, 1'000'000, "a seed count"));
        else if (name == "--seed") d.FirstSeed = static_cast<uint32_t>(r.Number(0, 4294967295u, "a seed"));
        else if (name == "--steps") d.Steps = static_cast<int32_t>(r.Number(0, 2147483647, "a step count"));
        else if (name == "--no-stop-at-edge") d.StopAtEdge = !r.Flag();
        else if (name == "--until-cells") d.UntilCells = static_cast<int64_t>(r.Number(1, 2147483647, "a cell count"));
        else if (name == "--until-radius")
            d.UntilRadius = static_cast<int64_t>(r.Number(1, 2147483647 / 4, "a radius in cells"));
        else if (name == "--pictures") d.Pictures = r.Flag();
        else if (name == "--quiet") options.Quiet = r.Flag();
        else if (name == "--dimension") options.Dimension = Method(r.Value());
        else if (name == "--checkpoint-every") options.CheckpointEvery = r.Seconds();
        else if (name == "--jobs") options.Jobs = static_cast<int32_t>(r.Number(1, MaxJobs, "a job count"));
        else if (name == "--shard") {
            const std::string text = r.Value();
            const size_t slash = text.find('/');
            const auto shard = slash == std::string::npos ? std::nullopt : PlainDecimal(text.substr(0, slash), MaxShards);
            const auto shards =
                slash == std::string::npos ? std::nullopt : PlainDecimal(text.substr(slash + 1), MaxShards);
            if (!shard || !shards || *shard < 1 || *shard > *shards)
                throw TUsageError("--shard: '" + text + "' is not a part I/N with 1 <= I <= N <= " +
                                  std::to_string(MaxShards));
            options.Shard = static_cast<int32_t>(*shard);
            options.Shards = static_cast<int32_t>(*shards);
            options.Sharded = true;
        } else r.Unexpected();
    }
    if (options.Folder.empty()) throw TUsageError("run needs --out DIR, the sweep's folder");
    d.Check();
    return options;
}

} // namespace sorvanel
