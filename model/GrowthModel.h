#pragma once
// The growth model: the grid of cells, its setup and the simulation step.
// It knows nothing of a toolkit; the window (or a headless runner) supplies
// the parameter texts and receives the chart's drawing commands.

#include "CellArray.h"
#include "FastStepState.h"
#include "GridArray.h"
#include "RandomSource.h"
#include "RasterCanvas.h"
#include "RowPool.h"
#include "cell_P.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sorvanel {

// The parameters, as numbers. They are read at the moments the model needs
// them and never cached here: the death age and the ageing switch in
// particular are read afresh at every use, so a source whose values are
// texts (the window's edits) converts them at that moment, and a text that
// does not convert throws EConvertError there.
class TParameterSource {
public:
    virtual ~TParameterSource() = default;
    virtual double NoiseValue() const = 0;   // noise amplitude
    virtual int32_t SphereValue() const = 0; // sphere of influence
    virtual int32_t DeathValue() const = 0;  // death age
    virtual bool AgingChecked() const = 0;
};

// What the model asks of the growth chart.
class TGrowthChartPort {
public:
    virtual ~TGrowthChartPort() = default;
    // Remove every element and put the pen at the origin.
    virtual void ClearGrowthChart() = 0;
    // The upper end of the step axis (the death age).
    virtual void SetGrowthStepRange(double high) = 0;
    // One segment of the curve, in data units.
    virtual void DrawGrowthSegment(double x1, double y1, double x2, double y2) = 0;
};

class TGrowthModel;

// The cell every Distance is measured from. The window measures from the
// fixed cell (50, 50), the centre of its own 101 x 101 grid; on a grid of
// another size that cell is off centre, so runs on such grids measure from
// the centre cell and the far field stays centred on the seed.
enum class TDistanceReference { FixedCell, CentreCell };

// A model without records or canvas, for runs without a window: only the
// step's flat arrays, each cell's grey level and age, about a fifth of the
// memory (less again with SetCompact). Its distances are measured from the
// centre cell, and worked out from each cell's place when needed.
struct TFlatGrid {
    int32_t Cols;
    int32_t Rows;
};

// The grid of cell records, indexed (x, y) or in scan order. The step works
// on flat arrays of its own; the records are brought up to date whenever
// they are looked at, and whatever is written into them is taken over by
// the next step. A reference to a record is good until the next step.
class TCellRecords {
public:
    TCell& operator()(int x, int y) { return Edit()(x, y); }
    const TCell& operator()(int x, int y) const { return View()(x, y); }
    TCell& operator[](size_t index) { return Edit()[index]; }
    const TCell& operator[](size_t index) const { return View()[index]; }
    size_t Index(int x, int y) const { return FCells.Index(x, y); }
    size_t size() const { return FCells.size(); }
    auto begin() { return Edit().begin(); }
    auto end() { return Edit().end(); }
    auto begin() const { return View().begin(); }
    auto end() const { return View().end(); }

private:
    friend class TGrowthModel;
    TCellRecords(TGrowthModel& model, TGridArray<TCell> cells) : FModel(model), FCells(std::move(cells)) {}
    TGridArray<TCell>& Edit();
    const TGridArray<TCell>& View() const;

    TGrowthModel& FModel;
    mutable TGridArray<TCell> FCells;
};

class TGrowthModel {
public:
    // Sizes the grid from the drawing panel, creates the drawing image and
    // every cell and sets them up. Throws std::invalid_argument for a grid
    // smaller than 51 x 51, where the fixed reference cell would not exist.
    TGrowthModel(int panelWidth, int panelHeight, const TParameterSource& parameters,
                 TGrowthChartPort& chart, TDistanceReference reference = TDistanceReference::FixedCell);
    // A model without records or canvas (see TFlatGrid); at least 51 x 51.
    // Cells is empty, DrawingImage 0 x 0 and nothing is painted; the grey
    // levels are FlatGrey.
    TGrowthModel(TFlatGrid grid, const TParameterSource& parameters, TGrowthChartPort& chart);

    TGrowthModel(const TGrowthModel&) = delete;
    TGrowthModel& operator=(const TGrowthModel&) = delete;

    // Cells along one side of a panel: pixels / 4, rounded half to even.
    static int32_t GridSize(int panelPixels);
    static int32_t CellDistance(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);

    // Every cell undeveloped and repainted, the centre cell developed, the
    // chart emptied, then the parameters read. A failing conversion throws
    // EConvertError and leaves what the earlier steps did.
    void SetupCells();

    // The phases of a step one by one, on the cell records.
    void AgeCells();
    void RaiseFarField();
    void DiffusionPass();
    void DiffuseCell(int32_t x, int32_t y);
    void GrowOneCell();
    int32_t CountDevelopedNeighbours(int32_t x, int32_t y) const;
    void RecolourCells();
    void PlotDevelopedCount(int32_t count);

