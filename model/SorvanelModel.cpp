#include "SorvanelModel.h"

#include "Conversions.h"
#include "GrowingSquare.h"
#include "ModelInfos.h"
#include "PassesModel.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <system_error>

namespace sorvanel {
namespace {

int32_t FirstSideFor(const TModelSetup& setup)
{
    if (setup.Grid == AutoGrid) return FirstSquareSide;
    if (setup.WholeGrid || SquareRoom(setup.Grid) < SquareRoom(FirstSquareSide)) return setup.Grid;
    return FirstSquareSide;
}

TFixedParameters ParametersOf(const TModelValues& values)
{
    TFixedParameters p;
    p.Noise = values.at(NoiseIndex);
    p.Sphere = static_cast<int32_t>(values.at(SphereIndex));
    p.Death = static_cast<int32_t>(values.at(DeathIndex));
    p.Aging = values.at(AgingIndex) != 0;
    return p;
}

// The window's parameters, converted as its edits are (a noise text with
// "." as the separator whatever the locale), so that a text is refused
// exactly where the window would refuse it, with its message.
double NoiseOf(std::string_view text) { return ToDouble(StrToFloat(text, '.')); }
double IntegerOf(std::string_view text) { return StrToInt(text); }

constexpr int32_t MostPasses = 1000000;

// A count of passes from 1 up, or "converged" (the solved field).
double PassesOf(std::string_view text)
{
    if (text == "converged") return ConvergedPasses;
    int64_t passes = 0;
    bool digits = !text.empty() && text.size() <= 7;
    for (const char c : text) {
        digits = digits && c >= '0' && c <= '9';
        passes = passes * 10 + (c - '0');
    }
    if (!digits || passes < 1 || passes > MostPasses)
        throw std::invalid_argument("'" + OneLine(text) + "' is not a pass count from 1 to " +
                                    std::to_string(MostPasses) + " or converged");
    return static_cast<double>(passes);
}

} // namespace

TSorvanelModel::TSorvanelModel(const TModelSetup& setup)
    : FParameters(ParametersOf(setup.Values)),
      FModel(TFlatGrid{FirstSideFor(setup), FirstSideFor(setup)}, FParameters, FChart),
      FSide(setup.Grid), FFrameCentre(SquareCentre(Auto() ? FModel.GridCols : FSide))
{
    FModel.StepCount = 0;
    FModel.MaxRadius = 1;
    FModel.Random.Seed(setup.Seed);
    // A headless run reads its greys only for its picture, and its buffer
    // only for a checkpoint.
    FModel.SetDerivedOnDemand(true);
    // Nor does it look at ages, greys or distances: they are worked out
    // when read, and only what the steps need is kept.
    if (!setup.EveryArray) FModel.SetCompact();
    try {
        FModel.SetThreads(setup.Threads);
    } catch (const std::system_error&) {
        // The system gives no more threads: the steps go on in this one.
    }
    if (!Auto()) FBorderDistance = 4 * SquareRoom(FSide);
    // A far field wider than the first grid: the grid it needs from the start.
    if (!FModel.HoldsNextStep() && (Auto() || FModel.GridCols != FSide)) GrowTo(FModel.NextStepExtent() + 1);
    // The set-up's cells were born at step 0.
    if (FParameters.Aging)
        for (const TGridPoint& c : DevelopedCells()) FLiving.push_back({c.x - FFrameCentre, c.y - FFrameCentre, 0});
}

void TSorvanelModel::GrowTo(int64_t room)
{
    const int64_t side = SideWithRoom(room);
    int32_t grown = FSide;
    if (Auto()) {
        if (side > MaxGrid)
            throw std::length_error("the cluster needs a grid of more than " + std::to_string(MaxGrid) +
                                    " cells a side at step " + std::to_string(FModel.StepCount));
        grown = static_cast<int32_t>(side);
    } else if ((side - 1) / 2 <= SquareRoom(FSide)) {
        grown = static_cast<int32_t>(side);
    }
    FModel.GrowGrid(grown, grown);
    if (Auto()) FFrameCentre = FModel.CentreX();
}

void TSorvanelModel::Step()
{
    if (!FModel.HoldsNextStep() && (Auto() || FModel.GridCols != FSide)) {
        // By a quarter of the side at least, so that the cost of growing, a
        // copy and one step over the whole grid, stays a small part of the
        // run's.
        const int64_t room = FModel.CentreX();
        GrowTo(std::max(FModel.NextStepExtent() + 1, room + room / 4));
        ++FGrowths;
    }
    // The ageing pass of this step kills what is older than the death age
    // at the count before the step; reported in the frame the step ends in.
    const int32_t before = FModel.StepCount;
    FDied.clear();
    while (!FLiving.empty() && static_cast<int64_t>(before) - FLiving.front().Birth > FParameters.Death) {
        FDied.push_back({FLiving.front().X + FFrameCentre, FLiving.front().Y + FFrameCentre});
        FLiving.pop_front();
    }
    FModel.Tick();
    if (FParameters.Aging && FModel.GrownX >= 0)
        FLiving.push_back({FModel.GrownX - FModel.CentreX(), FModel.GrownY - FModel.CentreY(), before});
}

std::optional<TGridPoint> TSorvanelModel::Grown() const
{
    if (FModel.GrownX < 0) return std::nullopt;
    return TGridPoint{FModel.GrownX + OffsetX(), FModel.GrownY + OffsetY()};
}

bool TSorvanelModel::CanGrow() const
{
    // A cell develops only beside a developed one; under ageing a full grid
    // makes room again as its cells die.
    if (FModel.DevelopedCount == 0) return false;
    const bool whole = !Auto() && FModel.GridCols == FSide;
    return FParameters.Aging || !whole ||
           static_cast<int64_t>(FModel.DevelopedCount) < static_cast<int64_t>(FSide) * FSide;
}

bool TSorvanelModel::ClearOfBorder() const
{
    if (Auto()) return true;
    return static_cast<int64_t>(FModel.InfluenceRange) * 4 + FModel.MaxRadius < FBorderDistance;
}

std::vector<TGridPoint> TSorvanelModel::DevelopedCells() const
{
    std::vector<TGridPoint> cells;
    const uint8_t* state = FModel.FlatState();
    for (int32_t y = 0; y < FModel.GridRows; ++y)
        for (int32_t x = 0; x < FModel.GridCols; ++x)
            if (state[static_cast<size_t>(y) * FModel.GridCols + x]) cells.push_back({x + OffsetX(), y + OffsetY()});
    return cells;
}

bool TSorvanelModel::IsDeveloped(TGridPoint cell) const
{
    const int32_t x = cell.x - OffsetX(), y = cell.y - OffsetY();
    if (x < 0 || y < 0 || x >= FModel.GridCols || y >= FModel.GridRows) return false;
    return FModel.FlatState()[static_cast<size_t>(y) * FModel.GridCols + x] != 0;
}

template <class T, class F>
void TSorvanelModel::FrameRow(int32_t y, T* out, const T* cells, F value) const
{
    const int32_t side = FrameSide();
    std::fill(out, out + side, value(cells[0]));
    const int32_t row = y - OffsetY();
    if (row < 0 || row >= FModel.GridRows) return;
    const T* in = cells + static_cast<size_t>(row) * FModel.GridCols;
    std::transform(in, in + FModel.GridCols, out + OffsetX(), value);
}

void TSorvanelModel::GreyRow(int32_t y, int32_t* out) const
{
    // The frame's cells beyond the model's are in the state of its corner cell.
    const int32_t side = FrameSide();
    std::fill(out, out + side, FModel.CellGrey(0));
    const int32_t row = y - OffsetY();
    if (row < 0 || row >= FModel.GridRows) return;
    FModel.GreyRow(row, out + OffsetX());
}

bool TSorvanelModel::FieldRow(int32_t y, double* out) const
{
    FrameRow(y, out, FModel.FlatPotential(), [](double potential) { return potential; });
    return true;
}

void TSorvanelModel::Restore(TModelState&& state, int32_t frameCentre, int32_t growths)
{
    if (const std::string fault = ModelStateFault(state); !fault.empty()) throw std::invalid_argument(fault);
    // The grid grows as a square about the seed, on a fixed grid up to that grid.
    const bool fits = state.Cols == state.Rows && (Auto() || state.Cols <= FSide) &&
                      frameCentre == SquareCentre(Auto() ? state.Cols : FSide) && growths >= 0;
    if (!fits)
        throw std::invalid_argument("a grid of " + std::to_string(state.Cols) + " x " + std::to_string(state.Rows) +
                                    " that this run's grid cannot have");
    RestoreModelState(FModel, std::move(state));
    FFrameCentre = frameCentre;
    FGrowths = growths;
}

void TSorvanelModel::Archive(TStateArchive& a)
{
    // The cells straight from the model's arrays, birth steps under ageing
    // only: the rest follows from them.
    TModelState s;
    int32_t frameCentre = FFrameCentre, growths = FGrowths;
    if (a.Reading())
        ReadModelState(s, a, FParameters.Aging);
    else
        WriteModelState(FModel, a, FParameters.Aging);
    a.Field(frameCentre);
    a.Field(growths);
    // The living cells as three columns.
    std::vector<int32_t> x, y, birth;
    for (const TLiving& c : FLiving) {
        x.push_back(c.X);
        y.push_back(c.Y);
        birth.push_back(c.Birth);
    }
    a.Field(x);
    a.Field(y);
    a.Field(birth);
    if (!a.Reading()) return;
    if (x.size() != y.size() || x.size() != birth.size() || static_cast<int64_t>(x.size()) > s.DevelopedCount ||
        (!FParameters.Aging && !x.empty()))
        throw std::invalid_argument("living cells that do not match the grid");
    if (s.NoiseAmplitude != FParameters.Noise || s.InfluenceRange != FParameters.Sphere)
        throw std::invalid_argument("a model of other parameters");
    Restore(std::move(s), frameCentre, growths);
    FLiving.clear();
    for (size_t i = 0; i < x.size(); ++i) FLiving.push_back({x[i], y[i], birth[i]});
    FDied.clear();
}

int64_t TSorvanelModel::BytesPerCell(bool aging)
{
    // Potential, state, developed neighbours and a few bits; under ageing
    // the birth step, the buffer and more bits.
    return TGrowthModel::CompactBytesPerCell(aging);
}

long double TSorvanelModel::GridCells(const TModelSetup& setup, int64_t radius)
{
    long double side = setup.Grid;
    if (setup.Grid == AutoGrid) {
        // The far field's reach in cells, the passes' two and a margin,
        // and a quarter more for the growth that may come last.
        const long double sphere = setup.Values.at(SphereIndex);
        const long double reach = std::max<long double>(sphere, 0) + static_cast<long double>(radius) + 6;
        side = std::max<long double>(FirstSquareSide, 2 * reach * (radius > 0 ? 1.25L : 1) + 1);
    }
    return side * side;
}

int64_t TSorvanelModel::BytesNeeded(const TModelSetup& setup, int64_t radius)
{
    const long double cells = GridCells(setup, radius);
    // A grid grows where its arrays lie, so the last grid is the most.
    const bool aging = setup.Values.at(AgingIndex) != 0;
    const long double bytes = cells * BytesPerCell(aging) + 16.0L * 1024 * 1024;
    return bytes >= 9.2e18L ? INT64_MAX : static_cast<int64_t>(bytes);
}

const TModelInfo& SorvanelModelInfo()
{
    static const TModelInfo info = [] {
        TModelInfo m;
        m.Name = "sorvanel";
        m.Help = "the window's model: a potential diffused from a far field by two passes a step, the frontier "
                 "cell of largest potential plus noise grows";
        m.Parameters = {
            {"noise", TParameterKind::Real, "5", "noise amplitude, a real number with \".\" as separator",
             "a real number", -1.0e308, 1.0e308, "", "", NoiseOf, "noise amplitude"},
            {"sphere", TParameterKind::Integer, "20", "sphere of influence in cells, an integer", "an integer",
             -2147483648.0, 2147483647.0, "", "", IntegerOf, "sphere of influence (cells)"},
            {"death", TParameterKind::Integer, "500", "death age, an integer", "an integer", -2147483648.0,
             2147483647.0, "death age", "death_age", IntegerOf, "death age (steps)"},
            {"aging", TParameterKind::Flag, "0", "cells older than the death age die", "", 0, 1, "ageing", "aging", {},
             "ageing (0 off, 1 on)"},
            {"passes", TParameterKind::Integer, "2", "diffusion passes a step, from 1 up, or converged for the solved "
             "field (the window's: 2)", "a pass count", 0, MostPasses, "", "", PassesOf,
             "diffusion passes a step (0 converged)"},
        };
        // Two passes, the window's own, on its fast step; any other count on
        // a plain step of its own.
        m.Create = [](const TModelSetup& setup) -> std::unique_ptr<TClusterModel> {
            const int32_t passes = static_cast<int32_t>(setup.Values.at(PassesIndex));
            if (passes == 2) return std::make_unique<TSorvanelModel>(setup);
            return CreatePassesModel(setup, passes);
        };
        m.BytesNeeded = [](const TModelSetup& setup, int64_t radius) {
            const int32_t passes = static_cast<int32_t>(setup.Values.at(PassesIndex));
            if (passes == 2) return TSorvanelModel::BytesNeeded(setup, radius);
            const long double bytes = PassesModelBytes(TSorvanelModel::GridCells(setup, radius), passes);
            return bytes >= 9.2e18L ? INT64_MAX : static_cast<int64_t>(bytes);
        };
        m.DefaultSteps = [](const TModelValues& values) { return static_cast<int32_t>(values.at(DeathIndex)); };
        // Under ageing a cell born at step b lives through the steps b to b
        // + death age, one developing each step, and the seed shares step 0
        // with the first cell grown; a death age below 0 kills the seed at
        // the first step.
        m.MostCells = [](const TModelSetup& setup) -> std::optional<int64_t> {
            if (setup.Values.at(AgingIndex) == 0) return std::nullopt;
            const int64_t death = static_cast<int64_t>(setup.Values.at(DeathIndex));
            return death < 0 ? 0 : death + 2;
        };
        return m;
    }();
    return info;
}

} // namespace sorvanel
