// The Python module sorvanel: runs, a model to step by hand and sweeps, on
// the same run code as sorvanel-batch and sorvanel-sweep, so that a run
// means the same thing from a script as from the command line. Results come
// back as numpy arrays and plain Python values.

#include "AtomicFile.h"
#include "BoxCounting.h"
#include "CellMask.h"
#include "Checkpoint.h"
#include "Conversions.h"
#include "GrowthRun.h"
#include "PngFile.h"
#include "Sandbox.h"
#include "SweepDefinition.h"
#include "SweepOptions.h"
#include "SweepPlot.h"
#include "SweepReport.h"
#include "SweepRunner.h"
#include "SweepTable.h"
#include "ToolMessage.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <QApplication>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace py = pybind11;
using namespace sorvanel;

// A row of RunResult.history, as numpy sees it.
struct THistoryRecord {
    int64_t developed;
    int64_t step;
    int64_t max_radius_px;
    double radius_of_gyration; // NaN when no cell was alive
};

namespace {

// The option names of the command line are the keyword names here: a
// message that starts with an option's name starts with the keyword's.
std::string KeywordMessage(std::string message)
{
    static const std::pair<const char*, const char*> names[] = {
        {"--noise: ", "noise: "}, {"--sphere: ", "sphere: "}, {"--death: ", "death: "},
        {"--aging: ", "aging: "}, {"--grid: ", "grid: "},     {"--seeds: ", "seeds: "},
        {"--seed: ", "seed: "},   {"--steps: ", "steps: "},   {"--jobs: ", "jobs: "}, {"--threads: ", "threads: "},
        {"--shard: ", "shard: "}, {"--out: ", "out: "},
        {"--until-cells: ", "until_cells: "}, {"--until-radius: ", "until_radius: "},
        {"--cell-pixels: ", "cell_pixels: "},
    };
    for (const auto& [option, keyword] : names)
        if (message.starts_with(option)) {
            message.replace(0, std::char_traits<char>::length(option), keyword);
            break;
        }
    const std::string giveSteps = "give --steps";
    if (message.ends_with(giveSteps)) message.replace(message.size() - giveSteps.size(), giveSteps.size(), "give steps");
    return message;
}

[[noreturn]] void Refuse(const std::string& message) { throw py::value_error(KeywordMessage(message)); }

// An integer argument: anything Python can use as an index (int, numpy
// integers), refused with the command line's wording outside low..high.
int64_t IntegerArgument(const py::handle& value, const char* name, int64_t low, int64_t high, const char* what)
{
    if (py::isinstance<py::bool_>(value))
        throw py::type_error(std::string(name) + ": expected an integer, not a bool");
    PyObject* index = PyNumber_Index(value.ptr());
    if (!index) throw py::error_already_set();
    const py::object number = py::reinterpret_steal<py::object>(index);
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow != 0 || v < low || v > high)
        throw py::value_error(std::string(name) + ": '" + py::str(number).cast<std::string>() + "' is not " + what +
                              " from " + std::to_string(low) + " to " + std::to_string(high));
    return v;
}

// A parameter text: a str as it is, or a number written as Python writes
// it; the model's conversions then judge it as they judge an edit's text.
std::string TextArgument(const py::handle& value, const char* name)
{
    if (py::isinstance<py::str>(value)) {
        std::string text = value.cast<std::string>();
        // No number holds one, and a message would end at it.
        if (text.find('\0') != std::string::npos)
            throw py::value_error(std::string(name) + ": the text holds a NUL character");
        return text;
    }
    if (!py::isinstance<py::bool_>(value) && (py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value)))
        return py::repr(value).cast<std::string>();
    throw py::type_error(std::string(name) + ": expected a text or a number, not " +
                         py::str(py::type::of(value).attr("__name__")).cast<std::string>());
}

// A grid: "auto" or a size.
int32_t GridArgument(const py::handle& value)
{
    if (py::isinstance<py::str>(value)) {
        const std::string text = value.cast<std::string>();
        if (text == "auto") return AutoGrid;
        throw py::value_error("grid: " + NotAGrid(text));
    }
    const int64_t size = IntegerArgument(value, "grid", INT64_MIN, INT64_MAX, "a grid size");
    if (size < MinGrid || size > MaxGrid) throw py::value_error("grid: " + NotAGrid(std::to_string(size)));
    return static_cast<int32_t>(size);
}

py::object GridObject(int32_t grid)
{
    if (grid == AutoGrid) return py::str("auto");
    return py::int_(grid);
}

// The stop rules, the picture's scale and the threads of a run.
struct TRunExtras {
    py::object UntilCells = py::none();
    py::object UntilRadius = py::none();
    py::object CellPixels = py::int_(4);
    py::object Threads = py::none();
};

// The texts checked as the command line checks them, and the settings of
// the run they make.
struct TCheckedRun {
    TRunSettings Settings;
    TRunValues Values;
};

TCheckedRun CheckRun(const py::handle& seed, const py::handle& steps, const py::handle& noise,
                     const py::handle& sphere, const py::handle& death, bool aging, const py::handle& grid,
                     bool stopAtEdge, const TRunExtras& extras = {})
{
    TCheckedRun run;
    TRunSettings& s = run.Settings;
    s.Seed = static_cast<uint32_t>(IntegerArgument(seed, "seed", 0, 4294967295, "a seed"));
    s.Grid = GridArgument(grid);
    if (!extras.UntilCells.is_none())
        s.UntilCells = IntegerArgument(extras.UntilCells, "until_cells", 1, 2147483647, "a cell count");
    if (!extras.UntilRadius.is_none())
        s.UntilRadius = IntegerArgument(extras.UntilRadius, "until_radius", 1, 2147483647 / 4, "a radius in cells");
    s.CellPixels = static_cast<int32_t>(IntegerArgument(extras.CellPixels, "cell_pixels", 1, 4, "a pixel count"));
    if (!IsCellPixels(s.CellPixels)) throw py::value_error("cell_pixels: '" + std::to_string(s.CellPixels) + "' is not 1, 2 or 4");
    s.Threads = extras.Threads.is_none()
                    ? DefaultThreads(1)
                    : static_cast<int32_t>(IntegerArgument(extras.Threads, "threads", 1, MaxThreads, "a thread count"));
    s.Noise = TextArgument(noise, "noise");
    s.Sphere = TextArgument(sphere, "sphere");
    s.Death = TextArgument(death, "death");
    s.Aging = aging;
    s.StopAtEdge = stopAtEdge;
    try {
        run.Values = CheckRunTexts(s);
    } catch (const TUsageError& e) {
        Refuse(e.what());
    }
    if (!steps.is_none()) {
        s.Steps = static_cast<int32_t>(IntegerArgument(steps, "steps", 0, 2147483647, "a step count"));
    } else if (s.HasStopRule()) {
        s.Steps = UnboundedSteps;
    } else if (run.Values.Death > 0) {
        s.Steps = run.Values.Death;
    } else {
        // As the batch runner: such a death age never pauses the run.
        throw py::value_error("a death age of " + std::to_string(run.Values.Death) +
                              " never pauses the run, so there is no default step count: give steps");
    }
    return run;
}