    // The six phases in one go, with exactly the results of the phases
    // above. Throws EConvertError, before changing anything, when the death
    // age does not convert.
    void Step();

    // One timer tick without the label: the step, StepCount + 1, and the
    // stop test. Returns true when the run pauses here (death age equal to
    // the new StepCount).
    bool Tick();

    // The parameter texts converted as setup and the change handlers read them.
    double ReadNoiseAmplitude() const;
    int32_t ReadInfluenceRange() const;
    int32_t ReadDeathAge() const;

    int32_t CentreX() const { return FCentreX; }
    int32_t CentreY() const { return FCentreY; }
    // The cell every Distance is measured from.
    int32_t ReferenceX() const { return FReferenceX; }
    int32_t ReferenceY() const { return FReferenceY; }

    // The smallest Distance of any cell in the grid's outermost rows and
    // columns, as the last setup measured it.
    int32_t BorderDistance() const { return FBorderDistance; }
    // The grid wraps at its edges, so the far field is a clean boundary only
    // while it covers the whole border: past that, field and growth reach
    // across the edges and the cluster is no longer one on an open plane.
    bool FarFieldCoversBorder() const
    {
        return static_cast<int64_t>(InfluenceRange) * 4 + MaxRadius < FBorderDistance;
    }

    int32_t GridCols;
    int32_t GridRows;
    int32_t StepCount = 0;
    int32_t PrevDevelopedCount = 0;
    int32_t MaxRadius = 0;
    int32_t InfluenceRange = 0;
    double NoiseAmplitude = 0.0;

    TCellRecords Cells;
    // Empty while it is left to be worked out (SetDerivedOnDemand).
    TGridArray<double> NextPotential;
    TRasterCanvas DrawingImage;
    TRandomSource Random;

    // Results of the last step, for runners that log it: the cell that
    // developed (-1, -1 when none did) and the developed count.
    int32_t GrownX = -1;
    int32_t GrownY = -1;
    int32_t DevelopedCount = 1;

    // The step's own arrays of potential, state (0 or 1) and age, in scan
    // order: the same memory for the model's whole life, so that a view of
    // them follows the run without copying. They hold the cells once
    // SyncFlat has returned true, and after every step from then on while
    // nothing writes the records.
    const double* FlatPotential() const { return FPotential.data(); }
    const uint8_t* FlatState() const { return FState.data(); }
    // Not kept by a compact model (std::logic_error): see GreyRow, CellAge.
    const int32_t* FlatAge() const
    {
        if (FCompact) NoArray("ages");
        return FAge.data();
    }
    const int32_t* FlatGrey() const
    {
        if (FCompact) NoArray("greys");
        if (FGreysStale) RefreshGreys();
        return FGreyLevel.data();
    }
    // The greys of row y (GridCols of them), and one cell's age, whether
    // kept or worked out.
    void GreyRow(int32_t y, int32_t* out) const;
    int32_t CellGrey(size_t index) const;
    int32_t CellAge(size_t index) const;
    // A model without records may keep only what a step needs: the
    // potentials, the states and the bookkeeping, and under ageing the
    // birth steps. Ages follow from the birth steps and the last ageing
    // (all 0 without ageing), greys are worked out when read (GreyRow),
    // and FlatAge and FlatGrey are not to be had. Switched on before the
    // first step, with the greys and buffer derived on demand; from then
    // on the ageing switch must not change (a step that finds it changed
    // throws std::logic_error) and the model is not set up again.
    void SetCompact();
    bool Compact() const { return FCompact; }
    // Bytes a cell of the grid takes in a compact model, its bookkeeping
    // included, with and without ageing (the buffer and a few bits more).
    static int64_t CompactBytesPerCell(bool aging);
    // A model without records that no one paints may leave what follows
    // from the cells to be worked out when it is read, as the last step
    // left the cells: the greys (FlatGrey, a saved state) and the buffer,
    // which after a step holds the potentials (a saved state; NextPotential
    // is empty meanwhile, and filled again when this is switched off). The
    // same values, without the recolouring and without the buffer's memory
    // and traffic on every step. Off by default.
    void SetDerivedOnDemand(bool onDemand);
    // Brings the arrays up to date with the records; false when the records
    // hold what they cannot (a step then runs on the records).
    bool SyncFlat();

