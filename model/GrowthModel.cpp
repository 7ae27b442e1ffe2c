#include "GrowthModel.h"

#include "Conversions.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace sorvanel {
namespace {

// The distance reference cell: every Distance is measured from its centre.
constexpr int32_t ReferenceX = 50;
constexpr int32_t ReferenceY = 50;

// StepCount and ages count on past the 32-bit range the way the platform's
// integers do, without the undefined behaviour of signed overflow.
int32_t WrappingAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t WrappingSub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

std::vector<TCell> CreateGridCells(int32_t cols, int32_t rows)
{
    std::vector<TCell> cells;
    cells.reserve(static_cast<size_t>(cols) * rows);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < cols; ++x) cells.emplace_back(4 * x + 2, 4 * y + 2, 2, 0);
    return cells;
}

int32_t CheckedGridSize(int panelPixels, const char* what)
{
    const int32_t cells = TGrowthModel::GridSize(panelPixels);
    if (cells < 51)
        throw std::invalid_argument(std::string("a grid needs at least 51 ") + what + ", but a panel of " +
                                    std::to_string(panelPixels) + " pixels gives " + std::to_string(cells));
    return cells;
}

} // namespace

TGrowthModel::TGrowthModel(int panelWidth, int panelHeight, const TParameterSource& parameters,
                           TGrowthChartPort& chart)
    : GridCols(CheckedGridSize(panelWidth, "columns")), GridRows(CheckedGridSize(panelHeight, "rows")),
      Cells(GridCols, GridRows, CreateGridCells(GridCols, GridRows)),
      NextPotential(GridCols, GridRows, std::vector<double>(static_cast<size_t>(GridCols) * GridRows, 0.0)),
      DrawingImage(panelWidth, panelHeight), FParameters(parameters), FChart(chart),
      FCentreX(static_cast<int32_t>(RoundHalfEven(GridCols / 2.0L))),
      FCentreY(static_cast<int32_t>(RoundHalfEven(GridRows / 2.0L)))
{
    const size_t count = Cells.size();
    FNeighbours.resize(4 * count);
    for (int32_t y = 0; y < GridRows; ++y)
        for (int32_t x = 0; x < GridCols; ++x) {
            uint32_t* n = &FNeighbours[4 * Cells.Index(x, y)];
            n[0] = static_cast<uint32_t>(Cells.Index(x, y + 1 == GridRows ? 0 : y + 1));
            n[1] = static_cast<uint32_t>(Cells.Index(x, y == 0 ? GridRows - 1 : y - 1));
            n[2] = static_cast<uint32_t>(Cells.Index(x + 1 == GridCols ? 0 : x + 1, y));
            n[3] = static_cast<uint32_t>(Cells.Index(x == 0 ? GridCols - 1 : x - 1, y));
        }
    FDevelopedNeighbours.assign(count, 0);
    FFrontierWords = (GridCols + 63) / 64;
    FFrontier.assign(static_cast<size_t>(FFrontierWords) * GridRows, 0);
    FSpans.assign(GridRows, {0, GridCols});
    // A fresh canvas is white, the colour of grey level 255.
    FPainted.assign(count, 255);
    CreateCells();
}

int32_t TGrowthModel::GridSize(int panelPixels)
{
    return static_cast<int32_t>(RoundHalfEven(panelPixels / 4.0L));
}

int32_t TGrowthModel::CellDistance(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2)
{
    const long double dx = static_cast<long double>(X1) - X2;
    const long double dy = static_cast<long double>(Y1) - Y2;
    const double r = static_cast<double>(std::sqrt(dx * dx + dy * dy));
    return static_cast<int32_t>(RoundHalfEven(r));
}

void TGrowthModel::CreateCells()
{
    // The cells themselves exist from construction, created in scan order.
    SetupCells();
}

double TGrowthModel::ReadNoiseAmplitude() const
{
    return ToDouble(StrToFloat(FParameters.NoiseText(), FParameters.DecimalSeparator()));
}

int32_t TGrowthModel::ReadInfluenceRange() const
{
    return StrToInt(FParameters.SphereText());
}

int32_t TGrowthModel::ReadDeathAge() const
{
    return StrToInt(FParameters.DeathText());
}

