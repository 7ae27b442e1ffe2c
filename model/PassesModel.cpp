// The window's model at any number of diffusion passes a step, or with the
// field solved outright: its step as plainly as it can be written (ageing,
// far field, the passes, the frontier cell of largest potential plus noise,
// the greys), on the whole fixed grid, which wraps, or on a square about the
// seed that grows exactly as the window's model's does, so that at two
// passes both make the same run, file for file. The window's model itself
// keeps its fast step for two passes; this one serves every other count.

#include "ClusterModel.h"
#include "Conversions.h"
#include "FieldSolver.h"
#include "GrowingSquare.h"
#include "PassesModel.h"
#include "RandomSource.h"
#include "SorvanelModel.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace sorvanel {
namespace {

// The converged field: no cell further than this from its neighbours' mean.
constexpr double ConvergedTolerance = 1e-9;


// One grid cell. Potential is what Grow and the greys read. Next is what a pass writes before
// every cell takes it at once. State is 1 when developed, Distance is the PixelDistance from the
// square's centre, and Birth is the step the cell developed.
struct TCell {
    double Potential = 0, Next = 0;
    int32_t State = 0, Distance = 0, Birth = 0, Age = 0, Grey = 0;
};
constexpr size_t CellBytes = sizeof(TCell);

// Keeps its cells in one FSide by FSide square: the whole fixed grid, or a square centred in the
// frame that Offset maps to frame coordinates. Each Step may first grow the square, then ages
// cells, sets the far field to 1, diffuses or solves, develops one frontier cell and recolours.
class TPassesModel : public TClusterModel {
public:
    TPassesModel(const TModelSetup& setup, int32_t passes)
        : FGrid(setup.Grid), FPasses(passes), FNoise(setup.Values.at(NoiseIndex)),
          FSphere(static_cast<int32_t>(setup.Values.at(SphereIndex))),
          FDeath(static_cast<int32_t>(setup.Values.at(DeathIndex))), FAging(setup.Values.at(AgingIndex) != 0),
          FRandom(setup.Seed)
    {
        FSolver.SetThreads(setup.Threads);
        // In auto mode the square starts at FirstSquareSide. A fixed grid starts whole when asked,
        // or when it has less room than that first square; otherwise it starts at FirstSquareSide
        // centred in the grid.
        const int32_t first = Auto() ? FirstSquareSide
                              : setup.WholeGrid || SquareRoom(FGrid) < SquareRoom(FirstSquareSide) ? FGrid
                                                                                  : FirstSquareSide;
        FSide = first;
        FCells.assign(static_cast<size_t>(first) * first, TCell{});
        const int32_t c = SquareCentre(FSide);
        for (int32_t y = 0; y < FSide; ++y)
            for (int32_t x = 0; x < FSide; ++x) At(x, y).Distance = PixelDistance(x - c, y - c);
        At(c, c).State = 1;
        At(c, c).Grey = 255;
        FDeveloped = 1;
        // Grows at once if the first step's reach already passes the square's room. A square that
        // is the whole fixed grid never grows.
        if (!Holds() && (Auto() || FSide != FGrid)) GrowTo(Extent() + 1);
    }

    void Step() override
    {
        if (!Holds() && (Auto() || FSide != FGrid)) {
            const int64_t room = SquareCentre(FSide);
            // Grows by at least a quarter of the current room, so a cluster pushing outwards does
            // not regrow the square every step; room 40 asks for 50 unless the reach needs more.
            GrowTo(std::max(Extent() + 1, room + room / 4));
            ++FGrowths;
        }
        FDied.clear();
        Age();
        // Cells farther than four times the sphere value plus the farthest developed distance are
        // far field, held at potential 1 before the passes or the solve.
        const int64_t edge = int64_t{FSphere} * 4 + FMaxRadius;
        for (TCell& cell : FCells)
            if (edge < cell.Distance) cell.Potential = 1;
        // ConvergedPasses, which is 0, stands for the solved field rather than zero passes.
        if (FPasses == ConvergedPasses)
            Converge(edge);
        else
            for (int32_t pass = 0; pass < FPasses; ++pass) Pass();
        Grow();
        Recolour();
        ++FStepCount;
    }

