/*
 * Sets up the grid, its cell records and the flat arrays, and runs each simulation step. The cells
 * live twice: as TCell records that the window paints and edits, and as flat scan-order arrays
 * that the fast step (StepFlat) works on. FSync tracks which copy is newer, and each side is
 * brought up to date before it is used. Step either runs the six record phases one after another,
 * when the records hold values the flat arrays cannot, or hands over to StepFlat. Tick wraps Step
 * and advances StepCount afterwards, so every phase of a step sees the count from before that
 * step.
 */
#include "GrowthModel.h"

#include "Conversions.h"
#include "Wrapping.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

namespace sorvanel {
namespace {

// The fixed distance reference cell of the window's grid.
constexpr int32_t FixedReferenceX = 50;
constexpr int32_t FixedReferenceY = 50;

// Lays the cells out row by row, each a size-2 square centred in its own 4-pixel block; cell (3,
// 1), for example, sits at pixel (14, 6).
std::vector<TCell> CreateGridCells(int32_t cols, int32_t rows)
{
    std::vector<TCell> cells;
    cells.reserve(static_cast<size_t>(cols) * rows);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < cols; ++x) cells.emplace_back(4 * x + 2, 4 * y + 2, 2, 0);
    return cells;
}

// The grid must be at least 51 cells a side so that the fixed reference cell (50, 50) exists. For
// example, 202 pixels give 50.5, which rounds to the even 50 and is rejected, while 203 pixels
// give 51.
int32_t CheckedGridSize(int panelPixels, const char* what)
{
    const int32_t cells = TGrowthModel::GridSize(panelPixels);
    if (cells < 51)
        throw std::invalid_argument(std::string("a grid needs at least 51 ") + what + ", but a panel of " +
                                    std::to_string(panelPixels) + " pixels gives " + std::to_string(cells));
    return cells;
}

} // namespace

// Members are initialised in declaration order, so GridCols and GridRows are set before the record
// grid and the buffer are sized from them. A 101-cell side gives a centre of 50.5, rounded half to
// even to 50, so on that grid the centre and the fixed reference cell coincide.
TGrowthModel::TGrowthModel(int panelWidth, int panelHeight, const TParameterSource& parameters,
                           TGrowthChartPort& chart, TDistanceReference reference)
    : GridCols(CheckedGridSize(panelWidth, "columns")), GridRows(CheckedGridSize(panelHeight, "rows")),
      Cells(*this, TGridArray<TCell>(GridCols, GridRows, CreateGridCells(GridCols, GridRows))),
      NextPotential(GridCols, GridRows, std::vector<double>(static_cast<size_t>(GridCols) * GridRows, 0.0)),
      DrawingImage(panelWidth, panelHeight), FParameters(parameters), FChart(chart),
      FCentreX(static_cast<int32_t>(RoundHalfEven(GridCols / 2.0L))),
      FCentreY(static_cast<int32_t>(RoundHalfEven(GridRows / 2.0L))),
      FReferenceX(reference == TDistanceReference::CentreCell ? FCentreX : FixedReferenceX),
      FReferenceY(reference == TDistanceReference::CentreCell ? FCentreY : FixedReferenceY)
{
    const size_t count = Cells.size();
    SizeFlatArrays(count);
    FDistance.resize(count);
    FStep.DevelopedNeighbours.assign(count, 0);
    // One 64-bit frontier word covers 64 columns, so 101 columns take 2 words per row.
    FStep.Words = (GridCols + 63) / 64;
    FStep.Frontier.assign(static_cast<size_t>(FStep.Words) * GridRows, 0);
    FStep.FrontierCount.assign(static_cast<size_t>(GridRows), 0);
    FStep.Spans.assign(GridRows, {0, GridCols});
    // A fresh canvas is white, the colour of grey level 255.
    FPainted.assign(count, 255);
    // Fills the records, paints them and reads the parameters, so a parameter that fails to
    // convert throws out of the constructor.
    CreateCells();
}