// The C++ value of a bound object. An object made by __new__ alone, without
// its constructor, has none, and a method called on it through its class
// may be handed anything: both are refused.
template <class T>
T& Made(const py::handle& self)
{
    const char* name = py::detail::get_type_info(typeid(T))->type->tp_name;
    if (!py::isinstance<T>(self)) throw py::type_error(std::string("expected a ") + name);
    auto* instance = reinterpret_cast<py::detail::instance*>(self.ptr());
    py::detail::value_and_holder held = instance->get_value_and_holder(py::detail::get_type_info(typeid(T)), false);
    if (!held || !held.holder_constructed() || !held.value_ptr())
        throw py::type_error(std::string("this ") + name + " was not made by its constructor");
    return *static_cast<T*>(held.value_ptr());
}

// A property or method of a bound object, through Made.
template <class T, class F>
auto On(F read)
{
    return [read](const py::object& self) { return read(Made<T>(self)); };
}

// A numpy array that owns the vector it is made of.
template <class T>
py::array_t<T> OwnedArray(std::vector<T>&& data, std::vector<py::ssize_t> shape)
{
    auto* owned = new std::vector<T>(std::move(data));
    py::capsule release(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array_t<T>(shape, owned->data(), release);
}

// Ctrl-C during a long run: the threads that run look at it now and then,
// taking the interpreter's lock only for that moment.
class TInterrupted : public std::runtime_error {
public:
    TInterrupted() : std::runtime_error("interrupted") {}
};

class TInterruptCheck {
public:
    // True when a signal handler has raised a Python exception (only the
    // main thread can see one).
    bool Due()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - FLast < std::chrono::milliseconds(100)) return false;
        FLast = now;
        const py::gil_scoped_acquire gil;
        return PyErr_CheckSignals() != 0;
    }

private:
    std::chrono::steady_clock::time_point FLast = std::chrono::steady_clock::now();
};

// What run() keeps of a run: every tick's log line, and at the end the
// field and the picture.
class TRunRecorder : public TRunObserver {
public:
    TRunRecorder(int32_t steps, int32_t cellPixels) : CellPixels(cellPixels)
    {
        // A run without a bound on its steps grows its log as it goes.
        Log.reserve(4 * static_cast<size_t>(std::min(steps, 1 << 20)));
    }

    void Ticked(const TRunDomain& run) override
    {
        const TGrowthModel& model = run.Model();
        const bool grew = run.Grew();
        Log.insert(Log.end(), {model.StepCount, grew ? run.LogX() : -1, grew ? run.LogY() : -1, model.DevelopedCount});
        if (Interrupt.Due()) throw TInterrupted();
    }

    void Finished(const TRunDomain& run) override
    {
        Rows = Cols = run.FrameSide();
        Potential.resize(static_cast<size_t>(Rows) * Cols);
        for (int32_t y = 0; y < Rows; ++y) run.PotentialRow(y, &Potential[static_cast<size_t>(y) * Cols]);
        Picture = RunPictureRgb(run, CellPixels);
        Width = Height = Cols * CellPixels;
    }

    int32_t CellPixels;

    std::vector<int32_t> Log;
    std::vector<double> Potential;
    std::vector<uint8_t> Picture;
    int32_t Rows = 0, Cols = 0, Width = 0, Height = 0;
    TInterruptCheck Interrupt;
};

// The result of run(), as Python sees it.
struct TPyRunResult {
    py::array Log, Curve, Picture, Potential;
    uint32_t Seed = 0;
    double Noise = 0;
    int32_t Sphere = 0, Death = 0, Grid = 0, Steps = 0, Developed = 0, MaxRadius = 0, Domain = 0;
    std::string StoppedBy;
    bool Aging = false;
    std::optional<double> Gyration, Dimension, DimensionSe;
    std::optional<int32_t> EdgeStep;
    py::object Summary;
    py::array History;
    py::dict Dimensions;
};

// The estimates of a run by the names dimension() takes, None where a
// cluster gave none.
py::dict DimensionsOf(const TRunResult& result)
{
    py::dict d;
    const std::pair<const char*, const std::optional<TDimensionFit>*> fits[] = {
        {"mass_radius", &result.Dimension}, {"growth", &result.Growth}, {"sandbox", &result.Sandbox},
        {"box", &result.Box}};
    for (const auto& [name, fit] : fits) d[name] = *fit ? py::cast(**fit) : py::none();
    return d;
}

py::array HistoryOf(const std::vector<TGrowthRow>& rows)
{
    std::vector<THistoryRecord> records;
    for (const TGrowthRow& row : rows)
        records.push_back({row.Developed, row.Step, row.MaxRadius, row.Gyration.value_or(std::nan(""))});
    const auto size = static_cast<py::ssize_t>(records.size());
    return OwnedArray(std::move(records), {size});
}

