// The step on flat arrays. It computes exactly what the single phases
// compute on the records, but only where something can change:
//  - the frontier is kept up to date cell by cell instead of searched;
//  - far field whose every cell within two steps is far field too is 1
//    before and after the step, so each row is computed only over the span
//    of columns that can change;
//  - potentials are doubles (0, 1 and buffer entries are all that is ever
//    stored), so the extended-precision sums are done in double with an
//    error-free TwoSum, falling back to extended precision only where the
//    two roundings could differ;
//  - a cell is repainted only when its grey changes.

#include "Conversions.h"
#include "GrowthModel.h"
#include "Wrapping.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace sorvanel {
namespace {

// The sum of two doubles as extended precision rounds it and then double:
// round53(round64(a + b)). That differs from the double sum only when the
// extended result lands exactly on the midpoint between two doubles while
// the exact sum does not, which needs a double rounding error within 2^-11
// of half an ulp but not equal to it (an exact midpoint rounds alike).
inline double AddExtended(double a, double b)
{
    const double s = a + b;
    const double bv = s - a;
    const double e = (a - (s - bv)) + (b - bv);
    if (e == 0.0) return s;
    const uint64_t bits = std::bit_cast<uint64_t>(s);
    const double halfUlp = std::bit_cast<double>(bits & 0x7FF0000000000000ull) * 0x1p-53;
    const double error = std::fabs(e);
    // Powers of two (the ulp halves below them) and subnormals take the slow
    // path whenever the sum is inexact.
    if ((bits & 0x000FFFFFFFFFFFFFull) != 0 && (error < halfUlp * (1.0 - 0x1p-10) || error == halfUlp)) return s;
    return static_cast<double>(static_cast<long double>(a) + static_cast<long double>(b));
}

// Two cells summed at once.
using TPair = double __attribute__((vector_size(16)));
using TMask = int64_t __attribute__((vector_size(16)));

inline TPair Load(const double* p)
{
    TPair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Lanes where a + b needs at most 64 significant bits: a zero, or the two
// within a factor 2^10 (their exponents then differ by 10 at most). Any
// other lane may still be fine; AddExtended decides it.
inline TMask OneRounding(TPair a, TPair b)
{
    // Negative and NaN lanes fail the factor test.
    return ((a * 1024.0 >= b) & (b * 1024.0 >= a)) | (a == 0.0) | (b == 0.0);
}

// (Potential + 0.5) * 170 in extended precision, rounded half to even. The
// double product is within 2^-43 of the exact one; away from a tie by more
// than that it rounds the same way as the extended one.
inline int32_t PotentialGrey(double potential)
{
    const double v = (potential + 0.5) * 170.0;
    if (v >= 0.0 && v < 2147483647.0) {
        const int32_t whole = static_cast<int32_t>(v);
        const double fraction = v - whole;
        if (std::fabs(fraction - 0.5) > 0x1p-40) return whole + (fraction > 0.5);
    }
    return static_cast<int32_t>(RoundHalfEven((static_cast<long double>(potential) + 0.5L) * 170));
}

// Age * 0.5 rounded half to even, in integers.
inline int32_t AgeGrey(int32_t age)
{
    const int32_t half = age >> 1; // floor, also for negative ages
    return (age & 1) ? half + (half & 1) : half;
}

} // namespace

void TGrowthModel::PushToRecords() const
{
    TGridArray<TCell>& cells = Cells.FCells;
    for (size_t i = 0; i < cells.size(); ++i) {
        TCell& c = cells[i];
        c.Potential = FPotential[i];
        c.SetState(FState[i]);
        c.Age = FAge[i];
        c.BirthStep = FBirthStep[i];
        c.GreyLevel = FGreyLevel[i];
    }
}

void TGrowthModel::PullFromRecords()
{
    const TGridArray<TCell>& cells = Cells.FCells;
    FRecordsOnly = false;
    FLiveDeveloped = 0;
    FDevelopedReach = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        const TCell& c = cells[i];
        FPotential[i] = static_cast<double>(c.Potential);
        if (static_cast<long double>(FPotential[i]) != c.Potential) FRecordsOnly = true;
        if (c.State() != 0 && c.State() != 1) FRecordsOnly = true;
        FState[i] = c.State() != 0;
        FAge[i] = c.Age;
        FBirthStep[i] = c.BirthStep;
        FGreyLevel[i] = c.GreyLevel;
        FDistance[i] = c.Distance;
        if (FState[i]) {
            ++FLiveDeveloped;
            FDevelopedReach = std::max(FDevelopedReach, c.Distance);
        }
    }
    for (size_t i = 0; i < cells.size(); ++i) {
        int count = 0;
        for (int k = 0; k < 4; ++k) count += FState[FNeighbours[4 * i + k]];
        FDevelopedNeighbours[i] = static_cast<uint8_t>(count);
    }
    for (size_t i = 0; i < cells.size(); ++i) UpdateFrontierBit(i);
    FSpansSettled = false;
    FSync = TSync::Both;
}