TGrowthModel::TGrowthModel(TFlatGrid grid, const TParameterSource& parameters, TGrowthChartPort& chart)
    : GridCols(grid.Cols), GridRows(grid.Rows), Cells(*this, TGridArray<TCell>()), DrawingImage(0, 0),
      FParameters(parameters), FChart(chart), FCentreX(static_cast<int32_t>(RoundHalfEven(GridCols / 2.0L))),
      FCentreY(static_cast<int32_t>(RoundHalfEven(GridRows / 2.0L))), FReferenceX(FCentreX),
      FReferenceY(FCentreY), FFlatOnly(true)
{
    // The size check runs before any flat array is allocated. FDistance stays empty in this model,
    // so DistanceOf works each distance out from the cell's place.
    if (GridCols < 51 || GridRows < 51)
        throw std::invalid_argument("a grid needs at least 51 columns and rows, not " + std::to_string(GridCols) +
                                    " x " + std::to_string(GridRows));
    const size_t count = static_cast<size_t>(GridCols) * GridRows;
    NextPotential = TGridArray<double>(GridCols, GridRows, std::vector<double>(count, 0.0));
    SizeFlatArrays(count);
    SetupFlat();
}

void TGrowthModel::SizeFlatArrays(size_t count)
{
    FPotential.resize(count);
    FState.resize(count);
    FAge.resize(count);
    FBirthStep.resize(count);
    FGreyLevel.resize(count);
}

void TGrowthModel::NoRecords()
{
    throw std::logic_error("this model keeps no cell records");
}

void TGrowthModel::NoArray(const char* what)
{
    throw std::logic_error(std::string("a compact model keeps no array of its ") + what);
}

int32_t TGrowthModel::DistanceOf(size_t index) const
{
    if (!FDistance.empty()) return FDistance[index];
    const size_t cols = static_cast<size_t>(GridCols);
    return FlatDistance(static_cast<int32_t>(index % cols), static_cast<int32_t>(index / cols));
}

// Only the four outermost lines are measured, cols + rows cells in all, never the whole grid.
int32_t TGrowthModel::FlatBorderDistance() const
{
    int32_t border = INT32_MAX;
    for (int32_t x = 0; x < GridCols; ++x)
        border = std::min({border, FlatDistance(x, 0), FlatDistance(x, GridRows - 1)});
    for (int32_t y = 0; y < GridRows; ++y)
        border = std::min({border, FlatDistance(0, y), FlatDistance(GridCols - 1, y)});
    return border;
}

// Adds up to 24 bytes a cell under ageing and 11 without it.
int64_t TGrowthModel::CompactBytesPerCell(bool aging)
{
    // Potential and state, the developed neighbours, and a bit each in the
    // frontier and developed maps (rounded up); under ageing the birth
    // step, the buffer and the span, nonzero, pass, active, died and
    // recoloured bits.
    return aging ? 8 + 1 + 1 + 1 + 4 + 8 + 1 : 8 + 1 + 1 + 1;
}

// Derived-on-demand mode is switched on before FCompact is set. The ageing switch is recorded here
// so that a later step can detect that it changed.
void TGrowthModel::SetCompact()
{
    if (!FFlatOnly) throw std::logic_error("a model with records keeps every array");
    SetDerivedOnDemand(true);
    FCompact = true;
    FCompactAging = FParameters.AgingChecked();
    FAge.clear();
    FGreyLevel.clear();
    FGreysStale = true;
    // Without ageing every age is 0, so birth steps are not needed.
    if (!FCompactAging) FBirthStep.clear();
}

int32_t TGrowthModel::CellAge(size_t index) const
{
    if (!FAge.empty()) return FAge[index];
    // As the last ageing left it: StepCount - BirthStep, or 0 past the
    // death age; the cell grown since was born at that step, age 0.
    if (!FAged || FBirthStep.empty()) return 0;
    // For example, the last ageing at step 10 and a birth at step 4 give age 6; with a death age
    // of 5 the cell counts as dead and its age is 0.
    const int32_t age = WrappingSub(FAgedStep, FBirthStep[index]);
    return age > FAgedDeath ? 0 : age;
}