    int32_t StepCount() const override { return FStepCount; }
    std::optional<TGridPoint> Grown() const override { return FGrown; }
    const std::vector<TGridPoint>& Died() const override { return FDied; }
    int32_t Developed() const override { return FDeveloped; }
    int32_t MaxRadius() const override { return FMaxRadius; }
    bool CanGrow() const override
    {
        // With nothing developed there is no frontier; on the whole fixed grid without ageing,
        // growth also stops once every cell is developed.
        if (FDeveloped == 0) return false;
        return FAging || !Whole() || static_cast<int64_t>(FDeveloped) < static_cast<int64_t>(FSide) * FSide;
    }
    int32_t FrameSide() const override { return Auto() ? FSide : FGrid; }
    TGridPoint Seed() const override
    {
        const int32_t c = SquareCentre(FrameSide());
        return {c, c};
    }
    int32_t Growths() const override { return FGrowths; }
    bool ClearOfBorder() const override
    {
        // Compared with four times the room, because Extent divides the same sum by four to count
        // cells.
        return Auto() || static_cast<int64_t>(FSphere) * 4 + FMaxRadius < 4 * SquareRoom(FGrid);
    }

    std::vector<TGridPoint> DevelopedCells() const override
    {
        std::vector<TGridPoint> cells;
        for (int32_t y = 0; y < FSide; ++y)
            for (int32_t x = 0; x < FSide; ++x)
                if (At(x, y).State) cells.push_back({x + Offset(), y + Offset()});
        return cells;
    }

    bool IsDeveloped(TGridPoint cell) const override
    {
        const int32_t x = cell.x - Offset(), y = cell.y - Offset();
        // Frame cells outside the square lie in the far field and are never developed.
        if (x < 0 || y < 0 || x >= FSide || y >= FSide) return false;
        return At(x, y).State != 0;
    }

    void GreyRow(int32_t y, int32_t* out) const override
    {
        FrameRow(y, out, [](const TCell& c) { return c.Grey; });
    }
    bool FieldRow(int32_t y, double* out) const override
    {
        FrameRow(y, out, [](const TCell& c) { return c.Potential; });
        // This model always has a field to show.
        return true;
    }

    // The same fields go through the archive in one order, reading or writing, so this order is
    // the archive's format. When reading, every check runs before any member changes; a bad
    // archive throws std::invalid_argument and leaves the model as it was.
    void Archive(TStateArchive& a) override
    {
        int32_t side = FSide, steps = FStepCount, growths = FGrowths, radius = FMaxRadius, developed = FDeveloped;
        int32_t grownX = FGrown ? FGrown->x : -1, grownY = FGrown ? FGrown->y : -1;
        uint32_t random = FRandom.State;
        std::vector<double> potential, next;
        std::vector<int32_t> state, birth, age, grey;
        for (const TCell& c : FCells) {
            potential.push_back(c.Potential);
            next.push_back(c.Next);
            state.push_back(c.State);
            birth.push_back(c.Birth);
            age.push_back(c.Age);
            grey.push_back(c.Grey);
        }
        for (int32_t* field : {&side, &steps, &growths, &radius, &developed, &grownX, &grownY}) a.Field(*field);
        a.Field(random);
        a.Field(potential);
        a.Field(next);
        for (std::vector<int32_t>* field : {&state, &birth, &age, &grey}) a.Field(*field);
        if (!a.Reading()) return;
        // A readable square side lies between FirstSquareSide and MaxGrid and is one more than a
        // multiple of four, such as 21 or 25. A fixed grid also accepts its own size, or such a
        // square whose half-side fits its room.
        const bool square = side >= FirstSquareSide && side <= MaxGrid && side % 4 == 1;
        const bool fits = Auto() ? square : side == FGrid || (square && (side - 1) / 2 <= SquareRoom(FGrid));
        const size_t cells = static_cast<size_t>(side) * side;
        if (!fits || steps < 0 || growths < 0 || radius < 0)
            throw std::invalid_argument("a grid of " + std::to_string(side) + " cells a side");
        for (const auto* v : {&state, &birth, &age, &grey})
            if (v->size() != cells) throw std::invalid_argument("cell arrays that do not match the grid");
        if (potential.size() != cells || next.size() != cells)
            throw std::invalid_argument("cell arrays that do not match the grid");
        int32_t count = 0;
        for (size_t i = 0; i < cells; ++i) {
            if (state[i] != 0 && state[i] != 1) throw std::invalid_argument("a cell neither developed nor not");
            // Written as a negated range test so that NaN fails as well.
            if (!(potential[i] >= 0 && potential[i] <= 1)) throw std::invalid_argument("a potential outside 0 to 1");
            count += state[i];
        }
        if (count != developed) throw std::invalid_argument("a developed count that does not match the grid");
        const int32_t frame = Auto() ? side : FGrid;
        // The grown cell is either absent, with both coordinates -1, or both coordinates lie in
        // the frame.
        if ((grownX < 0) != (grownY < 0) || grownX < -1 || grownY < -1 || grownX >= frame || grownY >= frame)
            throw std::invalid_argument("a grown cell off the grid");
        FSide = side;
        FStepCount = steps;
        FGrowths = growths;
        FMaxRadius = radius;
        FDeveloped = developed;
        FGrown = grownX < 0 ? std::nullopt : std::optional<TGridPoint>(TGridPoint{grownX, grownY});
        FRandom.State = random;
        FCells.assign(cells, TCell{});
        const int32_t c = SquareCentre(FSide);
        for (size_t i = 0; i < cells; ++i) {
            TCell& cell = FCells[i];
            // Members are filled in declaration order; Distance is not archived and is worked out
            // on the next line.
            cell = {potential[i], next[i], state[i], 0, birth[i], age[i], grey[i]};
            cell.Distance = PixelDistance(static_cast<int32_t>(i % side) - c, static_cast<int32_t>(i / side) - c);
        }
        // Deaths are reported only for a step taken, so none survive a restore.
        FDied.clear();
    }

private:
    bool Auto() const { return FGrid == AutoGrid; }
    bool Whole() const { return !Auto() && FSide == FGrid; }
    // Zero when the square is the whole frame; positive when the square sits centred inside a
    // larger frame.
    int32_t Offset() const { return SquareCentre(FrameSide()) - SquareCentre(FSide); }
    TCell& At(int32_t x, int32_t y) { return FCells[static_cast<size_t>(y) * FSide + x]; }
    const TCell& At(int32_t x, int32_t y) const { return FCells[static_cast<size_t>(y) * FSide + x]; }
    // Neighbours round the edges, as the window's grid wraps.
    const TCell& Wrapped(int32_t x, int32_t y) const { return At((x + FSide) % FSide, (y + FSide) % FSide); }

