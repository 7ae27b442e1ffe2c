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
//  - a cell is repainted only when its grey changes.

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
    for (size_t i = 0; i < cells.size(); ++i) {
        int count = 0;
        for (int k = 0; k < 4; ++k) count += FState[FNeighbours[4 * i + k]];
        FDevelopedNeighbours[i] = static_cast<uint8_t>(count);
    }
    for (size_t i = 0; i < cells.size(); ++i) UpdateFrontierBit(i);
    FSpansSettled = false;
    FNearKnown = false;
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

void TGrowthModel::ComputeNear(int64_t boundary)
{
    FNear.resize(GridRows);
    for (int32_t y = 0; y < GridRows; ++y) {
        const int32_t* distance = &FDistance[static_cast<size_t>(y) * GridCols];
        int32_t first = 0;
        while (first < GridCols && boundary < distance[first]) ++first;
        int32_t last = GridCols;
        while (last > first && boundary < distance[last - 1]) --last;
        bool run = true;
        for (int32_t x = first; x < last && run; ++x) run = !(boundary < distance[x]);
        FNear[y] = run ? std::pair(first, last) : std::pair(-1, -1);
    }
    FNearBoundary = boundary;
    FNearKnown = true;
}

void TGrowthModel::RaiseSpans(int64_t boundary)
{
    if (!FNearKnown || FNearBoundary != boundary) ComputeNear(boundary);
    for (int32_t y = 0; y < GridRows; ++y) {
        const auto [first, last] = FSpans[y];
        if (first >= last) continue;
        const size_t row = static_cast<size_t>(y) * GridCols;
        double* potential = &FPotential[row];
        const auto [nearFirst, nearLast] = FNear[y];
        if (nearFirst < 0) {
            for (int32_t x = first; x < last; ++x)
                if (boundary < FDistance[row + x]) potential[x] = 1;
            continue;
        }
        for (int32_t x = first; x < std::min(last, nearFirst); ++x) potential[x] = 1;
        for (int32_t x = std::max(first, nearLast); x < last; ++x) potential[x] = 1;
    }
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

size_t TGrowthModel::DrawForGrowth()
{
    // value = Potential + r * NoiseAmplitude in extended precision. Its
    // double counterpart is within 2^-51 of (|Potential| + |r * noise|) of
    // it, so a draw whose double value lies clearly below the best so far
    // cannot win, and only the others are compared exactly. A value that is
    // no finite number fails the test and is compared exactly too.
    long double best = 0;
    // Below this a double value cannot belong to a draw that beats best.
    double threshold = 0;
    size_t chosen = FPotential.size();
    const double noise = NoiseAmplitude;
    const double noiseSize = std::fabs(noise);
    const long double noiseExtended = noise;
    uint32_t state = Random.State;
    const size_t cols = static_cast<size_t>(GridCols);
    for (int32_t y = 0; y < GridRows; ++y) {
        const uint64_t* words = &FFrontier[static_cast<size_t>(y) * FFrontierWords];
        for (int32_t w = 0; w < FFrontierWords; ++w) {
            for (uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
                const size_t i = static_cast<size_t>(y) * cols + 64 * w + std::countr_zero(bits);
                state = state * 134775813u + 1u;
                const double r = static_cast<double>(state) * 0x1p-32;
                const double p = FPotential[i];
                const double value = p + r * noise;
                const double margin = (std::fabs(p) + r * noiseSize) * 0x1p-50 + 0x1p-1000;
                if (value + margin < threshold) continue;
                const long double exact = p + static_cast<long double>(state) / 4294967296.0L * noiseExtended;
                if (exact > best) {
                    best = exact;
                    const double bestDouble = static_cast<double>(best);
                    threshold = bestDouble - std::fabs(bestDouble) * 0x1p-51;
                    chosen = i;
                }
            }
        }
    }
    Random.State = state;
    return chosen;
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
    const size_t rows = static_cast<size_t>(GridRows);
    double* potential = FPotential.data();
    double* next = &NextPotential[0];
    FRowList.resize(cols);
    const TStepKernels& kernels = *FKernels;
    FCellsComputed = 0;
    for (const auto& [first, last] : FSpans) FCellsComputed += std::max(last - first, 0);

    // AgeCells: every Age is visible, so this covers the whole grid; outside
    // the spans a potential set to 0 would be raised to 1 again at once.
    if (FParameters.AgingChecked()) {
        for (size_t y = 0; y < rows; ++y) {
            const size_t row = y * cols;
            const TAgeRow ageRow{&FBirthStep[row], &FAge[row], potential + row, &FState[row], FRowList.data(),
                                 StepCount, deathAge, GridCols, FSpans[y].first, FSpans[y].second};
            const int32_t died = kernels.AgeRow(ageRow);
            for (int32_t k = 0; k < died; ++k) {
                const size_t i = row + FRowList[k];
                FState[i] = 0;
                Undevelop(i);
            }
        }
    }

    // RaiseFarField: the settled cells outside the spans already hold 1.
    RaiseSpans(boundary);

    // DiffusionPass, twice. The first writes the buffer from the potentials,
    // the second the potentials from the buffer; developed cells keep their
    // buffer entry both times, as the copies after each pass leave it.
    for (int pass = 0; pass < 2; ++pass) {
        const double* in = pass == 0 ? potential : next;
        double* out = pass == 0 ? next : potential;
        for (size_t y = 0; y < rows; ++y) {
            const auto [first, last] = FSpans[y];
            if (first >= last) continue;
            const size_t row = y * cols;
            const size_t below = (y + 1 == rows ? 0 : y + 1) * cols;
            const size_t above = (y == 0 ? rows - 1 : y - 1) * cols;
            kernels.DiffuseRow(TDiffuseRow{in + below, in + above, in + row, next + row, out + row, &FState[row],
                                           first, last, GridCols});
        }
    }

    // GrowOneCell: the frontier in scan order, one draw each.
    const size_t chosen = DrawForGrowth();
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
    // The buffer takes the potentials over, as the copy after the second
    // pass leaves it.
    for (size_t y = 0; y < rows; ++y) {
        const auto [first, last] = FSpans[y];
        if (first >= last) continue;
        const size_t row = y * cols;
        const int32_t changed = kernels.RecolourRow(TRecolourRow{potential + row, next + row, &FState[row], &FAge[row],
                                                                 &FGreyLevel[row], &FPainted[row], FRowList.data(),
                                                                 first, last});
        PaintRow(y, FRowList.data(), changed);
    }
    SetPenAsLastPaint();
    DevelopedCount = FLiveDeveloped;

    if (whole) {
        FSpansSettled = true;
        FSpanReach = reach;
        ComputeSpans(reach);
    }
    PlotDevelopedCount(DevelopedCount);
}

} // namespace sorvanel