void TGrowthModel::SetupCells()
{
    PrevDevelopedCount = 0;
    const TCell& reference = Cells(ReferenceX, ReferenceY);
    const int32_t refX = reference.PositionX();
    const int32_t refY = reference.PositionY();
    FBookkeepingValid = false;
    FSpansSettled = false;
    for (size_t i = 0; i < Cells.size(); ++i) {
        TCell& c = Cells[i];
        c.SetState(0);
        c.Potential = 0;
        c.GreyLevel = c.State() * 255;
        c.BirthStep = 0;
        c.Distance = CellDistance(c.PositionX(), c.PositionY(), refX, refY);
        PaintCell(i);
    }
    const size_t centreIndex = Cells.Index(FCentreX, FCentreY);
    TCell& centre = Cells[centreIndex];
    centre.SetState(1);
    centre.GreyLevel = centre.State() * 255;
    PaintCell(centreIndex);
    DevelopedCount = 1;
    GrownX = GrownY = -1;

    MaxRadius = 4;
    FChart.ClearGrowthChart();
    NoiseAmplitude = ReadNoiseAmplitude();
    InfluenceRange = ReadInfluenceRange();
    FChart.SetGrowthStepRange(static_cast<double>(ReadDeathAge()));
}

void TGrowthModel::PaintCell(size_t index)
{
    const TCell& c = Cells[index];
    c.Paint(DrawingImage);
    FPainted[index] = static_cast<uint8_t>(c.GreyLevel & 0xFF);
}

void TGrowthModel::CellsChanged()
{
    FBookkeepingValid = false;
    FSpansSettled = false;
}

void TGrowthModel::AgeCells()
{
    const int32_t deathAge = ReadDeathAge();
    if (!FParameters.AgingChecked()) return;
    CellsChanged();
    for (TCell& c : Cells) {
        c.Age = WrappingSub(StepCount, c.BirthStep);
        if (c.Age > deathAge) {
            c.Age = 0;
            c.Potential = 0;
            c.SetState(0);
        }
    }
}

void TGrowthModel::RaiseFarField()
{
    // 64 bits: a huge sphere of influence must not wrap into a small one.
    const int64_t boundary = static_cast<int64_t>(InfluenceRange) * 4 + MaxRadius;
    for (TCell& c : Cells)
        if (boundary < c.Distance) c.Potential = 1;
    CellsChanged();
}

void TGrowthModel::DiffuseCell(int32_t x, int32_t y)
{
    const int32_t below = y + 1 == GridRows ? 0 : y + 1;
    const int32_t above = y == 0 ? GridRows - 1 : y - 1;
    const int32_t right = x + 1 == GridCols ? 0 : x + 1;
    const int32_t left = x == 0 ? GridCols - 1 : x - 1;
    double& next = NextPotential(x, y);
    // The running sum lives in the double entry: each addition is exact in
    // extended precision and then rounded to double.
    next = 0.0;
    next = static_cast<double>(static_cast<long double>(next) + Cells(x, below).Potential);
    next = static_cast<double>(static_cast<long double>(next) + Cells(x, above).Potential);
    next = static_cast<double>(static_cast<long double>(next) + Cells(right, y).Potential);
    next = static_cast<double>(static_cast<long double>(next) + Cells(left, y).Potential);
    next = next / 4;
}

void TGrowthModel::DiffusionPass()
{
    for (int32_t y = 0; y < GridRows; ++y)
        for (int32_t x = 0; x < GridCols; ++x)
            if (Cells(x, y).State() == 0) DiffuseCell(x, y);
    for (size_t i = 0; i < Cells.size(); ++i) Cells[i].Potential = NextPotential[i];
    CellsChanged();
}

int32_t TGrowthModel::CountDevelopedNeighbours(int32_t x, int32_t y) const
{
    const int32_t below = y + 1 == GridRows ? 0 : y + 1;
    const int32_t above = y == 0 ? GridRows - 1 : y - 1;
    const int32_t right = x + 1 == GridCols ? 0 : x + 1;
    const int32_t left = x == 0 ? GridCols - 1 : x - 1;
    int32_t count = 0;
    count += Cells(x, below).State();
    count += Cells(x, above).State();
    count += Cells(right, y).State();
    count += Cells(left, y).State();
    return count;
}