    // Cells from the seed that the next step reaches: the far field's edge
    // beyond the next cell, and the passes' reach inwards from it.
    int64_t Extent() const
    {
        const int64_t radius = int64_t{FMaxRadius} + 5;
        const int64_t boundary = std::max<int64_t>(static_cast<int64_t>(FSphere) * 4, 0) + radius;
        // Example with FSphere 10, FMaxRadius 20 and 5 passes: radius 25, boundary 65, extent 66 /
        // 4 + 5 = 21. Each pass spreads values one cell, so the passes add their count, and never
        // less than two.
        const int64_t extent = (boundary + 1) / 4 + std::max(2, FPasses == ConvergedPasses ? 2 : FPasses);
        if (FPasses != ConvergedPasses) return extent;
        // The solve's square about the seed, too.
        return std::max<int64_t>(extent, SolveBoxFor(ConvergedReach(boundary - 5), MaxGrid).Half);
    }
    // Cells from the seed to the farthest open cell of a far field edge
    // pixels out.
    static int64_t ConvergedReach(int64_t edge) { return edge / 4 + 1; }
    // The square holds the next step only while its reach lies strictly inside the room.
    bool Holds() const { return Extent() < SquareRoom(FSide); }

    void GrowTo(int64_t room)
    {
        const int64_t side = SideWithRoom(room);
        int32_t grown = FSide;
        // Auto mode fails past MaxGrid. A fixed grid takes the requested side while its half fits
        // the grid's room; otherwise it takes the whole grid.
        if (Auto()) {
            if (side > MaxGrid)
                throw std::length_error("the cluster needs a grid of more than " + std::to_string(MaxGrid) +
                                        " cells a side at step " + std::to_string(FStepCount));
            grown = static_cast<int32_t>(side);
        } else if ((side - 1) / 2 <= SquareRoom(FGrid)) {
            grown = static_cast<int32_t>(side);
        } else {
            grown = FGrid;
        }
        // The shift puts the old square's centre on the new one's, so every developed cell keeps
        // its distance from the seed.
        const int32_t old = FSide, shift = SquareCentre(grown) - SquareCentre(old);
        // Beyond the old square, far field as its corner cell is.
        std::vector<TCell> cells(static_cast<size_t>(grown) * grown, FCells.front());
        for (int32_t y = 0; y < old; ++y)
            for (int32_t x = 0; x < old; ++x)
                cells[static_cast<size_t>(y + shift) * grown + x + shift] = FCells[static_cast<size_t>(y) * old + x];
        FCells = std::move(cells);
        FSide = grown;
        const int32_t c = SquareCentre(FSide);
        for (int32_t y = 0; y < FSide; ++y)
            for (int32_t x = 0; x < FSide; ++x) At(x, y).Distance = PixelDistance(x - c, y - c);
        // In auto mode the frame grows with the square, so frame coordinates move by the shift. On
        // a fixed grid the frame stays and Offset takes up the shift.
        if (Auto() && FGrown) FGrown = TGridPoint{FGrown->x + shift, FGrown->y + shift};
    }