// dimension(): the estimate of any picture of one's own.
py::object Dimension(const py::object& mask, const std::string& method, const py::object& centre, uint64_t seed)
{
    const py::module_ numpy = py::module_::import("numpy");
    const py::object array = numpy.attr("asarray")(mask);
    const int dimensions = array.attr("ndim").cast<int>();
    if (dimensions != 2)
        throw py::value_error("mask: a 2-D array is needed, not one of " + std::to_string(dimensions) +
                              (dimensions == 1 ? " dimension" : " dimensions"));
    const auto bytes = py::array_t<uint8_t, py::array::c_style | py::array::forcecast>(
        numpy.attr("ascontiguousarray")(array.attr("__ne__")(0).attr("astype")(numpy.attr("uint8"))));
    const size_t rows = static_cast<size_t>(bytes.shape(0)), cols = static_cast<size_t>(bytes.shape(1));
    TCellMask cells;
    {
        const py::gil_scoped_release free;
        cells = TCellMask::FromBytes(bytes.data(), cols, rows);
    }
    if (cells.Empty()) throw py::value_error("mask: no cell is set, so there is no cluster to measure");
    if (cells.Count() == 1) throw py::value_error("mask: one cell alone has no dimension");
    std::optional<TDimensionFit> fit;
    if (method == "box") {
        const py::gil_scoped_release free;
        fit = BoxCountingDimension(cells);
    } else if (method == "sandbox") {
        const py::gil_scoped_release free;
        fit = SandboxDimension(cells, seed);
    } else if (method == "mass_radius") {
        std::vector<TCellPoint> points;
        int64_t sumX = 0, sumY = 0;
        for (int64_t y = 0; y < cells.Height(); ++y)
            for (int64_t x = 0; x < cells.Width(); ++x)
                if (cells.At(x, y)) {
                    points.push_back({static_cast<int32_t>(cells.Left() + x), static_cast<int32_t>(cells.Top() + y)});
                    sumX += points.back().x;
                    sumY += points.back().y;
                }
        TCellPoint about;
        if (centre.is_none()) {
            // The cell nearest the centroid, whether it is set or not.
            const double n = static_cast<double>(points.size());
            about = {static_cast<int32_t>(std::lround(sumX / n)), static_cast<int32_t>(std::lround(sumY / n))};
        } else {
            const auto at = centre.cast<std::pair<int64_t, int64_t>>();
            if (at.first < 0 || at.second < 0 || static_cast<size_t>(at.first) >= rows ||
                static_cast<size_t>(at.second) >= cols)
                throw py::value_error("centre: (" + std::to_string(at.first) + ", " + std::to_string(at.second) +
                                      ") lies outside the " + std::to_string(rows) + " x " + std::to_string(cols) +
                                      " mask");
            about = {static_cast<int32_t>(at.second), static_cast<int32_t>(at.first)};
        }
        fit = MassRadiusDimension(points, about);
    } else {
        throw py::value_error("method: '" + method + "' is not \"box\", \"sandbox\" or \"mass_radius\"");
    }
    return fit ? py::cast(*fit) : py::none();
}

// A failed run with a Python error pending (an interrupt) raises that
// error; any other failure raises RuntimeError with the run's message.
[[noreturn]] void RaiseFailure(const std::string& message)
{
    if (PyErr_Occurred()) throw py::error_already_set();
    throw std::runtime_error(message);
}

TPyRunResult Run(const py::object& seed, const py::object& steps, const py::object& noise, const py::object& sphere,
                 const py::object& death, bool aging, const py::object& grid, bool stopAtEdge,
                 const py::object& untilCells, const py::object& untilRadius, const py::object& cellPixels,
                 const py::object& threads)
{
    const TCheckedRun checked = CheckRun(seed, steps, noise, sphere, death, aging, grid, stopAtEdge,
                                         TRunExtras{untilCells, untilRadius, cellPixels, threads});
    TRunRecorder recorder(checked.Settings.Steps, checked.Settings.CellPixels);
    TRunJob job;
    job.Settings = checked.Settings;
    job.Observer = &recorder;
    TRunResult result;
    {
        const py::gil_scoped_release free;
        std::atomic<int64_t> ticks{0};
        result = RunGrowth(job, ticks);
    }
    if (!result.Error.empty()) RaiseFailure(result.Error);

    TPyRunResult r;
    const py::ssize_t ticks = static_cast<py::ssize_t>(recorder.Log.size() / 4);
    std::vector<int32_t> curve(2 * static_cast<size_t>(ticks));
    for (py::ssize_t i = 0; i < ticks; ++i) {
        curve[2 * i] = recorder.Log[4 * i];
        curve[2 * i + 1] = recorder.Log[4 * i + 3];
    }
    r.Log = OwnedArray(std::move(recorder.Log), {ticks, 4});
    r.Curve = OwnedArray(std::move(curve), {ticks, 2});
    r.Potential = OwnedArray(std::move(recorder.Potential), {recorder.Rows, recorder.Cols});
    r.Picture = OwnedArray(std::move(recorder.Picture), {recorder.Height, recorder.Width, 3});
    r.Seed = result.Settings.Seed;
    r.Noise = result.Values.Noise;
    r.Sphere = result.Values.Sphere;
    r.Death = result.Values.Death;
    r.Aging = result.Settings.Aging;
    r.Grid = result.Settings.Grid;
    r.Steps = result.StepsRun;
    r.Developed = result.Developed;
    r.MaxRadius = result.MaxRadius;
    r.Gyration = result.Gyration;
    if (result.Dimension) {
        r.Dimension = result.Dimension->Dimension;
        r.DimensionSe = result.Dimension->StandardError;
    }
    r.EdgeStep = result.EdgeStep;
    r.StoppedBy = StopRuleName(result.StoppedBy);
    r.Domain = result.Domain;
    r.Summary = py::module_::import("json").attr("loads")(SummaryJson(result));
    r.History = HistoryOf(result.History);
    r.Dimensions = DimensionsOf(result);
    return r;
}

// The model of a run without a window on its whole grid from the start:
// no records or canvas, so that its whole state is its flat arrays, which a
// checkpoint carries. Its picture is made from the greys, as the batch
// runner's is; both are the window's, pixel for pixel.
struct TFlatRun {
    explicit TFlatRun(const TRunSettings& settings)
        : Texts(RunTexts(settings)), Model(TFlatGrid{settings.Grid, settings.Grid}, Texts, Chart)
    {
        Model.StepCount = 0;
        Model.MaxRadius = 1;
        Model.Random.Seed(settings.Seed);
    }
    TFixedParameters Texts;
    TNullChart Chart;
    TGrowthModel Model;
};

// A model to step by hand. Its potential, state and age are views of the
// model's own arrays; each view holds the Python object, so the model lives
// as long as any view of it. One lock serialises the steps and the readers
// of the arrays; it is only ever taken without the interpreter's lock.
class TPyModel {
public:
    explicit TPyModel(const TCheckedRun& checked) : FSettings(checked.Settings), FValues(checked.Values)
    {
        FRun = std::make_unique<TFlatRun>(FSettings);
        if (!FRun->Model.FarFieldCoversBorder()) FEdgeStep = 0;
    }

