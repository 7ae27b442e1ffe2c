// run(): one run as sorvanel-batch runs it, and the RunResult it returns.

#include "Bindings.h"

#include "AtomicFile.h"
#include "Estimators.h"
#include "TreeSvg.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A row of RunResult.history, as numpy sees it.
struct THistoryRecord {
    // The field names are the numpy dtype's field names, registered in this order by
    // PYBIND11_NUMPY_DTYPE in BindRuns, and HistoryOf fills them positionally; renaming or
    // reordering one changes what Python reads from RunResult.history.
    int64_t developed;
    int64_t step;
    int64_t max_radius_px;
    double radius_of_gyration; // NaN when no cell was alive
};

namespace sorvanel::python {

namespace {

// The AutoGrid value comes back to Python as the string "auto", and any other grid as a plain
// integer, so RunResult.grid shows what run() accepted.
py::object GridObject(int32_t grid)
{
    if (grid == AutoGrid) return py::str("auto");
    return py::int_(grid);
}

// What run() keeps of a run: every tick's log line, and at the end the
// field and the picture.
class TRunRecorder : public TRunObserver {
public:
    // Each tick appends four int32 values to Log, so four are reserved per step, with the steps
    // capped at 1 << 20. For example, 1000 steps reserve 4000 entries, and any bound above 1 << 20
    // reserves 4,194,304 at most.
    TRunRecorder(int32_t steps, int32_t cellPixels) : CellPixels(cellPixels)
    {
        // A run without a bound on its steps grows its log as it goes.
        Log.reserve(4 * static_cast<size_t>(std::min(steps, 1 << 20)));
    }

    // Called once per tick while the run goes. It appends one flat log row: step count, grown x,
    // grown y, developed count. Run later reads columns 0 and 3 of these rows to build the curve,
    // so the order matters.
    void Ticked(const TClusterModel& run) override
    {
        // As the batch runner's log: a grown grid's cells from the seed.
        std::optional<TGridPoint> grown = run.Grown();
        // On an auto grid the grown cell is logged relative to the seed. For example, a cell at
        // (105, 98) with the seed at (100, 100) is logged as (5, -2). On a fixed grid the absolute
        // coordinates stay.
        if (grown && Auto) grown = TGridPoint{grown->x - run.Seed().x, grown->y - run.Seed().y};
        // When no cell grew this tick, both coordinates are -1, as the log property's help says.
        Log.insert(Log.end(), {run.StepCount(), grown ? grown->x : -1, grown ? grown->y : -1, run.Developed()});
    }

    // Called once after the last tick. It copies the field row by row into Potential and renders
    // the picture, so Rows, Cols, Width and Height are valid only after it ran.
    void Finished(const TClusterModel& run) override
    {
        // The frame is square, so the field has FrameSide rows and as many columns.
        Rows = Cols = run.FrameSide();
        Potential.resize(static_cast<size_t>(Rows) * Cols);
        // A model without a field gives an empty one.
        for (int32_t y = 0; y < Rows; ++y)
            if (!run.FieldRow(y, &Potential[static_cast<size_t>(y) * Cols])) {
                // Rows and Cols go back to zero with the buffer, so Run builds a 0 x 0 array that
                // still matches the empty vector.
                Rows = Cols = 0;
                Potential.clear();
                break;
            }
        Picture = RunPictureRgb(run, CellPixels);
        // The picture is CellPixels pixels per cell on each side. For example, a side of 200 cells
        // at 4 pixels gives an 800 x 800 x 3 array in Run.
        Width = Height = run.FrameSide() * CellPixels;
    }

    // The pixel size of one cell in the picture, taken from the checked settings.
    int32_t CellPixels;
    // Set by Run before the run starts, because Ticked reads it on the first tick.
    bool Auto = false;

    // Flat row-major storage, four values per tick. Run reshapes it to ticks x 4 and moves it out,
    // leaving it empty.
    std::vector<int32_t> Log;
    std::vector<double> Potential;
    std::vector<uint8_t> Picture;
    // All four stay zero until Finished sets them.
    int32_t Rows = 0, Cols = 0, Width = 0, Height = 0;
};

// The result of run(), as Python sees it.
struct TPyRunResult {
    // Each array already owns its data when stored. The properties return these same objects, so a
    // caller who mutates one sees the change on the next read.
    py::array Log, Curve, Picture, Potential;
    uint32_t Seed = 0;
    std::string Model;
    // The model's parameters by name.
    py::dict Parameters;
    int32_t Grid = 0, Steps = 0, Developed = 0, MaxRadius = 0, Domain = 0;
    std::string StoppedBy;
    // An empty optional shows as None in Python, for example the gyration of a run with no live
    // cell.
    std::optional<double> Gyration, Dimension, DimensionSe;
    std::optional<int32_t> EdgeStep;
    py::object Summary;
    py::array History;
    py::dict Dimensions;
    // x, y, parent, step a row (TTreeCell), in the order the cells grew.
    py::array Tree;