    void Age()
    {
        // Without ageing, Age and Birth stay 0 and nothing dies.
        if (!FAging) return;
        std::vector<std::pair<int32_t, TGridPoint>> died;
        for (int32_t y = 0; y < FSide; ++y)
            for (int32_t x = 0; x < FSide; ++x) {
                TCell& c = At(x, y);
                // Every cell is checked, developed or not, but only developed ones are counted and
                // reported as died.
                c.Age = FStepCount - c.Birth;
                if (c.Age > FDeath) {
                    if (c.State) {
                        // Birth is kept with each cell so the sort below can order the deaths.
                        died.push_back({c.Birth, {x + Offset(), y + Offset()}});
                        --FDeveloped;
                    }
                    c.Age = 0;
                    c.Potential = 0;
                    c.State = 0;
                }
            }
        // In the order they developed.
        std::stable_sort(died.begin(), died.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& d : died) FDied.push_back(d.second);
    }

    void Pass()
    {
        for (int32_t y = 0; y < FSide; ++y)
            for (int32_t x = 0; x < FSide; ++x) {
                TCell& c = At(x, y);
                // A developed cell keeps the Next of 0 set when it developed, so the copy below
                // keeps its potential at 0.
                if (c.State) continue;
                // Each sum in extended precision, rounded to double.
                double sum = 0;
                for (const TCell* n : {&Wrapped(x, y + 1), &Wrapped(x, y - 1), &Wrapped(x + 1, y), &Wrapped(x - 1, y)})
                    sum = static_cast<double>(static_cast<long double>(sum) + n->Potential);
                c.Next = sum / 4;
            }
        // Every cell takes its new value only after all are computed, so the result does not
        // depend on scan order.
        for (TCell& c : FCells) c.Potential = c.Next;
    }

    // The field solved outright: the far field held at 1, the cluster at 0;
    // on the square about the seed that the far field alone sets, so that a
    // grid that holds it changes nothing, and only a whole grid too small
    // for it solved whole, round its edges.
    void Converge(int64_t edge)
    {
        const TSolveBox box = SolveBoxFor(ConvergedReach(edge), MaxGrid);
        // When the square's room is smaller than the solve box, the whole square is solved with
        // wrapping edges. Levels grow until 8 << levels passes the side; side 100 gives levels 4.
        const bool torus = SquareRoom(FSide) < box.Half;
        const int32_t side = torus ? FSide : 2 * box.Half;
        int32_t levels = box.Levels;
        if (torus) {
            levels = 0;
            while ((int64_t{8} << levels) <= side) ++levels;
        }
        FSolver.Shape(side, torus, levels);
        // Off the torus, the box is centred on the square's centre cell.
        const int32_t corner = torus ? 0 : SquareCentre(FSide) - box.Half;
        std::vector<uint8_t>& open = FSolver.Open();
        std::vector<double>& phi = FSolver.Potential();
        for (int32_t by = 0; by < side; ++by)
            for (int32_t bx = 0; bx < side; ++bx) {
                const TCell& c = At(corner + bx, corner + by);
                const size_t b = static_cast<size_t>(by) * side + bx;
                // Only undeveloped cells within the edge are solved; developed cells stay at 0 and
                // far field at 1.
                open[b] = c.State == 0 && c.Distance <= edge;
                phi[b] = c.State ? 0.0 : c.Potential;
            }
        FSolver.Solve(ConvergedTolerance);
        // The solve strays from [0, 1] by no more than its tolerance.
        for (int32_t by = 0; by < side; ++by)
            for (int32_t bx = 0; bx < side; ++bx)
                At(corner + bx, corner + by).Potential = std::clamp(phi[static_cast<size_t>(by) * side + bx], 0.0, 1.0);
        // Next follows the solved potential, so an archive taken now stores matching arrays.
        for (TCell& c : FCells) c.Next = c.Potential;
    }

