/*
 * Reads the command line of sorvanel-sweep. ParseSweepOptions takes the command from the first
 * argument. For report it reads the folder and an optional --dimension by hand. For run it hands
 * the remaining arguments to a table, built once, whose handlers write into TSweepOptions and its
 * TSweepDefinition, and then checks the whole definition, so a bad list fails before any run
 * starts. The same table supplies the option lines of SweepUsage, and ShardValue parses the I/N of
 * --shard.
 */
#include "SweepOptions.h"

#include "CommandLine.h"
#include "RunOptions.h"

#include <optional>
#include <tuple>

namespace sorvanel {

namespace {

// Turns a method's name into its enum and throws a usage error listing the four names when none
// matches.
TDimensionMethod Method(const std::string& text)
{
    const auto method = DimensionMethodNamed(text);
    if (!method) throw TUsageError("--dimension: '" + text + "' is not growth, sandbox, box or mass-radius");
    return *method;
}

constexpr const char* FolderOnly = "sweep() in memory has no folder; out= is the folder's";

// Built by a function so the run table gets a fresh copy, while report parses --dimension by hand
// through Method.
TOption DimensionOption()
{
    TOption o;
    o.Name = "--dimension";
    o.Value = "METHOD";
    o.Kind = TOptionKind::Choice;
    o.Choices = {"growth", "sandbox", "box", "mass-radius"};
    o.Help = "the estimate dimension.png shows: growth (the growth history, the default), sandbox, box or mass-radius";
    o.NotInPython = "sweep() returns the rows; its report in out= shows the growth history's";
    return o;
}

TOptionTable<TSweepOptions> MakeTable()
{
    using O = TSweepOptions;
    TOptionTable<O> t;
    // --out must stay the table's first option: SweepUsage drops the first entry because its head
    // already spells out --out DIR.
    t.Text("--out", "DIR", TOptionKind::Folder,
           "the sweep's folder; the same definition again resumes it, and only runs without a row are run",
           [](O& o, std::string v) { o.Folder = std::move(v); });
    // The whole list replaces the default model; a later --model replaces an earlier one.
    t.Add(ModelOption(true), [](TArgumentReader& r, O& o) { o.Definition.Models = SplitList(r.Value()); });
    for (TOption p : ParameterOptions(true)) {
        // The name is copied before p is moved into the table, because the handler still needs it
        // afterwards.
        const std::string name = p.Parameter;
        const bool flag = p.Kind == TOptionKind::Choice;
        t.Add(std::move(p), [name, flag](TArgumentReader& r, O& o) {
            const std::string text = r.Value();
            if (flag && !IsFlagChoice(text)) throw TUsageError("--" + name + ": '" + text + "' is not off, on or both");
            // A choice-kind parameter is a flag, kept as a single entry after IsFlagChoice accepts
            // it; any other parameter's text is split at commas and converted later by Check.
            o.Definition.Lists[name] = flag ? std::vector<std::string>{text} : SplitList(text);
        });
    }
    TOption grid;
    grid.Name = "--grid";
    grid.Value = "LIST";
    grid.Kind = TOptionKind::List;
    grid.Help = "grid sizes, 51 to 46340 as far as memory goes, or auto for a grid that grows with the cluster "
                "(default 101, the window's); on any other size distances are measured from the centre cell";
    t.Add(grid, [](TArgumentReader& r, O& o) {
        // Cleared first, so the listed sizes replace the default window grid rather than being
        // added to it.
        o.Definition.Grid.clear();
        for (const std::string& text : SplitList(r.Value())) {
            const std::optional<int32_t> value = GridValue(text);
            if (!value) throw TUsageError("--grid: " + NotAGrid(text));
            o.Definition.Grid.push_back(*value);
        }
    });
    // The bounds 1 to MaxSweepSeeds fit in int32_t, so the cast cannot truncate.
    t.Integer("--seeds", "K", 1, MaxSweepSeeds, "a seed count", "seeds per setting, 1 to 1000000 (default 1)",
              [](O& o, int64_t v) { o.Definition.Seeds = static_cast<int32_t>(v); });
    t.Integer("--seed", "S0", 0, MaxSeed, "a seed", "the first seed (default 1)",
              [](O& o, int64_t v) { o.Definition.FirstSeed = static_cast<uint32_t>(v); });
    // Giving --steps fills the optional; without it Steps stays empty and each setting uses its
    // own default.
    t.Integer("--steps", "N", 0, MaxSteps, "a step count",
              "ticks per run (default: the setting's own, the window's model's death age; with a stop rule, no bound)",
              [](O& o, int64_t v) { o.Definition.Steps = static_cast<int32_t>(v); });
    t.Flag("--no-stop-at-edge",
           "run on after the far field stops covering the grid's border (by default a run ends at its edge step)",
           [](O& o) { o.Definition.StopAtEdge = false; })
        .NotInPython = "stop_at_edge=False";
    // The lower bound is 1 because 0 in the definition means no stop rule.
    t.Integer("--until-cells", "K", 1, MaxUntilCells, "a cell count",
              "end each run after the tick at which K cells are first developed",
              [](O& o, int64_t v) { o.Definition.UntilCells = v; });
    t.Integer("--until-radius", "R", 1, MaxUntilRadius, "a radius in cells",
              "end each run after the tick at which a developed cell first lies R cells from the seed",
              [](O& o, int64_t v) { o.Definition.UntilRadius = v; });
    t.Integer("--jobs", "J", 1, MaxJobs, "a job count", "runs side by side in this process, 1 to 1024 (default: the cores)",
              [](O& o, int64_t v) { o.Jobs = static_cast<int32_t>(v); });
    TOption shard;
    shard.Name = "--shard";
    shard.Value = "I/N";
    shard.Kind = TOptionKind::Text;
    shard.Help = "only the runs whose index is I-1 modulo N, so that N processes, on one machine or several, share "
                 "the sweep in one DIR";
    t.Add(shard, [](TArgumentReader& r, O& o) {
        std::tie(o.Shard, o.Shards) = ShardValue(r.Name(), r.Value());
        // Sharded records that --shard was given at all, so an explicit 1/1 can still be told
        // apart from the default part 1 of 1.
        o.Sharded = true;
    });
    t.Flag("--pictures",
           "keep every run's picture in DIR/pictures, and its cluster as a tree of SVG paths beside it (as "
           "sorvanel-batch --svg draws it; the first seed's picture of each setting is always kept, for the "
           "contact sheet)",
           [](O& o) { o.Definition.Pictures = true; });
    t.Add(DimensionOption(), [](TArgumentReader& r, O& o) { o.Dimension = Method(r.Value()); });
    t.Flag("--quiet", "no progress display", [](O& o) { o.Quiet = true; });
    t.Seconds("--checkpoint-every",
              "a checkpoint of each run in flight every SECONDS in DIR/checkpoints, which the next run on DIR (or any "
              "part of a split sweep) goes on from; removed once the run's row is written",
              [](O& o, double v) { o.CheckpointEvery = v; })
        .NotInPython = "a sweep in out= resumes from its rows";
    // The handler sets Command to Help, which ParseSweepOptions checks before it demands --out.
    auto& help = t.Flag("--help", "this text", [](O& o) { o.Command = TSweepCommand::Help; });
    help.Alias = "-h";
    help.InSynopsis = false;
    help.Ends = true;
    help.NotInPython = "help(sorvanel.sweep) says it";
    return t;
}

} // namespace

const TOptionTable<TSweepOptions>& SweepOptionTable()
{
    // A function-local static, built on the first call with thread-safe initialisation; the
    // returned reference stays valid for the rest of the program.
    static const TOptionTable<TSweepOptions> table = MakeTable();
    return table;
}

std::pair<int32_t, int32_t> ShardValue(const std::string& name, const std::string& text)
{
    // The split is at the first slash; with no slash both halves stay empty and the error below is
    // thrown.
    const size_t slash = text.find('/');
    const auto shard = slash == std::string::npos ? std::nullopt : PlainDecimal(text.substr(0, slash), MaxShards);
    const auto shards = slash == std::string::npos ? std::nullopt : PlainDecimal(text.substr(slash + 1), MaxShards);
    // "2/3" gives {2, 3}; "0/3" fails 1 <= I, "4/3" fails I <= N, and a half that does not parse
    // fails as empty.
    if (!shard || !shards || *shard < 1 || *shard > *shards)
        throw TUsageError(name + ": '" + text + "' is not a part I/N with 1 <= I <= N <= " + std::to_string(MaxShards));
    return {static_cast<int32_t>(*shard), static_cast<int32_t>(*shards)};
}

std::string SweepUsage()
{
    std::vector<const TOption*> options = SweepOptionTable().Options();
    // --out first, as the one the command needs.
    std::vector<const TOption*> rest(options.begin() + 1, options.end());
    const std::string head = "usage: sorvanel-sweep run --out DIR ";
    const TOption dimension = DimensionOption();
    return SynopsisLines(head, rest) +
           "       sorvanel-sweep report DIR [--dimension METHOD]\n"
           "       sorvanel-sweep --help | --version\n"
           "\n"
           "Runs every combination of the listed settings, each with seeds S0 ... S0+K-1, as\n"
           "sorvanel-batch would run it, and keeps one row per run in DIR. A LIST is comma-\n"
           "separated; each entry is checked as the window checks its edit (\".\" as separator).\n"
           "Each model runs over its own parameters' lists alone. Runs are numbered in the order\n"
           "model, the model's parameters (noise, sphere, death, aging for the window's), grid,\n"
           "seed (seed fastest).\n" +
           OptionLines(options, 19) +
           "\n"
           "Each finished run appends a row to DIR/runs-I-of-N.csv (runs-1-of-1.csv without --shard).\n"
           "report merges them into DIR/runs.csv, writes DIR/summary.csv (a row per setting), the\n"
           "plot DIR/dimension.png (1200 x 800) and DIR/dimension.svg, the growth history's local\n"
           "slope against the cluster's size DIR/dimension_vs_size.png and .svg (from the runs'\n"
           "histories in DIR/histories), and the contact sheet DIR/clusters.png; run does so\n"
           "itself when a sweep without --shard is complete.\n"
           "Exit status: 0 done, 1 a run or a file failed or the report lacks runs, 2 bad input.\n";
}

TSweepOptions ParseSweepOptions(const std::vector<std::string>& arguments)
{
    TSweepOptions options;
    // An empty argument list has no command, so it is refused rather than treated as help.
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
        // "report --help" means help only as the exact and last second argument; anywhere else
        // --help is refused.
        if (arguments.size() == 2 && arguments[1] == "--help") {
            options.Command = TSweepCommand::Help;
            return options;
        }
        // The folder has to come straight after "report"; an option in that place is taken as a
        // missing folder.
        if (arguments.size() < 2 || arguments[1].starts_with("--"))
            throw TUsageError("report takes one folder: sorvanel-sweep report DIR");
        if (arguments[1].empty()) throw TUsageError("report needs a folder, not an empty text");
        options.Command = TSweepCommand::Report;
        options.Folder = arguments[1];
        // The reader starts after the folder: --dimension is the only option it accepts, other
        // options go to Unexpected, and a second folder throws.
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

    TArgumentReader r(arguments, 1);
    SweepOptionTable().Parse(r, options);
    // --help returns here, before the folder and the definition are checked, so help works without
    // --out.
    if (options.Command == TSweepCommand::Help) return options;
    if (options.Folder.empty()) throw TUsageError("run needs --out DIR, the sweep's folder");
    // Check converts every entry with the models' conversions and throws TUsageError, so a bad
    // list stops the command before any run.
    options.Definition.Check();
    return options;
}

} // namespace sorvanel