    // Looks up one model parameter by name, giving None when the chosen model has no such
    // parameter. The noise, sphere, death_age and aging properties read through this.
    py::object Parameter(const char* name) const
    {
        return Parameters.contains(name) ? py::reinterpret_borrow<py::object>(Parameters[name]) : py::none();
    }
};

// Flattens each cell to four int64 values in the column order X, Y, Parent, Step, which TreeCells
// reads back as v[0] to v[3]. No cells gives a 0 x 4 array.
py::array TreeArray(const std::vector<TTreeCell>& cells)
{
    std::vector<int64_t> rows;
    rows.reserve(4 * cells.size());
    for (const TTreeCell& c : cells) rows.insert(rows.end(), {c.X, c.Y, c.Parent, c.Step});
    return OwnedArray(std::move(rows), {static_cast<py::ssize_t>(cells.size()), 4});
}

// The style of a drawing by the names sorvanel-batch takes.
TSvgStyle SvgStyleOf(const std::string& width, const std::string& colour)
{
    // Both names are parsed before either is stored, so an unknown width or colour raises
    // ValueError and no partial style is returned. Run and RunResult.svg both parse through here.
    TSvgStyle style;
    const auto w = SvgWidthValue(width);
    if (!w) throw py::value_error("svg_width: '" + width + "' is not \"subtree\" or \"uniform\"");
    const auto c = SvgColourValue(colour);
    if (!c) throw py::value_error("svg_colour: '" + colour + "' is not \"black\" or \"time\"");
    style.Width = *w;
    style.Colour = *c;
    return style;
}

// A pickled tree array back as cells, refused where it cannot be a tree.
std::vector<TTreeCell> TreeCells(const py::array& tree)
{
    // forcecast lets a pickled array of another dtype, such as int32, convert to C-contiguous
    // int64. A handle that cannot convert tests false and is refused with the shape check.
    const auto rows = py::array_t<int64_t, py::array::c_style | py::array::forcecast>::ensure(tree);
    if (!rows || rows.ndim() != 2 || rows.shape(1) != 4) throw py::value_error("the tree is not an n x 4 array");
    std::vector<TTreeCell> cells(static_cast<size_t>(rows.shape(0)));
    const int64_t* v = rows.data();
    for (size_t i = 0; i < cells.size(); ++i, v += 4) {
        // A parent must be -1 or an earlier row, so every parent precedes its child and no cycle
        // can form. For example, row 0 must have parent -1, and row 3 may name rows 0 to 2. X, Y
        // and Step must survive a round trip through int32.
        if (v[2] < -1 || v[2] >= static_cast<int64_t>(i) || v[0] != static_cast<int32_t>(v[0]) ||
            v[1] != static_cast<int32_t>(v[1]) || v[3] != static_cast<int32_t>(v[3]))
            throw py::value_error("the tree's row " + std::to_string(i) + " is no cell of a tree");
        // Parent is stored as its int64 value, while the other three narrow to int32, which the
        // check above made lossless.
        cells[i] = {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), v[2], static_cast<int32_t>(v[3])};
    }
    return cells;
}

// The estimates of a run by the names dimension() takes, None where a
// cluster gave none.
py::dict DimensionsOf(const TRunResult& result)
{
    // A present fit is cast to a Python DimensionFit; an absent one becomes None.
    const auto fitOf = [](const std::optional<TDimensionFit>& fit) { return fit ? py::cast(*fit) : py::none(); };
    py::dict d;
    d["mass_radius"] = fitOf(result.Dimension);
    // Each estimator's member pointer picks its own optional fit out of the result, under the
    // estimator's name.
    for (const TEstimator& e : Estimators) d[e.Name] = fitOf(result.*e.Fit);
    return d;
}

// "dict: mass_radius, growth, sandbox, box -> DimensionFit, or None"
const char* DimensionsHelp()
{
    // Built once on first call from the same estimator table that DimensionsOf keys by, so the
    // help lists exactly the keys the dict has. Being static, the text outlives every use of the
    // returned pointer.
    static const std::string help = [] {
        std::string text = "dict: mass_radius";
        for (const TEstimator& e : Estimators) text += std::string(", ") + e.Name;
        return text + " -> DimensionFit, or None";
    }();
    return help.c_str();
}

py::array HistoryOf(const std::vector<TGrowthRow>& rows)
{
    std::vector<THistoryRecord> records;
    for (const TGrowthRow& row : rows)
        records.push_back({row.Developed, row.Step, row.MaxRadius, row.Gyration.value_or(std::nan(""))});
    const auto size = static_cast<py::ssize_t>(records.size());
    // One-dimensional with one record per growth row; an empty history gives length 0.
    return OwnedArray(std::move(records), {size});
}

// A failed run with a Python error pending (an interrupt) raises that
// error; any other failure raises RuntimeError with the run's message.
[[noreturn]] void RaiseFailure(const std::string& message)
{
    // Called only after Run has taken the GIL back, so the pending error can be checked and
    // rethrown as the exception Python already holds.
    if (PyErr_Occurred()) throw py::error_already_set();
    throw std::runtime_error(message);
}

TPyRunResult Run(const py::object& seed, const py::object& steps, const std::string& model, const py::object& grid,
                 bool stopAtEdge, const py::object& untilCells, const py::object& untilRadius,
                 const py::object& cellPixels, const py::object& threads, const py::object& svg,
                 const std::string& svgWidth, const std::string& svgColour, const py::kwargs& params)
{
    // Every keyword, model parameter and extra is validated and converted here, so a refused value
    // raises before any file is opened or any step runs.
    const TCheckedRun checked =
        CheckRun(seed, steps, model, ParameterKeywords("run", params, RunOptionTable().Options()), grid, stopAtEdge,
                 TRunExtras{untilCells, untilRadius, cellPixels, threads});
    TRunRecorder recorder(checked.Settings.Steps, checked.Settings.CellPixels);
    // Must be set before RunGrowth, because Ticked reads it on every tick.
    recorder.Auto = checked.Settings.Grid == AutoGrid;
    TRunJob job;
    job.Settings = checked.Settings;
    // The recorder is a local that outlives RunGrowth, so the pointer stays valid for the whole
    // run.
    job.Observer = &recorder;
    // The style is parsed even when svg is None, so a bad svg_width or svg_colour is refused
    // without a path.
    job.SvgStyle = SvgStyleOf(svgWidth, svgColour);
    // RunResult.tree reads it.
    job.KeepTree = true;
    // Made before the first step, so that a bad path fails at once.
    std::unique_ptr<TAtomicFile> drawing;
    if (!svg.is_none()) {
        // os.fspath accepts a str or any path-like object, giving the text path.
        const std::string path = py::module_::import("os").attr("fspath")(svg).cast<std::string>();
        try {
            TAtomicFile::CheckNamesAFile(path);
            drawing = std::make_unique<TAtomicFile>(path);
        } catch (const TFileError& e) {
            // A file error becomes ValueError prefixed with "svg: ", as the refused keyword.
            throw py::value_error(std::string("svg: ") + e.what());
        }
        // The job gets a non-owning pointer; drawing owns the file until Run returns, after the
        // run has written to it.
        job.Svg = drawing.get();
    }
    TRunResult result;
    {
        // The poll is made while the GIL is still held. Scopes end in reverse order, so the GIL is
        // taken back before the poll is destroyed.
        TInterruptPoll interrupt;
        // Other Python threads run during the growth. Only the recorder's C++ members are touched
        // until the scope ends.
        const py::gil_scoped_release free;
        result = RunGrowth(job, interrupt);
    }
    // A failed run raises here, after the GIL is back and before any result arrays are built.
    if (!result.Error.empty()) RaiseFailure(result.Error);

    TPyRunResult r;
    // Each tick left four values, so the log length divided by four counts the ticks.
    const py::ssize_t ticks = static_cast<py::ssize_t>(recorder.Log.size() / 4);
    std::vector<int32_t> curve(2 * static_cast<size_t>(ticks));
    // The curve takes columns 0 and 3 of each log row (step and developed). For example, the row
    // {12, 5, -2, 40} gives {12, 40}. It must be built before Log is moved out below.
    for (py::ssize_t i = 0; i < ticks; ++i) {
        curve[2 * i] = recorder.Log[4 * i];
        curve[2 * i + 1] = recorder.Log[4 * i + 3];
    }
    r.Log = OwnedArray(std::move(recorder.Log), {ticks, 4});
    r.Curve = OwnedArray(std::move(curve), {ticks, 2});
    // The shape is 0 x 0 when Finished dropped the field.
    r.Potential = OwnedArray(std::move(recorder.Potential), {recorder.Rows, recorder.Cols});
    r.Picture = OwnedArray(std::move(recorder.Picture), {recorder.Height, recorder.Width, 3});
    r.Seed = result.Settings.Seed;
    r.Model = result.Settings.Model;
    r.Parameters = ParametersOf(result.Settings);
    r.Grid = result.Settings.Grid;
    r.Steps = result.StepsRun;
    r.Developed = result.Developed;
    r.MaxRadius = result.MaxRadius;
    r.Gyration = result.Gyration;
    // Without a mass-radius fit, both Dimension and DimensionSe stay None.
    if (result.Dimension) {
        r.Dimension = result.Dimension->Dimension;
        r.DimensionSe = result.Dimension->StandardError;
    }
    r.EdgeStep = result.EdgeStep;
    r.StoppedBy = StopRuleName(result.StoppedBy);
    r.Domain = result.Domain;
    // SummaryJson gives JSON text, which Python's json module parses into the dict that summary
    // returns.
    r.Summary = py::module_::import("json").attr("loads")(SummaryJson(result));
    r.History = HistoryOf(result.History);
    r.Dimensions = DimensionsOf(result);
    // Filled because job.KeepTree was set before the run.
    r.Tree = TreeArray(result.Tree);
    return r;
}

// Results travel between processes (Dask, multiprocessing) by pickle:
// every array and figure, by name.
py::dict PickledResult(const py::object& self)
{
    // Each key written here must be read back under the same name by UnpickledResult, which
    // refuses a state missing any of them.
    const TPyRunResult& r = Made<TPyRunResult>(self);
    py::dict state;
    state["log"] = r.Log;
    state["curve"] = r.Curve;
    state["picture"] = r.Picture;
    state["potential"] = r.Potential;
    state["seed"] = r.Seed;
    state["model"] = r.Model;
    state["parameters"] = r.Parameters;
    state["grid"] = r.Grid;
    state["steps"] = r.Steps;
    state["developed"] = r.Developed;
    state["max_radius"] = r.MaxRadius;
    state["domain"] = r.Domain;
    state["stopped_by"] = r.StoppedBy;
    state["gyration"] = r.Gyration;
    state["dimension"] = r.Dimension;
    state["dimension_se"] = r.DimensionSe;
    state["edge_step"] = r.EdgeStep;
    state["summary"] = r.Summary;
    state["history"] = r.History;
    state["dimensions"] = r.Dimensions;
    state["tree"] = r.Tree;
    return state;
}

TPyRunResult UnpickledResult(const py::dict& state)
{
    // A missing key raises ValueError naming the key.
    const auto get = [&state](const char* key) {
        if (!state.contains(key))
            throw py::value_error(std::string("a pickled RunResult without its ") + key);
        return py::reinterpret_borrow<py::object>(state[key]);
    };
    // A value present but not a numpy array raises TypeError.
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
    // A value of the wrong type fails pybind11's cast and raises from the unpickling.
    r.Seed = get("seed").cast<uint32_t>();
    r.Model = get("model").cast<std::string>();
    r.Parameters = get("parameters").cast<py::dict>();
    r.Grid = get("grid").cast<int32_t>();
    r.Steps = get("steps").cast<int32_t>();
    r.Developed = get("developed").cast<int32_t>();
    r.MaxRadius = get("max_radius").cast<int32_t>();
    r.Domain = get("domain").cast<int32_t>();
    r.StoppedBy = get("stopped_by").cast<std::string>();
    // None in the state becomes an empty optional again.
    r.Gyration = get("gyration").cast<std::optional<double>>();
    r.Dimension = get("dimension").cast<std::optional<double>>();
    r.DimensionSe = get("dimension_se").cast<std::optional<double>>();
    r.EdgeStep = get("edge_step").cast<std::optional<int32_t>>();
    r.Summary = get("summary");
    r.History = array("history");
    r.Dimensions = get("dimensions").cast<py::dict>();
    r.Tree = array("tree");
    // Called only to validate: a pickled tree that cannot be a tree refuses the whole unpickling
    // with ValueError, so svg() never meets a bad tree.
    TreeCells(r.Tree);
    return r;
}

} // namespace

