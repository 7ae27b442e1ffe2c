/*
 * Builds the table of sorvanel-batch's command-line options, once, on top of the shared run
 * options, and uses it both to parse arguments and to write the --help text. Each entry pairs a
 * name and help text with a setter that writes into TBatchOptions. Most entries also carry a
 * NotInPython note saying why the option has no counterpart in Python's run(). ParseBatchOptions
 * fills the options from the table and then resolves the chosen model. SeededPath gives each run
 * under --runs its own file names.
 */
#include "BatchOptions.h"

#include "CommandLine.h"

#include <filesystem>

namespace sorvanel {

namespace {

// Set options that make no sense for one call of Python's run(), and why.
constexpr const char* FileResult = "run() returns the result as arrays, not as files";

// The options are added in the order --help lists them, the shared run options from AddRunOptions
// first and --help and --version last.
TOptionTable<TBatchOptions> MakeTable()
{
    TOptionTable<TBatchOptions> t;
    AddRunOptions(t);
    // The bounds passed here are 1 and MaxRuns (10000), and the setter narrows the value to
    // int32_t.
    t.Integer("--runs", "K", 1, MaxRuns, "a run count",
              "K runs with seeds N, N+1, ... side by side, 1 to 10000; the seed is put before each file's extension "
              "(growth-42.png)",
              [](TBatchOptions& o, int64_t v) { o.Runs = static_cast<int32_t>(v); })
        .NotInPython = "a call is one run; sweep() or a pool of calls runs many";
    t.Text("--png", "FILE", TOptionKind::File, "the picture after the last tick, P x P pixels a cell",
           [](TBatchOptions& o, std::string v) { o.Png = std::move(v); })
        .NotInPython = FileResult;
    t.Text("--curve", "FILE", TOptionKind::File, "CSV step,developed for every tick",
           [](TBatchOptions& o, std::string v) { o.Curve = std::move(v); })
        .NotInPython = FileResult;
    t.Text("--log", "FILE", TOptionKind::File,
           "CSV step,x,y,developed,parent_x,parent_y for every tick: the cell that developed and the developed "
           "neighbour it grew from, the first in the order below, above, right, left (x,y and the parent empty "
           "when no cell developed)",
           [](TBatchOptions& o, std::string v) { o.Log = std::move(v); })
        .NotInPython = FileResult;
    t.Text("--history", "FILE", TOptionKind::File,
           "CSV developed,step,max_radius_px,radius_of_gyration as the cluster grew, about 100 rows a decade of "
           "developed cells, the last at the last step",
           [](TBatchOptions& o, std::string v) { o.History = std::move(v); })
        .NotInPython = FileResult;
    t.Text("--svg", "FILE", TOptionKind::File,
           "the cluster after the last tick as a tree of SVG paths, one a grown cell from the cell it grew from, "
           "one millimetre a cell; under ageing the cells alive at the end",
           [](TBatchOptions& o, std::string v) { o.Svg = std::move(v); });
    // The drawing's style: one of its words, refused by the same words.
    const auto choice = [&t](const char* name, std::vector<std::string> words, std::string help, auto set) {
        TOption o;
        o.Name = name;
        // Only the first two words are used, here and in the error message, so every choice needs
        // at least two: "--svg-width" shows as "subtree|uniform".
        o.Value = words[0] + "|" + words[1];
        o.Kind = TOptionKind::Choice;
        o.Choices = words;
        o.Help = std::move(help);
        // The handler is stored in the table and runs long after choice has returned, so it
        // captures name, words and set by value.
        t.Add(o, [name, words, set](TArgumentReader& r, TBatchOptions& options) {
            const std::string text = r.Value();
            // set returns false for a word it does not know and leaves the options as they were;
            // "--svg-width wide" then fails with "--svg-width: 'wide' is not subtree or uniform".
            if (!set(options, text))
                throw TUsageError(std::string(name) + ": '" + text + "' is not " + words[0] + " or " + words[1]);
        });
    };
    choice("--svg-width", {"subtree", "uniform"},
           "a joint as wide as the cube root of the cells beyond it, so that the figure looks like a discharge, "
           "or all alike (default subtree)",
           [](TBatchOptions& o, const std::string& text) {
               // An empty optional means the word is not a width style, so SvgStyle is changed
               // only when a value came back.
               const auto width = SvgWidthValue(text);
               if (width) o.SvgStyle.Width = *width;
               return width.has_value();
           });
    choice("--svg-colour", {"black", "time"},
           "joints in black, or coloured by the step their outer cell developed at, violet to yellow (default black)",
           [](TBatchOptions& o, const std::string& text) {
               const auto colour = SvgColourValue(text);
               if (colour) o.SvgStyle.Colour = *colour;
               return colour.has_value();
           });
    t.Flag("--json", "the summary as one JSON object per run, one a line", [](TBatchOptions& o) { o.Json = true; })
        .NotInPython = "run() returns the summary as an object";
    // --checkpoint and --resume name the same file, one way or the other.
    const auto checkpoint = [](bool resume) {
        // Both options share one handler and differ only in the Resume flag they record, since
        // both name the same file.
        return [resume](TArgumentReader& r, TBatchOptions& o) {
            // Only a switch between the two options is refused. "--checkpoint a --resume b"
            // throws, while "--resume a --resume b" keeps b, as with any repeated option.
            if (!o.Checkpoint.empty() && o.Resume != resume)
                throw TUsageError("give --checkpoint or --resume, not both");
            o.Checkpoint = r.NonEmptyValue("a file name");
            o.Resume = resume;
        };
    };
    TOption save;
    save.Name = "--checkpoint";
    save.Value = "FILE";
    save.Kind = TOptionKind::File;
    save.Help = "the run's whole state, written atomically every --checkpoint-every seconds and when SIGTERM, "
                "SIGINT or SIGUSR1 asks the run to stop, and removed once the run's files are in place; with --runs "
                "K one a run, the seed put in as for the other files. The run holds a lock on it (.FILE.lock "
                "beside it), and on starting or resuming removes the temporary files a killed run of it left. A "
                "checkpoint that cannot be written (a full disk) leaves the earlier one, says so, and the run goes on "
                "to the next";
    save.NotInPython = "a Model's state() and from_state() keep a run between calls";
    // --checkpoint is added before --checkpoint-every and --resume so that the three are listed
    // together.
    t.Add(save, checkpoint(false));
    t.Seconds("--checkpoint-every", "seconds between checkpoints, a positive number (default 600)",
              [](TBatchOptions& o, double v) { o.CheckpointEvery = v; })
        .NotInPython = save.NotInPython;
    // --resume copies save's Value, Kind and NotInPython, so only its name and help differ.
    TOption resume = save;
    resume.Name = "--resume";
    resume.Help = "go on from the checkpoint FILE and keep checkpointing into it; give the options of the run again "
                  "(the settings must be its own, --log and --curve too; an omitted --seed is the checkpoint's). "
                  "The outputs are byte for byte those of the run never stopped, but for its timing. With --runs K, "
                  "a run without its checkpoint starts from step 0. A checkpoint that is truncated, corrupted, of "
                  "another format version or made with other settings is refused (exit 2)";
    t.Add(resume, checkpoint(true));
    t.Flag("--quiet", "no progress display", [](TBatchOptions& o) { o.Quiet = true; }).NotInPython =
        "run() shows no progress";
    // --help and --version are kept out of the generated synopsis because BatchUsage adds its own
    // "--help | --version" line for them.
    auto& help = t.Flag("--help", "this text", [](TBatchOptions& o) { o.Help = true; });
    help.Alias = "-h";
    help.InSynopsis = false;
    help.NotInPython = "help(sorvanel.run) says it";
    auto& version = t.Flag("--version", "the program's version", [](TBatchOptions& o) { o.Version = true; });
    version.InSynopsis = false;
    version.NotInPython = "sorvanel.__version__ says it";
    return t;
}

} // namespace

const TOptionTable<TBatchOptions>& BatchOptionTable()
{
    // The table is built on the first call and then reused, and the language makes that first
    // initialisation happen once even under concurrent calls.
    static const TOptionTable<TBatchOptions> table = MakeTable();
    return table;
}

std::string BatchUsage()
{
    // One option list feeds both the synopsis lines and the per-option help, so the two always
    // agree on names and order.
    const std::vector<const TOption*> options = BatchOptionTable().Options();
    return SynopsisLines("usage: sorvanel-batch ", options) +
           "       sorvanel-batch --help | --version\n"
           "\n"
           "Runs a growth model without a window, by default the window's model as the window's\n"
           "first run after start-up.\n" +
           OptionLines(options, 20) +
           "\n"
           "The summary says what ended the run (stopped by: steps, edge, cells, radius, or\n"
           "stalled for a run that only its stop rule ends, once no cell can develop any more:\n"
           "every cell dead, or the fixed grid full) and the side of the grid it ended on\n"
           "(domain). A run whose memory cannot be had is refused before its first step, and so\n"
           "is one that only a stop rule ends when no rule can be met (more cells than the grid\n"
           "holds or than ageing keeps alive, the death age and two; a radius beyond the grid's\n"
           "farthest cell).\n"
           "Each output file appears only when its run is complete and every output of the run\n"
           "succeeded; until then an earlier file of the same name stays as it was. A symbolic\n"
           "link is followed (the file it names is replaced, the link stays); a device, a FIFO\n"
           "or /dev/stdout is written directly.\n"
           "Exit status: 0 when every run succeeded, 1 when a run or its files failed, 2 for bad\n"
           "input (nothing is written then), 3 when a signal stopped the runs after each wrote\n"
           "its checkpoint (resume with --resume). A second SIGTERM or SIGINT ends at once.\n";
}

TBatchOptions ParseBatchOptions(const std::vector<std::string>& arguments)
{
    TBatchOptions options;
    TArgumentReader r(arguments);
    BatchOptionTable().Parse(r, options);
    // The model is resolved only after every argument is read, so the model and its parameters are
    // taken from the final parsed options whatever order they came in.
    SetModel(options.Run, options.Model, options.Parameters);
    return options;
}

std::string SeededPath(const std::string& path, uint32_t seed)
{
    const std::filesystem::path p(path);
    // For "out/growth.png" and seed 42 the stem is "growth" and the extension ".png", which gives
    // "out/growth-42.png". Only the last extension counts, so "a.tar.gz" becomes "a.tar-42.gz". A
    // name without an extension, such as "curve", becomes "curve-42".
    const std::string name = p.stem().string() + "-" + std::to_string(seed) + p.extension().string();
    // A bare file name has an empty parent path, and joining with it leaves the name alone.
    return (p.parent_path() / name).string();
}

} // namespace sorvanel
