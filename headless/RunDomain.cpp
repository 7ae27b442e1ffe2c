#include "RunDomain.h"

#include "Conversions.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <system_error>

namespace sorvanel {
namespace {

// The first grid: the smallest the model takes, with its centre cell in
// the middle (a side of 4k + 1 has its centre 2k cells from either edge).
constexpr int32_t FirstSide = 53;

int32_t CentreOf(int32_t side) { return static_cast<int32_t>(RoundHalfEven(side / 2.0L)); }

// Cells from the centre to the nearer edge of a side.
int32_t Room(int32_t side) { return std::min(CentreOf(side), side - 1 - CentreOf(side)); }

// The side 4k + 1 whose centre has at least half cells on either side.
int64_t SideWithRoom(int64_t half) { return 2 * ((half + 1) / 2 * 2) + 1; }

int32_t FirstSideFor(const TRunSettings& settings)
{
    if (settings.Grid == AutoGrid || Room(settings.Grid) >= Room(FirstSide)) return FirstSide;
    return settings.Grid;
}

} // namespace

TFixedParameters RunTexts(const TRunSettings& settings)
{
    TFixedParameters texts;
    texts.Noise = settings.Noise;
    texts.Sphere = settings.Sphere;
    texts.Death = settings.Death;
    texts.Aging = settings.Aging;
    return texts;
}

TRunDomain::TRunDomain(const TRunSettings& settings)
    : FTexts(RunTexts(settings)), FModel(TFlatGrid{FirstSideFor(settings), FirstSideFor(settings)}, FTexts, FChart),
      FSide(settings.Grid), FFrameCentre(CentreOf(Auto() ? FModel.GridCols : FSide))
{
    FModel.StepCount = 0;
    FModel.MaxRadius = 1;
    FModel.Random.Seed(settings.Seed);
    // A headless run reads its greys only for its picture, and its buffer
    // only for a checkpoint.
    FModel.SetDerivedOnDemand(true);
    try {
        FModel.SetThreads(settings.Threads);
    } catch (const std::system_error&) {
        // The system gives no more threads: the steps go on in this one.
    }
    if (!Auto()) FBorderDistance = 4 * Room(FSide);
    // A far field wider than the first grid: the grid it needs from the start.
    if (!FModel.HoldsNextStep() && (Auto() || FModel.GridCols != FSide)) GrowTo(FModel.NextStepExtent() + 1);
}

void TRunDomain::GrowTo(int64_t room)
{
    const int64_t side = SideWithRoom(room);
    int32_t grown = FSide;
    if (Auto()) {
        if (side > MaxGrid)
            throw std::length_error("the cluster needs a grid of more than " + std::to_string(MaxGrid) +
                                    " cells a side at step " + std::to_string(FModel.StepCount));
        grown = static_cast<int32_t>(side);
    } else if ((side - 1) / 2 <= Room(FSide)) {
        grown = static_cast<int32_t>(side);
    }
    FModel.GrowGrid(grown, grown);
    if (Auto()) FFrameCentre = FModel.CentreX();
}

void TRunDomain::Tick()
{
    if (!FModel.HoldsNextStep() && (Auto() || FModel.GridCols != FSide)) {
        // By a quarter of the side at least, so that the cost of growing, a
        // copy and one step over the whole grid, stays a small part of the
        // run's.
        const int64_t room = FModel.CentreX();
        GrowTo(std::max(FModel.NextStepExtent() + 1, room + room / 4));
        ++FGrowths;
    }
    FModel.Tick();
}

void TRunDomain::Restore(TModelState&& state, int32_t frameCentre, int32_t growths)
{
    if (const std::string fault = ModelStateFault(state); !fault.empty()) throw std::invalid_argument(fault);
    // The grid grows as a square about the seed, on a fixed grid up to that grid.
    const bool fits = state.Cols == state.Rows && (Auto() || state.Cols <= FSide) &&
                      frameCentre == CentreOf(Auto() ? state.Cols : FSide) && growths >= 0;
    if (!fits)
        throw std::invalid_argument("a grid of " + std::to_string(state.Cols) + " x " + std::to_string(state.Rows) +
                                    " that this run's grid cannot have");
    RestoreModelState(FModel, std::move(state));
    FFrameCentre = frameCentre;
    FGrowths = growths;
}

bool TRunDomain::FarFieldCoversBorder() const
{
    if (Auto()) return true;
    return static_cast<int64_t>(FModel.InfluenceRange) * 4 + FModel.MaxRadius < FBorderDistance;
}

std::vector<TCellPoint> TRunDomain::DevelopedCells() const
{
    std::vector<TCellPoint> cells;
    const uint8_t* state = FModel.FlatState();
    for (int32_t y = 0; y < FModel.GridRows; ++y)
        for (int32_t x = 0; x < FModel.GridCols; ++x)
            if (state[static_cast<size_t>(y) * FModel.GridCols + x]) cells.push_back({x + OffsetX(), y + OffsetY()});
    return cells;
}

template <class T, class F>
void TRunDomain::FrameRow(int32_t y, T* out, const T* cells, F value) const
{
    const int32_t side = FrameSide();
    std::fill(out, out + side, value(cells[0]));
    const int32_t row = y - OffsetY();
    if (row < 0 || row >= FModel.GridRows) return;
    const T* in = cells + static_cast<size_t>(row) * FModel.GridCols;
    std::transform(in, in + FModel.GridCols, out + OffsetX(), value);
}

void TRunDomain::GreyRow(int32_t y, int32_t* out) const
{
    FrameRow(y, out, FModel.FlatGrey(), [](int32_t grey) { return grey; });
}

void TRunDomain::PotentialRow(int32_t y, double* out) const
{
    FrameRow(y, out, FModel.FlatPotential(), [](double potential) { return potential; });
}

int64_t TRunDomain::BytesPerCell(bool aging)
{
    // Potential, state, age, birth step, grey, distance, developed
    // neighbours and a few bits; under ageing the buffer, the settled field
    // and more bits.
    return aging ? 44 : 28;
}

int64_t TRunDomain::BytesNeeded(const TRunSettings& settings, int32_t sphere, int64_t radius)
{
    long double side = settings.Grid;
    if (settings.Grid == AutoGrid) {
        // The far field's reach in cells, the passes' two and a margin,
        // and a quarter more for the growth that may come last.
        const long double reach = std::max<long double>(sphere, 0) + static_cast<long double>(radius) + 6;
        side = std::max<long double>(FirstSide, 2 * reach * (radius > 0 ? 1.25L : 1) + 1);
    }
    const long double cells = side * side;
    // Growing copies one array at a time: old and new doubles at once.
    const long double bytes = cells * (BytesPerCell(settings.Aging) + 8) + 16.0L * 1024 * 1024;
    return bytes >= 9.2e18L ? INT64_MAX : static_cast<int64_t>(bytes);
}

} // namespace sorvanel