    bool HasRecords() const { return !FFlatOnly; }
    // Threads a step of a model without records may share its rows among
    // (1, the default, for none). Each row is computed as before, each
    // share of the draw starts the generator where the rows above leave it,
    // and every sum stays in one thread, so the results are the same bit
    // for bit for any count; a step that computes few cells uses one.
    // Throws std::system_error when the threads cannot be had.
    void SetThreads(int32_t threads);
    int32_t Threads() const { return FStep.Pool ? FStep.Pool->Threads() : 1; }
    // Cells from the centre, along a row or a column, that the next step
    // may compute: the far field's boundary as it can stand once one more
    // cell has developed, and the two cells beyond it that the passes reach.
    int64_t NextStepExtent() const;
    // Whether the next step leaves the outermost rows and columns alone, so
    // that it makes exactly what any larger grid about the same centre
    // would (cells beyond are far field that keeps its values).
    bool HoldsNextStep() const;
    // A model without records only: the grid becomes cols x rows, its
    // centre cell the old centre cell, and every cell the old grid did not
    // have takes the state of the old cell (0, 0). That is the run the
    // larger grid would have made as long as the old grid's outer cells
    // were far field that the step never computed (see StepFlat). Each
    // side must stay or grow: newCentre >= oldCentre, and as much beyond.
    // The next step computes the whole grid. Throws std::logic_error for a
    // model with records or a grid that would not hold the old one, before
    // changing anything; a grid that cannot be had throws std::bad_alloc
    // and leaves the model fit only to be destroyed.
    void GrowGrid(int32_t cols, int32_t rows);

private:
    friend class TCellRecords;

    // Which copy of the cells is current.
    enum class TSync { Both, FlatNewer, RecordsNewer };

    void CreateCells();
    void PaintCell(size_t index);
    [[noreturn]] static void NoRecords();
    [[noreturn]] static void NoArray(const char* what);
    // The Distance of a cell, kept for records and worked out otherwise,
    // exactly as setup measures it.
    int32_t DistanceOf(size_t index) const;
    int32_t FlatDistance(int32_t x, int32_t y) const
    {
        return CellDistance(4 * x + 2, 4 * y + 2, 4 * FReferenceX + 2, 4 * FReferenceY + 2);
    }
    // The smallest distance of a border cell of the grid as it stands.
    int32_t FlatBorderDistance() const;
    // The last ageing as a restored state's step count says (stepped: a
    // step has run since setup), and the kept ages made from it.
    void RestoreAgeing(bool stepped, bool deriveAges);
    void SizeFlatArrays(size_t count);
    void SetupFlat();
    // The neighbours of a cell in scan order: below, above, right, left,
    // wrapped at the edges.
    void Neighbours(size_t index, size_t (&out)[4]) const;
    // The bookkeeping of the flat arrays made afresh from their cells.
    void RebuildFlatBookkeeping();

    // The fast step and its bookkeeping (GrowthStep.cpp): a plan, then
    // the strategy it names.
    void StepFlat(int32_t deathAge);
    TStepPlan PlanStep(int32_t deathAge);
    void StepAgeing(const TStepPlan& plan);
    void StepFused(const TStepPlan& plan);
    void StepPlain(const TStepPlan& plan);
    // Phases the strategies share.
    void MarkSpanBits();
    bool AgeFlat(const TStepPlan& plan);
    bool AgeFlatRow(size_t y, int32_t deathAge);
    void CountDrawsBefore();
    size_t GrowChosen(bool partsDrawn);
    void FinishStep(const TStepPlan& plan);
    bool InSettled(size_t index) const;
    // The row operations of the passes and the recolouring over [first,
    // last), widened to a whole vector where shorter.
    void WidenRun(int32_t& first, int32_t& last) const;
    void DiffuseRun(const TStepPlan& plan, int pass, size_t y, int32_t first, int32_t last);
    void RecolourRun(const TStepPlan& plan, size_t y, int32_t first, int32_t last, int32_t part);
    // The ageing strategy's passes: only near nonzero values, or the
    // settled field again.
    void ScanNonzero(const TStepPlan& plan);
    void SpreadBits(const std::vector<uint64_t>& from, std::vector<uint64_t>& to);
    void MarkPasses(bool known);
    void ReuseSettled(const TStepPlan& plan);
    void KeepSettled(const TStepPlan& plan);
    // The fused sweep: part by part, in phases that wait for the borders.
    double* PassRow(size_t part, size_t y);
    void FusedFirstPass(const TStepPlan& plan, size_t part, size_t y);
    void FusedSecondPass(const TStepPlan& plan, size_t part, size_t y);
    void FusedRow(const TStepPlan& plan, int pass, size_t y, int32_t part);
    void FusedRecolourRow(const TStepPlan& plan, size_t y, int32_t part);
    void FusedSweep(const TStepPlan& plan, int32_t part);
    void FusedBorders(const TStepPlan& plan, int32_t part);
    // Whether every undeveloped cell of the row from index row on is past
    // the death age, its age safely far from wrapping round.
    bool AllUndevelopedPastDeath(size_t row, int32_t deathAge) const;
    void PushToRecords() const;
    void PullFromRecords();
    void ComputeSpans(int64_t reach);
    void ComputeNear(int64_t boundary);
    void RaiseSpans(int64_t boundary);
    void Develop(size_t index);
    void Undevelop(size_t index);
    void UpdateFrontierBit(size_t index);
    // partsDrawn: each part holds the draws of its rows (see TPart).
    size_t DrawForGrowth(bool partsDrawn);
    void DrawPart(int32_t part);
    // The draws of rows [from, to), the generator starting at state: the
    // first frontier cell in scan order whose value beats best (or none).
    // Returns the generator's state after them.
    uint32_t DrawRows(int32_t from, int32_t to, uint32_t state, long double& best, size_t& chosen) const;
    void PaintFlat(size_t index);
    void PaintRow(size_t y, const uint32_t* columns, int32_t count);
    void SetPenAsLastPaint();

