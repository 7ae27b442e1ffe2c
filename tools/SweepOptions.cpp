/*
 * Parses the sweep tool's command line into TSweepOptions: a command word first, then, for run,
 * options that fill the sweep definition and the process settings. Help and version return at
 * once, and report takes exactly one folder. Run accepts options in any order, each long option
 * also as --name=value, and a repeated option replaces the earlier value. Bad input throws
 * TUsageError naming the option.
 */
#include "SweepOptions.h"

#include <charconv>
#include <optional>

namespace sorvanel {

// Adjacent literals join into one help text; its option names and ranges must stay in step with
// the parser and MaxJobs below.
const char* const SweepUsage =
    "usage: sorvanel-sweep run --out DIR [--noise LIST] [--sphere LIST] [--death LIST]\n"
    "                          [--aging off|on|both] [--grid LIST] [--seeds K] [--seed S0]\n"
    "                          [--steps N] [--no-stop-at-edge] [--jobs J] [--shard I/N]\n"
    "                          [--pictures] [--quiet]\n"
    "       sorvanel-sweep report DIR\n"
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
    "  --grid LIST      grid sizes, 51 to 2001 (default 101, the window's); on any other size\n"
    "                   distances are measured from the centre cell\n"
    "  --seeds K        seeds per setting, 1 to 1000000 (default 1)\n"
    "  --seed S0        the first seed (default 1)\n"
    "  --steps N        ticks per run (default: the setting's death age)\n"
    "  --no-stop-at-edge  run on after the far field stops covering the grid's border\n"
    "                   (by default a run ends at its edge step)\n"
    "  --jobs J         runs side by side in this process, 1 to 1024 (default: the cores)\n"
    "  --shard I/N      only the runs whose index is I-1 modulo N, so that N processes, on\n"
    "                   one machine or several, share the sweep in one DIR\n"
    "  --pictures       keep every run's picture in DIR/pictures (the first seed of each\n"
    "                   setting is always kept, for the contact sheet)\n"
    "  --quiet          no progress display\n"
    "\n"
    "Each finished run appends a row to DIR/runs-I-of-N.csv (runs-1-of-1.csv without --shard).\n"
    "report merges them into DIR/runs.csv, writes DIR/summary.csv (a row per setting), the\n"
    "plot DIR/dimension.png (1200 x 800) and DIR/dimension.svg, and the contact sheet\n"
    "DIR/clusters.png; run does so itself when a sweep without --shard is complete.\n"
    "Exit status: 0 done, 1 a run or a file failed or the report lacks runs, 2 bad input.\n";

namespace {

// Accepts only plain unsigned decimals: a leading digit is required, so signs and spaces fail.
std::optional<uint64_t> Decimal(const std::string& text, uint64_t max)
{
    // Twenty digits are the most a uint64_t holds, so longer text fails before parsing; leading
    // zeros are allowed, so "007" is 7.
    if (text.empty() || text.size() > 20 || text[0] < '0' || text[0] > '9') return std::nullopt;
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports overflow as an error, and trailing characters leave end short: "12a"
    // fails, as does any value above max.
    if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

constexpr int32_t MaxJobs = 1024;
constexpr int32_t MaxShards = 1'000'000;

} // namespace

TSweepOptions ParseSweepOptions(const std::vector<std::string>& arguments)
{
    TSweepOptions options;
    if (arguments.empty()) throw TUsageError("no command: give run or report (--help lists the options)");
    const std::string& command = arguments[0];
    // Help and version are recognised here only as the first argument; --help among run's options
    // is handled in the loop.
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
        if (arguments.size() != 2) throw TUsageError("report takes one folder: sorvanel-sweep report DIR");
        if (arguments[1].empty()) throw TUsageError("report needs a folder, not an empty text");
        options.Command = TSweepCommand::Report;
        options.Folder = arguments[1];
        return options;
    }
    if (command != "run")
        throw TUsageError("unknown command '" + command + "': give run or report (--help lists the options)");
    options.Command = TSweepCommand::Run;

