// The step on flat arrays. It computes exactly what the single phases
// compute on the records, but only where something can change:
//  - the frontier is kept up to date cell by cell instead of searched;
//  - far field whose every cell within two steps is far field too is 1
//    before and after the step, so each row is computed only over the span
//    of columns that can change;
//  - potentials are doubles (0, 1 and buffer entries are all that is ever
//    stored), so the extended-precision sums are done in double, vector
//    lanes at a time, with a cheap test that they fit 64 bits, then an
//    error-free TwoSum, and extended precision only where the two roundings
//    could differ (StepKernels);
//  - the two passes read and write the potentials and the buffer in turn,
//    so no pass copies one into the other;
//  - the draws are compared in double first, exactly only near the best;
//  - a cell is repainted only when its grey changes;
//  - without ageing or a canvas, both passes and the recolouring go in one
//    sweep over the rows, so that each row comes from memory about once;
//  - the rows may be shared among threads, each row computed as before.

#include "Conversions.h"
#include "GrowthModel.h"
#include "StepKernels.h"
#include "StepProbe.h"
#include "Wrapping.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace sorvanel {

const TStepKernels* TGrowthModel::ChooseKernels()
{
    return &StepKernelsFor(ChooseCpuPath());
}

TCpuPath TStepProbe::Path(const TGrowthModel& model)
{
    return model.FKernels->Path;
}

int64_t TStepProbe::CellsComputed(const TGrowthModel& model)
{
    return model.FCellsComputed;
}

int32_t TStepProbe::Parts(const TGrowthModel& model)
{
    return static_cast<int32_t>(model.FParts.size());
}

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
    FPlainSquares = true;
    const size_t cols = static_cast<size_t>(GridCols);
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
        const int64_t x = static_cast<int64_t>(i % cols);
        const int64_t y = static_cast<int64_t>(i / cols);
        if (c.Size() != 2 || c.PositionX() != 4 * x + 2 || c.PositionY() != 4 * y + 2) FPlainSquares = false;
    }
    FPaintCols = std::min(GridCols, DrawingImage.Width() / 4);
    FPaintRows = std::min(GridRows, DrawingImage.Height() / 4);
    RebuildFlatBookkeeping();
}

void TGrowthModel::Neighbours(size_t index, size_t (&out)[4]) const
{
    const size_t cols = static_cast<size_t>(GridCols);
    const size_t rows = static_cast<size_t>(GridRows);
    const size_t x = index % cols;
    const size_t row = index - x;
    const size_t y = row / cols;
    out[0] = (y + 1 == rows ? 0 : row + cols) + x;
    out[1] = (y == 0 ? (rows - 1) * cols : row - cols) + x;
    out[2] = row + (x + 1 == cols ? 0 : x + 1);
    out[3] = row + (x == 0 ? cols - 1 : x - 1);
}

void TGrowthModel::RebuildFlatBookkeeping()
{
    const size_t count = FState.size();
    FDevelopedNeighbours.resize(count);
    for (size_t i = 0; i < count; ++i) {
        size_t n[4];
        Neighbours(i, n);
        int developed = 0;
        for (int k = 0; k < 4; ++k) developed += FState[n[k]];
        FDevelopedNeighbours[i] = static_cast<uint8_t>(developed);
    }
    FFrontierWords = (GridCols + 63) / 64;
    FFrontier.assign(static_cast<size_t>(FFrontierWords) * GridRows, 0);
    FFrontierCount.assign(static_cast<size_t>(GridRows), 0);
    FDevelopedMap.assign(FFrontier.size(), 0);
    for (size_t i = 0; i < count; ++i) UpdateFrontierBit(i);
    FSpans.assign(GridRows, {0, GridCols});
    FSpansSettled = false;
    FNearKnown = false;
    FActiveKnown = false;
    FSpanBitsOf.clear();
    FAgeKnown = false;
    FSettledValid = false;
    FSync = TSync::Both;
}

void TGrowthModel::SetupFlat()
{
    // What SetupCells leaves in the records, straight in the arrays: cells
    // at (4x + 2, 4y + 2), measured from the centre cell.
    PrevDevelopedCount = 0;
    FRecordsOnly = false;
    const size_t cols = static_cast<size_t>(GridCols);
    FBorderDistance = INT32_MAX;
    for (size_t i = 0; i < FState.size(); ++i) {
        const int32_t x = static_cast<int32_t>(i % cols), y = static_cast<int32_t>(i / cols);
        FState[i] = 0;
        FPotential[i] = 0;
        FGreyLevel[i] = 0;
        FBirthStep[i] = 0;
        FDistance[i] = CellDistance(4 * x + 2, 4 * y + 2, 4 * FReferenceX + 2, 4 * FReferenceY + 2);
        if (x == 0 || y == 0 || x + 1 == GridCols || y + 1 == GridRows)
            FBorderDistance = std::min(FBorderDistance, FDistance[i]);
    }
    const size_t centre = static_cast<size_t>(FCentreY) * cols + static_cast<size_t>(FCentreX);
    FState[centre] = 1;
    FGreyLevel[centre] = 255;
    FGreysStale = false;
    FLiveDeveloped = 1;
    FDevelopedReach = FDistance[centre];
    DevelopedCount = 1;
    GrownX = GrownY = -1;
    FPlainSquares = false;
    FPaintCols = FPaintRows = 0;
    RebuildFlatBookkeeping();

    MaxRadius = 4;
    FChart.ClearGrowthChart();
    NoiseAmplitude = ReadNoiseAmplitude();
    InfluenceRange = ReadInfluenceRange();
    FChart.SetGrowthStepRange(static_cast<double>(ReadDeathAge()));
}

int64_t TGrowthModel::NextStepExtent() const
{
    // A new cell lies next to a developed one: at most 4 pixels farther
    // out, and half a pixel for the rounding of its distance.
    const int64_t radius = std::max<int64_t>(MaxRadius, FDevelopedReach) + 5;
    const int64_t boundary = std::max<int64_t>(static_cast<int64_t>(InfluenceRange) * 4, 0) + radius;
    return (boundary + 1) / 4 + 2;
}

bool TGrowthModel::HoldsNextStep() const
{
    const int64_t room = std::min({FCentreX, GridCols - 1 - FCentreX, FCentreY, GridRows - 1 - FCentreY});
    return NextStepExtent() < room;
}

