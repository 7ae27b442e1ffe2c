#pragma once
// What a run without a window needs of a growth model, whichever it is: the
// window's field model, Eden growth, and those to come. A run, a checkpoint,
// a sweep and Python speak only this interface and the registry below; a
// new model is one file that implements it and one line in the registry.
//
// Every model grows a cluster from one seed cell on a square grid, one step
// at a time, on a fixed grid that wraps at its edges or on a grid that grows
// about the seed so that its edge is never reached. A model's random draws
// all come from the generator it was seeded with, so a seed repeats a run.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanel {

// A cell of the frame a model reports in (see TClusterModel::FrameSide).
struct TGridPoint {
    int32_t x;
    int32_t y;
    friend bool operator==(TGridPoint, TGridPoint) = default;
};

// The sizes a run's grid may have: below 51 cells a side the window's grid
// sizing has no room for its fixed reference cell; above, as far as memory
// goes, up to a grid whose cells an int32_t still counts. AutoGrid: a grid
// that starts small and grows with the cluster, so its edge is never reached.
constexpr int32_t WindowGrid = 101;
constexpr int32_t MinGrid = 51;
constexpr int32_t MaxGrid = 46340;
constexpr int32_t AutoGrid = 0;

// How a model's state goes into a checkpoint and comes back: one list of
// fields, walked by a writer or by a reader. A reader refuses (throws) what
// no writer wrote before it allocates for it; a model then checks what it
// read (see TClusterModel::Archive).
class TStateArchive {
public:
    virtual ~TStateArchive() = default;
    virtual bool Reading() const = 0;
    virtual void Field(bool& value) = 0;
    virtual void Field(int32_t& value) = 0;
    virtual void Field(uint32_t& value) = 0;
    virtual void Field(int64_t& value) = 0;
    virtual void Field(double& value) = 0;
    virtual void Field(std::vector<uint8_t>& values) = 0;
    virtual void Field(std::vector<int32_t>& values) = 0;
    virtual void Field(std::vector<double>& values) = 0;
    // Values in memory of the model's own, as the same bytes as a vector
    // of them, without a copy on the way: written from where they lie
    // (count values of size bytes each), or read in two steps, the count
    // (checked against what is there) and then the values into the room
    // that room(count) makes for them. An archive that cannot throws
    // std::logic_error.
    virtual void Block(const void* data, uint64_t count, size_t size);
    virtual void Block(const std::function<void*(uint64_t count)>& room, size_t size);
};

class TClusterModel {
public:
    virtual ~TClusterModel() = default;

    // One step, the grid grown first where the step needs it.
    virtual void Step() = 0;
    // Steps made since the seed.
    virtual int32_t StepCount() const = 0;
    // The cell the last step developed, in the frame; none when no cell did.
    virtual std::optional<TGridPoint> Grown() const = 0;
    // Cells the last step took from the cluster (under ageing), in the order
    // they developed.
    virtual const std::vector<TGridPoint>& Died() const = 0;
    virtual int32_t Developed() const = 0;
    // The largest distance of a developed cell from the seed, in pixels of
    // the window's 4 x 4 cells, rounded half to even: 4 for the seed alone.
    virtual int32_t MaxRadius() const = 0;
    // False once no cell can ever develop again (the grid full, or every
    // cell dead with none to grow from): a run then stops.
    virtual bool CanGrow() const = 0;

    // The frame the model is reported in: the fixed grid, or the grown grid
    // as it stands; the seed cell in it; how often the grid grew.
    virtual int32_t FrameSide() const = 0;
    virtual TGridPoint Seed() const = 0;
    virtual int32_t Growths() const = 0;
    // Whether what the model reaches (a far field, the cluster) still keeps
    // clear of the fixed grid's wrapping border; always on a grid that grows.
    virtual bool ClearOfBorder() const = 0;