void BindRuns(py::module_& m)
{
    // Registers THistoryRecord as a structured dtype when the module is bound, before HistoryOf
    // can build any history array.
    PYBIND11_NUMPY_DTYPE(THistoryRecord, developed, step, max_radius_px, radius_of_gyration);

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
        .def_property_readonly("model", On<TPyRunResult>([](TPyRunResult& r) { return r.Model; }),
                               "the growth model's name")
        .def_property_readonly("parameters", On<TPyRunResult>([](TPyRunResult& r) { return r.Parameters; }),
                               "the model's parameters by name, as it converted them")
        .def_property_readonly("noise", On<TPyRunResult>([](TPyRunResult& r) { return r.Parameter("noise"); }),
                               "the noise amplitude, as the model converted the text (None: the model has none)")
        .def_property_readonly("sphere", On<TPyRunResult>([](TPyRunResult& r) { return r.Parameter("sphere"); }),
                               "the sphere of influence in cells (None: the model has none)")
        .def_property_readonly("death_age", On<TPyRunResult>([](TPyRunResult& r) { return r.Parameter("death"); }),
                               "the death age in steps (None: the model has none)")
        .def_property_readonly("aging", On<TPyRunResult>([](TPyRunResult& r) { return r.Parameter("aging"); }),
                               "True when cells older than the death age died (None: the model has none)")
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
                               DimensionsHelp())
        .def_property_readonly("tree", On<TPyRunResult>([](TPyRunResult& r) { return r.Tree; }),
                               "int64 array, a row per cell alive at the end in the order they grew: x, y from "
                               "the seed, the row of the cell it grew from (-1: none, or died), the step it grew at")
        .def(
            "svg",
            [](const py::object& self, const std::string& width, const std::string& colour) {
                // The style is checked and the tree converted while the GIL is held, because
                // reading the numpy array needs it. The GIL is released only for drawing, which
                // works on C++ vectors alone.
                const TSvgStyle style = SvgStyleOf(width, colour);
                const std::vector<TTreeCell> cells = TreeCells(Made<TPyRunResult>(self).Tree);
                const py::gil_scoped_release free;
                return TreeSvg(cells, style);
            },
            py::arg("width") = "subtree", py::arg("colour") = "black",
            "The cluster as sorvanel-batch --svg draws it, as a str: width \"subtree\" or \"uniform\", "
            "colour \"black\" or \"time\".")
        .def(py::pickle(&PickledResult, &UnpickledResult))
        .def("__repr__", On<TPyRunResult>([](TPyRunResult& r) {
            // Shows the seed, the ticks run and the developed count, for example
            // "<sorvanel.RunResult seed 7, 500 steps, 1234 developed>".
            return "<sorvanel.RunResult seed " + std::to_string(r.Seed) + ", " + std::to_string(r.Steps) +
                   " steps, " + std::to_string(r.Developed) + " developed>";
        }));

    // The keywords and their help are the batch runner's options; a model's
    // parameters come as **params, each checked against the chosen model.
    static const std::string doc =
        "Runs a model as sorvanel-batch does and returns the RunResult.\n\n" + KeywordLines(RunOptionTable().Options()) +
        "svg: a path (str or path-like) to write the cluster to as a tree of SVG paths, as --svg does.\n"
        "svg_width: \"subtree\" (a joint as wide as the cube root of the cells beyond it) or \"uniform\".\n"
        "svg_colour: \"black\" or \"time\" (coloured by the step each cell developed at); RunResult.svg() "
        "draws the same.\n"
        "A model's parameters are keywords of their own (noise=5); None, or leaving one out, is the model's "
        "default, a flag is a bool, a text or number is converted as the model converts its text, and a "
        "parameter of another model than the one chosen is refused.\n"
        "A refused text or value raises ValueError with the command line's message.";
    // seed is the one positional argument, and every option after it is keyword-only. Any other
    // keyword lands in params and is checked against the chosen model. The docstring is static, so
    // the pointer passed here stays valid.
    m.def("run", &Run, py::arg("seed"), py::kw_only(), py::arg("steps") = py::none(),
          py::arg("model") = DefaultModel().Name, py::arg("grid") = WindowGrid, py::arg("stop_at_edge") = false,
          py::arg("until_cells") = py::none(), py::arg("until_radius") = py::none(), py::arg("cell_pixels") = 4,
          py::arg("threads") = py::none(), py::arg("svg") = py::none(), py::arg("svg_width") = "subtree",
          py::arg("svg_colour") = "black", doc.c_str());
}

} // namespace sorvanel::python
