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
// What it keeps between steps, and the rule as a formula: FastStepState.h.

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

TCpuPath TStepProbe::Path(const TGrowthModel& model)
{
    return model.FStep.Kernels->Path;
}

int64_t TStepProbe::CellsComputed(const TGrowthModel& model)
{
    return model.FStep.CellsComputed;
}

int32_t TStepProbe::Parts(const TGrowthModel& model)
{
    return static_cast<int32_t>(model.FStep.Parts.size());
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
    FStep.DevelopedNeighbours.resize(count);
    for (size_t i = 0; i < count; ++i) {
        size_t n[4];
        Neighbours(i, n);
        int developed = 0;
        for (int k = 0; k < 4; ++k) developed += FState[n[k]];
        FStep.DevelopedNeighbours[i] = static_cast<uint8_t>(developed);
    }
    FStep.Words = (GridCols + 63) / 64;
    FStep.Frontier.assign(static_cast<size_t>(FStep.Words) * GridRows, 0);
    FStep.FrontierCount.assign(static_cast<size_t>(GridRows), 0);
    FStep.DevelopedMap.assign(FStep.Frontier.size(), 0);
    for (size_t i = 0; i < count; ++i) UpdateFrontierBit(i);
    FStep.Spans.assign(GridRows, {0, GridCols});
    FStep.Forget();
    FSync = TSync::Both;
}

void TGrowthModel::SetupFlat()
{
    // What SetupCells leaves in the records, straight in the arrays: cells
    // at (4x + 2, 4y + 2), measured from the centre cell.
    PrevDevelopedCount = 0;
    FRecordsOnly = false;
    const size_t cols = static_cast<size_t>(GridCols);
    FState.assign(FState.size(), 0);
    FPotential.assign(FPotential.size(), 0.0);
    FGreyLevel.assign(FGreyLevel.size(), 0);
    FBirthStep.assign(FBirthStep.size(), 0);
    FBorderDistance = FlatBorderDistance();
    const size_t centre = static_cast<size_t>(FCentreY) * cols + static_cast<size_t>(FCentreX);
    FState[centre] = 1;
    if (!FGreyLevel.empty()) FGreyLevel[centre] = 255;
    FGreysStale = FCompact;
    FSetUpGreys = true;
    FLiveDeveloped = 1;
    FDevelopedReach = DistanceOf(centre);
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
    const size_t oldRows = static_cast<size_t>(GridRows);
    const size_t newCols = static_cast<size_t>(cols);
    const size_t newRows = static_cast<size_t>(rows);
    // The bookkeeping is made afresh, so it goes first; then each array
    // grows where it lies (TCellArray), so that growing takes little more
    // memory than the larger grid.
    std::vector<uint8_t>().swap(FStep.DevelopedNeighbours);
    std::vector<uint64_t>().swap(FStep.Frontier);
    std::vector<uint64_t>().swap(FStep.DevelopedMap);
    std::vector<double>().swap(FStep.Settled);
    const auto grow = [&](auto& array) {
        if (!array.empty()) array.GrowRows(oldCols, oldRows, newCols, newRows, dx, dy, array[0]);
    };
    grow(FPotential);
    // Between steps the buffer holds the potentials: left to be read, it
    // is dropped rather than grown.
    if (!FBufferStale && FDerivedOnDemand) {
        NextPotential = {};
        FBufferStale = true;
    }
    if (!FBufferStale) {
        TCellArray<double> buffer;
        buffer.assign(NextPotential.begin(), NextPotential.end());
        NextPotential = {};
        grow(buffer);
        NextPotential = TGridArray<double>(cols, rows, std::vector<double>(buffer.begin(), buffer.end()));
    }
    grow(FState);
    grow(FAge);
    grow(FBirthStep);
    grow(FGreyLevel);

    GridCols = cols;
    GridRows = rows;
    FCentreX = FReferenceX = centreX;
    FCentreY = FReferenceY = centreY;
    FBorderDistance = FlatBorderDistance();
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
    uint64_t& word = FStep.Frontier[y * FStep.Words + x / 64];
    const uint64_t bit = uint64_t{1} << (x % 64);
    const bool frontier = FState[index] == 0 && FStep.DevelopedNeighbours[index] > 0;
    if (((word & bit) != 0) != frontier) {
        word ^= bit;
        FStep.FrontierCount[y] += frontier ? 1 : -1;
    }
    uint64_t& developed = FStep.DevelopedMap[y * FStep.Words + x / 64];
    if (FState[index] != 0)
        developed |= bit;
    else
        developed &= ~bit;
}

void TGrowthModel::Develop(size_t index)
{
    ++FLiveDeveloped;
    FDevelopedReach = std::max(FDevelopedReach, DistanceOf(index));
    UpdateFrontierBit(index);
    size_t n[4];
    Neighbours(index, n);
    for (int k = 0; k < 4; ++k) {
        ++FStep.DevelopedNeighbours[n[k]];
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
        --FStep.DevelopedNeighbours[n[k]];
        UpdateFrontierBit(n[k]);
    }
}

template <class TTask>
void TGrowthModel::ForEveryRow(TTask&& task)
{
    // Rows in equal shares, where this step's rows are shared at all.
    if (FStep.Parts.size() <= 1 || !FStep.Pool) {
        for (int32_t y = 0; y < GridRows; ++y) task(y);
        return;
    }
    const auto parts = static_cast<int32_t>(FStep.Parts.size());
    FStep.Pool->Run([&](int32_t part) {
        const int32_t from = static_cast<int32_t>(static_cast<int64_t>(GridRows) * part / parts);
        const int32_t to = static_cast<int32_t>(static_cast<int64_t>(GridRows) * (part + 1) / parts);
        for (int32_t y = from; y < to; ++y) task(y);
    }, parts);
}