    // The developed cells in the frame, in scan order.
    virtual std::vector<TGridPoint> DevelopedCells() const = 0;
    // Whether a cell of the frame is developed; cells beyond the grid the
    // model holds so far are not.
    virtual bool IsDeveloped(TGridPoint cell) const = 0;
    // Row y of the picture, FrameSide() grey levels (their low 8 bits the
    // colour), and of the model's field where it has one (false: none).
    virtual void GreyRow(int32_t y, int32_t* out) const = 0;
    virtual bool FieldRow(int32_t y, double* out) const
    {
        (void)y;
        (void)out;
        return false;
    }

    // The whole state between two steps, for a checkpoint. Reading, it
    // throws std::invalid_argument, before the model is changed, for a state
    // that no run of this model's settings can have.
    virtual void Archive(TStateArchive& archive) = 0;
};

// A model's parameter: its name is the option (--noise), Python's keyword
// (noise=) and the sweep's column. Numbers hold every kind: a flag is 0 or
// 1, an integer is exact in a double.
enum class TParameterKind { Real, Integer, Flag };

struct TModelParameter {
    std::string Name;
    TParameterKind Kind = TParameterKind::Real;
    // The text a command line gives when it gives none; a flag's is "0".
    std::string Default;
    // One line for --help, the manual page and Python's help().
    std::string Help;
    // What the value stands for in messages and --help ("a real", "an
    // integer"), and the bounds it is checked against once converted.
    std::string What;
    double Min = -1.0e308;
    double Max = 1.0e308;
    // The keys of the summary and the JSON line, when not the name.
    std::string SummaryKey;
    std::string JsonKey;
    // Text to number; throws EConvertError with the model's own message.
    // Null: plain decimal (see ParameterValue).
    std::function<double(std::string_view)> Convert;
    // The axis of a plot over its values ("death age (steps)"); empty: the
    // name.
    std::string Title;
};

// The values of a model's parameters, in the order of its description.
using TModelValues = std::vector<double>;

// What a model is made from.
struct TModelSetup {
    int32_t Grid = WindowGrid; // or AutoGrid
    uint32_t Seed = 0;
    // Threads a step may share its rows among; results are the same for any.
    int32_t Threads = 1;
    TModelValues Values;
    // A fixed grid held whole from the first step rather than grown to, for
    // a model whose arrays are looked at as it steps; the same run.
    bool WholeGrid = false;
    // Every array a model has kept whole, for those who look at them (the
    // ages included); otherwise a model may keep only what its steps need
    // and work the rest out when it is read. The same run either way.
    bool EveryArray = false;
};

struct TModelInfo {
    std::string Name;
    // One line for --help and the manual pages.
    std::string Help;
    std::vector<TModelParameter> Parameters;
    // Throws std::invalid_argument for values out of their bounds.
    std::function<std::unique_ptr<TClusterModel>(const TModelSetup&)> Create;
    // The most memory a run can need at once, on its fixed grid or grown
    // to hold radius cells about the seed (0: the first grid alone).
    std::function<int64_t(const TModelSetup&, int64_t radius)> BytesNeeded;
    // The most cells a run can hold developed at once (none: no bound but
    // the grid's), for refusing a stop rule that cannot be met.
    std::function<std::optional<int64_t>(const TModelSetup&)> MostCells;
    // The steps a run makes when no --steps or stop rule is given.
    std::function<int32_t(const TModelValues&)> DefaultSteps;

    // The index of the parameter of that name; none when it has none.
    std::optional<size_t> Find(std::string_view name) const;
    // Every parameter at its default.
    TModelValues Defaults() const;
};

// Every model, the default (the window's) first.
const std::vector<const TModelInfo*>& Models();
// The model of that name; null for none.
const TModelInfo* FindModel(std::string_view name);
const TModelInfo& DefaultModel();
// "sorvanel, eden": the names for messages and --help.
std::string ModelNames();

// The text of a parameter as a number: the parameter's conversion, or plain
// decimal, then its bounds. Throws EConvertError from a conversion, or
// std::invalid_argument with "'TEXT' is not WHAT from MIN to MAX".
double ParameterValue(const TModelParameter& parameter, std::string_view text);
// The shortest text that reads back as the same value (a flag "0" or "1").
std::string ParameterText(const TModelParameter& parameter, double value);

} // namespace sorvanel
