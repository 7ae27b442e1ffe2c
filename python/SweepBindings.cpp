// sweep() and read_runs(): a sweep as sorvanel-sweep runs it, in a folder
// or in memory, and the rows of a sweep's folder.

#include "Bindings.h"

#include "Conversions.h"
#include "RunPool.h"
#include "SweepDefinition.h"
#include "SweepOptions.h"
#include "SweepPlot.h"
#include "SweepReport.h"
#include "SweepRunner.h"
#include "SweepTable.h"

#include <QApplication>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sorvanel::python {

namespace {

// A row of a sweep's table as a dict, the columns of runs.csv as keys: the
// model a str, its parameters by their kinds (None where the row's model
// has no such parameter), the figures numbers.
py::dict RowDict(const TSweepDefinition& definition, const TRunRow& row)
{
    const std::vector<std::string> columns = SplitList(MergedRunColumns(definition));
    // A row of an older folder lacks the estimates beside the mass-radius one.
    const std::vector<std::string> fields = SplitList(row.Short ? row.Text + ",,,,,," : row.Text);
    if (fields.size() != columns.size()) throw std::logic_error("a row with " + std::to_string(fields.size()) + " fields");
    const auto integer = [](const std::string& text) -> py::object {
        if (text.empty()) return py::none();
        int64_t value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size()) throw std::logic_error("not an integer: " + text);
        return py::int_(value);
    };
    const auto real = [](const std::string& text) -> py::object {
        if (text.empty()) return py::none();
        double value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size()) throw std::logic_error("not a number: " + text);
        return py::float_(value);
    };
    const TModelInfo* model = FindModel(fields.at(1));
    if (!model) throw std::logic_error("a row of no model: " + fields.at(1));
    py::dict d;
    for (size_t i = 0; i < columns.size(); ++i) {
        const std::string& c = columns[i];
        const std::string& f = fields[i];
        const auto parameter = model->Find(c);
        if (c == "model") d[c.c_str()] = py::str(f);
        else if (parameter) {
            const TModelParameter& p = model->Parameters[*parameter];
            // A real as typed, converted as the model converts it.
            if (p.Kind == TParameterKind::Flag) d[c.c_str()] = py::bool_(f == "1");
            else if (p.Kind == TParameterKind::Integer) d[c.c_str()] = integer(f);
            else d[c.c_str()] = py::float_(ParameterValue(p, f));
        } else if (SweepParameter(definition, c)) d[c.c_str()] = py::none();
        else if (c == "grid" && f == "auto") d[c.c_str()] = py::str(f);
        else if (c == "radius_of_gyration" || c == "fractal_dimension" || c == "fractal_dimension_se" ||
                 c.starts_with("dimension_"))
            d[c.c_str()] = real(f);
        else d[c.c_str()] = integer(f);
    }
    return d;
}

py::list RowList(const TSweepDefinition& definition, const TRowScan& scan)
{
    py::list rows;
    for (const auto& [index, row] : scan.Rows) rows.append(RowDict(definition, row));
    return rows;
}

void WarnAll(const std::vector<std::string>& warnings)
{
    const py::object warn = py::module_::import("warnings").attr("warn");
    for (const std::string& w : warnings) warn(w, py::module_::import("builtins").attr("RuntimeWarning"), 2);
}

// A folder given as a str or a path-like object.
std::string PathArgument(const py::object& value)
{
    return py::module_::import("os").attr("fspath")(value).cast<std::string>();
}

py::list ReadRuns(const std::string& folder)
{
    TRowScan scan;
    TSweepDefinition definition;
    {
        const py::gil_scoped_release free;
        definition = ReadDefinition(folder);
        scan = ReadRows(folder, definition);
    }
    WarnAll(scan.Warnings);
    return RowList(definition, scan);
}

// A list argument: a list or tuple of entries, or one entry alone.
std::vector<py::object> Entries(const py::object& value)
{
    std::vector<py::object> entries;
    if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value))
        for (const py::handle& item : value) entries.push_back(py::reinterpret_borrow<py::object>(item));
    else
        entries.push_back(value);
    return entries;
}

std::vector<std::string> TextList(const py::object& value, const char* name)
{
    std::vector<std::string> texts;
    for (const py::object& entry : Entries(value)) texts.push_back(TextArgument(entry, name));
    if (texts.empty()) throw py::value_error(std::string(name) + ": the list is empty");
    return texts;
}