void TGrowthModel::UpdateFrontierBit(size_t index)
{
    const size_t y = index / GridCols;
    const size_t x = index % GridCols;
    uint64_t& word = FFrontier[y * FFrontierWords + x / 64];
    const uint64_t bit = uint64_t{1} << (x % 64);
    if (FState[index] == 0 && FDevelopedNeighbours[index] > 0)
        word |= bit;
    else
        word &= ~bit;
}

void TGrowthModel::Develop(size_t index)
{
    ++FLiveDeveloped;
    FDevelopedReach = std::max(FDevelopedReach, FDistance[index]);
    UpdateFrontierBit(index);
    for (int k = 0; k < 4; ++k) {
        const uint32_t n = FNeighbours[4 * index + k];
        ++FDevelopedNeighbours[n];
        UpdateFrontierBit(n);
    }
}

void TGrowthModel::Undevelop(size_t index)
{
    --FLiveDeveloped;
    UpdateFrontierBit(index);
    for (int k = 0; k < 4; ++k) {
        const uint32_t n = FNeighbours[4 * index + k];
        --FDevelopedNeighbours[n];
        UpdateFrontierBit(n);
    }
}

void TGrowthModel::ComputeSpans(int64_t reach)
{
    // Columns of each row within reach; far field beyond.
    std::vector<std::pair<int32_t, int32_t>> inner(GridRows, {GridCols, -1});
    for (int32_t y = 0; y < GridRows; ++y)
        for (int32_t x = 0; x < GridCols; ++x)
            if (FDistance[static_cast<size_t>(y) * GridCols + x] <= reach) {
                inner[y].first = std::min(inner[y].first, x);
                inner[y].second = std::max(inner[y].second, x);
            }
    // Grown by the diamond of radius 2 that two diffusion passes reach
    // across; a span that would wrap around the row takes the whole row.
    for (int32_t y = 0; y < GridRows; ++y) {
        int32_t first = GridCols;
        int32_t last = -1;
        for (int32_t dy = -2; dy <= 2; ++dy) {
            const auto& row = inner[((y + dy) % GridRows + GridRows) % GridRows];
            if (row.second < 0) continue;
            const int32_t grow = 2 - std::abs(dy);
            first = std::min(first, row.first - grow);
            last = std::max(last, row.second + grow);
        }
        if (last < 0)
            FSpans[y] = {0, 0};
        else if (first < 0 || last >= GridCols || GridRows < 5)
            FSpans[y] = {0, GridCols};
        else
            FSpans[y] = {first, last + 1};
    }
}

void TGrowthModel::PaintFlat(size_t index)
{
    const TCell& c = Cells.FCells[index];
    const int32_t grey = FGreyLevel[index];
    FPainted[index] = static_cast<uint8_t>(grey & 0xFF);
    const int32_t left = c.PositionX() - 2;
    const int32_t top = c.PositionY() - 2;
    // A grid cell inside the canvas is a plain 4 x 4 block; the canvas's
    // pen and brush end up as Paint would leave them.
    if (c.Size() == 2 && left >= 0 && top >= 0 && left + 4 <= DrawingImage.Width() &&
        top + 4 <= DrawingImage.Height()) {
        const TColor colour = TCell::GreyColor(grey);
        DrawingImage.PenWidth = 0;
        DrawingImage.PenColor = colour;
        DrawingImage.BrushColor = colour;
        const uint32_t pixel = TRasterCanvas::ToPixel(colour);
        uint32_t* row = DrawingImage.Bits() + static_cast<size_t>(top) * DrawingImage.Width() + left;
        for (int k = 0; k < 4; ++k, row += DrawingImage.Width()) row[0] = row[1] = row[2] = row[3] = pixel;
        return;
    }
    TCell::PaintSquare(DrawingImage, c.PositionX(), c.PositionY(), c.Size(), grey);
}

void TGrowthModel::DiffuseFlat(size_t i)
{
    if (FState[i] != 0) return;
    const uint32_t* n = &FNeighbours[4 * i];
    double next = FPotential[n[0]];
    next = AddExtended(next, FPotential[n[1]]);
    next = AddExtended(next, FPotential[n[2]]);
    next = AddExtended(next, FPotential[n[3]]);
    NextPotential[i] = next / 4;
}

void TGrowthModel::DiffusePair(size_t i)
{
    const size_t cols = static_cast<size_t>(GridCols);
    const double* p = FPotential.data();
    // Mostly neighbours are within a factor 2^10 of each other (or one of
    // them is 0): their exact sum then fits the 64 bits of extended
    // precision, which therefore rounds it only once, as double does.
    const TPair below = Load(p + i + cols);
    const TPair above = Load(p + i - cols);
    const TPair right = Load(p + i + 1);
    const TPair left = Load(p + i - 1);
    TPair sum = below + above;
    TMask fits = OneRounding(below, above);
    fits &= OneRounding(sum, right);
    sum += right;
    fits &= OneRounding(sum, left);
    sum += left;
    if (fits[0] != 0 && fits[1] != 0 && FState[i] == 0 && FState[i + 1] == 0) {
        sum *= 0.25;
        NextPotential[i] = sum[0];
        NextPotential[i + 1] = sum[1];
        return;
    }
    DiffuseFlat(i);
    DiffuseFlat(i + 1);
}

