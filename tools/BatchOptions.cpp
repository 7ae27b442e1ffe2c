/*
 * Turns the argument list into TBatchOptions and throws TUsageError with a one-line message at the
 * first bad argument. The function only fills the options, so a refused command line has no other
 * effect. Counts and seeds are checked here by Decimal, while the noise, sphere and death texts
 * are stored exactly as given. SeededPath derives each run's own output name when several runs
 * share one file option.
 */
#include "BatchOptions.h"

#include <charconv>
#include <filesystem>

namespace sorvanel {

const char* const BatchUsage =
    "usage: sorvanel-batch [--steps N] [--noise TEXT] [--sphere TEXT] [--death TEXT] [--aging]\n"
    "                      [--grid N] [--stop-at-edge] [--seed N] [--runs K]\n"
    "                      [--png FILE] [--curve FILE] [--log FILE] [--json] [--quiet]\n"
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

namespace {

// Plain decimal digits only: no sign, no spaces, no hexadecimal.
std::optional<uint64_t> Decimal(const std::string& text, uint64_t max)
{
    // 20 characters is the width of 18446744073709551615, the largest uint64_t, so longer text is
    // refused before parsing.
    if (text.empty() || text.size() > 20) return std::nullopt;
    uint64_t value = 0;
    // from_chars skips no spaces and stops at the first non-digit. "0x10" therefore parses 0 and
    // ends at 'x', which the end check rejects, and " 5" fails at once.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text[0] == '-' || text[0] == '+')
        return std::nullopt;
    // For example, "4294967296" against a max of 4294967295 gives nullopt, which the --seed branch
    // reports.
    if (value > max) return std::nullopt;
    return value;
}

} // namespace

TBatchOptions ParseBatchOptions(const std::vector<std::string>& arguments)
{
    TBatchOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::string name = argument;
        std::optional<std::string> inlineValue;
        // Only arguments that start with "--" are split at the first '='. "--sphere=2.5" gives
        // name "--sphere" and value "2.5", while "-h" is always matched whole.
        if (argument.starts_with("--")) {
            const size_t equals = argument.find('=');
            if (equals != std::string::npos) {
                name = argument.substr(0, equals);
                inlineValue = argument.substr(equals + 1);
            }
        }
        const auto flag = [&](bool& target) {
            if (inlineValue) throw TUsageError(name + " takes no value");
            target = true;
        };
        // An inline value wins even when it is empty, so "--noise=" gives "". Otherwise the next
        // argument is taken and i advances past it, so "--steps -1" reaches Decimal as "-1" and
        // fails there instead of as an unknown option.
        const auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= arguments.size()) throw TUsageError(name + " needs a value");
            return arguments[++i];
        };
        // Refuses an empty name whether it came inline or as the next argument.
        const auto path = [&]() -> std::string {
            std::string text = value();
            if (text.empty()) throw TUsageError(name + " needs a file name, not an empty text");
            return text;
        };

        // A repeated option overwrites the earlier value, so the last one given counts.
        if (name == "--aging") flag(options.Aging);
        else if (name == "--quiet") flag(options.Quiet);
        else if (name == "--json") flag(options.Json);
        else if (name == "--stop-at-edge") flag(options.StopAtEdge);
        else if (name == "--help" || name == "-h") flag(options.Help);
        else if (name == "--version") flag(options.Version);
        else if (name == "--noise") options.Noise = value();
        else if (name == "--sphere") options.Sphere = value();
        else if (name == "--death") options.Death = value();
        else if (name == "--png") options.Png = path();
        else if (name == "--curve") options.Curve = path();
        else if (name == "--log") options.Log = path();
        else if (name == "--steps") {
            const std::string text = value();
            const auto steps = Decimal(text, 2147483647);
            if (!steps) throw TUsageError("--steps: '" + text + "' is not a step count from 0 to 2147483647");
            // The cap 2147483647 is INT32_MAX, so this cast cannot overflow; the same holds for
            // the seed's cap and uint32_t.
            options.Steps = static_cast<int32_t>(*steps);
        } else if (name == "--seed") {
            const std::string text = value();
            const auto seed = Decimal(text, 4294967295u);
            if (!seed) throw TUsageError("--seed: '" + text + "' is not a seed from 0 to 4294967295");
            options.Seed = static_cast<uint32_t>(*seed);
        } else if (name == "--grid") {
            const std::string text = value();
            const auto grid = Decimal(text, MaxGrid);
            if (!grid || *grid < MinGrid)
                throw TUsageError("--grid: '" + text + "' is not a grid size from " + std::to_string(MinGrid) +
                                  " to " + std::to_string(MaxGrid));
            options.Grid = static_cast<int32_t>(*grid);
        } else if (name == "--runs") {
            const std::string text = value();
            const auto runs = Decimal(text, MaxRuns);
            // Zero is refused separately because Decimal accepts 0.
            if (!runs || *runs == 0)
                throw TUsageError("--runs: '" + text + "' is not a run count from 1 to " + std::to_string(MaxRuns));
            options.Runs = static_cast<int32_t>(*runs);
        } else if (argument.starts_with("-")) {
            throw TUsageError("unknown option '" + name + "' (--help lists the options)");
        } else {
            throw TUsageError("unexpected argument '" + argument + "' (--help lists the options)");
        }
    }
    return options;
}

// Examples: "out/growth.png" with 42 gives "out/growth-42.png", "log" gives "log-42", and
// "a.tar.gz" gives "a.tar-42.gz", because only the last extension is split off. An empty parent
// adds no folder.
std::string SeededPath(const std::string& path, uint32_t seed)
{
    const std::filesystem::path p(path);
    const std::string name = p.stem().string() + "-" + std::to_string(seed) + p.extension().string();
    return (p.parent_path() / name).string();
}

} // namespace sorvanel