namespace {

// Room for count elements, in pages of 2 MB where the system has them and
// the array is that large: fewer page faults when it is first written,
// and fewer page-table walks when the step sweeps it.
template <class T>
void ReserveLarge(std::vector<T>& array, size_t count)
{
    array.reserve(count);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t huge = uintptr_t{2} << 20;
    const auto first = (reinterpret_cast<uintptr_t>(array.data()) + huge - 1) & ~(huge - 1);
    const auto last = reinterpret_cast<uintptr_t>(array.data() + count) & ~(huge - 1);
    // Only advice: where it is not taken, the pages are the usual ones.
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

} // namespace

void TGrowthModel::GrowGrid(int32_t cols, int32_t rows)
{
    if (!FFlatOnly) throw std::logic_error("a model with cell records keeps its grid");
    const int32_t centreX = static_cast<int32_t>(RoundHalfEven(cols / 2.0L));
    const int32_t centreY = static_cast<int32_t>(RoundHalfEven(rows / 2.0L));
    const int32_t dx = centreX - FCentreX, dy = centreY - FCentreY;
    if (dx < 0 || dy < 0 || cols - centreX < GridCols - FCentreX || rows - centreY < GridRows - FCentreY)
        throw std::logic_error("a grid of " + std::to_string(cols) + " x " + std::to_string(rows) +
                               " does not hold one of " + std::to_string(GridCols) + " x " +
                               std::to_string(GridRows) + " about the same centre");
    const size_t oldCols = static_cast<size_t>(GridCols);
    const size_t newCols = static_cast<size_t>(cols);
    const size_t count = newCols * static_cast<size_t>(rows);
    // One array at a time, each old one freed as soon as its copy stands,
    // so that growing takes little more memory than the larger grid.
    const auto grown = [&](const auto* old) {
        using T = std::remove_cv_t<std::remove_pointer_t<decltype(old)>>;
        std::vector<T> out;
        ReserveLarge(out, count);
        out.assign(count, old[0]);
        for (size_t y = 0; y < static_cast<size_t>(GridRows); ++y)
            std::copy_n(old + y * oldCols, oldCols, &out[(y + dy) * newCols + dx]);
        return out;
    };
    FPotential = grown(FPotential.data());
    if (!FBufferStale) NextPotential = TGridArray<double>(cols, rows, grown(&NextPotential[0]));
    FState = grown(FState.data());
    FAge = grown(FAge.data());
    FBirthStep = grown(FBirthStep.data());
    FGreyLevel = grown(FGreyLevel.data());
    FDistance.clear();
    FDistance.shrink_to_fit();
    FSettled.clear();
    FSettled.shrink_to_fit();
    std::vector<int32_t> distance(count);

    GridCols = cols;
    GridRows = rows;
    FCentreX = FReferenceX = centreX;
    FCentreY = FReferenceY = centreY;
    FDistance = std::move(distance);
    FBorderDistance = INT32_MAX;
    for (size_t i = 0; i < count; ++i) {
        const int32_t x = static_cast<int32_t>(i % newCols), y = static_cast<int32_t>(i / newCols);
        FDistance[i] = CellDistance(4 * x + 2, 4 * y + 2, 4 * FReferenceX + 2, 4 * FReferenceY + 2);
        if (x == 0 || y == 0 || x + 1 == cols || y + 1 == rows) FBorderDistance = std::min(FBorderDistance, FDistance[i]);
    }
    if (GrownX >= 0) {
        GrownX += dx;
        GrownY += dy;
    }
    RebuildFlatBookkeeping();
}

void TGrowthModel::UpdateFrontierBit(size_t index)
{
    const size_t y = index / GridCols;
    const size_t x = index % GridCols;
    uint64_t& word = FFrontier[y * FFrontierWords + x / 64];
    const uint64_t bit = uint64_t{1} << (x % 64);
    const bool frontier = FState[index] == 0 && FDevelopedNeighbours[index] > 0;
    if (((word & bit) != 0) != frontier) {
        word ^= bit;
        FFrontierCount[y] += frontier ? 1 : -1;
    }
    uint64_t& developed = FDevelopedMap[y * FFrontierWords + x / 64];
    if (FState[index] != 0)
        developed |= bit;
    else
        developed &= ~bit;
}

void TGrowthModel::Develop(size_t index)
{
    ++FLiveDeveloped;
    FDevelopedReach = std::max(FDevelopedReach, FDistance[index]);
    UpdateFrontierBit(index);
    size_t n[4];
    Neighbours(index, n);
    for (int k = 0; k < 4; ++k) {
        ++FDevelopedNeighbours[n[k]];
        UpdateFrontierBit(n[k]);
    }
}

void TGrowthModel::Undevelop(size_t index)
{
    --FLiveDeveloped;
    UpdateFrontierBit(index);
    size_t n[4];
    Neighbours(index, n);
    for (int k = 0; k < 4; ++k) {
        --FDevelopedNeighbours[n[k]];
        UpdateFrontierBit(n[k]);
    }
}

template <class TTask>
void TGrowthModel::ForEveryRow(TTask&& task)
{
    // Rows in equal shares, where this step's rows are shared at all.
    if (FParts.size() <= 1 || !FPool) {
        for (int32_t y = 0; y < GridRows; ++y) task(y);
        return;
    }
    const auto parts = static_cast<int32_t>(FParts.size());
    FPool->Run([&](int32_t part) {
        const int32_t from = static_cast<int32_t>(static_cast<int64_t>(GridRows) * part / parts);
        const int32_t to = static_cast<int32_t>(static_cast<int64_t>(GridRows) * (part + 1) / parts);
        for (int32_t y = from; y < to; ++y) task(y);
    }, parts);
}

namespace {

// The columns [first, last) of a row of distances within reach, where the
// distances fall toward column centre and rise beyond it, as those measured
// from a cell of that column do; {cols, cols} for none.
std::pair<int32_t, int32_t> WithinReach(const int32_t* distance, int32_t cols, int32_t centre, int64_t reach)
{
    if (distance[centre] > reach) return {cols, cols};
    const int32_t* first = std::partition_point(distance, distance + centre, [&](int32_t d) { return d > reach; });
    const int32_t* last = std::partition_point(distance + centre, distance + cols, [&](int32_t d) { return d <= reach; });
    return {static_cast<int32_t>(first - distance), static_cast<int32_t>(last - distance)};
}

} // namespace

void TGrowthModel::ComputeSpans(int64_t reach)
{
    // The first and last column of each row within reach; far field
    // beyond. A model without records measured its distances from the
    // reference cell itself, so they are looked up by halves; others are
    // looked for from each end, so that only the far field is passed.
    std::vector<std::pair<int32_t, int32_t>> inner(GridRows, {GridCols, -1});
    ForEveryRow([&](int32_t y) {
        const int32_t* distance = &FDistance[static_cast<size_t>(y) * GridCols];
        if (FFlatOnly) {
            const auto [first, last] = WithinReach(distance, GridCols, FReferenceX, reach);
            if (first < last) inner[y] = {first, last - 1};
            return;
        }
        int32_t first = 0;
        while (first < GridCols && distance[first] > reach) ++first;
        if (first == GridCols) return;
        int32_t last = GridCols - 1;
        while (distance[last] > reach) --last;
        inner[y] = {first, last};
    });
    // Grown by the diamond of radius 2 that two diffusion passes reach
    // across; a span that would wrap around the row takes the whole row.
    ForEveryRow([&](int32_t y) {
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
    });
}

void TGrowthModel::ComputeNear(int64_t boundary)
{
    FNear.resize(GridRows);
    ForEveryRow([&](int32_t y) {
        const int32_t* distance = &FDistance[static_cast<size_t>(y) * GridCols];
        if (FFlatOnly) {
            // One run about the reference column (see ComputeSpans).
            FNear[y] = WithinReach(distance, GridCols, FReferenceX, boundary);
            return;
        }
        int32_t first = 0;
        while (first < GridCols && boundary < distance[first]) ++first;
        int32_t last = GridCols;
        while (last > first && boundary < distance[last - 1]) --last;
        bool run = true;
        for (int32_t x = first; x < last && run; ++x) run = !(boundary < distance[x]);
        FNear[y] = run ? std::pair(first, last) : std::pair(-1, -1);
    });
    FNearBoundary = boundary;
    FNearKnown = true;
}

void TGrowthModel::RaiseSpans(int64_t boundary)
{
    if (!FNearKnown || FNearBoundary != boundary) ComputeNear(boundary);
    ForEveryRow([&](int32_t y) {
        const auto [first, last] = FSpans[y];
        if (first >= last) return;
        const size_t row = static_cast<size_t>(y) * GridCols;
        double* potential = &FPotential[row];
        const auto [nearFirst, nearLast] = FNear[y];
        if (nearFirst < 0) {
            for (int32_t x = first; x < last; ++x)
                if (boundary < FDistance[row + x]) potential[x] = 1;
            return;
        }
        for (int32_t x = first; x < std::min(last, nearFirst); ++x) potential[x] = 1;
        for (int32_t x = std::max(first, nearLast); x < last; ++x) potential[x] = 1;
    });
}

void TGrowthModel::PaintFlat(size_t index)
{
    const int32_t grey = FGreyLevel[index];
    const size_t y = index / GridCols;
    const size_t x = index % GridCols;
    if (FPlainSquares && x < static_cast<size_t>(FPaintCols) && y < static_cast<size_t>(FPaintRows)) {
        // The grey as 0xffRRGGBB, as TRasterCanvas::ToPixel makes it.
        const uint32_t g = static_cast<uint32_t>(grey) & 0xFF;
        const uint32_t pixel = 0xFF000000u | g * 0x010101u;
        const uint32_t block[4] = {pixel, pixel, pixel, pixel};
        const size_t width = static_cast<size_t>(DrawingImage.Width());
        uint32_t* row = DrawingImage.Bits() + 4 * y * width + 4 * x;
        for (int k = 0; k < 4; ++k, row += width) std::memcpy(row, block, sizeof block);
        return;
    }
    const TCell& c = Cells.FCells[index];
    TCell::PaintSquare(DrawingImage, c.PositionX(), c.PositionY(), c.Size(), grey);
}

void TGrowthModel::PaintRow(size_t y, const uint32_t* columns, int32_t count)
{
    if (FFlatOnly) return;
    const size_t row = y * static_cast<size_t>(GridCols);
    if (!FPlainSquares || y >= static_cast<size_t>(FPaintRows) || FPaintCols < GridCols) {
        for (int32_t k = 0; k < count; ++k) PaintFlat(row + columns[k]);
        return;
    }
    // Plain 4 x 4 blocks: one 16-byte store per pixel row.
    const size_t width = static_cast<size_t>(DrawingImage.Width());
    uint32_t* top = DrawingImage.Bits() + 4 * y * width;
    const int32_t* greys = &FGreyLevel[row];
    for (int32_t k = 0; k < count; ++k) {
        const uint32_t x = columns[k];
        const uint32_t pixel = 0xFF000000u | (static_cast<uint32_t>(greys[x]) & 0xFF) * 0x010101u;
        const uint32_t block[4] = {pixel, pixel, pixel, pixel};
        uint32_t* p = top + 4 * static_cast<size_t>(x);
        std::memcpy(p, block, sizeof block);
        std::memcpy(p + width, block, sizeof block);
        std::memcpy(p + 2 * width, block, sizeof block);
        std::memcpy(p + 3 * width, block, sizeof block);
    }
}

void TGrowthModel::SetPenAsLastPaint()
{
    // Every cell is painted in scan order, so the canvas is left with the
    // pen and brush of the last cell's paint.
    const TColor colour = TCell::GreyColor(FGreyLevel.back());
    DrawingImage.PenWidth = 0;
    DrawingImage.PenColor = colour;
    DrawingImage.BrushColor = colour;
}

namespace {

// Calls visit(x) for each set bit x of a row of words, in order.
template <class TVisit>
void ForEachBit(const uint64_t* words, int32_t wordCount, TVisit&& visit)
{
    for (int32_t w = 0; w < wordCount; ++w)
        for (uint64_t bits = words[w]; bits != 0; bits &= bits - 1) visit(64 * w + std::countr_zero(bits));
}

} // namespace

void TGrowthModel::DrawPart(int32_t part)
{
    TPart& mine = FParts[part];
    mine.Best = 0;
    mine.Chosen = FPotential.size();
    mine.End = DrawRows(FPartRows[part], FPartRows[part + 1], TRandomSource::Advanced(Random.State, mine.Before),
                        mine.Best, mine.Chosen);
}

size_t TGrowthModel::DrawForGrowth(bool partsDrawn)
{
    // One draw per frontier cell in scan order. Shared out, each part
    // starts the generator where the draws of the rows above leave it and
    // keeps its first best; the first of the parts' bests that beats those
    // before it is the first best of all, as drawn in one go.
    size_t chosen = FPotential.size();
    if (!partsDrawn && FParts.size() <= 1) {
        long double best = 0;
        Random.State = DrawRows(0, GridRows, Random.State, best, chosen);
        return chosen;
    }
    if (!partsDrawn) FPool->Run([&](int32_t part) { DrawPart(part); }, static_cast<int32_t>(FParts.size()));
    long double best = 0;
    for (const TPart& part : FParts)
        if (part.Chosen < FPotential.size() && part.Best > best) {
            best = part.Best;
            chosen = part.Chosen;
        }
    Random.State = FParts.back().End;
    return chosen;
}

uint32_t TGrowthModel::DrawRows(int32_t from, int32_t to, uint32_t state, long double& best, size_t& chosen) const
{
    // value = Potential + r * NoiseAmplitude in extended precision. Its
    // double counterpart is within 2^-51 of (|Potential| + |r * noise|) of
    // it, so a draw whose double value lies clearly below the best so far
    // cannot win, and only the others are compared exactly. A value that is
    // no finite number fails the test and is compared exactly too.
    const double noise = NoiseAmplitude;
    const double noiseSize = std::fabs(noise);
    const long double noiseExtended = noise;
    // Below this a double value cannot belong to a draw that beats best.
    double threshold = static_cast<double>(best) - std::fabs(static_cast<double>(best)) * 0x1p-51;
    const size_t cols = static_cast<size_t>(GridCols);
    for (int32_t y = from; y < to; ++y) {
        const size_t row = static_cast<size_t>(y) * cols;
        ForEachBit(&FFrontier[static_cast<size_t>(y) * FFrontierWords], FFrontierWords, [&](int32_t x) {
            const size_t i = row + static_cast<size_t>(x);
            state = state * 134775813u + 1u;
            const double r = static_cast<double>(state) * 0x1p-32;
            const double p = FPotential[i];
            const double value = p + r * noise;
            const double margin = (std::fabs(p) + r * noiseSize) * 0x1p-50 + 0x1p-1000;
            if (value + margin < threshold) return;
            const long double exact = p + static_cast<long double>(state) / 4294967296.0L * noiseExtended;
            if (exact > best) {
                best = exact;
                const double bestDouble = static_cast<double>(best);
                threshold = bestDouble - std::fabs(bestDouble) * 0x1p-51;
                chosen = i;
            }
        });
    }
    return state;
}

namespace {

// Calls visit(first, last) for each run of set bits in a row of words.
template <class TVisit>
void ForEachRun(const uint64_t* words, int32_t wordCount, int32_t cols, TVisit&& visit)
{
    int32_t w = 0;
    uint64_t bits = words[0];
    for (;;) {
        while (bits == 0) {
            if (++w == wordCount) return;
            bits = words[w];
        }
        const int32_t first = 64 * w + std::countr_zero(bits);
        if (first >= cols) return;
        // The clear bits from the run's first on.
        uint64_t clear = ~bits & ~(bits - 1);
        while (clear == 0) {
            if (++w == wordCount) {
                visit(first, cols);
                return;
            }
            clear = ~words[w];
        }
        const int32_t end = std::countr_zero(clear);
        visit(first, std::min(cols, 64 * w + end));
        bits = words[w] & (~uint64_t{0} << end);
    }
}

// Calls visit(first, last) for each run of set bits in a row of words.
// Runs less than 16 columns apart are visited as one: computing a cell more
// than needed gives it the value it has, and long runs suit the kernels.
template <class TVisit>
void ForRuns(const uint64_t* words, int32_t wordCount, int32_t cols, TVisit&& visit)
{
    constexpr int32_t gap = 16;
    int32_t pendingFirst = -1;
    int32_t pendingLast = -1;
    ForEachRun(words, wordCount, cols, [&](int32_t first, int32_t last) {
        if (pendingFirst >= 0 && first - pendingLast < gap) {
            pendingLast = last;
            return;
        }
        if (pendingFirst >= 0) visit(pendingFirst, pendingLast);
        pendingFirst = first;
        pendingLast = last;
    });
    if (pendingFirst >= 0) visit(pendingFirst, pendingLast);
}

} // namespace

bool TGrowthModel::AllUndevelopedPastDeath(size_t row, int32_t deathAge) const
{
    // Ages below 2^30 cannot wrap round before the row is looked at again.
    for (size_t i = row; i < row + static_cast<size_t>(GridCols); ++i) {
        if (FState[i] != 0) continue;
        const int32_t age = WrappingSub(StepCount, FBirthStep[i]);
        if (!(age > deathAge && age < (1 << 30))) return false;
    }
    return true;
}

void TGrowthModel::SetDerivedOnDemand(bool onDemand)
{
    if (!FFlatOnly) throw std::logic_error("a painted model needs its greys on every step");
    if (!onDemand && FGreysStale) RefreshGreys();
    if (!onDemand && FBufferStale) RefreshBuffer();
    FDerivedOnDemand = onDemand;
}

void TGrowthModel::RefreshBuffer()
{
    NextPotential = TGridArray<double>(GridCols, GridRows, FPotential);
    FBufferStale = false;
}

void TGrowthModel::RefreshGreys() const
{
    // The recolouring's own kernel over every cell; the buffer row it
    // would write is a scratch one, as the buffer holds the potentials.
    std::vector<double> scratch(static_cast<size_t>(GridCols));
    for (int32_t y = 0; y < GridRows; ++y) {
        const size_t row = static_cast<size_t>(y) * GridCols;
        FKernels->RecolourRow(TRecolourRow{&FPotential[row], scratch.data(), &FState[row], &FAge[row], &FGreyLevel[row],
                                           nullptr, nullptr, 0, GridCols});
    }
    FGreysStale = false;
}

void TGrowthModel::SetThreads(int32_t threads)
{
    if (threads == Threads()) return;
    FPool.reset();
    if (threads > 1) FPool = std::make_unique<TRowPool>(threads);
}

int32_t TGrowthModel::PlanParts()
{
    // Below this many cells a step the threads' start costs more than
    // they save.
    constexpr int64_t fewestCells = int64_t{1} << 16;
    const size_t cols = static_cast<size_t>(GridCols);
    // Each thread's share in two parts, so that a thread the system holds
    // back leaves one to the others.
    constexpr int32_t partsPerThread = 2;
    const int32_t threads = FPool && FFlatOnly ? FPool->Threads() : 1;
    int32_t parts = 1;
    int64_t cells = 0;
    if (threads > 1) {
        for (const auto& [first, last] : FSpans) cells += last - first;
        if (cells >= fewestCells * threads / 2) parts = threads * partsPerThread;
    }
    FPartRows.assign(1, 0);
    if (parts > 1) {
        // Rows in order, a part closed once it holds its share of the work:
        // the cells, and the draws, each about as costly as a few cells.
        constexpr int64_t drawCost = 3;
        const auto work = [&](int32_t y) {
            return FSpans[y].second - FSpans[y].first + drawCost * FFrontierCount[static_cast<size_t>(y)];
        };
        int64_t all = 0;
        for (int32_t y = 0; y < GridRows; ++y) all += work(y);
        int64_t done = 0;
        for (int32_t y = 0; y < GridRows && static_cast<int32_t>(FPartRows.size()) < parts; ++y) {
            done += work(y);
            if (done * parts >= all * static_cast<int64_t>(FPartRows.size())) FPartRows.push_back(y + 1);
        }
    }
    while (static_cast<int32_t>(FPartRows.size()) < parts) FPartRows.push_back(GridRows);
    FPartRows.push_back(GridRows);
    FParts.resize(static_cast<size_t>(parts));
    for (TPart& part : FParts) part.RowList.resize(cols + 8);
    return parts;
}

template <class TTask>
void TGrowthModel::ForSpanRows(TTask&& task)
{
    const auto rowsOf = [&](int32_t part) {
        for (int32_t y = FPartRows[part]; y < FPartRows[part + 1]; ++y) task(static_cast<size_t>(y), part);
    };
    if (FParts.size() == 1) {
        rowsOf(0);
        return;
    }
    FPool->Run(rowsOf, static_cast<int32_t>(FParts.size()));
}

void TGrowthModel::StepFlat(int32_t deathAge)
{
    const int64_t boundary = static_cast<int64_t>(InfluenceRange) * 4 + MaxRadius;
    const int64_t reach = std::max<int64_t>(boundary, FDevelopedReach);
    // Cells that leave the spans must first be brought to their settled
    // values by one step over the whole grid.
    const bool whole = !FSpansSettled || reach < FSpanReach;
    bool spansChanged = whole;
    if (whole) {
        FSpans.assign(GridRows, {0, GridCols});
    } else if (reach > FSpanReach) {
        ComputeSpans(reach);
        FSpanReach = reach;
        spansChanged = true;
    }
    const size_t cols = static_cast<size_t>(GridCols);
    const size_t rows = static_cast<size_t>(GridRows);
    const size_t words = static_cast<size_t>(FFrontierWords);
    // The rows above and below row y; the grid wraps round.
    const auto rowAbove = [rows](size_t y) { return y == 0 ? rows - 1 : y - 1; };
    const auto rowBelow = [rows](size_t y) { return y + 1 == rows ? 0 : y + 1; };
    double* potential = FPotential.data();
    FRowList.resize(cols + 8);
    const TStepKernels& kernels = *FKernels;
    PlanParts();

    // Under ageing most undeveloped cells are 0 at the start of a step, and
    // a cell whose four neighbours are 0 gets +0. So the passes only need
    // the cells near a nonzero potential or buffer entry (and those not yet
    // +0), the recolouring those and the developed cells. FActive holds,
    // per row, the cells outside which every undeveloped cell's potential
    // is +0 after a step. (The buffer may be written between steps, so it
    // is looked at afresh.)
    const bool aging = FParameters.AgingChecked();
    const bool sparse = aging;
    // One sweep for the passes and the recolouring (see below) where no
    // canvas is painted and each part of the rows has four rows at least.
    bool fused = !sparse && FFlatOnly;
    for (size_t part = 0; part < FParts.size(); ++part) fused &= FPartRows[part + 1] - FPartRows[part] >= 4;
    // Greys and buffer left to be read, that sweep keeps the first pass's
    // rows only as long as the second needs them. The first pass keeps the
    // developed cells' buffer entries, which are then their potentials: so
    // no developed cell may lie where the far field is raised.
    const bool bufferless = fused && FDerivedOnDemand && FDevelopedReach <= boundary;
    if (!bufferless && FBufferStale) RefreshBuffer();
    double* next = FBufferStale ? nullptr : &NextPotential[0];
    if (!sparse || spansChanged) FActiveKnown = false;
    if (sparse) {
        FActive.resize(words * rows);
        FNonzero.assign(words * rows, 0);
        FDiedBits.assign(words * rows, 0);
        FDevelopedBits.resize(words * rows);
        // The span bits change only with the spans.
        if (FSpanBitsOf != FSpans) {
            FSpanBitsOf = FSpans;
            FSpanBits.assign(words * rows, 0);
            for (size_t y = 0; y < rows; ++y) {
                const auto [first, last] = FSpans[y];
                for (int32_t w = first / 64; w * 64 < last; ++w) {
                    const int32_t from = std::max(first - 64 * w, 0);
                    const int32_t to = std::min(last - 64 * w, 64);
                    const uint64_t ones = to - from == 64 ? ~uint64_t{0} : ((uint64_t{1} << (to - from)) - 1) << from;
                    FSpanBits[y * words + w] = ones;
                }
            }
        }
        if (!FActiveKnown) FActive = FSpanBits;
    }

    // AgeCells: every Age is visible, so this covers the whole grid; outside
    // the spans a potential set to 0 would be raised to 1 again at once.
    // Whether every undeveloped cell is past the death age after ageing.
    bool allPastDeath = aging;
    if (!aging) FSettledValid = false;
    // Whether a cell lies where the passes last ran on a settled field; a
    // cell that develops or dies there changes what they would give.
    const auto inSettled = [&](size_t index) {
        const size_t bit = (index / cols) * words * 64 + index % cols;
        return FSettledValid && (FSettledBits[bit / 64] >> (bit % 64) & 1) != 0;
    };
    if (aging) {
        // An undeveloped cell past the death age stays past it, its Age 0,
        // as long as the death age stays and the steps follow one another
        // (and its age is far from wrapping round: every 2^24 steps each
        // row is looked at afresh). In a row whose undeveloped cells are
        // all past it, only the developed cells age.
        const bool ageKnown = FAgeKnown && FAgeDeath == deathAge && StepCount == WrappingAdd(FAgeStep, 1) &&
                              (StepCount & 0xFFFFFF) != 0;
        if (!ageKnown) FOnlyDevelopedAge.assign(rows, 0);
        FAgeKnown = true;
        FAgeDeath = deathAge;
        FAgeStep = StepCount;
        for (size_t y = 0; y < rows; ++y) {
            const size_t row = y * cols;
            // Where undeveloped cells are +0 already, only the developed
            // cells that die change their potential.
            TAgeRow ageRow{&FBirthStep[row], &FAge[row], potential + row, &FState[row], &FDevelopedMap[y * words],
                           FRowList.data(),
                           StepCount, deathAge, GridCols, FSpans[y].first, FSpans[y].second};
            if (sparse) ageRow.First = ageRow.Last = 0;
            int32_t died = 0;
            if (FOnlyDevelopedAge[y]) {
                ForEachBit(&FDevelopedMap[y * words], FFrontierWords, [&](int32_t x) {
                    const int32_t age = WrappingSub(StepCount, FBirthStep[row + x]);
                    const bool dies = age > deathAge;
                    FAge[row + x] = dies ? 0 : age;
                    if (dies) FRowList[died++] = static_cast<uint32_t>(x);
                });
            } else {
                died = kernels.AgeRow(ageRow);
                FOnlyDevelopedAge[y] = AllUndevelopedPastDeath(row, deathAge);
            }
            allPastDeath &= FOnlyDevelopedAge[y] != 0;
            for (int32_t k = 0; k < died; ++k) {
                const size_t i = row + FRowList[k];
                if (inSettled(i)) FSettledValid = false;
                FState[i] = 0;
                FPotential[i] = 0;
                Undevelop(i);
                if (sparse) {
                    const uint64_t bit = uint64_t{1} << (FRowList[k] % 64);
                    FActive[y * words + FRowList[k] / 64] |= bit;
                    FDiedBits[y * words + FRowList[k] / 64] |= bit;
                }
            }
            if (sparse)
                ForRuns(&FActive[y * words], FFrontierWords, GridCols, [&](int32_t first, int32_t last) {
                    ageRow.First = first;
                    ageRow.Last = last;
                    kernels.ZeroDyingRow(ageRow);
                });
        }
    }

    // The frontier stands from here to the draw.
    uint64_t before = 0;
    for (size_t part = 0, y = 0; part < FParts.size(); ++part) {
        for (; y < static_cast<size_t>(FPartRows[part]); ++y) before += static_cast<uint64_t>(FFrontierCount[y]);
        FParts[part].Before = before;
    }

    // RaiseFarField: the settled cells outside the spans already hold 1.
    RaiseSpans(boundary);

    // A run shorter than a vector is widened to one: the rules give a cell
    // computed more than needed the value it has, and a whole vector costs
    // less than the cell-by-cell code for the last lanes.
    constexpr int32_t widest = 8;
    const auto widen = [&](int32_t& first, int32_t& last) {
        if (last - first >= widest || GridCols < widest) return;
        first = std::min(first, GridCols - widest);
        last = std::max(last, first + widest);
    };
    const auto diffusePass = [&](int pass, size_t y, int32_t first, int32_t last) {
        widen(first, last);
        const double* in = pass == 0 ? potential : next;
        double* out = pass == 0 ? next : potential;
        const size_t row = y * cols;
        const size_t below = rowBelow(y) * cols;
        const size_t above = rowAbove(y) * cols;
        kernels.DiffuseRow(
            TDiffuseRow{in + below, in + above, in + row, next + row, out + row, &FState[row], first, last, GridCols});
    };
    const auto recolour = [&](size_t y, int32_t first, int32_t last, int32_t part) {
        widen(first, last);
        TPart& scratch = FParts[part];
        scratch.Computed += last - first;
        const size_t row = y * cols;
        if (FDerivedOnDemand) {
            // The buffer still takes the potentials over.
            std::memcpy(next + row + first, potential + row + first, static_cast<size_t>(last - first) * sizeof(double));
            return;
        }
        int32_t* painted = FFlatOnly ? nullptr : &FPainted[row];
        const int32_t changed = kernels.RecolourRow(TRecolourRow{potential + row, next + row, &FState[row], &FAge[row],
                                                                 &FGreyLevel[row], painted, scratch.RowList.data(),
                                                                 first, last});
        PaintRow(y, scratch.RowList.data(), changed);
    };

    // DiffusionPass, twice. The first writes the buffer from the potentials,
    // the second the potentials from the buffer; developed cells keep their
    // buffer entry both times, as the copies after each pass leave it.
    std::vector<uint64_t>* recolourBits = nullptr;
    if (sparse) {
        ForSpanRows([&](size_t y, int32_t) {
            if (FSpans[y].first < FSpans[y].second)
                kernels.ScanRow(TScanRow{potential + y * cols, next + y * cols, &FNonzero[y * words], FSpans[y].first,
                                         FSpans[y].second});
        });
        // The passes read the potentials, which are then +0 on undeveloped
        // cells but for the far field, and the buffer of developed cells.
        // If those are +0 too and the same cells are nonzero as when the
        // passes last ran, with the same far field and no cell they reach
        // developed or died since, the passes give what they gave then,
        // and every cell but the developed ones and those that died keeps
        // its potential, buffer entry and grey from the step before.
        const bool known = FActiveKnown;
        const uint64_t* nonzero = FNonzero.data();
        const uint64_t* developed = FDevelopedMap.data();
        const uint64_t* span = FSpanBits.data();
        uint64_t* recoloured = FDevelopedBits.data();
        bool developedZero = true;
        for (size_t i = 0; i < words * rows; ++i) developedZero &= (developed[i] & nonzero[i]) == 0;
        const bool settled = allPastDeath && developedZero;
        recolourBits = &FDevelopedBits;
        if (settled && known && FSettledValid && FSettledBoundary == boundary && FSettledNonzero == FNonzero) {
            for (size_t y = 0; y < rows; ++y)
                ForEachBit(&FSettledBits[y * words], FFrontierWords,
                           [&](int32_t x) { potential[y * cols + x] = FSettled[y * cols + x]; });
            const uint64_t* died = FDiedBits.data();
            for (size_t i = 0; i < words * rows; ++i) recoloured[i] = (developed[i] & span[i]) | died[i];
        } else {
            // Cells next to a nonzero value, within the spans.
            const auto spread = [&](const std::vector<uint64_t>& from, std::vector<uint64_t>& to) {
                to.resize(words * rows);
                const size_t lastColumn = cols - 1;
                const size_t lastWord = lastColumn / 64;
                const uint64_t* source = from.data();
                const uint64_t* spans = FSpanBits.data();
                uint64_t* target = to.data();
                for (size_t y = 0; y < rows; ++y) {
                    const uint64_t* here = source + y * words;
                    const uint64_t* above = source + rowAbove(y) * words;
                    const uint64_t* below = source + rowBelow(y) * words;
                    const uint64_t* spanRow = spans + y * words;
                    uint64_t* out = target + y * words;
                    // Columns 0 and cols - 1 are neighbours.
                    const uint64_t toFirst = here[lastWord] >> (lastColumn % 64) & 1;
                    const uint64_t toLast = (here[0] & 1) << (lastColumn % 64);
                    for (size_t w = 0; w < words; ++w) {
                        const uint64_t carryRight = w > 0 ? here[w - 1] >> 63 : 0;
                        const uint64_t carryLeft = w + 1 < words ? here[w + 1] << 63 : 0;
                        uint64_t bits = here[w] | above[w] | below[w] | (here[w] << 1) | carryRight |
                                        (here[w] >> 1) | carryLeft;
                        if (w == 0) bits |= toFirst;
                        if (w == lastWord) bits |= toLast;
                        out[w] = bits & spanRow[w];
                    }
                }
            };
            spread(FNonzero, FFirstPass);  // where the buffer may be nonzero after the first pass
            spread(FFirstPass, FSecondPass); // where the potentials may be nonzero after the second
            // Right after the potentials and the buffer were taken over
            // from the records, or the spans changed, nothing is known of
            // them: that step computes all of the spans.
            uint64_t* active = FActive.data();
            uint64_t* firstPass = FFirstPass.data();
            uint64_t* secondPass = FSecondPass.data();
            if (known) {
                for (size_t i = 0; i < words * rows; ++i) {
                    const uint64_t second = secondPass[i] | nonzero[i];
                    const uint64_t stale = active[i];
                    active[i] = second;
                    firstPass[i] |= stale;
                    secondPass[i] = second;
                    // Recoloured: what the passes compute, what was nonzero
                    // before and the developed cells, whose greys follow
                    // their ages.
                    recoloured[i] = (developed[i] & span[i]) | second | stale;
                }
            } else {
                for (size_t i = 0; i < words * rows; ++i) {
                    active[i] = secondPass[i] | nonzero[i];
                    firstPass[i] = secondPass[i] = recoloured[i] = span[i];
                }
            }
            FActiveKnown = true;
            ForSpanRows([&](size_t y, int32_t) {
                ForRuns(&FFirstPass[y * words], FFrontierWords, GridCols,
                        [&](int32_t first, int32_t last) { diffusePass(0, y, first, last); });
            });
            ForSpanRows([&](size_t y, int32_t) {
                ForRuns(&FSecondPass[y * words], FFrontierWords, GridCols,
                        [&](int32_t first, int32_t last) { diffusePass(1, y, first, last); });
            });
            FSettledValid = settled;
            if (settled) {
                FSettled.resize(FPotential.size());
                FSettledBits = FSecondPass;
                FSettledNonzero = FNonzero;
                FSettledBoundary = boundary;
                for (size_t y = 0; y < rows; ++y)
                    ForEachBit(&FSettledBits[y * words], FFrontierWords,
                               [&](int32_t x) { FSettled[y * cols + x] = potential[y * cols + x]; });
            }
        }
    } else if (fused) {
        // Both passes and the recolouring in one sweep, so that each row's
        // data comes from memory about once a step: the second pass of a
        // row follows the first of the row below (the last reader of its
        // potentials), and the recolouring of a row the second pass of the
        // row below (the last reader of its buffer). Each part sweeps its
        // own rows; the second pass of its first and last rows waits for
        // the neighbouring parts' first passes (or, with one part, for the
        // wrap), and the recolouring of its two first and two last rows
        // for their second passes. The recolouring changes nothing the
        // draw reads, and the row of the cell that develops is recoloured
        // again afterwards.
        //
        // Without a buffer the first pass of a row goes to the part's own
        // rows (TPart::PassRows) instead, over every column the second pass
        // reads of it, and nothing is recoloured.
        const size_t parts = FParts.size();
        const int phases = bufferless ? 2 : 3;
        if (bufferless)
            for (TPart& part : FParts) part.PassRows.resize(7 * cols);
        // Without a buffer, where the first pass leaves row y of a part.
        const auto passRow = [&](size_t part, size_t y) -> double* {
            const size_t a = static_cast<size_t>(FPartRows[part]), b = static_cast<size_t>(FPartRows[part + 1]);
            const size_t slot = y < a + 2 ? y - a : y + 2 >= b ? y + 4 - b : 4 + y % 3;
            return FParts[part].PassRows.data() + slot * cols;
        };
        // The developed cells' values, which the first pass keeps: the
        // buffer's, which are the potentials while it is left to be read.
        const double* keep = FBufferStale ? potential : next;
        const auto firstPass = [&](size_t part, size_t y) {
            int32_t first = GridCols, last = 0;
            for (const size_t r : {rowAbove(y), y, rowBelow(y)}) {
                auto [from, to] = FSpans[r];
                if (from >= to) continue;
                widen(from, to);
                // The second pass of row y reads its neighbours left and right.
                const int32_t side = r == y ? 1 : 0;
                first = std::min(first, from - side);
                last = std::max(last, to + side);
            }
            if (first >= last) return;
            // A row read across its ends is computed whole.
            if (first <= 0 || last >= GridCols) {
                first = 0;
                last = GridCols;
            }
            const size_t row = y * cols;
            const size_t below = rowBelow(y) * cols;
            const size_t above = rowAbove(y) * cols;
            kernels.DiffuseRow(TDiffuseRow{potential + below, potential + above, potential + row, keep + row,
                                           passRow(part, y), &FState[row], first, last, GridCols});
        };
        const auto secondPass = [&](size_t part, size_t y) {
            auto [first, last] = FSpans[y];
            if (first >= last) return;
            widen(first, last);
            FParts[part].Computed += last - first;
            const size_t a = static_cast<size_t>(FPartRows[part]), b = static_cast<size_t>(FPartRows[part + 1]);
            // Beyond the part's own rows, the neighbouring parts' first and last.
            const double* below = passRow(y + 1 < b ? part : (part + 1) % parts, rowBelow(y));
            const double* above = passRow(y > a ? part : (part + parts - 1) % parts, rowAbove(y));
            const double* here = passRow(part, y);
            kernels.DiffuseRow(TDiffuseRow{below, above, here, here, potential + y * cols, &FState[y * cols], first,
                                           last, GridCols});
        };
        const auto row = [&](int pass, size_t y, int32_t part) {
            if (bufferless)
                pass == 0 ? firstPass(static_cast<size_t>(part), y) : secondPass(static_cast<size_t>(part), y);
            else if (FSpans[y].first < FSpans[y].second)
                diffusePass(pass, y, FSpans[y].first, FSpans[y].second);
        };
        const auto recolourRow = [&](size_t y, int32_t part) {
            if (!bufferless && FSpans[y].first < FSpans[y].second)
                recolour(y, FSpans[y].first, FSpans[y].second, part);
        };
        // The draw of a row follows its second pass, while its potentials
        // are at hand; the draw changes none. Each part starts the
        // generator where the rows above leave it (TPart::Before), draws
        // the rows between its first and last in the sweep and those two
        // after the borders' second passes, and keeps the first best.
        const size_t none = FPotential.size();
        const auto sweep = [&](int32_t part, int phase) {
            const size_t a = static_cast<size_t>(FPartRows[part]), b = static_cast<size_t>(FPartRows[part + 1]);
            TPart& mine = FParts[part];
            if (phase == 0) {
                mine.Start = TRandomSource::Advanced(Random.State, mine.Before);
                uint32_t state = TRandomSource::Advanced(mine.Start, static_cast<uint64_t>(FFrontierCount[a]));
                long double best = 0;
                size_t chosen = none;
                row(0, a, part);
                for (size_t y = a + 1; y < b; ++y) {
                    row(0, y, part);
                    if (y >= a + 2) {
                        row(1, y - 1, part);
                        state = DrawRows(static_cast<int32_t>(y - 1), static_cast<int32_t>(y), state, best, chosen);
                    }
                    if (y >= a + 4) recolourRow(y - 2, part);
                }
                mine.End = state;
                mine.Best = best;
                mine.Chosen = chosen;
            } else if (phase == 1) {
                row(1, b - 1, part);
                row(1, a, part);
                long double best = 0;
                size_t chosen = none;
                DrawRows(static_cast<int32_t>(a), static_cast<int32_t>(a + 1), mine.Start, best, chosen);
                if (mine.Chosen < none && mine.Best > best) {
                    best = mine.Best;
                    chosen = mine.Chosen;
                }
                mine.End = DrawRows(static_cast<int32_t>(b - 1), static_cast<int32_t>(b), mine.End, best, chosen);
                mine.Best = best;
                mine.Chosen = chosen;
            } else {
                for (const size_t y : {b - 2, b - 1, a, a + 1}) recolourRow(y, part);
            }
        };
        for (TPart& part : FParts) part.Computed = 0;
        for (int phase = 0; phase < phases; ++phase) {
            if (parts == 1)
                sweep(0, phase);
            else
                FPool->Run([&](int32_t part) { sweep(part, phase); }, static_cast<int32_t>(parts));
        }
        if (bufferless) {
            NextPotential = {};
            FBufferStale = true;
        }
    } else {
        for (int pass = 0; pass < 2; ++pass)
            ForSpanRows([&](size_t y, int32_t) {
                if (FSpans[y].first < FSpans[y].second) diffusePass(pass, y, FSpans[y].first, FSpans[y].second);
            });
    }

    // GrowOneCell: the frontier in scan order, one draw each.
    const size_t chosen = DrawForGrowth(fused);
    GrownX = GrownY = -1;
    if (chosen < FPotential.size()) {
        GrownX = static_cast<int32_t>(chosen % cols);
        GrownY = static_cast<int32_t>(chosen / cols);
        FState[chosen] = 1;
        FPotential[chosen] = 0;
        FBirthStep[chosen] = StepCount;
        FAge[chosen] = 0;
        if (FDistance[chosen] > MaxRadius) MaxRadius = FDistance[chosen];
        if (!FBufferStale) NextPotential[chosen] = 0;
        if (inSettled(chosen)) FSettledValid = false;
        Develop(chosen);
        if (recolourBits) (*recolourBits)[GrownY * words + GrownX / 64] |= uint64_t{1} << (GrownX % 64);
    }

    // RecolourCells: outside the spans cells keep grey 255 and their paint,
    // and so do undeveloped cells that stay +0. The buffer takes the
    // potentials over, as the copy after the second pass leaves it.
    if (fused) {
        // Without a buffer nothing is recoloured.
        if (GrownY >= 0 && !bufferless) {
            const int64_t computed = FParts[0].Computed;
            const auto [first, last] = FSpans[static_cast<size_t>(GrownY)];
            recolour(static_cast<size_t>(GrownY), first, last, 0);
            FParts[0].Computed = computed;
        }
    } else if (recolourBits) {
        for (TPart& part : FParts) part.Computed = 0;
        ForSpanRows([&](size_t y, int32_t part) {
            ForRuns(&(*recolourBits)[y * words], FFrontierWords, GridCols,
                    [&](int32_t first, int32_t last) { recolour(y, first, last, part); });
        });
    } else {
        for (TPart& part : FParts) part.Computed = 0;
        ForSpanRows([&](size_t y, int32_t part) {
            if (FSpans[y].first < FSpans[y].second) recolour(y, FSpans[y].first, FSpans[y].second, part);
        });
    }
    FCellsComputed = 0;
    for (const TPart& part : FParts) FCellsComputed += part.Computed;
    if (FDerivedOnDemand) FGreysStale = true;
    SetPenAsLastPaint();
    DevelopedCount = FLiveDeveloped;

    if (whole) {
        FSpansSettled = true;
        FSpanReach = reach;
        ComputeSpans(reach);
        FActiveKnown = false;
    }
    PlotDevelopedCount(DevelopedCount);
}

} // namespace sorvanel