namespace {

// The columns [first, last) of a row whose distances distance(x) lie within
// reach, where the distances fall toward column centre and rise beyond it,
// as those measured from a cell of that column do; {cols, cols} for none.
// Looked up by halves, a distance worked out at each look.
template <class TDistance>
std::pair<int32_t, int32_t> WithinReach(TDistance&& distance, int32_t cols, int32_t centre, int64_t reach)
{
    if (distance(centre) > reach) return {cols, cols};
    // The first column of [from, to) for which beyond(x) is false.
    const auto partition = [&](int32_t from, int32_t to, auto beyond) {
        while (from < to) {
            const int32_t middle = from + (to - from) / 2;
            if (beyond(middle))
                from = middle + 1;
            else
                to = middle;
        }
        return from;
    };
    const int32_t first = partition(0, centre, [&](int32_t x) { return distance(x) > reach; });
    const int32_t last = partition(centre, cols, [&](int32_t x) { return distance(x) <= reach; });
    return {first, last};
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
        if (FFlatOnly) {
            const auto [first, last] =
                WithinReach([&](int32_t x) { return FlatDistance(x, y); }, GridCols, FReferenceX, reach);
            if (first < last) inner[y] = {first, last - 1};
            return;
        }
        const int32_t* distance = &FDistance[static_cast<size_t>(y) * GridCols];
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
            FStep.Spans[y] = {0, 0};
        else if (first < 0 || last >= GridCols || GridRows < 5)
            FStep.Spans[y] = {0, GridCols};
        else
            FStep.Spans[y] = {first, last + 1};
    });
}

void TGrowthModel::ComputeNear(int64_t boundary)
{
    FStep.Near.resize(GridRows);
    ForEveryRow([&](int32_t y) {
        if (FFlatOnly) {
            // One run about the reference column (see ComputeSpans).
            FStep.Near[y] = WithinReach([&](int32_t x) { return FlatDistance(x, y); }, GridCols, FReferenceX, boundary);
            return;
        }
        const int32_t* distance = &FDistance[static_cast<size_t>(y) * GridCols];
        int32_t first = 0;
        while (first < GridCols && boundary < distance[first]) ++first;
        int32_t last = GridCols;
        while (last > first && boundary < distance[last - 1]) --last;
        bool run = true;
        for (int32_t x = first; x < last && run; ++x) run = !(boundary < distance[x]);
        FStep.Near[y] = run ? std::pair(first, last) : std::pair(-1, -1);
    });
    FStep.NearBoundary = boundary;
    FStep.NearKnown = true;
}