    friend struct TStepProbe;
    friend struct TModelStateAccess;
    const TParameterSource& FParameters;
    TGrowthChartPort& FChart;
    int32_t FCentreX;
    int32_t FCentreY;
    int32_t FReferenceX;
    int32_t FReferenceY;
    int32_t FBorderDistance = 0;

    mutable TSync FSync = TSync::RecordsNewer;
    // The records hold something the flat arrays cannot (a potential that
    // is no double, a State other than 0 or 1): the next step runs on them.
    bool FRecordsOnly = false;

    // The flat copy of the cells, in scan order. A compact model keeps no
    // ages and greys, and birth steps only under ageing; distances are
    // kept only for records.
    TCellArray<double> FPotential;
    TCellArray<uint8_t> FState;
    TCellArray<int32_t> FAge;
    TCellArray<int32_t> FBirthStep;
    // Stale (greys on demand) after a step, until read.
    mutable TCellArray<int32_t> FGreyLevel;
    TCellArray<int32_t> FDistance;
    bool FCompact = false;
    bool FCompactAging = false;
    // The step count and death age of the last ageing phase, which the
    // ages follow from; none since setup: every age is 0.
    bool FAged = false;
    int32_t FAgedStep = 0;
    int32_t FAgedDeath = 0;
    // No step since setup: the greys are setup's (0, the centre cell 255).
    bool FSetUpGreys = false;
    // A row of ages that a compact model's ageing writes and forgets.
    std::vector<int32_t> FAgeRow;
    bool FDerivedOnDemand = false;
    mutable bool FGreysStale = false;
    void RefreshGreys() const;
    // The buffer is left to be worked out: it is the potentials.
    bool FBufferStale = false;
    void RefreshBuffer();

    // The developed cells, of which none lies farther from the reference
    // cell than FDevelopedReach.
    int32_t FLiveDeveloped = 0;
    int32_t FDevelopedReach = 0;
    // The fast step's own bookkeeping (FastStepState.h).
    TFastStepState FStep;
    // A model without records or canvas.
    bool FFlatOnly = false;
    // Low eight bits of the grey each cell was last painted with; none
    // without a canvas.
    std::vector<int32_t> FPainted;
    // Every cell has the grid's own square (Size 2 at 4x + 2, 4y + 2), so the
    // cells in the first FPaintCols x FPaintRows are plain 4 x 4 blocks of
    // the canvas.
    bool FPlainSquares = false;
    int32_t FPaintCols = 0;
    int32_t FPaintRows = 0;
    using TPart = TFastStepState::TPart;
    // Splits the rows with a nonempty span into parts of about equal
    // cells; one part where threads would not pay.
    int32_t PlanParts();
    // task(y, part) for every row with a nonempty span, the parts at once.
    template <class TTask>
    void ForSpanRows(TTask&& task);
    // task(y) for every row, shared the same way (each row on its own).
    template <class TTask>
    void ForEveryRow(TTask&& task);
};

inline bool TGrowthModel::SyncFlat()
{
    if (FSync == TSync::RecordsNewer) PullFromRecords();
    return !FRecordsOnly;
}

inline TGridArray<TCell>& TCellRecords::Edit()
{
    if (FModel.FFlatOnly) TGrowthModel::NoRecords();
    if (FModel.FSync == TGrowthModel::TSync::FlatNewer) FModel.PushToRecords();
    FModel.FSync = TGrowthModel::TSync::RecordsNewer;
    return FCells;
}

inline const TGridArray<TCell>& TCellRecords::View() const
{
    if (FModel.FFlatOnly) TGrowthModel::NoRecords();
    if (FModel.FSync == TGrowthModel::TSync::FlatNewer) {
        FModel.PushToRecords();
        FModel.FSync = TGrowthModel::TSync::Both;
    }
    return FCells;
}

} // namespace sorvanel
