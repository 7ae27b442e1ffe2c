// Model: a model to step by hand, saved and loaded as a checkpoint.

#include "Bindings.h"

#include "AtomicFile.h"
#include "Checkpoint.h"
#include "ModelInfos.h"
#include "SorvanelModel.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sorvanel::python {

namespace {

// A model to step by hand. Its potential, state and age are views of the
// model's own arrays; each view holds the Python object, so the model lives
// as long as any view of it. One lock serialises the steps and the readers
// of the arrays; it is only ever taken without the interpreter's lock.
class TPyModel {
public:
    // If the far field does not clear the border at the start, the edge step is 0: reached before
    // any tick.
    explicit TPyModel(const TCheckedRun& checked) : FSettings(checked.Settings)
    {
        // The whole grid from the start, so that the views stay put.
        TModelSetup setup = FSettings.Setup();
        setup.WholeGrid = true;
        setup.EveryArray = true;
        FRun = std::make_unique<TSorvanelModel>(setup);
        if (!FRun->ClearOfBorder()) FEdgeStep = 0;
    }

    // The model as a checkpoint holds it: a run of no step bound, with
    // neither log nor history.
    std::string Save()
    {
        // The checkpoint is built with the interpreter's lock released and the model lock held, so
        // no step can run while its bytes are written.
        TCheckpoint c;
        {
            const py::gil_scoped_release free;
            const std::lock_guard<std::mutex> guard(FLock);
            c.Settings = FSettings;
            // Saved as a run with no step bound, so a loaded model is never at its limit.
            c.Settings.Steps = UnboundedSteps;
            c.StepsRun = FRun->StepCount();
            c.EdgeStep = FEdgeStep;
            return CheckpointBytes(c, *FRun);
        }
    }

    // A model from a checkpoint; ValueError, with what in front of the
    // reason, for one that is refused or holds no model of this kind.
    static std::unique_ptr<TPyModel> Load(TCheckpoint&& c, const std::string& what)
    {
        // A checkpoint of another model, or one whose grid grows, is refused before anything is
        // allocated.
        if (c.Settings.Model != SorvanelModelInfo().Name || c.Settings.Grid == AutoGrid)
            throw py::value_error(what + ": it holds a run whose grid grows, not a model stepped by hand");
        // The model is made whole on its grid before it takes the state: a
        // state of less than a byte a cell cannot be that grid's, and must
        // not make the model allocate for a grid the file does not hold.
        if (c.ModelState.size() / static_cast<uint64_t>(c.Settings.Grid) < static_cast<uint64_t>(c.Settings.Grid))
            throw py::value_error(what + ": it holds a state too small for a grid of " +
                                  std::to_string(c.Settings.Grid) + " x " + std::to_string(c.Settings.Grid));
        // Steps 0 and one thread only build the model. The constructor makes the whole grid, and
        // RestoreModel then fills it.
        TCheckedRun checked;
        checked.Settings = c.Settings;
        checked.Settings.Steps = 0;
        checked.Settings.Threads = 1;
        auto model = std::make_unique<TPyModel>(checked);
        try {
            // A refused state surfaces as ValueError, with what in front of the reason.
            RestoreModel(c, *model->FRun, what);
        } catch (const TCheckpointError& e) {
            throw py::value_error(e.what());
        }
        // The restored grid must still match the saved size; otherwise the state is one of a grid
        // that grows.
        if (model->Model().GridCols != c.Settings.Grid)
            throw py::value_error(what + ": it holds a run whose grid grows, not a model stepped by hand");
        // The saved edge step replaces the one the constructor set from the fresh grid.
        model->FEdgeStep = c.EdgeStep;
        return model;
    }

    // n of 0 runs no tick. The model lock is held across all n ticks, so readers of figures wait
    // until they finish.
    void Step(int64_t n)
    {
        const py::gil_scoped_release free;
        const std::lock_guard<std::mutex> guard(FLock);
        TInterruptPoll interrupt;
        for (int64_t i = 0; i < n; ++i) {
            FRun->Step();
            // Only the first tick after which the far field leaves the border is recorded; later
            // ticks keep that step.
            if (!FEdgeStep && !FRun->ClearOfBorder()) FEdgeStep = FRun->StepCount();
            // Checked after each tick, so ticks already run stay run. The pending exception from
            // the signal handler is raised with the interpreter's lock taken back.
            if (interrupt.StopNow()) {
                const py::gil_scoped_acquire gil;
                throw py::error_already_set();
            }
        }
    }