void TGrowthModel::RestoreAgeing(bool stepped, bool deriveAges)
{
    // After a step under ageing, the ages are those of its ageing phase.
    FAged = stepped && FParameters.AgingChecked();
    // Tick advances StepCount after Step, so the last ageing phase ran at StepCount - 1.
    FAgedStep = WrappingSub(StepCount, 1);
    FAgedDeath = FAged ? ReadDeathAge() : 0;
    // The ages are swapped out of FAge first, because CellAge reads FAge whenever it is nonempty;
    // while it is empty, CellAge derives each age from the birth steps instead.
    if (deriveAges && !FAge.empty()) {
        TCellArray<int32_t> kept;
        kept.swap(FAge);
        for (size_t i = 0; i < kept.size(); ++i) kept[i] = CellAge(i);
        kept.swap(FAge);
    }
}

int32_t TGrowthModel::GridSize(int panelPixels)
{
    return static_cast<int32_t>(RoundHalfEven(panelPixels / 4.0L));
}

// The differences are taken in long double so that extreme coordinates cannot overflow int32. The
// result is rounded half to even: (0, 0) to (3, 4) gives 5, and (0, 0) to (1, 1) gives 1.414,
// which rounds to 1.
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
    return FParameters.NoiseValue();
}

int32_t TGrowthModel::ReadInfluenceRange() const
{
    return FParameters.SphereValue();
}

int32_t TGrowthModel::ReadDeathAge() const
{
    return FParameters.DeathValue();
}

void TGrowthModel::PaintCell(size_t index)
{
    const TCell& c = Cells.FCells[index];
    c.Paint(DrawingImage);
    // FPainted keeps the low byte of the grey now on the canvas for this cell.
    FPainted[index] = static_cast<uint8_t>(c.GreyLevel & 0xFF);
}

void TGrowthModel::SetupCells()
{
    if (FFlatOnly) {
        SetupFlat();
        return;
    }
    PrevDevelopedCount = 0;
    // Edit first copies newer flat arrays into the records and then marks the records newer, so
    // the next Step pulls setup's values into the flat arrays.
    TGridArray<TCell>& cells = Cells.Edit();
    // Distances run between pixel centres: reference cell (50, 50) lies at pixel (202, 202).
    const TCell& reference = cells(FReferenceX, FReferenceY);
    const int32_t refX = reference.PositionX();
    const int32_t refY = reference.PositionY();
    FBorderDistance = INT32_MAX;
    for (size_t i = 0; i < cells.size(); ++i) {
        TCell& c = cells[i];
        c.SetState(0);
        c.Potential = 0;
        c.GreyLevel = c.State() * 255;
        c.BirthStep = 0;
        c.Distance = CellDistance(c.PositionX(), c.PositionY(), refX, refY);
        const size_t x = i % static_cast<size_t>(GridCols), y = i / static_cast<size_t>(GridCols);
        // Only cells on the outer rows and columns count toward FBorderDistance.
        if (x == 0 || y == 0 || x + 1 == static_cast<size_t>(GridCols) || y + 1 == static_cast<size_t>(GridRows))
            FBorderDistance = std::min(FBorderDistance, c.Distance);
        PaintCell(i);
    }
    const size_t centreIndex = cells.Index(FCentreX, FCentreY);
    TCell& centre = cells[centreIndex];
    centre.SetState(1);
    centre.GreyLevel = centre.State() * 255;
    PaintCell(centreIndex);
    DevelopedCount = 1;
    GrownX = GrownY = -1;

    MaxRadius = 4;
    // The chart is cleared before the parameters are read; a conversion that throws after this
    // point leaves the cells set up and the chart empty.
    FChart.ClearGrowthChart();
    NoiseAmplitude = ReadNoiseAmplitude();
    InfluenceRange = ReadInfluenceRange();
    FChart.SetGrowthStepRange(static_cast<double>(ReadDeathAge()));
}