void TGrowthModel::GrowOneCell()
{
    long double best = 0;
    int32_t chosenX = -1;
    int32_t chosenY = -1;
    const long double noise = NoiseAmplitude;
    for (int32_t y = 0; y < GridRows; ++y) {
        for (int32_t x = 0; x < GridCols; ++x) {
            const int32_t count = CountDevelopedNeighbours(x, y);
            const TCell& c = Cells(x, y);
            if (count >= 1 && c.State() == 0) {
                const long double r = Random.Draw();
                const long double value = c.Potential + r * noise;
                if (value > best) {
                    best = value;
                    chosenX = x;
                    chosenY = y;
                }
            }
        }
    }
    GrownX = chosenX;
    GrownY = chosenY;
    // No value above 0 chooses nothing: no cell develops in this step.
    if (chosenX < 0) return;
    CellsChanged();
    TCell& c = Cells(chosenX, chosenY);
    c.SetState(1);
    c.Potential = 0;
    c.BirthStep = StepCount;
    c.Age = 0;
    if (c.Distance > MaxRadius) MaxRadius = c.Distance;
    NextPotential(chosenX, chosenY) = 0;
}

void TGrowthModel::RecolourCells()
{
    int32_t count = 0;
    for (size_t i = 0; i < Cells.size(); ++i) {
        TCell& c = Cells[i];
        if (c.State() > 0) {
            ++count;
            c.GreyLevel = static_cast<int32_t>(RoundHalfEven(c.Age * 0.5L));
        } else {
            c.GreyLevel = static_cast<int32_t>(RoundHalfEven((c.Potential + 0.5L) * 170));
        }
        PaintCell(i);
    }
    DevelopedCount = count;
    PlotDevelopedCount(count);
}

void TGrowthModel::PlotDevelopedCount(int32_t count)
{
    if (StepCount >= 1000) return;
    FChart.DrawGrowthSegment(static_cast<double>(StepCount) - 1, PrevDevelopedCount, StepCount, count);
    PrevDevelopedCount = count;
}

void TGrowthModel::UpdateFrontierBit(size_t index)
{
    const size_t y = index / GridCols;
    const size_t x = index % GridCols;
    uint64_t& word = FFrontier[y * FFrontierWords + x / 64];
    const uint64_t bit = uint64_t{1} << (x % 64);
    if (Cells[index].State() == 0 && FDevelopedNeighbours[index] > 0)
        word |= bit;
    else
        word &= ~bit;
}