// A sweep's progress as a tqdm bar: tqdm.auto draws a widget in a notebook
// and a line on a terminal. Made and closed with the interpreter's lock;
// Show takes it only when there is something new to show.
class TSweepBar {
public:
    TSweepBar(bool enabled, int64_t total)
    {
        if (!enabled) return;
        py::object tqdm;
        try {
            tqdm = py::module_::import("tqdm.auto").attr("tqdm");
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_ImportError)) throw;
            throw py::import_error("progress: the progress bar needs tqdm (Debian's python3-tqdm)");
        }
        FBar = tqdm(py::arg("total") = total, py::arg("unit") = "run", py::arg("desc") = "sweep");
    }
    TSweepBar(const TSweepBar&) = delete;
    TSweepBar& operator=(const TSweepBar&) = delete;
    ~TSweepBar() { Close(); }

    // Called without the interpreter's lock. A bar that fails is dropped
    // (its error reported as unraisable): the runs go on all the same.
    void Show(int64_t done)
    {
        if (!FBar || done == FShown.load()) return;
        const py::gil_scoped_acquire gil;
        if (!FBar) return;
        try {
            FBar.attr("update")(done - FShown.load());
            FShown.store(done);
        } catch (py::error_already_set& e) {
            e.discard_as_unraisable("sorvanel.sweep's progress bar");
            FBar = py::object();
        }
    }

    // With the interpreter's lock.
    void Close()
    {
        if (!FBar) return;
        const py::object bar = std::move(FBar);
        FBar = py::object();
        try {
            bar.attr("close")();
        } catch (py::error_already_set& e) {
            e.discard_as_unraisable("sorvanel.sweep's progress bar");
        }
    }

private:
    py::object FBar;
    std::atomic<int64_t> FShown{0};
};

// The runs of one part of a sweep in this process, each as the sweep runs
// it, without a folder: their rows, read back as the folder's rows are.
py::list SweepInMemory(const TSweepOptions& options, bool progress)
{
    const TSweepDefinition& definition = options.Definition;
    std::vector<int64_t> pending;
    for (int64_t index = options.Shard - 1; index < definition.RunCount(); index += options.Shards)
        pending.push_back(index);

    std::vector<std::string> rows(pending.size());
    std::mutex lock;
    std::vector<std::string> failures;
    std::atomic<int64_t> done{0};
    TSweepBar bar(progress, static_cast<int64_t>(pending.size()));
    TInterruptPoll interrupt;
    {
        const py::gil_scoped_release free;
        TRunPool pool(pending.size(), options.Jobs, &interrupt);
        pool.Start([&](size_t p, TRunPoll& poll) {
            TRunJob job;
            job.Settings = definition.Run(pending[p]);
            job.Settings.Threads = pool.ThreadsPerRun();
            const TRunResult result = RunGrowth(job, poll);
            if (!result.Error.empty()) {
                // The first failure ends the sweep; the runs it stops are
                // no failures of their own.
                const std::lock_guard<std::mutex> guard(lock);
                if (!pool.Stopped()) failures.push_back("run " + std::to_string(pending[p]) + ": " + result.Error);
                pool.Stop();
                return;
            }
            rows[p] = RunRow(definition, pending[p], result);
            done.fetch_add(1);
        });
        while (!pool.Wait(std::chrono::milliseconds(100))) bar.Show(done.load());
        pool.Join();
        bar.Show(done.load());
    }
    bar.Close();
    if (interrupt.Interrupted()) throw py::error_already_set();
    if (!failures.empty()) throw std::runtime_error(failures.front());

    std::string text;
    for (const std::string& row : rows) text += row;
    TRowScan scan;
    ScanRows(text, "sweep", definition, scan);
    if (!scan.Warnings.empty()) throw std::logic_error(scan.Warnings.front());
    return RowList(definition, scan);
}

// The folder's sweep, as sorvanel-sweep run makes it, report and all. The
// report draws with Qt Widgets off screen; an application object of the
// process's own serves if it is one for widgets.
py::list SweepInFolder(TSweepOptions options, bool progress)
{
    std::unique_ptr<QApplication> application;
    if (!QCoreApplication::instance()) {
        // Only the application object is to be off screen, not a window the
        // script opens later.
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        const std::optional<std::string> before = platform ? std::optional<std::string>(platform) : std::nullopt;
        application = OffscreenApplication();
        if (before) ::setenv("QT_QPA_PLATFORM", before->c_str(), 1);
        else ::unsetenv("QT_QPA_PLATFORM");
    } else if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        throw std::runtime_error("out: a sweep's report draws with Qt Widgets, and this process already has a Qt "
                                 "application object that is not one for widgets");
    }
    int64_t partRuns = 0;
    for (int64_t index = options.Shard - 1; index < options.Definition.RunCount(); index += options.Shards) ++partRuns;
    TSweepBar bar(progress, partRuns);
    if (progress) options.Progress = [&bar](int64_t done, int64_t) { bar.Show(done); };
    TInterruptPoll interrupt;
    options.Poll = &interrupt;
    int status = 0;
    {
        const py::gil_scoped_release free;
        status = RunSweep(options);
    }
    bar.Close();
    // The rows of the runs that ended are in the folder, for read_runs()
    // or the same sweep again.
    if (interrupt.Interrupted()) throw py::error_already_set();
    if (status != 0)
        throw std::runtime_error("the sweep in '" + options.Folder +
                                 "' did not complete (the reasons are on standard error); read_runs() reads the "
                                 "rows it has");
    return ReadRuns(options.Folder);
}