void TGrowthModel::AgeCells()
{
    // The death age is read before the ageing switch is checked, so a death age that does not
    // convert throws even with ageing off.
    const int32_t deathAge = ReadDeathAge();
    if (!FParameters.AgingChecked()) return;
    for (TCell& c : Cells.Edit()) {
        // Undeveloped cells age too, counting from their last birth step, which is 0 after setup.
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
    for (TCell& c : Cells.Edit())
        if (boundary < c.Distance) c.Potential = 1;
}

void TGrowthModel::DiffuseCell(int32_t x, int32_t y)
{
    const TGridArray<TCell>& cells = Cells.Edit();
    size_t n[4];
    Neighbours(cells.Index(x, y), n);
    double& next = NextPotential(x, y);
    // The running sum lives in the double entry: each addition is exact in
    // extended precision and then rounded to double.
    next = 0.0;
    // The neighbours come from Neighbours, which wraps round at the grid edges.
    for (int k = 0; k < 4; ++k) next = static_cast<double>(static_cast<long double>(next) + cells[n[k]].Potential);
    next = next / 4;
}

// Only undeveloped cells get a new buffer entry. Developed cells keep whatever their entry already
// holds, and the copy back then writes the whole buffer into the potentials.
void TGrowthModel::DiffusionPass()
{
    TGridArray<TCell>& cells = Cells.Edit();
    for (int32_t y = 0; y < GridRows; ++y)
        for (int32_t x = 0; x < GridCols; ++x)
            if (cells(x, y).State() == 0) DiffuseCell(x, y);
    for (size_t i = 0; i < cells.size(); ++i) cells[i].Potential = NextPotential[i];
}

int32_t TGrowthModel::CountDevelopedNeighbours(int32_t x, int32_t y) const
{
    const TGridArray<TCell>& cells = Cells.View();
    size_t n[4];
    Neighbours(cells.Index(x, y), n);
    int32_t count = 0;
    // State is summed rather than tested, so a record State above 1 counts more than once.
    for (int k = 0; k < 4; ++k) count += cells[n[k]].State();
    return count;
}

// Every frontier cell takes exactly one draw, in scan order, so the random sequence follows the
// scan. The strict > keeps the first of equal values, and since best starts at 0 a value at or
// below 0 is never chosen.
void TGrowthModel::GrowOneCell()
{
    TGridArray<TCell>& cells = Cells.Edit();
    long double best = 0;
    int32_t chosenX = -1;
    int32_t chosenY = -1;
    const long double noise = NoiseAmplitude;
    for (int32_t y = 0; y < GridRows; ++y) {
        for (int32_t x = 0; x < GridCols; ++x) {
            const int32_t count = CountDevelopedNeighbours(x, y);
            const TCell& c = cells(x, y);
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
    TCell& c = cells(chosenX, chosenY);
    c.SetState(1);
    c.Potential = 0;
    c.BirthStep = StepCount;
    c.Age = 0;
    if (c.Distance > MaxRadius) MaxRadius = c.Distance;
    // The buffer entry is zeroed as well, because the next diffusion pass leaves developed cells'
    // entries as they are.
    NextPotential(chosenX, chosenY) = 0;
}

void TGrowthModel::RecolourCells()
{
    TGridArray<TCell>& cells = Cells.Edit();
    int32_t count = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        TCell& c = cells[i];
        if (c.State() > 0) {
            ++count;
            // A developed cell's grey is half its age, so age 7 gives 3.5 and rounds to 4.
            c.GreyLevel = static_cast<int32_t>(RoundHalfEven(c.Age * 0.5L));
        } else {
            // Potential 0 gives grey 85 and potential 1 gives 255.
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
    // StepCount has not yet advanced during the step, so the first step draws from (-1, 0) to (0,
    // count).
    FChart.DrawGrowthSegment(static_cast<double>(StepCount) - 1, PrevDevelopedCount, StepCount, count);
    PrevDevelopedCount = count;
}

void TGrowthModel::Step()
{
    // The death age is read first so that a conversion failure throws before anything changes.
    const int32_t deathAge = ReadDeathAge();
    if (FSync == TSync::RecordsNewer) PullFromRecords();
    // PullFromRecords has just set FRecordsOnly when the records held a potential that is no
    // double or a State other than 0 or 1.
    if (FRecordsOnly) {
        AgeCells();
        RaiseFarField();
        DiffusionPass();
        DiffusionPass();
        GrowOneCell();
        RecolourCells();
        return;
    }
    StepFlat(deathAge);
    FSync = TSync::FlatNewer;
}

bool TGrowthModel::Tick()
{
    Step();
    StepCount = WrappingAdd(StepCount, 1);
    // With a death age of 100, for example, the 100th tick returns true.
    return ReadDeathAge() == StepCount;
}

} // namespace sorvanel