    TSweepDefinition& d = options.Definition;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::string name = argument;
        std::optional<std::string> inlineValue;
        // Only long options split, at the first '=', so --out=a=b gives the folder "a=b"; a short
        // -x or a positional argument keeps its whole text as name.
        if (argument.starts_with("--")) {
            const size_t equals = argument.find('=');
            if (equals != std::string::npos) {
                name = argument.substr(0, equals);
                inlineValue = argument.substr(equals + 1);
            }
        }
        // For switches: an inline value such as --quiet=yes is rejected rather than ignored.
        const auto flag = [&](bool& target, bool value) {
            if (inlineValue) throw TUsageError(name + " takes no value");
            target = value;
        };
        // Uses the inline value if present; otherwise it consumes the next argument by advancing
        // i, so the loop skips it.
        const auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= arguments.size()) throw TUsageError(name + " needs a value");
            return arguments[++i];
        };
        // Range check on top of Decimal: --jobs 0 fails the low bound and --jobs 2000 the high
        // one, both reported as "from 1 to 1024".
        const auto number = [&](uint64_t low, uint64_t high, const char* what) {
            const std::string text = value();
            const auto n = Decimal(text, high);
            if (!n || *n < low)
                throw TUsageError(name + ": '" + text + "' is not " + what + " from " + std::to_string(low) + " to " +
                                  std::to_string(high));
            return *n;
        };

        // Returns at once, so options after it go unchecked and --out is not required.
        if (name == "--help" || name == "-h") {
            bool help = false;
            flag(help, true);
            options.Command = TSweepCommand::Help;
            return options;
        } else if (name == "--out") {
            options.Folder = value();
            if (options.Folder.empty()) throw TUsageError("--out needs a folder, not an empty text");
        } else if (name == "--noise") d.Noise = SplitList(value());
        else if (name == "--sphere") d.Sphere = SplitList(value());
        else if (name == "--death") d.Death = SplitList(value());
        else if (name == "--aging") {
            d.Aging = value();
            if (d.Aging != "off" && d.Aging != "on" && d.Aging != "both")
                throw TUsageError("--aging: '" + d.Aging + "' is not off, on or both");
        } else if (name == "--grid") {
            // Clearing first makes the last --grid replace the default and any earlier list rather
            // than add to it.
            d.Grid.clear();
            for (const std::string& text : SplitList(value())) {
                const auto grid = Decimal(text, MaxGrid);
                if (!grid || *grid < MinGrid)
                    throw TUsageError("--grid: '" + text + "' is not a grid size from " + std::to_string(MinGrid) +
                                      " to " + std::to_string(MaxGrid));
                d.Grid.push_back(static_cast<int32_t>(*grid));
            }
        } else if (name == "--seeds") d.Seeds = static_cast<int32_t>(number(1, 1'000'000, "a seed count"));
        else if (name == "--seed") d.FirstSeed = static_cast<uint32_t>(number(0, 4294967295u, "a seed"));
        else if (name == "--steps") d.Steps = static_cast<int32_t>(number(0, 2147483647, "a step count"));
        else if (name == "--no-stop-at-edge") flag(d.StopAtEdge, false);
        else if (name == "--pictures") flag(d.Pictures, true);
        else if (name == "--quiet") flag(options.Quiet, true);
        else if (name == "--jobs") options.Jobs = static_cast<int32_t>(number(1, MaxJobs, "a job count"));
        else if (name == "--shard") {
            const std::string text = value();
            const size_t slash = text.find('/');
            // Without a slash both parts stay empty and the check below fails; "3/8" gives part 3
            // of 8, while "0/4", "5/4" and "3" are rejected.
            const auto shard = slash == std::string::npos ? std::nullopt : Decimal(text.substr(0, slash), MaxShards);
            const auto shards = slash == std::string::npos ? std::nullopt : Decimal(text.substr(slash + 1), MaxShards);
            if (!shard || !shards || *shard < 1 || *shard > *shards)
                throw TUsageError("--shard: '" + text + "' is not a part I/N with 1 <= I <= N <= " +
                                  std::to_string(MaxShards));
            options.Shard = static_cast<int32_t>(*shard);
            options.Shards = static_cast<int32_t>(*shards);
            // Sharded is set whenever --shard is given, so "1/1" still counts as sharded.
            options.Sharded = true;
        } else if (argument.starts_with("-")) {
            // Any other dash-led text, including an unknown --name=value, is reported by its name
            // part.
            throw TUsageError("unknown option '" + name + "' (--help lists the options)");
        } else {
            throw TUsageError("unexpected argument '" + argument + "' (--help lists the options)");
        }
    }
    // Checked after the loop so that --out may come anywhere; the definition's own Check then runs
    // on the collected lists.
    if (options.Folder.empty()) throw TUsageError("run needs --out DIR, the sweep's folder");
    d.Check();
    return options;
}

} // namespace sorvanel