void TGrowthModel::RaiseSpans(int64_t boundary)
{
    if (!FStep.NearKnown || FStep.NearBoundary != boundary) ComputeNear(boundary);
    ForEveryRow([&](int32_t y) {
        const auto [first, last] = FStep.Spans[y];
        if (first >= last) return;
        const size_t row = static_cast<size_t>(y) * GridCols;
        double* potential = &FPotential[row];
        const auto [nearFirst, nearLast] = FStep.Near[y];
        if (nearFirst < 0) {
            for (int32_t x = first; x < last; ++x)
                if (boundary < DistanceOf(row + x)) potential[x] = 1;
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
    if (FGreyLevel.empty()) return;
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
    TPart& mine = FStep.Parts[part];
    mine.Best = 0;
    mine.Chosen = FPotential.size();
    mine.End = DrawRows(FStep.PartRows[part], FStep.PartRows[part + 1], TRandomSource::Advanced(Random.State, mine.Before),
                        mine.Best, mine.Chosen);
}

size_t TGrowthModel::DrawForGrowth(bool partsDrawn)
{
    // One draw per frontier cell in scan order. Shared out, each part
    // starts the generator where the draws of the rows above leave it and
    // keeps its first best; the first of the parts' bests that beats those
    // before it is the first best of all, as drawn in one go.
    size_t chosen = FPotential.size();
    if (!partsDrawn && FStep.Parts.size() <= 1) {
        long double best = 0;
        Random.State = DrawRows(0, GridRows, Random.State, best, chosen);
        return chosen;
    }
    if (!partsDrawn) FStep.Pool->Run([&](int32_t part) { DrawPart(part); }, static_cast<int32_t>(FStep.Parts.size()));
    long double best = 0;
    for (const TPart& part : FStep.Parts)
        if (part.Chosen < FPotential.size() && part.Best > best) {
            best = part.Best;
            chosen = part.Chosen;
        }
    Random.State = FStep.Parts.back().End;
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
        ForEachBit(&FStep.Frontier[static_cast<size_t>(y) * FStep.Words], FStep.Words, [&](int32_t x) {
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
    if (FCompact && !onDemand) throw std::logic_error("a compact model works its greys out when they are read");
    if (!onDemand && FGreysStale) RefreshGreys();
    if (!onDemand && FBufferStale) RefreshBuffer();
    FDerivedOnDemand = onDemand;
}

void TGrowthModel::RefreshBuffer()
{
    NextPotential = TGridArray<double>(GridCols, GridRows, std::vector<double>(FPotential.begin(), FPotential.end()));
    FBufferStale = false;
}

void TGrowthModel::RefreshGreys() const
{
    // The recolouring's own kernel over every cell; the buffer row it
    // would write is a scratch one, as the buffer holds the potentials.
    std::vector<double> scratch(static_cast<size_t>(GridCols));
    for (int32_t y = 0; y < GridRows; ++y) {
        const size_t row = static_cast<size_t>(y) * GridCols;
        FStep.Kernels->RecolourRow(TRecolourRow{&FPotential[row], scratch.data(), &FState[row], &FAge[row], &FGreyLevel[row],
                                           nullptr, nullptr, 0, GridCols});
    }
    FGreysStale = false;
}

void TGrowthModel::GreyRow(int32_t y, int32_t* out) const
{
    const size_t row = static_cast<size_t>(y) * static_cast<size_t>(GridCols);
    if (!FCompact) {
        std::copy_n(FlatGrey() + row, GridCols, out);
        return;
    }
    if (FSetUpGreys) {
        // As setup paints them: black, the centre cell white.
        std::fill_n(out, GridCols, 0);
        if (y == FCentreY) out[FCentreX] = 255;
        return;
    }
    // The recolouring's own kernel, as RefreshGreys runs it, on the ages
    // worked out.
    std::vector<double> scratch(static_cast<size_t>(GridCols));
    std::vector<int32_t> ages(static_cast<size_t>(GridCols), 0);
    if (FAged && !FBirthStep.empty())
        for (int32_t x = 0; x < GridCols; ++x) ages[static_cast<size_t>(x)] = CellAge(row + static_cast<size_t>(x));
    FStep.Kernels->RecolourRow(TRecolourRow{&FPotential[row], scratch.data(), &FState[row], ages.data(), out, nullptr,
                                            nullptr, 0, GridCols});
}

int32_t TGrowthModel::CellGrey(size_t index) const
{
    if (!FCompact) return FlatGrey()[index];
    if (FSetUpGreys) return index == static_cast<size_t>(FCentreY) * GridCols + static_cast<size_t>(FCentreX) ? 255 : 0;
    double scratch = 0;
    const int32_t age = CellAge(index);
    int32_t grey = 0;
    FStep.Kernels->RecolourRow(
        TRecolourRow{&FPotential[index], &scratch, &FState[index], &age, &grey, nullptr, nullptr, 0, 1});
    return grey;
}

void TGrowthModel::SetThreads(int32_t threads)
{
    if (threads == Threads()) return;
    FStep.Pool.reset();
    if (threads > 1) FStep.Pool = std::make_unique<TRowPool>(threads);
}

namespace {

// Cells of a step that pay for one more thread: its start, and the waits of
// the fused sweep's two phases for the slowest part, some microseconds each,
// against some nanoseconds a cell (bench/RunBench.cpp, Scale and WholeRun).
constexpr int64_t FewestCellsPerThread = int64_t{1} << 13;

} // namespace

int32_t TGrowthModel::PlanParts()
{
    const size_t cols = static_cast<size_t>(GridCols);
    const int32_t threads = FStep.Pool && FFlatOnly ? FStep.Pool->Threads() : 1;
    int64_t cells = 0;
    int32_t rows = 0;
    if (threads > 1)
        for (const auto& [first, last] : FStep.Spans) {
            cells += last - first;
            rows += last > first;
        }
    // As many threads as each have cells enough to pay for their start and
    // for waiting on one another, each thread's share in two parts, so that
    // a thread the system holds back leaves one to the others; and parts of
    // four rows at least, which the fused sweep needs.
    constexpr int32_t partsPerThread = 2;
    const int64_t useful = std::min<int64_t>(threads, cells / FewestCellsPerThread);
    int32_t parts = useful > 1 ? static_cast<int32_t>(useful) * partsPerThread : 1;
    parts = std::min(parts, rows / 8);
    if (parts < 2) parts = 1;
    for (;;) {
        FStep.PartRows.assign(1, 0);
        if (parts > 1) {
            // Rows in order, a part closed once it holds its share of the
            // work: the cells, and the draws, each about as costly as a few
            // cells.
            constexpr int64_t drawCost = 3;
            const auto work = [&](int32_t y) {
                return FStep.Spans[y].second - FStep.Spans[y].first +
                       drawCost * FStep.FrontierCount[static_cast<size_t>(y)];
            };
            int64_t all = 0;
            for (int32_t y = 0; y < GridRows; ++y) all += work(y);
            int64_t done = 0;
            for (int32_t y = 0; y < GridRows && static_cast<int32_t>(FStep.PartRows.size()) < parts; ++y) {
                done += work(y);
                if (done * parts >= all * static_cast<int64_t>(FStep.PartRows.size())) FStep.PartRows.push_back(y + 1);
            }
        }
        while (static_cast<int32_t>(FStep.PartRows.size()) < parts) FStep.PartRows.push_back(GridRows);
        FStep.PartRows.push_back(GridRows);
        bool tall = true;
        for (int32_t part = 0; part < parts; ++part) tall &= FStep.PartRows[part + 1] - FStep.PartRows[part] >= 4;
        if (tall || parts == 1) break;
        parts = parts / 2 >= 2 ? parts / 2 : 1;
    }
    FStep.Parts.resize(static_cast<size_t>(parts));
    for (TPart& part : FStep.Parts) part.RowList.resize(cols + 8);
    return parts;
}

template <class TTask>
void TGrowthModel::ForSpanRows(TTask&& task)
{
    const auto rowsOf = [&](int32_t part) {
        for (int32_t y = FStep.PartRows[part]; y < FStep.PartRows[part + 1]; ++y) task(static_cast<size_t>(y), part);
    };
    if (FStep.Parts.size() == 1) {
        rowsOf(0);
        return;
    }
    FStep.Pool->Run(rowsOf, static_cast<int32_t>(FStep.Parts.size()));
}

namespace {

// The rows above and below row y of rows; the grid wraps round.
size_t RowAbove(size_t y, size_t rows) { return y == 0 ? rows - 1 : y - 1; }
size_t RowBelow(size_t y, size_t rows) { return y + 1 == rows ? 0 : y + 1; }

} // namespace

// A step: the plan, then its strategy's phases, then what every step ends
// with. Each strategy gives exactly the results of the single phases on the
// records (AgeCells, RaiseFarField, DiffusionPass twice, GrowOneCell,
// RecolourCells), computing only what can change (see FastStepState.h).
void TGrowthModel::StepFlat(int32_t deathAge)
{
    const TStepPlan plan = PlanStep(deathAge);
    switch (plan.Strategy) {
    case TStepStrategy::Ageing:
        StepAgeing(plan);
        break;
    case TStepStrategy::Fused:
        StepFused(plan);
        break;
    case TStepStrategy::Plain:
        StepPlain(plan);
        break;
    }
    FinishStep(plan);
}

TStepPlan TGrowthModel::PlanStep(int32_t deathAge)
{
    TStepPlan plan;
    plan.DeathAge = deathAge;
    plan.Boundary = static_cast<int64_t>(InfluenceRange) * 4 + MaxRadius;
    plan.Reach = std::max<int64_t>(plan.Boundary, FDevelopedReach);
    // Cells that leave the spans must first be brought to their settled
    // values by one step over the whole grid.
    plan.Whole = !FStep.SpansSettled || plan.Reach < FStep.SpanReach;
    plan.SpansChanged = plan.Whole;
    if (plan.Whole) {
        FStep.Spans.assign(GridRows, {0, GridCols});
    } else if (plan.Reach > FStep.SpanReach) {
        ComputeSpans(plan.Reach);
        FStep.SpanReach = plan.Reach;
        plan.SpansChanged = true;
    }
    FStep.RowList.resize(static_cast<size_t>(GridCols) + 8);
    PlanParts();

    // Under ageing most undeveloped cells are +0 at the start of a step,
    // which calls for computing only near the others. Otherwise one sweep
    // for the passes and the recolouring where no canvas is painted and
    // each part of the rows has four rows at least.
    const bool aging = FParameters.AgingChecked();
    if (FCompact && aging != FCompactAging)
        throw std::logic_error("a compact model's ageing was switched after it was made compact");
    bool fused = !aging && FFlatOnly;
    for (size_t part = 0; part < FStep.Parts.size(); ++part)
        fused &= FStep.PartRows[part + 1] - FStep.PartRows[part] >= 4;
    plan.Strategy = aging ? TStepStrategy::Ageing : fused ? TStepStrategy::Fused : TStepStrategy::Plain;
    // Greys and buffer left to be read, that sweep keeps the first pass's
    // rows only as long as the second needs them. The first pass keeps the
    // developed cells' buffer entries, which are then their potentials: so
    // no developed cell may lie where the far field is raised.
    plan.Bufferless = fused && FDerivedOnDemand && FDevelopedReach <= plan.Boundary;
    if (!plan.Bufferless && FBufferStale) RefreshBuffer();
    plan.Potential = FPotential.data();
    plan.Next = FBufferStale ? nullptr : &NextPotential[0];
    if (!aging || plan.SpansChanged) FStep.ActiveKnown = false;
    if (!aging) FStep.SettledValid = false;
    return plan;
}

void TGrowthModel::StepAgeing(const TStepPlan& plan)
{
    MarkSpanBits();
    const bool allPastDeath = AgeFlat(plan);
    CountDrawsBefore();
    // RaiseFarField: the settled cells outside the spans already hold 1.
    RaiseSpans(plan.Boundary);

    // The passes read the potentials, which are then +0 on undeveloped
    // cells but for the far field, and the buffer of developed cells. If
    // those are +0 too and the same cells are nonzero as when the passes
    // last ran, with the same far field and no cell they reach developed or
    // died since, the passes give what they gave then, and every cell but
    // the developed ones and those that died keeps its potential, buffer
    // entry and grey from the step before.
    ScanNonzero(plan);
    const size_t count = FStep.Nonzero.size();
    bool developedZero = true;
    for (size_t i = 0; i < count; ++i) developedZero &= (FStep.DevelopedMap[i] & FStep.Nonzero[i]) == 0;
    const bool settled = allPastDeath && developedZero;
    const bool known = FStep.ActiveKnown;
    bool partsDrawn = false;
    if (settled && known && FStep.SettledValid && FStep.SettledBoundary == plan.Boundary &&
        FStep.SettledNonzero == FStep.Nonzero) {
        ReuseSettled(plan);
    } else {
        SpreadBits(FStep.Nonzero, FStep.FirstPass);   // where the buffer may be nonzero after the first pass
        SpreadBits(FStep.FirstPass, FStep.SecondPass); // where the potentials may be nonzero after the second
        MarkPasses(known);
        const std::vector<uint64_t>* passes[2] = {&FStep.FirstPass, &FStep.SecondPass};
        const auto diffuse = [&](int pass, size_t y) {
            ForRuns(&(*passes[pass])[y * FStep.Words], FStep.Words, GridCols,
                    [&](int32_t first, int32_t last) { DiffuseRun(plan, pass, y, first, last); });
        };
        ForSpanRows([&](size_t y, int32_t) { diffuse(0, y); });
        // Shared, each part draws its rows in the task of their second
        // pass: only that pass writes the potentials the draws read.
        partsDrawn = FStep.Parts.size() > 1;
        if (partsDrawn)
            FStep.Pool->Run([&](int32_t part) {
                for (int32_t y = FStep.PartRows[part]; y < FStep.PartRows[part + 1]; ++y) diffuse(1, static_cast<size_t>(y));
                DrawPart(part);
            }, static_cast<int32_t>(FStep.Parts.size()));
        else
            ForSpanRows([&](size_t y, int32_t) { diffuse(1, y); });
        FStep.SettledValid = settled;
        if (settled) KeepSettled(plan);
    }

    GrowChosen(partsDrawn);
    if (GrownY >= 0)
        FStep.Recoloured[static_cast<size_t>(GrownY) * FStep.Words + GrownX / 64] |= uint64_t{1} << (GrownX % 64);
    // RecolourCells: outside the spans cells keep grey 255 and their paint,
    // and so do undeveloped cells that stay +0.
    for (TPart& part : FStep.Parts) part.Computed = 0;
    ForSpanRows([&](size_t y, int32_t part) {
        ForRuns(&FStep.Recoloured[y * FStep.Words], FStep.Words, GridCols,
                [&](int32_t first, int32_t last) { RecolourRun(plan, y, first, last, part); });
    });
}

void TGrowthModel::StepFused(const TStepPlan& plan)
{
    CountDrawsBefore();
    RaiseSpans(plan.Boundary);
    // Both passes and the recolouring in one sweep, so that each row's data
    // comes from memory about once a step: the second pass of a row follows
    // the first of the row below (the last reader of its potentials), and
    // the recolouring of a row the second pass of the row below (the last
    // reader of its buffer). Each part sweeps its own rows; the second pass
    // of its first and last rows waits for the neighbouring parts' first
    // passes (or, with one part, for the wrap), and the recolouring of its
    // two first and two last rows for their second passes. The recolouring
    // changes nothing the draw reads, and the row of the cell that develops
    // is recoloured again afterwards.
    //
    // Without a buffer the first pass of a row goes to the part's own rows
    // (TPart::PassRows) instead, over every column the second pass reads of
    // it, and nothing is recoloured.
    const auto parts = static_cast<int32_t>(FStep.Parts.size());
    if (plan.Bufferless)
        for (TPart& part : FStep.Parts) part.PassRows.resize(7 * static_cast<size_t>(GridCols));
    for (TPart& part : FStep.Parts) part.Computed = 0;
    const int phases = plan.Bufferless ? 2 : 3;
    for (int phase = 0; phase < phases; ++phase) {
        const auto run = [&](int32_t part) {
            if (phase == 0) {
                FusedSweep(plan, part);
            } else if (phase == 1) {
                FusedBorders(plan, part);
            } else {
                const auto a = static_cast<size_t>(FStep.PartRows[part]);
                const auto b = static_cast<size_t>(FStep.PartRows[part + 1]);
                for (const size_t y : {b - 2, b - 1, a, a + 1}) FusedRecolourRow(plan, y, part);
            }
        };
        if (parts == 1)
            run(0);
        else
            FStep.Pool->Run(run, parts);
    }
    if (plan.Bufferless) {
        NextPotential = {};
        FBufferStale = true;
    }

    GrowChosen(true);
    // Without a buffer nothing is recoloured.
    if (GrownY >= 0 && !plan.Bufferless) {
        const int64_t computed = FStep.Parts[0].Computed;
        const auto [first, last] = FStep.Spans[static_cast<size_t>(GrownY)];
        RecolourRun(plan, static_cast<size_t>(GrownY), first, last, 0);
        FStep.Parts[0].Computed = computed;
    }
}

void TGrowthModel::StepPlain(const TStepPlan& plan)
{
    CountDrawsBefore();
    RaiseSpans(plan.Boundary);
    for (int pass = 0; pass < 2; ++pass)
        ForSpanRows([&](size_t y, int32_t) {
            const auto [first, last] = FStep.Spans[y];
            if (first < last) DiffuseRun(plan, pass, y, first, last);
        });
    GrowChosen(false);
    for (TPart& part : FStep.Parts) part.Computed = 0;
    ForSpanRows([&](size_t y, int32_t part) {
        const auto [first, last] = FStep.Spans[y];
        if (first < last) RecolourRun(plan, y, first, last, part);
    });
}

void TGrowthModel::FinishStep(const TStepPlan& plan)
{
    FStep.CellsComputed = 0;
    for (const TPart& part : FStep.Parts) FStep.CellsComputed += part.Computed;
    if (FDerivedOnDemand) FGreysStale = true;
    FSetUpGreys = false;
    SetPenAsLastPaint();
    DevelopedCount = FLiveDeveloped;
    if (plan.Whole) {
        FStep.SpansSettled = true;
        FStep.SpanReach = plan.Reach;
        ComputeSpans(plan.Reach);
        FStep.ActiveKnown = false;
    }
    PlotDevelopedCount(DevelopedCount);
}

void TGrowthModel::MarkSpanBits()
{
    const size_t count = static_cast<size_t>(FStep.Words) * static_cast<size_t>(GridRows);
    FStep.Active.resize(count);
    FStep.Nonzero.assign(count, 0);
    FStep.DiedBits.assign(count, 0);
    FStep.Recoloured.resize(count);
    // The span bits change only with the spans.
    if (FStep.SpanBitsOf != FStep.Spans) {
        FStep.SpanBitsOf = FStep.Spans;
        FStep.SpanBits.assign(count, 0);
        const size_t words = static_cast<size_t>(FStep.Words);
        for (size_t y = 0; y < static_cast<size_t>(GridRows); ++y) {
            const auto [first, last] = FStep.Spans[y];
            for (int32_t w = first / 64; w * 64 < last; ++w) {
                const int32_t from = std::max(first - 64 * w, 0);
                const int32_t to = std::min(last - 64 * w, 64);
                const uint64_t ones = to - from == 64 ? ~uint64_t{0} : ((uint64_t{1} << (to - from)) - 1) << from;
                FStep.SpanBits[y * words + static_cast<size_t>(w)] = ones;
            }
        }
    }
    if (!FStep.ActiveKnown) FStep.Active = FStep.SpanBits;
}

bool TGrowthModel::AgeFlat(const TStepPlan& plan)
{
    // AgeCells: every Age is visible, so this covers the whole grid; outside
    // the spans a potential set to 0 would be raised to 1 again at once. An
    // undeveloped cell past the death age stays past it, its Age 0, as long
    // as the death age stays and the steps follow one another (and its age
    // is far from wrapping round: every 2^24 steps each row is looked at
    // afresh). In a row whose undeveloped cells are all past it, only the
    // developed cells age.
    const bool ageKnown = FStep.AgeKnown && FStep.AgeDeath == plan.DeathAge &&
                          StepCount == WrappingAdd(FStep.AgeStep, 1) && (StepCount & 0xFFFFFF) != 0;
    if (!ageKnown) FStep.OnlyDevelopedAge.assign(static_cast<size_t>(GridRows), 0);
    FStep.AgeKnown = true;
    FStep.AgeDeath = plan.DeathAge;
    FStep.AgeStep = StepCount;
    FAged = true;
    FAgedStep = StepCount;
    FAgedDeath = plan.DeathAge;
    if (FAge.empty()) FAgeRow.resize(static_cast<size_t>(GridCols));
    // Whether every undeveloped cell is past the death age after ageing.
    bool allPastDeath = true;
    for (size_t y = 0; y < static_cast<size_t>(GridRows); ++y) allPastDeath &= AgeFlatRow(y, plan.DeathAge);
    return allPastDeath;
}

bool TGrowthModel::AgeFlatRow(size_t y, int32_t deathAge)
{
    const size_t row = y * static_cast<size_t>(GridCols);
    const size_t words = static_cast<size_t>(FStep.Words);
    uint32_t* died = FStep.RowList.data();
    // Where undeveloped cells are +0 already, only the developed cells that
    // die change their potential: the kernel sets none, and the cells that
    // may not be +0 (Active) are set after it.
    // A compact model's ages follow from the birth steps: they are
    // written to a row of their own and forgotten.
    int32_t* ages = FAge.empty() ? FAgeRow.data() : &FAge[row];
    TAgeRow ageRow{&FBirthStep[row], ages, &FPotential[row], &FState[row], &FStep.DevelopedMap[y * words],
                   died, StepCount, deathAge, GridCols, 0, 0};
    int32_t dying = 0;
    if (FStep.OnlyDevelopedAge[y]) {
        ForEachBit(&FStep.DevelopedMap[y * words], FStep.Words, [&](int32_t x) {
            const int32_t age = WrappingSub(StepCount, FBirthStep[row + x]);
            const bool dies = age > deathAge;
            ages[x] = dies ? 0 : age;
            if (dies) died[dying++] = static_cast<uint32_t>(x);
        });
    } else {
        dying = FStep.Kernels->AgeRow(ageRow);
        FStep.OnlyDevelopedAge[y] = AllUndevelopedPastDeath(row, deathAge);
    }
    for (int32_t k = 0; k < dying; ++k) {
        const size_t i = row + died[k];
        if (InSettled(i)) FStep.SettledValid = false;
        FState[i] = 0;
        FPotential[i] = 0;
        Undevelop(i);
        const uint64_t bit = uint64_t{1} << (died[k] % 64);
        FStep.Active[y * words + died[k] / 64] |= bit;
        FStep.DiedBits[y * words + died[k] / 64] |= bit;
    }
    ForRuns(&FStep.Active[y * words], FStep.Words, GridCols, [&](int32_t first, int32_t last) {
        ageRow.First = first;
        ageRow.Last = last;
        FStep.Kernels->ZeroDyingRow(ageRow);
    });
    return FStep.OnlyDevelopedAge[y] != 0;
}

bool TGrowthModel::InSettled(size_t index) const
{
    // A cell that develops or dies where the passes last ran on a settled
    // field changes what they would give.
    const size_t cols = static_cast<size_t>(GridCols);
    const size_t bit = (index / cols) * static_cast<size_t>(FStep.Words) * 64 + index % cols;
    return FStep.SettledValid && (FStep.SettledBits[bit / 64] >> (bit % 64) & 1) != 0;
}

void TGrowthModel::CountDrawsBefore()
{
    // The frontier stands from here to the draw: each part's draws start
    // after those of the rows above it.
    uint64_t before = 0;
    for (size_t part = 0, y = 0; part < FStep.Parts.size(); ++part) {
        for (; y < static_cast<size_t>(FStep.PartRows[part]); ++y)
            before += static_cast<uint64_t>(FStep.FrontierCount[y]);
        FStep.Parts[part].Before = before;
    }
}

size_t TGrowthModel::GrowChosen(bool partsDrawn)
{
    // GrowOneCell: the frontier in scan order, one draw each.
    const size_t chosen = DrawForGrowth(partsDrawn);
    GrownX = GrownY = -1;
    if (chosen < FPotential.size()) {
        const size_t cols = static_cast<size_t>(GridCols);
        GrownX = static_cast<int32_t>(chosen % cols);
        GrownY = static_cast<int32_t>(chosen / cols);
        FState[chosen] = 1;
        FPotential[chosen] = 0;
        if (!FBirthStep.empty()) FBirthStep[chosen] = StepCount;
        if (!FAge.empty()) FAge[chosen] = 0;
        if (DistanceOf(chosen) > MaxRadius) MaxRadius = DistanceOf(chosen);
        if (!FBufferStale) NextPotential[chosen] = 0;
        if (InSettled(chosen)) FStep.SettledValid = false;
        Develop(chosen);
    }
    return chosen;
}

void TGrowthModel::WidenRun(int32_t& first, int32_t& last) const
{
    // The rules give a cell computed more than needed the value it has, and
    // a whole vector costs less than the cell-by-cell code for the last
    // lanes.
    constexpr int32_t widest = 8;
    if (last - first >= widest || GridCols < widest) return;
    first = std::min(first, GridCols - widest);
    last = std::max(last, first + widest);
}

void TGrowthModel::DiffuseRun(const TStepPlan& plan, int pass, size_t y, int32_t first, int32_t last)
{
    // DiffusionPass, twice. The first writes the buffer from the potentials,
    // the second the potentials from the buffer; developed cells keep their
    // buffer entry both times, as the copies after each pass leave it.
    WidenRun(first, last);
    const double* in = pass == 0 ? plan.Potential : plan.Next;
    double* out = pass == 0 ? plan.Next : plan.Potential;
    const size_t cols = static_cast<size_t>(GridCols);
    const size_t rows = static_cast<size_t>(GridRows);
    const size_t row = y * cols;
    const size_t below = RowBelow(y, rows) * cols;
    const size_t above = RowAbove(y, rows) * cols;
    FStep.Kernels->DiffuseRow(TDiffuseRow{in + below, in + above, in + row, plan.Next + row, out + row, &FState[row],
                                          first, last, GridCols});
}

void TGrowthModel::RecolourRun(const TStepPlan& plan, size_t y, int32_t first, int32_t last, int32_t part)
{
    // RecolourCells; the buffer takes the potentials over, as the copy
    // after the second pass leaves it.
    WidenRun(first, last);
    TPart& scratch = FStep.Parts[static_cast<size_t>(part)];
    scratch.Computed += last - first;
    const size_t row = y * static_cast<size_t>(GridCols);
    if (FDerivedOnDemand) {
        // The greys are left to be read; the buffer still takes the
        // potentials over.
        std::memcpy(plan.Next + row + first, plan.Potential + row + first,
                    static_cast<size_t>(last - first) * sizeof(double));
        return;
    }
    int32_t* painted = FFlatOnly ? nullptr : &FPainted[row];
    const int32_t changed =
        FStep.Kernels->RecolourRow(TRecolourRow{plan.Potential + row, plan.Next + row, &FState[row], &FAge[row],
                                                &FGreyLevel[row], painted, scratch.RowList.data(), first, last});
    PaintRow(y, scratch.RowList.data(), changed);
}

void TGrowthModel::ScanNonzero(const TStepPlan& plan)
{
    const size_t cols = static_cast<size_t>(GridCols);
    const size_t words = static_cast<size_t>(FStep.Words);
    ForSpanRows([&](size_t y, int32_t) {
        const auto [first, last] = FStep.Spans[y];
        if (first < last)
            FStep.Kernels->ScanRow(
                TScanRow{plan.Potential + y * cols, plan.Next + y * cols, &FStep.Nonzero[y * words], first, last});
    });
}

void TGrowthModel::SpreadBits(const std::vector<uint64_t>& from, std::vector<uint64_t>& to)
{
    // The cells next to a set one, and those themselves, within the spans.
    const size_t rows = static_cast<size_t>(GridRows);
    const size_t words = static_cast<size_t>(FStep.Words);
    to.resize(words * rows);
    const size_t lastColumn = static_cast<size_t>(GridCols) - 1;
    const size_t lastWord = lastColumn / 64;
    const uint64_t* source = from.data();
    const uint64_t* spans = FStep.SpanBits.data();
    uint64_t* target = to.data();
    ForEveryRow([&](int32_t row) {
        const auto y = static_cast<size_t>(row);
        const uint64_t* here = source + y * words;
        const uint64_t* above = source + RowAbove(y, rows) * words;
        const uint64_t* below = source + RowBelow(y, rows) * words;
        const uint64_t* spanRow = spans + y * words;
        uint64_t* out = target + y * words;
        // Columns 0 and cols - 1 are neighbours.
        const uint64_t toFirst = here[lastWord] >> (lastColumn % 64) & 1;
        const uint64_t toLast = (here[0] & 1) << (lastColumn % 64);
        for (size_t w = 0; w < words; ++w) {
            const uint64_t carryRight = w > 0 ? here[w - 1] >> 63 : 0;
            const uint64_t carryLeft = w + 1 < words ? here[w + 1] << 63 : 0;
            uint64_t bits =
                here[w] | above[w] | below[w] | (here[w] << 1) | carryRight | (here[w] >> 1) | carryLeft;
            if (w == 0) bits |= toFirst;
            if (w == lastWord) bits |= toLast;
            out[w] = bits & spanRow[w];
        }
    });
}

void TGrowthModel::MarkPasses(bool known)
{
    // Right after the potentials and the buffer were taken over from the
    // records, or the spans changed, nothing is known of them: that step
    // computes all of the spans.
    const size_t count = FStep.Nonzero.size();
    const uint64_t* nonzero = FStep.Nonzero.data();
    const uint64_t* developed = FStep.DevelopedMap.data();
    const uint64_t* span = FStep.SpanBits.data();
    uint64_t* recoloured = FStep.Recoloured.data();
    uint64_t* active = FStep.Active.data();
    uint64_t* firstPass = FStep.FirstPass.data();
    uint64_t* secondPass = FStep.SecondPass.data();
    const size_t words = static_cast<size_t>(FStep.Words);
    ForEveryRow([&](int32_t y) {
        const size_t from = static_cast<size_t>(y) * words;
        const size_t to = std::min(from + words, count);
        if (known) {
            for (size_t i = from; i < to; ++i) {
                const uint64_t second = secondPass[i] | nonzero[i];
                const uint64_t stale = active[i];
                active[i] = second;
                firstPass[i] |= stale;
                secondPass[i] = second;
                // Recoloured: what the passes compute, what was nonzero
                // before and the developed cells, whose greys follow their
                // ages.
                recoloured[i] = (developed[i] & span[i]) | second | stale;
            }
        } else {
            for (size_t i = from; i < to; ++i) {
                active[i] = secondPass[i] | nonzero[i];
                firstPass[i] = secondPass[i] = recoloured[i] = span[i];
            }
        }
    });
    FStep.ActiveKnown = true;
}

void TGrowthModel::ReuseSettled(const TStepPlan& plan)
{
    // The settled values of the cells SettledBits, in scan order.
    const size_t cols = static_cast<size_t>(GridCols);
    const size_t words = static_cast<size_t>(FStep.Words);
    size_t k = 0;
    for (size_t y = 0; y < static_cast<size_t>(GridRows); ++y)
        ForEachBit(&FStep.SettledBits[y * words], FStep.Words,
                   [&](int32_t x) { plan.Potential[y * cols + x] = FStep.Settled[k++]; });
    // Only the developed cells, whose greys follow their ages, and those
    // that died are recoloured.
    for (size_t i = 0; i < FStep.Recoloured.size(); ++i)
        FStep.Recoloured[i] = (FStep.DevelopedMap[i] & FStep.SpanBits[i]) | FStep.DiedBits[i];
}

void TGrowthModel::KeepSettled(const TStepPlan& plan)
{
    const size_t cols = static_cast<size_t>(GridCols);
    const size_t words = static_cast<size_t>(FStep.Words);
    // Only the cells that the passes computed, in scan order: the settled
    // field is small beside the grid.
    FStep.Settled.clear();
    FStep.SettledBits = FStep.SecondPass;
    FStep.SettledNonzero = FStep.Nonzero;
    FStep.SettledBoundary = plan.Boundary;
    for (size_t y = 0; y < static_cast<size_t>(GridRows); ++y)
        ForEachBit(&FStep.SettledBits[y * words], FStep.Words,
                   [&](int32_t x) { FStep.Settled.push_back(plan.Potential[y * cols + x]); });
}

double* TGrowthModel::PassRow(size_t part, size_t y)
{
    // Without a buffer, where the first pass leaves row y of a part.
    const auto a = static_cast<size_t>(FStep.PartRows[part]);
    const auto b = static_cast<size_t>(FStep.PartRows[part + 1]);
    const size_t slot = y < a + 2 ? y - a : y + 2 >= b ? y + 4 - b : 4 + y % 3;
    return FStep.Parts[part].PassRows.data() + slot * static_cast<size_t>(GridCols);
}

void TGrowthModel::FusedFirstPass(const TStepPlan& plan, size_t part, size_t y)
{
    const size_t rows = static_cast<size_t>(GridRows);
    int32_t first = GridCols, last = 0;
    for (const size_t r : {RowAbove(y, rows), y, RowBelow(y, rows)}) {
        auto [from, to] = FStep.Spans[r];
        if (from >= to) continue;
        WidenRun(from, to);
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
    // The developed cells' values, which the first pass keeps: the
    // buffer's, which are the potentials while it is left to be read.
    const double* keep = plan.Next ? plan.Next : plan.Potential;
    const double* potential = plan.Potential;
    const size_t cols = static_cast<size_t>(GridCols);
    const size_t row = y * cols;
    const size_t below = RowBelow(y, rows) * cols;
    const size_t above = RowAbove(y, rows) * cols;
    FStep.Kernels->DiffuseRow(TDiffuseRow{potential + below, potential + above, potential + row, keep + row,
                                          PassRow(part, y), &FState[row], first, last, GridCols});
}

void TGrowthModel::FusedSecondPass(const TStepPlan& plan, size_t part, size_t y)
{
    auto [first, last] = FStep.Spans[y];
    if (first >= last) return;
    WidenRun(first, last);
    FStep.Parts[part].Computed += last - first;
    const size_t rows = static_cast<size_t>(GridRows);
    const size_t parts = FStep.Parts.size();
    const auto a = static_cast<size_t>(FStep.PartRows[part]);
    const auto b = static_cast<size_t>(FStep.PartRows[part + 1]);
    // Beyond the part's own rows, the neighbouring parts' first and last.
    const double* below = PassRow(y + 1 < b ? part : (part + 1) % parts, RowBelow(y, rows));
    const double* above = PassRow(y > a ? part : (part + parts - 1) % parts, RowAbove(y, rows));
    const double* here = PassRow(part, y);
    const size_t row = y * static_cast<size_t>(GridCols);
    FStep.Kernels->DiffuseRow(
        TDiffuseRow{below, above, here, here, plan.Potential + row, &FState[row], first, last, GridCols});
}

void TGrowthModel::FusedRow(const TStepPlan& plan, int pass, size_t y, int32_t part)
{
    if (plan.Bufferless) {
        if (pass == 0)
            FusedFirstPass(plan, static_cast<size_t>(part), y);
        else
            FusedSecondPass(plan, static_cast<size_t>(part), y);
    } else if (FStep.Spans[y].first < FStep.Spans[y].second) {
        DiffuseRun(plan, pass, y, FStep.Spans[y].first, FStep.Spans[y].second);
    }
}

void TGrowthModel::FusedRecolourRow(const TStepPlan& plan, size_t y, int32_t part)
{
    if (!plan.Bufferless && FStep.Spans[y].first < FStep.Spans[y].second)
        RecolourRun(plan, y, FStep.Spans[y].first, FStep.Spans[y].second, part);
}

void TGrowthModel::FusedSweep(const TStepPlan& plan, int32_t part)
{
    // The draw of a row follows its second pass, while its potentials are
    // at hand; the draw changes none. Each part starts the generator where
    // the rows above leave it (TPart::Before), draws the rows between its
    // first and last here and those two after the borders' second passes
    // (FusedBorders), and keeps the first best.
    const auto a = static_cast<size_t>(FStep.PartRows[part]);
    const auto b = static_cast<size_t>(FStep.PartRows[part + 1]);
    TPart& mine = FStep.Parts[static_cast<size_t>(part)];
    mine.Start = TRandomSource::Advanced(Random.State, mine.Before);
    uint32_t state = TRandomSource::Advanced(mine.Start, static_cast<uint64_t>(FStep.FrontierCount[a]));
    long double best = 0;
    size_t chosen = FPotential.size();
    FusedRow(plan, 0, a, part);
    for (size_t y = a + 1; y < b; ++y) {
        FusedRow(plan, 0, y, part);
        if (y >= a + 2) {
            FusedRow(plan, 1, y - 1, part);
            state = DrawRows(static_cast<int32_t>(y - 1), static_cast<int32_t>(y), state, best, chosen);
        }
        if (y >= a + 4) FusedRecolourRow(plan, y - 2, part);
    }
    mine.End = state;
    mine.Best = best;
    mine.Chosen = chosen;
}

void TGrowthModel::FusedBorders(const TStepPlan& plan, int32_t part)
{
    const auto a = static_cast<size_t>(FStep.PartRows[part]);
    const auto b = static_cast<size_t>(FStep.PartRows[part + 1]);
    TPart& mine = FStep.Parts[static_cast<size_t>(part)];
    const size_t none = FPotential.size();
    FusedRow(plan, 1, b - 1, part);
    FusedRow(plan, 1, a, part);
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
}

} // namespace sorvanel