void TGrowthModel::Develop(size_t index)
{
    ++FLiveDeveloped;
    FDevelopedReach = std::max(FDevelopedReach, Cells[index].Distance);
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

void TGrowthModel::RebuildBookkeeping()
{
    FLiveDeveloped = 0;
    FDevelopedReach = 0;
    for (size_t i = 0; i < Cells.size(); ++i) {
        int count = 0;
        for (int k = 0; k < 4; ++k) count += Cells[FNeighbours[4 * i + k]].State() != 0;
        FDevelopedNeighbours[i] = static_cast<uint8_t>(count);
        if (Cells[i].State() != 0) {
            ++FLiveDeveloped;
            FDevelopedReach = std::max(FDevelopedReach, Cells[i].Distance);
        }
    }
    for (size_t i = 0; i < Cells.size(); ++i) UpdateFrontierBit(i);
    FBookkeepingValid = true;
}

void TGrowthModel::ComputeSpans(int64_t reach)
{
    // Columns of each row that lie within reach; far field beyond.
    std::vector<std::pair<int32_t, int32_t>> inner(GridRows, {GridCols, -1});
    for (int32_t y = 0; y < GridRows; ++y)
        for (int32_t x = 0; x < GridCols; ++x)
            if (Cells(x, y).Distance <= reach) {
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

void TGrowthModel::Step()
{
    const int32_t deathAge = ReadDeathAge();
    if (!FBookkeepingValid) RebuildBookkeeping();

    const int64_t boundary = static_cast<int64_t>(InfluenceRange) * 4 + MaxRadius;
    const int64_t reach = std::max<int64_t>(boundary, FDevelopedReach);
    // Cells that leave the computed spans must first be brought to their
    // settled values by one step over the whole grid.
    const bool whole = !FSpansSettled || reach < FSpanReach;
    if (whole) {
        FSpans.assign(GridRows, {0, GridCols});
    } else if (reach > FSpanReach) {
        ComputeSpans(reach);
        FSpanReach = reach;
    }

    // Ageing: every cell's Age is visible, so this pass covers the grid.
    const bool aging = FParameters.AgingChecked();
    if (aging) {
        for (size_t i = 0; i < Cells.size(); ++i) {
            TCell& c = Cells[i];
            c.Age = WrappingSub(StepCount, c.BirthStep);
            if (c.Age > deathAge) {
                c.Age = 0;
                c.Potential = 0;
                if (c.State() != 0) {
                    c.SetState(0);
                    Undevelop(i);
                }
            }
        }
    }

    // Far field. Ageing may have zeroed settled far field, so after it the
    // whole grid is raised; otherwise the settled cells already hold 1.
    for (int32_t y = 0; y < GridRows; ++y) {
        const auto [first, last] = aging ? std::pair<int32_t, int32_t>{0, GridCols} : FSpans[y];
        const size_t row = static_cast<size_t>(y) * GridCols;
        for (int32_t x = first; x < last; ++x) {
            TCell& c = Cells[row + x];
            if (boundary < c.Distance) c.Potential = 1;
        }
    }

    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t y = 0; y < GridRows; ++y) {
            const auto [first, last] = FSpans[y];
            const size_t row = static_cast<size_t>(y) * GridCols;
            for (size_t i = row + first; i < row + last; ++i) {
                if (Cells[i].State() != 0) continue;
                const uint32_t* n = &FNeighbours[4 * i];
                double next = 0.0;
                next = static_cast<double>(static_cast<long double>(next) + Cells[n[0]].Potential);
                next = static_cast<double>(static_cast<long double>(next) + Cells[n[1]].Potential);
                next = static_cast<double>(static_cast<long double>(next) + Cells[n[2]].Potential);
                next = static_cast<double>(static_cast<long double>(next) + Cells[n[3]].Potential);
                NextPotential[i] = next / 4;
            }
        }
        for (int32_t y = 0; y < GridRows; ++y) {
            const auto [first, last] = FSpans[y];
            const size_t row = static_cast<size_t>(y) * GridCols;
            for (size_t i = row + first; i < row + last; ++i) Cells[i].Potential = NextPotential[i];
        }
    }

    // Growth: the frontier in scan order, one draw each.
    long double best = 0;
    size_t chosen = Cells.size();
    const long double noise = NoiseAmplitude;
    for (int32_t y = 0; y < GridRows; ++y) {
        const uint64_t* words = &FFrontier[static_cast<size_t>(y) * FFrontierWords];
        for (int32_t w = 0; w < FFrontierWords; ++w) {
            for (uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
                const size_t i = static_cast<size_t>(y) * GridCols + 64 * w + std::countr_zero(bits);
                const long double value = Cells[i].Potential + Random.Draw() * noise;
                if (value > best) {
                    best = value;
                    chosen = i;
                }
            }
        }
    }
    GrownX = GrownY = -1;
    if (chosen < Cells.size()) {
        GrownX = static_cast<int32_t>(chosen % GridCols);
        GrownY = static_cast<int32_t>(chosen / GridCols);
        TCell& c = Cells[chosen];
        c.SetState(1);
        c.Potential = 0;
        c.BirthStep = StepCount;
        c.Age = 0;
        if (c.Distance > MaxRadius) MaxRadius = c.Distance;
        NextPotential[chosen] = 0;
        Develop(chosen);
    }

    // Recolouring: cells outside the spans keep grey 255 and their paint.
    for (int32_t y = 0; y < GridRows; ++y) {
        const auto [first, last] = FSpans[y];
        const size_t row = static_cast<size_t>(y) * GridCols;
        for (size_t i = row + first; i < row + last; ++i) {
            TCell& c = Cells[i];
            c.GreyLevel = static_cast<int32_t>(c.State() > 0 ? RoundHalfEven(c.Age * 0.5L)
                                                             : RoundHalfEven((c.Potential + 0.5L) * 170));
            if (FPainted[i] != static_cast<uint8_t>(c.GreyLevel & 0xFF)) PaintCell(i);
        }
    }
    DevelopedCount = FLiveDeveloped;

    if (whole) {
        FSpansSettled = true;
        FSpanReach = reach;
        ComputeSpans(reach);
    }
    PlotDevelopedCount(DevelopedCount);
}

bool TGrowthModel::Tick()
{
    Step();
    StepCount = WrappingAdd(StepCount, 1);
    return ReadDeathAge() == StepCount;
}

} // namespace sorvanel