    // The model as a checkpoint holds it: a run of no step bound, with
    // neither log nor history.
    std::string Save()
    {
        TCheckpoint c;
        {
            const py::gil_scoped_release free;
            const std::lock_guard<std::mutex> guard(FLock);
            c.Settings = FSettings;
            c.Settings.Steps = UnboundedSteps;
            c.StepsRun = FRun->Model.StepCount;
            c.EdgeStep = FEdgeStep;
            c.Model = SaveModelState(FRun->Model);
            c.FrameCentre = FRun->Model.CentreX();
            return CheckpointBytes(c);
        }
    }

    // A model from a checkpoint; ValueError, with what in front of the
    // reason, for one that is refused or holds no model of this kind.
    static std::unique_ptr<TPyModel> Load(TCheckpoint&& c, const std::string& what)
    {
        const TModelState& state = c.Model;
        if (c.Settings.Grid == AutoGrid || state.Cols != c.Settings.Grid || state.Rows != c.Settings.Grid)
            throw py::value_error(what + ": it holds a run whose grid grows, not a model stepped by hand");
        TCheckedRun checked;
        checked.Settings = c.Settings;
        checked.Settings.Steps = 0;
        checked.Settings.Threads = 1;
        try {
            checked.Values = CheckRunTexts(checked.Settings);
        } catch (const TUsageError& e) {
            throw py::value_error(what + ": " + e.what());
        }
        auto model = std::make_unique<TPyModel>(checked);
        RestoreModelState(model->FRun->Model, std::move(c.Model));
        model->FEdgeStep = c.EdgeStep;
        return model;
    }

    void Step(int64_t n)
    {
        const py::gil_scoped_release free;
        const std::lock_guard<std::mutex> guard(FLock);
        TGrowthModel& model = FRun->Model;
        TInterruptCheck interrupt;
        for (int64_t i = 0; i < n; ++i) {
            model.Tick();
            if (!FEdgeStep && !model.FarFieldCoversBorder()) FEdgeStep = model.StepCount;
            if (interrupt.Due()) {
                const py::gil_scoped_acquire gil;
                throw py::error_already_set();
            }
        }
    }

    template <class T>
    static py::array View(const py::object& self, const T* data)
    {
        const TGrowthModel& model = Made<TPyModel>(self).FRun->Model;
        const py::ssize_t rows = model.GridRows, cols = model.GridCols;
        py::array view(py::dtype::of<T>(), {rows, cols},
                       {cols * static_cast<py::ssize_t>(sizeof(T)), static_cast<py::ssize_t>(sizeof(T))}, data,
                       self);
        py::detail::array_proxy(view.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
        return view;
    }

    py::array Picture()
    {
        std::vector<uint8_t> bytes;
        int width = 0, height = 0;
        {
            const py::gil_scoped_release free;
            const std::lock_guard<std::mutex> guard(FLock);
            const TGrowthModel& model = FRun->Model;
            // The window's canvas: each cell a 4 x 4 block of its grey's low eight bits.
            width = 4 * model.GridCols;
            height = 4 * model.GridRows;
            bytes.resize(3 * static_cast<size_t>(width) * height);
            const int32_t* grey = model.FlatGrey();
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    std::fill_n(&bytes[3 * (static_cast<size_t>(y) * width + x)], 3,
                                static_cast<uint8_t>(grey[static_cast<size_t>(y / 4) * model.GridCols + x / 4] & 0xFF));
        }
        return OwnedArray(std::move(bytes), {height, width, 3});
    }

    // A figure of the model, read under the lock.
    template <class F>
    auto Read(F read)
    {
        const py::gil_scoped_release free;
        const std::lock_guard<std::mutex> guard(FLock);
        return read(static_cast<const TGrowthModel&>(FRun->Model));
    }

    const TGrowthModel& Model() const { return FRun->Model; }
    const TRunSettings& Settings() const { return FSettings; }
    const TRunValues& Values() const { return FValues; }
    std::optional<int32_t> EdgeStep() { return Read([this](const TGrowthModel&) { return FEdgeStep; }); }

private:
    TRunSettings FSettings;
    TRunValues FValues;
    std::unique_ptr<TFlatRun> FRun;
    std::optional<int32_t> FEdgeStep;
    std::mutex FLock;
};

// A row of a sweep's table as a dict, the columns of runs.csv as keys.
py::dict RowDict(const TRunRow& row)
{
    const std::vector<std::string> columns = SplitList(MergedRunColumns);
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
    py::dict d;
    for (size_t i = 0; i < columns.size(); ++i) {
        const std::string& c = columns[i];
        const std::string& f = fields[i];
        if (c == "noise") d[c.c_str()] = ToDouble(StrToFloat(f, '.')); // the text as typed, converted
        else if (c == "aging") d[c.c_str()] = py::bool_(f == "1");
        else if (c == "grid" && f == "auto") d[c.c_str()] = py::str(f);
        else if (c == "radius_of_gyration" || c == "fractal_dimension" || c == "fractal_dimension_se" ||
                 c.starts_with("dimension_"))
            d[c.c_str()] = real(f);
        else d[c.c_str()] = integer(f);
    }
    return d;
}

py::list RowList(const TRowScan& scan)
{
    py::list rows;
    for (const auto& [index, row] : scan.Rows) rows.append(RowDict(row));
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
    {
        const py::gil_scoped_release free;
        scan = ReadRows(folder, ReadDefinition(folder));
    }
    WarnAll(scan.Warnings);
    return RowList(scan);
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
    const size_t jobs = options.Jobs > 0 ? static_cast<size_t>(options.Jobs)
                                         : std::max(1u, std::thread::hardware_concurrency());
    const size_t workers = std::min(jobs, pending.size());

    std::vector<std::string> rows(pending.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable changed;
    size_t working = workers;
    std::vector<std::string> failures;
    std::atomic<int64_t> done{0};
    TSweepBar bar(progress, static_cast<int64_t>(pending.size()));

    // Ends a run early when the sweep is stopped.
    class TStopCheck : public TRunObserver {
    public:
        explicit TStopCheck(const std::atomic<bool>& stop) : FStop(stop) {}
        void Ticked(const TRunDomain&) override
        {
            if (FStop.load(std::memory_order_relaxed)) throw TInterrupted();
        }
        void Finished(const TRunDomain&) override {}

    private:
        const std::atomic<bool>& FStop;
    };

    const auto work = [&] {
        TStopCheck check(stop);
        for (size_t p; !stop.load() && (p = next.fetch_add(1)) < pending.size();) {
            TRunJob job;
            job.Settings = definition.Run(pending[p]);
            job.Settings.Threads = DefaultThreads(static_cast<int64_t>(workers));
            job.Observer = &check;
            std::atomic<int64_t> ticks{0};
            const TRunResult result = RunGrowth(job, ticks);
            if (!result.Error.empty()) {
                const std::lock_guard<std::mutex> guard(lock);
                if (!stop.load()) failures.push_back("run " + std::to_string(pending[p]) + ": " + result.Error);
                stop.store(true);
                continue;
            }
            rows[p] = RunRow(pending[p], result);
            done.fetch_add(1);
        }
        const std::lock_guard<std::mutex> guard(lock);
        --working;
        changed.notify_all();
    };

    bool interrupted = false;
    {
        const py::gil_scoped_release free;
        std::vector<std::thread> threads;
        try {
            for (size_t t = 0; t < workers; ++t) threads.emplace_back(work);
        } catch (const std::system_error&) {
            // No more threads to be had: the runs go on in those there are.
            const std::lock_guard<std::mutex> guard(lock);
            working -= workers - threads.size();
        }
        if (threads.empty() && workers > 0) work();
        TInterruptCheck interrupt;
        for (;;) {
            {
                std::unique_lock<std::mutex> guard(lock);
                if (changed.wait_for(guard, std::chrono::milliseconds(100), [&] { return working == 0; })) break;
            }
            if (!interrupted && interrupt.Due()) {
                interrupted = true;
                stop.store(true);
            }
            bar.Show(done.load());
        }
        for (std::thread& t : threads) t.join();
        bar.Show(done.load());
    }
    bar.Close();
    if (interrupted) throw py::error_already_set();
    if (!failures.empty()) throw std::runtime_error(failures.front());

    std::string text;
    for (const std::string& row : rows) text += row;
    TRowScan scan;
    ScanRows(text, "sweep", definition, scan);
    if (!scan.Warnings.empty()) throw std::logic_error(scan.Warnings.front());
    return RowList(scan);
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
    int status = 0;
    {
        const py::gil_scoped_release free;
        status = RunSweep(options);
    }
    bar.Close();
    if (status != 0)
        throw std::runtime_error("the sweep in '" + options.Folder +
                                 "' did not complete (the reasons are on standard error); read_runs() reads the "
                                 "rows it has");
    return ReadRuns(options.Folder);
}

py::list Sweep(const py::object& out, const py::object& noise, const py::object& sphere, const py::object& death,
               const std::string& aging, const py::object& grid, const py::object& seeds, const py::object& seed,
               const py::object& steps, bool stopAtEdge, const py::object& untilCells, const py::object& untilRadius,
               const py::object& jobs, const py::object& shard, bool pictures, bool quiet, bool progress)
{
    // The command line's own reader and checks, so that a sweep is refused
    // here exactly when sorvanel-sweep refuses it. The lists of texts are
    // set afterwards: an entry may hold a comma.
    const bool inFolder = !out.is_none();
    if (pictures && !inFolder) throw py::value_error("pictures: a sweep keeps pictures only in its folder: give out");
    std::vector<std::string> arguments{"run", "--out", inFolder ? PathArgument(out) : std::string(".")};
    const auto add = [&arguments](const char* option, const std::string& value) {
        arguments.push_back(option);
        arguments.push_back(value);
    };
    add("--aging", aging);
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
    if (!untilCells.is_none())
        add("--until-cells", std::to_string(IntegerArgument(untilCells, "until_cells", 1, 2147483647, "a cell count")));
    if (!untilRadius.is_none())
        add("--until-radius",
            std::to_string(IntegerArgument(untilRadius, "until_radius", 1, 2147483647 / 4, "a radius in cells")));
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
        options.Definition.Noise = TextList(noise, "noise");
        options.Definition.Sphere = TextList(sphere, "sphere");
        options.Definition.Death = TextList(death, "death");
        options.Definition.Check();
    } catch (const TUsageError& e) {
        Refuse(e.what());
    }
    return inFolder ? SweepInFolder(options, progress) : SweepInMemory(options, progress);
}

} // namespace