    void Grow()
    {
        // A candidate must beat 0 strictly. On equal values the first in scan order wins.
        long double best = 0;
        int32_t bx = -1, by = -1;
        for (int32_t y = 0; y < FSide; ++y)
            for (int32_t x = 0; x < FSide; ++x) {
                const int32_t k = Wrapped(x, y + 1).State + Wrapped(x, y - 1).State + Wrapped(x + 1, y).State +
                                  Wrapped(x - 1, y).State;
                // The frontier is every undeveloped cell with at least one developed neighbour,
                // counted round the wrapping edges.
                if (k < 1 || At(x, y).State != 0) continue;
                // Only frontier cells draw, in scan order, so the draw sequence depends on the
                // frontier, as it must to repeat a run.
                const long double value = At(x, y).Potential + FRandom.Draw() * static_cast<long double>(FNoise);
                if (value > best) {
                    best = value;
                    bx = x;
                    by = y;
                }
            }
        FGrown.reset();
        // With no candidate nothing develops, and Grown reports none for this step.
        if (bx < 0) return;
        TCell& c = At(bx, by);
        c.State = 1;
        c.Potential = 0;
        c.Birth = FStepCount;
        c.Age = 0;
        c.Next = 0;
        FMaxRadius = std::max(FMaxRadius, c.Distance);
        ++FDeveloped;
        FGrown = TGridPoint{bx + Offset(), by + Offset()};
    }

    void Recolour()
    {
        // A developed cell's grey is half its age, rounded half to even: age 5 gives 2. Otherwise
        // potential 0 gives 85 and potential 1 gives 255.
        for (TCell& c : FCells)
            c.Grey = static_cast<int32_t>(c.State ? RoundHalfEven(c.Age * 0.5L)
                                                  : RoundHalfEven((static_cast<long double>(c.Potential) + 0.5L) * 170));
    }

    template <class T, class F>
    void FrameRow(int32_t y, T* out, F value) const
    {
        // The whole frame row first takes the corner cell's far-field value; then the square's own
        // cells overwrite their span.
        std::fill(out, out + FrameSide(), static_cast<T>(value(FCells.front())));
        const int32_t row = y - Offset();
        if (row < 0 || row >= FSide) return;
        for (int32_t x = 0; x < FSide; ++x) out[x + Offset()] = static_cast<T>(value(At(x, row)));
    }

    int32_t FGrid;
    int32_t FPasses;
    double FNoise;
    int32_t FSphere;
    int32_t FDeath;
    bool FAging;
    TRandomSource FRandom;
    int32_t FSide = 0;
    int32_t FStepCount = 0;
    int32_t FGrowths = 0;
    int32_t FDeveloped = 0;
    int32_t FMaxRadius = 1;
    std::optional<TGridPoint> FGrown;
    std::vector<TCell> FCells;
    std::vector<TGridPoint> FDied;
    TFieldSolver FSolver;
};

} // namespace

long double PassesModelBytes(long double cells, int32_t passes)
{
    // Each cell's record, twice while the grid grows; for the solved field
    // the solver's square (up to half as wide again as the grid's disc)
    // with five vectors, a byte and a third as much again for its coarse
    // levels a cell.
    const long double records = 2.0L * CellBytes;
    // The solver adds 2.25 * 41 * 4 / 3 = 123 bytes a cell.
    const long double solver = passes == ConvergedPasses ? 2.25L * (5 * 8 + 1) * 4 / 3 : 0;
    // A fixed 16 MiB is added on top of the per-cell cost.
    return cells * (records + solver) + 16.0L * 1024 * 1024;
}

std::unique_ptr<TClusterModel> CreatePassesModel(const TModelSetup& setup, int32_t passes)
{
    // The model owns a copy of the setup's values; the setup need not outlive it.
    return std::make_unique<TPassesModel>(setup, passes);
}

} // namespace sorvanel