py::list Sweep(const py::object& out, const py::object& model, const py::object& grid, const py::object& seeds,
               const py::object& seed, const py::object& steps, bool stopAtEdge, const py::object& untilCells,
               const py::object& untilRadius, const py::object& jobs, const py::object& shard, bool pictures,
               bool quiet, bool progress, const py::kwargs& params)
{
    // The command line's own reader and checks, so that a sweep is refused
    // here exactly when sorvanel-sweep refuses it. The lists of texts are
    // set afterwards: an entry may hold a comma.
    const TOptionTable<TSweepOptions>& table = SweepOptionTable();
    const bool inFolder = !out.is_none();
    if (pictures && !inFolder) throw py::value_error("pictures: a sweep keeps pictures only in its folder: give out");
    const TParameterArguments parameters = ParameterKeywords("sweep", params, table.Options());
    std::vector<std::string> arguments{"run", "--out", inFolder ? PathArgument(out) : std::string(".")};
    const auto add = [&arguments](const char* option, const std::string& value) {
        arguments.push_back(option);
        arguments.push_back(value);
    };
    std::string grids;
    for (const py::object& entry : Entries(grid)) {
        if (!grids.empty()) grids += ",";
        grids += GridText(GridArgument(entry));
    }
    add("--grid", grids);
    add("--seeds", py::str(seeds).cast<std::string>());
    add("--seed", py::str(seed).cast<std::string>());
    if (!steps.is_none()) add("--steps", py::str(steps).cast<std::string>());
    if (!stopAtEdge) arguments.push_back("--no-stop-at-edge");
    if (!untilCells.is_none()) add("--until-cells", std::to_string(IntegerArgument(untilCells, table["--until-cells"])));
    if (!untilRadius.is_none())
        add("--until-radius", std::to_string(IntegerArgument(untilRadius, table["--until-radius"])));
    if (!jobs.is_none()) add("--jobs", py::str(jobs).cast<std::string>());
    if (!shard.is_none()) {
        if (py::isinstance<py::tuple>(shard) && py::len(shard) == 2)
            add("--shard", py::str(shard[py::int_(0)]).cast<std::string>() + "/" +
                               py::str(shard[py::int_(1)]).cast<std::string>());
        else add("--shard", TextArgument(shard, "shard"));
    }
    if (pictures) arguments.push_back("--pictures");
    // The bar replaces the sweep's own progress line.
    if (quiet || progress) arguments.push_back("--quiet");

    TSweepOptions options;
    try {
        options = ParseSweepOptions(arguments);
        TSweepDefinition& d = options.Definition;
        d.Models = TextList(model, "model");
        for (const auto& [name, value] : parameters) {
            if (value.is_none()) continue;
            const TOption& option = table["--" + name];
            if (option.Kind == TOptionKind::Choice) {
                const std::string choice = TextArgument(value, name.c_str());
                if (!IsFlagChoice(choice)) Refuse("--" + name + ": '" + choice + "' is not off, on or both");
                d.Lists[name] = {choice};
            } else {
                d.Lists[name] = TextList(value, name.c_str());
            }
        }
        d.Check();
    } catch (const TUsageError& e) {
        Refuse(e.what());
    }
    return inFolder ? SweepInFolder(options, progress) : SweepInMemory(options, progress);
}

} // namespace

void BindSweep(py::module_& m)
{
    // The keywords and their help are sorvanel-sweep run's options; a
    // model's parameters come as **params, lists checked against the models.
    static const std::string doc =
        "Runs a sweep as sorvanel-sweep run does and returns its rows, the columns of runs.csv, as a list of "
        "dicts (pandas.DataFrame(rows) makes the table).\n\n"
        "out: the sweep's folder, resumable, report and all; None runs it in memory.\n" +
        KeywordLines(SweepOptionTable().Options(), {"out"}) +
        "stop_at_edge: False to run on after the far field stops covering the border.\n"
        "progress: a tqdm progress bar of the runs done (tqdm.auto: a widget in a notebook).\n"
        "A model's parameters are keywords of their own: a list of texts (or numbers) to combine, or one alone "
        "(noise=[1, 2.5]); a flag \"off\", \"on\" or \"both\" (aging=\"both\"). model is a name or a list of "
        "names, each run over its own parameters' lists.";
    m.def("sweep", &Sweep, py::kw_only(), py::arg("out") = py::none(),
          py::arg("model") = py::make_tuple(DefaultModel().Name), py::arg("grid") = py::make_tuple(WindowGrid),
          py::arg("seeds") = 1, py::arg("seed") = 1, py::arg("steps") = py::none(), py::arg("stop_at_edge") = true,
          py::arg("until_cells") = py::none(), py::arg("until_radius") = py::none(), py::arg("jobs") = py::none(),
          py::arg("shard") = py::none(), py::arg("pictures") = false, py::arg("quiet") = false,
          py::arg("progress") = false, doc.c_str());

    m.def(
        "read_runs", [](const py::object& folder) { return ReadRuns(PathArgument(folder)); }, py::arg("folder"),
        "The rows of the sweep in folder (a str or path), finished or not, as a list of dicts; rows it cannot "
        "read are skipped with a RuntimeWarning.");
}

} // namespace sorvanel::python