    // The view reads the array's address at the time it is made. That address stays valid only
    // because the constructor allocates the whole grid up front.
    template <class T>
    static py::array View(const py::object& self, const T* data)
    {
        const TGrowthModel& model = Made<TPyModel>(self).Model();
        const py::ssize_t rows = model.GridRows, cols = model.GridCols;
        // Row-major strides of cols elements per row. Passing self as the base keeps the Python
        // Model alive as long as the view is.
        py::array view(py::dtype::of<T>(), {rows, cols},
                       {cols * static_cast<py::ssize_t>(sizeof(T)), static_cast<py::ssize_t>(sizeof(T))}, data,
                       self);
        // The view is marked read-only, so numpy refuses writes through it.
        py::detail::array_proxy(view.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
        return view;
    }

    // Each cell fills a 4 x 4 block with its grey in all three channels; a 101-cell grid gives a
    // 404 x 404 x 3 array.
    py::array Picture()
    {
        std::vector<uint8_t> bytes;
        int width = 0, height = 0;
        {
            const py::gil_scoped_release free;
            const std::lock_guard<std::mutex> guard(FLock);
            const TGrowthModel& model = FRun->Model();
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
        // The array takes the vector over, so the picture does not follow later steps.
        return OwnedArray(std::move(bytes), {height, width, 3});
    }

    // A figure of the model, read under the lock.
    template <class F>
    auto Read(F read)
    {
        const py::gil_scoped_release free;
        const std::lock_guard<std::mutex> guard(FLock);
        return read(FRun->Model());
    }

    const TGrowthModel& Model() const { return FRun->Model(); }
    const TRunSettings& Settings() const { return FSettings; }
    // The edge step is read under the model lock because Step writes it.
    std::optional<int32_t> EdgeStep() { return Read([this](const TGrowthModel&) { return FEdgeStep; }); }

private:
    TRunSettings FSettings;
    std::unique_ptr<TSorvanelModel> FRun;
    std::optional<int32_t> FEdgeStep;
    std::mutex FLock;
};

} // namespace

namespace {

// The window's model's parameters, as the batch runner's options.
std::vector<const TOption*> WindowParameterOptions()
{
    // Only parameter options that the window's model has become keywords of Model.
    std::vector<const TOption*> options;
    for (const TOption* o : RunOptionTable().Options())
        if (!o->Parameter.empty() && SorvanelModelInfo().Find(o->Parameter)) options.push_back(o);
    return options;
}

const std::string& ModelDoc()
{
    // Built once on first use and then reused as the constructor's docstring.
    static const std::string doc =
        "Sets the window's model up as the window does before its first step.\n\n"
        "seed: the generator seed, 0 to 4294967295.\n" +
        KeywordLines(WindowParameterOptions()) +
        "Each parameter is a keyword of its own; a text or number is converted as the window converts its edit, "
        "a flag is a bool. A death age of 0 or less: cells never die and nothing pauses.\n"
        "grid: the side of the square grid, 51 and up; a model stepped by hand keeps its grid.";
    return doc;
}

} // namespace

void BindModel(py::module_& m)
{
    py::class_<TPyModel>(m, "Model",
                         "A model to step by hand, with read-only numpy views of its arrays that follow it as it "
                         "steps (a view keeps its model alive).")
        .def(py::init([](const py::object& seed, const py::object& grid, const py::kwargs& params) {
                 // The steps are the caller's; a step count is checked only so
                 // that the death age of 0 or less is allowed here.
                 if (py::isinstance<py::str>(grid) && grid.cast<std::string>() == "auto")
                     throw py::value_error("grid: a model stepped by hand keeps its grid, so it needs a size; "
                                           "run(grid=\"auto\") grows with the cluster");
                 // A step count of 0 is checked with stop-at-edge off; the keywords are matched
                 // against the window model's options.
                 return std::make_unique<TPyModel>(CheckRun(seed, py::int_(0), SorvanelModelInfo().Name,
                                                            ParameterKeywords("Model", params, WindowParameterOptions()),
                                                            grid, false));
             }),
             py::arg("seed"), py::kw_only(), py::arg("grid") = WindowGrid, ModelDoc().c_str())
        .def(
            "step",
            [](const py::object& self, const py::object& n) {
                // n may run from 0 to the 32-bit maximum.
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
                                   // A negative GrownX means the last tick developed no cell.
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
        .def_property_readonly("noise", On<TPyModel>([](TPyModel& m) { return m.Settings().Value("noise"); }),
                               "the noise amplitude, as the model converted the text")
        .def_property_readonly("sphere", On<TPyModel>([](TPyModel& m) {
                                   // Settings hold parameters as doubles, so integer parameters
                                   // are cast back.
                                   return static_cast<int32_t>(m.Settings().Value("sphere"));
                               }),
                               "the sphere of influence in cells")
        .def_property_readonly("death_age", On<TPyModel>([](TPyModel& m) {
                                   return static_cast<int32_t>(m.Settings().Value("death"));
                               }),
                               "the death age in steps")
        .def_property_readonly("aging", On<TPyModel>([](TPyModel& m) { return m.Settings().Value("aging") != 0; }),
                               "True when cells older than the death age die")
        .def(py::pickle([](const py::object& self) { return py::bytes(Made<TPyModel>(self).Save()); },
                        [](const py::bytes& state) {
                            const std::string what = "cannot unpickle a Model";
                            try {
                                // Both checkpoint parsing errors and the refusals in Load end as
                                // ValueError.
                                return TPyModel::Load(CheckpointFromBytes(std::string(state), what), what);
                            } catch (const TCheckpointError& e) {
                                throw py::value_error(e.what());
                            }
                        }))
        .def(
            "save",
            [](const py::object& self, const py::object& path) {
                // os.fspath lets a str or any path-like object through as the file name.
                const std::string file = py::module_::import("os").attr("fspath")(path).cast<std::string>();
                // Save releases and retakes the interpreter's lock itself, so the bytes are taken
                // before the lock is released for the file write.
                const std::string bytes = Made<TPyModel>(self).Save();
                const py::gil_scoped_release free;
                // The bytes go to the atomic file, and only Commit makes them the file at path.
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
                // The file name is kept in the error text, so every refusal says which file
                // failed.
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
}

} // namespace sorvanel::python