void TGrowthModel::StepFlat(int32_t deathAge)
{
    const int64_t boundary = static_cast<int64_t>(InfluenceRange) * 4 + MaxRadius;
    const int64_t reach = std::max<int64_t>(boundary, FDevelopedReach);
    // Cells that leave the spans must first be brought to their settled
    // values by one step over the whole grid.
    const bool whole = !FSpansSettled || reach < FSpanReach;
    if (whole) {
        FSpans.assign(GridRows, {0, GridCols});
    } else if (reach > FSpanReach) {
        ComputeSpans(reach);
        FSpanReach = reach;
    }
    const size_t cols = static_cast<size_t>(GridCols);
    auto forSpans = [&](auto&& visit) {
        for (int32_t y = 0; y < GridRows; ++y) {
            const size_t row = static_cast<size_t>(y) * cols;
            for (size_t i = row + FSpans[y].first; i < row + FSpans[y].second; ++i) visit(i);
        }
    };

    // AgeCells: every Age is visible, so this covers the whole grid.
    const bool aging = FParameters.AgingChecked();
    if (aging) {
        for (size_t i = 0; i < FAge.size(); ++i) {
            FAge[i] = WrappingSub(StepCount, FBirthStep[i]);
            if (FAge[i] > deathAge) {
                FAge[i] = 0;
                FPotential[i] = 0;
                if (FState[i] != 0) {
                    FState[i] = 0;
                    Undevelop(i);
                }
            }
        }
    }

    // RaiseFarField. Ageing may have zeroed settled far field, so after it
    // the whole grid is raised; otherwise the settled cells already hold 1.
    if (aging) {
        for (size_t i = 0; i < FPotential.size(); ++i)
            if (boundary < FDistance[i]) FPotential[i] = 1;
    } else {
        forSpans([&](size_t i) {
            if (boundary < FDistance[i]) FPotential[i] = 1;
        });
    }

    // DiffusionPass, twice.
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t y = 0; y < GridRows; ++y) {
            const auto [first, last] = FSpans[y];
            if (first >= last) continue;
            const size_t row = static_cast<size_t>(y) * cols;
            // Away from the grid's edges the neighbours lie at fixed offsets
            // and two cells are summed at once.
            int32_t inner = first;
            if (y > 0 && y + 1 < GridRows) {
                inner = std::max(first, 1);
                for (int32_t x = first; x < inner; ++x) DiffuseFlat(row + x);
                const int32_t end = std::min(last, GridCols - 1);
                for (; inner + 1 < end; inner += 2) DiffusePair(row + inner);
            }
            for (int32_t x = inner; x < last; ++x) DiffuseFlat(row + x);
        }
        forSpans([&](size_t i) { FPotential[i] = NextPotential[i]; });
    }

    // GrowOneCell: the frontier in scan order, one draw each.
    long double best = 0;
    size_t chosen = FPotential.size();
    const long double noise = NoiseAmplitude;
    for (int32_t y = 0; y < GridRows; ++y) {
        const uint64_t* words = &FFrontier[static_cast<size_t>(y) * FFrontierWords];
        for (int32_t w = 0; w < FFrontierWords; ++w) {
            for (uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
                const size_t i = static_cast<size_t>(y) * cols + 64 * w + std::countr_zero(bits);
                const long double value = FPotential[i] + Random.Draw() * noise;
                if (value > best) {
                    best = value;
                    chosen = i;
                }
            }
        }
    }
    GrownX = GrownY = -1;
    if (chosen < FPotential.size()) {
        GrownX = static_cast<int32_t>(chosen % cols);
        GrownY = static_cast<int32_t>(chosen / cols);
        FState[chosen] = 1;
        FPotential[chosen] = 0;
        FBirthStep[chosen] = StepCount;
        FAge[chosen] = 0;
        if (FDistance[chosen] > MaxRadius) MaxRadius = FDistance[chosen];
        NextPotential[chosen] = 0;
        Develop(chosen);
    }

    // RecolourCells: outside the spans cells keep grey 255 and their paint.
    forSpans([&](size_t i) {
        FGreyLevel[i] = FState[i] != 0 ? AgeGrey(FAge[i]) : PotentialGrey(FPotential[i]);
        if (FPainted[i] != static_cast<uint8_t>(FGreyLevel[i] & 0xFF)) PaintFlat(i);
    });
    DevelopedCount = FLiveDeveloped;

    if (whole) {
        FSpansSettled = true;
        FSpanReach = reach;
        ComputeSpans(reach);
    }
    PlotDevelopedCount(DevelopedCount);
}

} // namespace sorvanel