PYBIND11_MODULE(_sorvanel, m)
{
    m.doc() = "The Sorvanel growth model: runs, a model to step by hand and parameter sweeps, with numpy arrays.";
    PYBIND11_NUMPY_DTYPE(THistoryRecord, developed, step, max_radius_px, radius_of_gyration);
    SetProgramName("sorvanel");
    m.attr("__version__") = SORVANEL_VERSION;

    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const TUsageError& e) {
            PyErr_SetString(PyExc_ValueError, KeywordMessage(e.what()).c_str());
        } catch (const EConvertError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const TFileError& e) {
            PyErr_SetString(PyExc_OSError, e.what());
        }
    });

    py::class_<TDimensionFit>(m, "DimensionFit", "An estimate of a cluster's dimension and the line it comes from.")
        .def_property_readonly("value", [](const TDimensionFit& f) { return f.Dimension; }, "the dimension")
        .def_property_readonly("se", [](const TDimensionFit& f) { return f.StandardError; },
                               "standard error of the slope, from the scatter about the line")
        .def_property_readonly("fit_min", [](const TDimensionFit& f) { return f.InnerRadius; },
                               "smallest scale of the fit, in cells (radius, box side, sandbox side or Rg)")
        .def_property_readonly("fit_max", [](const TDimensionFit& f) { return f.OuterRadius; }, "largest scale of the fit")
        .def_property_readonly("points", [](const TDimensionFit& f) {
            std::vector<double> xy;
            for (const TLogPoint& p : f.Points) xy.insert(xy.end(), {p.LogScale, p.LogMass});
            return OwnedArray(std::move(xy), {static_cast<py::ssize_t>(f.Points.size()), 2});
        }, "float64 array n x 2: natural logs of scale and of mass (or count) of the points fitted")
        // Inside a pickled RunResult, as a plain tuple of the fit.
        .def(py::pickle(
            [](const TDimensionFit& f) {
                py::list points;
                for (const TLogPoint& p : f.Points) points.append(py::make_tuple(p.LogScale, p.LogMass));
                return py::make_tuple(f.Dimension, f.StandardError, f.InnerRadius, f.OuterRadius, f.Radii, points);
            },
            [](const py::tuple& t) {
                if (t.size() != 6) throw py::value_error("a pickled DimensionFit of " + std::to_string(t.size()) + " parts");
                TDimensionFit f;
                f.Dimension = t[0].cast<double>();
                f.StandardError = t[1].cast<double>();
                f.InnerRadius = t[2].cast<double>();
                f.OuterRadius = t[3].cast<double>();
                f.Radii = t[4].cast<int>();
                for (const py::handle& p : t[5].cast<py::list>()) {
                    const auto xy = p.cast<std::pair<double, double>>();
                    f.Points.push_back({xy.first, xy.second});
                }
                return f;
            }))
        .def("__repr__", [](const TDimensionFit& f) {
            char text[128];
            std::snprintf(text, sizeof text, "<sorvanel.DimensionFit %.4f ± %.4f over %g..%g>", f.Dimension,
                          f.StandardError, f.InnerRadius, f.OuterRadius);
            return std::string(text);
        });

    py::class_<TPyRunResult>(m, "RunResult",
                             "One finished run, as run() returns it: its log, curve, picture and final field as "
                             "numpy arrays, the settings it ran with and its figures. It pickles whole, so it "
                             "travels between processes (Dask, multiprocessing).")
        .def_property_readonly("log", On<TPyRunResult>([](TPyRunResult& r) { return r.Log; }),
                      "int32 array, a row per tick: step, x, y, developed (x and y -1 when no cell developed)")
        .def_property_readonly("curve", On<TPyRunResult>([](TPyRunResult& r) { return r.Curve; }), "int32 array, a row per tick: step, developed")
        .def_property_readonly("picture", On<TPyRunResult>([](TPyRunResult& r) { return r.Picture; }), "uint8 array height x width x 3, the canvas after the run")
        .def_property_readonly("potential", On<TPyRunResult>([](TPyRunResult& r) { return r.Potential; }), "float64 array rows x cols, the final field")
        .def_property_readonly("seed", On<TPyRunResult>([](TPyRunResult& r) { return r.Seed; }),
                               "the generator seed the run used")
        .def_property_readonly("noise", On<TPyRunResult>([](TPyRunResult& r) { return r.Noise; }),
                               "the noise amplitude, as the model converted the text")
        .def_property_readonly("sphere", On<TPyRunResult>([](TPyRunResult& r) { return r.Sphere; }),
                               "the sphere of influence in cells")
        .def_property_readonly("death_age", On<TPyRunResult>([](TPyRunResult& r) { return r.Death; }),
                               "the death age in steps")
        .def_property_readonly("aging", On<TPyRunResult>([](TPyRunResult& r) { return r.Aging; }),
                               "True when cells older than the death age died")
        .def_property_readonly("grid", On<TPyRunResult>([](TPyRunResult& r) { return GridObject(r.Grid); }),
                               "the grid size, or \"auto\"")
        .def_property_readonly("domain", On<TPyRunResult>([](TPyRunResult& r) { return r.Domain; }),
                               "the side of the grid the run ended on (its own, or the one it grew to)")
        .def_property_readonly("stopped_by", On<TPyRunResult>([](TPyRunResult& r) { return r.StoppedBy; }),
                               "what ended the run: \"steps\", \"edge\", \"cells\" or \"radius\"")
        .def_property_readonly("steps", On<TPyRunResult>([](TPyRunResult& r) { return r.Steps; }), "the ticks the run went")
        .def_property_readonly("developed", On<TPyRunResult>([](TPyRunResult& r) { return r.Developed; }),
                               "the number of developed cells after the last tick")
        .def_property_readonly("max_radius_px", On<TPyRunResult>([](TPyRunResult& r) { return r.MaxRadius; }),
                               "the largest distance of any cell that ever developed from the reference cell, in pixels (4 a cell)")
        .def_property_readonly("radius_of_gyration", On<TPyRunResult>([](TPyRunResult& r) { return r.Gyration; }),
                               "root mean square distance of the developed cells from their centroid, in cells, or None without cells")
        .def_property_readonly("fractal_dimension", On<TPyRunResult>([](TPyRunResult& r) { return r.Dimension; }),
                               "the mass-radius dimension, the slope of log N(r) against log r, or None when too few radii fit")
        .def_property_readonly("fractal_dimension_se", On<TPyRunResult>([](TPyRunResult& r) { return r.DimensionSe; }),
                               "the standard error of fractal_dimension from the fit's residuals, or None")
        .def_property_readonly("edge_step", On<TPyRunResult>([](TPyRunResult& r) { return r.EdgeStep; }), "the step the far field left the border at, or None")
        .def_property_readonly("summary", On<TPyRunResult>([](TPyRunResult& r) { return r.Summary; }), "the summary as sorvanel-batch --json writes it, as a dict")
        .def_property_readonly("history", On<TPyRunResult>([](TPyRunResult& r) { return r.History; }),
                               "structured array, the rows of sorvanel-batch --history: developed, step, "
                               "max_radius_px, radius_of_gyration")
        .def_property_readonly("dimensions", On<TPyRunResult>([](TPyRunResult& r) { return r.Dimensions; }),
                               "dict: mass_radius, growth, sandbox, box -> DimensionFit, or None")
        // Results travel between processes (Dask, multiprocessing) by
        // pickle: every array and figure, by name.
        .def(py::pickle(
            [](const py::object& self) {
                const TPyRunResult& r = Made<TPyRunResult>(self);
                py::dict state;
                state["log"] = r.Log;
                state["curve"] = r.Curve;
                state["picture"] = r.Picture;
                state["potential"] = r.Potential;
                state["seed"] = r.Seed;
                state["noise"] = r.Noise;
                state["sphere"] = r.Sphere;
                state["death"] = r.Death;
                state["grid"] = r.Grid;
                state["steps"] = r.Steps;
                state["developed"] = r.Developed;
                state["max_radius"] = r.MaxRadius;
                state["domain"] = r.Domain;
                state["stopped_by"] = r.StoppedBy;
                state["aging"] = r.Aging;
                state["gyration"] = r.Gyration;
                state["dimension"] = r.Dimension;
                state["dimension_se"] = r.DimensionSe;
                state["edge_step"] = r.EdgeStep;
                state["summary"] = r.Summary;
                state["history"] = r.History;
                state["dimensions"] = r.Dimensions;
                return state;
            },
            [](const py::dict& state) {
                const auto get = [&state](const char* key) {
                    if (!state.contains(key))
                        throw py::value_error(std::string("a pickled RunResult without its ") + key);
                    return py::reinterpret_borrow<py::object>(state[key]);
                };
                const auto array = [&get](const char* key) {
                    const py::object value = get(key);
                    if (!py::isinstance<py::array>(value))
                        throw py::type_error(std::string("a pickled RunResult whose ") + key + " is not an array");
                    return py::reinterpret_borrow<py::array>(value);
                };
                TPyRunResult r;
                r.Log = array("log");
                r.Curve = array("curve");
                r.Picture = array("picture");
                r.Potential = array("potential");
                r.Seed = get("seed").cast<uint32_t>();
                r.Noise = get("noise").cast<double>();
                r.Sphere = get("sphere").cast<int32_t>();
                r.Death = get("death").cast<int32_t>();
                r.Grid = get("grid").cast<int32_t>();
                r.Steps = get("steps").cast<int32_t>();
                r.Developed = get("developed").cast<int32_t>();
                r.MaxRadius = get("max_radius").cast<int32_t>();
                r.Domain = get("domain").cast<int32_t>();
                r.StoppedBy = get("stopped_by").cast<std::string>();
                r.Aging = get("aging").cast<bool>();
                r.Gyration = get("gyration").cast<std::optional<double>>();
                r.Dimension = get("dimension").cast<std::optional<double>>();
                r.DimensionSe = get("dimension_se").cast<std::optional<double>>();
                r.EdgeStep = get("edge_step").cast<std::optional<int32_t>>();
                r.Summary = get("summary");
                r.History = array("history");
                r.Dimensions = get("dimensions").cast<py::dict>();
                return r;
            }))
        .def("__repr__", On<TPyRunResult>([](TPyRunResult& r) {
            return "<sorvanel.RunResult seed " + std::to_string(r.Seed) + ", " + std::to_string(r.Steps) +
                   " steps, " + std::to_string(r.Developed) + " developed>";
        }));

    m.def("run", &Run, py::arg("seed"), py::kw_only(), py::arg("steps") = py::none(), py::arg("noise") = "5",
          py::arg("sphere") = "20", py::arg("death") = "500", py::arg("aging") = false, py::arg("grid") = WindowGrid,
          py::arg("stop_at_edge") = false, py::arg("until_cells") = py::none(), py::arg("until_radius") = py::none(),
          py::arg("cell_pixels") = 4, py::arg("threads") = py::none(),
          "Runs the model as sorvanel-batch does and returns the RunResult.\n\n"
          "seed: the generator seed, 0 to 4294967295.\n"
          "steps: ticks to run; by default the death age, or with until_cells or until_radius no bound.\n"
          "noise: the noise amplitude, a str the model converts (\".\" as separator) or a number.\n"
          "sphere: the sphere of influence in cells, an integer as a str or a number.\n"
          "death: the death age in steps, an integer as a str or a number.\n"
          "aging: True to let cells older than the death age die.\n"
          "grid: the side of the square grid, or \"auto\" for a grid that grows with the cluster.\n"
          "stop_at_edge: True to end the run after the tick at which the far field stops covering the border.\n"
          "until_cells: end the run after the tick at which this many cells are first developed.\n"
          "until_radius: end the run after the tick at which a developed cell first lies this many cells "
          "from the seed.\n"
          "cell_pixels: 1, 2 or 4 pixels a side of a cell in the picture.\n"
          "threads: threads that share each step's rows (None: the cores, shared among the runs going on at once); "
          "any count gives the same run.\n"
          "A refused text or value raises ValueError with the command line's message.");

    py::class_<TPyModel>(m, "Model",
                         "A model to step by hand, with read-only numpy views of its arrays that follow it as it "
                         "steps (a view keeps its model alive).")
        .def(py::init([](const py::object& seed, const py::object& noise, const py::object& sphere,
                         const py::object& death, bool aging, const py::object& grid) {
                 // The steps are the caller's; a step count is checked only so
                 // that the death age of 0 or less is allowed here.
                 if (py::isinstance<py::str>(grid) && grid.cast<std::string>() == "auto")
                     throw py::value_error("grid: a model stepped by hand keeps its grid, so it needs a size; "
                                           "run(grid=\"auto\") grows with the cluster");
                 return std::make_unique<TPyModel>(
                     CheckRun(seed, py::int_(0), noise, sphere, death, aging, grid, false));
             }),
             py::arg("seed"), py::kw_only(), py::arg("noise") = "5", py::arg("sphere") = "20",
             py::arg("death") = "500", py::arg("aging") = false, py::arg("grid") = WindowGrid,
             "Sets the model up as the window does before its first step.\n\n"
             "seed: the generator seed, 0 to 4294967295.\n"
             "noise: the noise amplitude, a str the model converts (\".\" as separator) or a number.\n"
             "sphere: the sphere of influence in cells, an integer as a str or a number.\n"
             "death: the death age in steps (0 or less: cells never die and nothing pauses).\n"
             "aging: True to let cells older than the death age die.\n"
             "grid: the side of the square grid, 51 and up; a model stepped by hand keeps its grid.")
        .def(
            "step",
            [](const py::object& self, const py::object& n) {
                Made<TPyModel>(self).Step(IntegerArgument(n, "n", 0, 2147483647, "a step count"));
            },
            py::arg("n") = 1, "Runs n ticks (n: 0 to 2147483647); Ctrl-C stops it between two ticks.")
        .def_property_readonly(
            "potential",
            [](const py::object& self) { return TPyModel::View(self, Made<TPyModel>(self).Model().FlatPotential()); },
            "float64 rows x cols, a read-only view that follows the model")
        .def_property_readonly(
            "state", [](const py::object& self) { return TPyModel::View(self, Made<TPyModel>(self).Model().FlatState()); },
            "uint8 rows x cols, 1 for a developed cell; a read-only view that follows the model")
        .def_property_readonly(
            "age", [](const py::object& self) { return TPyModel::View(self, Made<TPyModel>(self).Model().FlatAge()); },
            "int32 rows x cols, a read-only view that follows the model")
        .def("picture", On<TPyModel>([](TPyModel& m) { return m.Picture(); }),
             "The canvas now, a uint8 array height x width x 3 of its own.")
        .def_property_readonly("steps", On<TPyModel>([](TPyModel& m) {
                                   return m.Read([](const TGrowthModel& g) { return g.StepCount; });
                               }),
                               "the ticks run so far")
        .def_property_readonly("developed", On<TPyModel>([](TPyModel& m) {
                                   return m.Read([](const TGrowthModel& g) { return g.DevelopedCount; });
                               }),
                               "the number of developed cells now")
        .def_property_readonly("max_radius_px", On<TPyModel>([](TPyModel& m) {
                                   return m.Read([](const TGrowthModel& g) { return g.MaxRadius; });
                               }),
                               "the largest distance of any cell that ever developed from the reference cell, in pixels")
        .def_property_readonly("grown", On<TPyModel>([](TPyModel& m) -> py::object {
                                   const auto grown =
                                       m.Read([](const TGrowthModel& g) { return std::pair(g.GrownX, g.GrownY); });
                                   if (grown.first < 0) return py::none();
                                   return py::make_tuple(grown.first, grown.second);
                               }),
                               "(x, y) of the cell the last tick developed, or None")
        .def_property_readonly("edge_step", On<TPyModel>([](TPyModel& m) { return m.EdgeStep(); }),
                               "the step after which the far field stopped covering the border, or None while it still does")
        .def_property_readonly("seed", On<TPyModel>([](TPyModel& m) { return m.Settings().Seed; }),
                               "the generator seed")
        .def_property_readonly("grid", On<TPyModel>([](TPyModel& m) { return m.Settings().Grid; }),
                               "the side of the square grid")
        .def_property_readonly("noise", On<TPyModel>([](TPyModel& m) { return m.Values().Noise; }),
                               "the noise amplitude, as the model converted the text")
        .def_property_readonly("sphere", On<TPyModel>([](TPyModel& m) { return m.Values().Sphere; }),
                               "the sphere of influence in cells")
        .def_property_readonly("death_age", On<TPyModel>([](TPyModel& m) { return m.Values().Death; }),
                               "the death age in steps")
        .def_property_readonly("aging", On<TPyModel>([](TPyModel& m) { return m.Settings().Aging; }),
                               "True when cells older than the death age die")
        .def(py::pickle([](const py::object& self) { return py::bytes(Made<TPyModel>(self).Save()); },
                        [](const py::bytes& state) {
                            const std::string what = "cannot unpickle a Model";
                            try {
                                return TPyModel::Load(CheckpointFromBytes(std::string(state), what), what);
                            } catch (const TCheckpointError& e) {
                                throw py::value_error(e.what());
                            }
                        }))
        .def(
            "save",
            [](const py::object& self, const py::object& path) {
                const std::string file = py::module_::import("os").attr("fspath")(path).cast<std::string>();
                const std::string bytes = Made<TPyModel>(self).Save();
                const py::gil_scoped_release free;
                TAtomicFile out(file);
                std::fwrite(bytes.data(), 1, bytes.size(), out.Stream());
                out.Commit();
            },
            py::arg("path"),
            "Writes the model to path (a str or path-like), as sorvanel-batch writes a checkpoint: whole or not "
            "at all.")
        .def_static(
            "load",
            [](const py::object& path) {
                const std::string file = py::module_::import("os").attr("fspath")(path).cast<std::string>();
                const std::string what = "cannot load a Model from '" + file + "'";
                try {
                    return TPyModel::Load(ReadCheckpoint(file, what), what);
                } catch (const TCheckpointError& e) {
                    throw py::value_error(e.what());
                }
            },
            py::arg("path"),
            "The model that save wrote to path (a str or path-like), stepping on as the saved one would; "
            "ValueError for a file that is truncated, corrupted, of another format version or of no such model.");

    m.def("sweep", &Sweep, py::kw_only(), py::arg("out") = py::none(), py::arg("noise") = py::make_tuple("5"),
          py::arg("sphere") = py::make_tuple("20"), py::arg("death") = py::make_tuple("500"), py::arg("aging") = "off",
          py::arg("grid") = py::make_tuple(WindowGrid), py::arg("seeds") = 1, py::arg("seed") = 1,
          py::arg("steps") = py::none(), py::arg("stop_at_edge") = true, py::arg("until_cells") = py::none(),
          py::arg("until_radius") = py::none(), py::arg("jobs") = py::none(),
          py::arg("shard") = py::none(), py::arg("pictures") = false, py::arg("quiet") = false,
          py::arg("progress") = false,
          "Runs a sweep as sorvanel-sweep run does and returns its rows, the columns of runs.csv, as a list of "
          "dicts (pandas.DataFrame(rows) makes the table).\n\n"
          "out: the sweep's folder, resumable, report and all; None runs it in memory.\n"
          "noise, sphere, death: lists of the texts (or numbers) to combine, or one alone.\n"
          "aging: \"off\", \"on\" or \"both\".\n"
          "grid: a list of grid sides, or \"auto\" entries for grids that grow with the cluster.\n"
          "seeds: seeds per setting; seed: the first of them.\n"
          "steps: ticks per run (None: the setting's death age, or no bound with until_cells or until_radius).\n"
          "stop_at_edge: False to run on after the far field stops covering the border.\n"
          "until_cells, until_radius: end each run once that many cells are developed, or a cell lies that "
          "many cells from the seed.\n"
          "jobs: runs side by side (None: one per core).\n"
          "shard: (I, N) or \"I/N\", only the runs whose index is I-1 modulo N.\n"
          "pictures: keep every run's picture in the folder (needs out).\n"
          "quiet: no progress line of the sweep's own on a terminal.\n"
          "progress: a tqdm progress bar of the runs done (tqdm.auto: a widget in a notebook).");

    m.def("dimension", &Dimension, py::arg("mask"), py::arg("method") = "box", py::arg("centre") = py::none(),
          py::arg("seed") = 1,
          "The dimension of the cells set (nonzero) in a 2-D array, as a DimensionFit, or None when the cluster "
          "is too small: method box (box counting), sandbox (seeded) or mass_radius (about centre, a (row, "
          "column), by default the cell nearest the centroid).\n\n"
          "mask: the 2-D array; its nonzero cells are the cluster.\n"
          "method: \"box\", \"sandbox\" or \"mass_radius\".\n"
          "centre: (row, column) of the mass-radius centre, or None for the cell nearest the centroid.\n"
          "seed: the seed that draws the sandbox centres.");

    m.def(
        "read_runs", [](const py::object& folder) { return ReadRuns(PathArgument(folder)); }, py::arg("folder"),
        "The rows of the sweep in folder (a str or path), finished or not, as a list of dicts; rows it cannot "
        "read are skipped with a RuntimeWarning.");
}
