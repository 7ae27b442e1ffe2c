// Dielectric breakdown (Niemeyer, Pietronero and Wiesmann): every step the
// Laplace field about the cluster is solved, 0 on the cluster and 1 in the
// far field, and a frontier cell develops with probability phi^eta over the
// frontier's sum. Eta 0 is Eden growth, eta 1 the class of diffusion-limited
// aggregation, and from about eta 4 on the clusters are no longer fractal.
//
// The far field is placed as the window's model places it: the cells
// farther from the seed than the largest radius plus the sphere of
// influence, the sphere optionally a multiple of the largest radius (the
// literature's setting, a far field that keeps its distance as the cluster
// grows). The field is solved from the previous step's, which a step changes
// little, to a stated tolerance, on a square about the seed whose size and
// place follow from the far field alone, so that the grid that holds it
// changes nothing.
//
// The draw is exact and keeps the window's shape: one draw of the generator
// per frontier cell, in the order the cells joined the frontier, and the
// cell of largest eta ln(phi) - ln(-ln u) develops (the Gumbel-max form of
// drawing with weights phi^eta). Where every frontier cell's potential is 0
// (no far field left on a small grid that wraps), the weights say nothing
// and each frontier cell is as likely as any other.

#include "ClusterModel.h"
#include "Conversions.h"
#include "FieldSolver.h"
#include "GrowingSquare.h"
#include "ModelInfos.h"
#include "RandomSource.h"
#include "SquareCluster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace sorvanel {
namespace {

enum TDbmValue : size_t { EtaIndex, SphereIndex, ToleranceIndex, ScaleIndex };

constexpr uint8_t DevelopedCell = TSquareCluster::Developed;
constexpr int32_t Black = 0;


// The grey the window gives an undeveloped cell of that potential.
int32_t FieldGrey(double potential)
{
    const int32_t g = static_cast<int32_t>(RoundHalfEven((static_cast<long double>(potential) + 0.5L) * 170));
    return g << 16 | g << 8 | g;
}

class TDbmModel : public TClusterModel {
public:
    explicit TDbmModel(const TModelSetup& setup)
        : FGrid(setup.Grid), FEta(setup.Values.at(EtaIndex)),
          FSphere(static_cast<int32_t>(setup.Values.at(SphereIndex))),
          FTolerance(setup.Values.at(ToleranceIndex)), FScale(setup.Values.at(ScaleIndex)), FRandom(setup.Seed)
    {
        if (!(FEta >= 0) || !std::isfinite(FEta) || FSphere < 1 || !(FTolerance > 0) || !(FScale >= 0))
            throw std::invalid_argument("dbm: parameters out of their bounds");
        FSolver.SetThreads(setup.Threads);
        Allocate(Auto() || (!setup.WholeGrid && SquareRoom(FGrid) >= SquareRoom(FirstSquareSide)) ? FirstSquareSide : FGrid);
        const int32_t c = SquareCentre(Side());
        DevelopCell(static_cast<size_t>(c) * Side() + c);
        FGrown.reset();
        FMaxRadius = 1;
        MakeRoom();
    }

    void Step() override
    {
        ++FStepCount;
        FGrown.reset();
        if (FCells.FrontierCells().empty()) return;
        // At eta 0 the draw needs no field: it is solved only when looked at.
        if (FEta == 0)
            FStale = true;
        else
            Solve(false);
        const size_t chosen = Draw();
        DevelopCell(FCells.FrontierCells()[chosen]);
        MakeRoom();
    }

    int32_t StepCount() const override { return FStepCount; }
    std::optional<TGridPoint> Grown() const override { return FGrown; }
    const std::vector<TGridPoint>& Died() const override { return FNone; }
    int32_t Developed() const override { return FCells.DevelopedCount(); }
    int32_t MaxRadius() const override { return FMaxRadius; }
    bool CanGrow() const override { return !FCells.FrontierCells().empty(); }
    int32_t FrameSide() const override { return Auto() ? Side() : FGrid; }
    TGridPoint Seed() const override
    {
        const int32_t c = SquareCentre(FrameSide());
        return {c, c};
    }
    int32_t Growths() const override { return FGrowths; }
    bool ClearOfBorder() const override { return Auto() || FarReach() + 1 < SquareRoom(FGrid); }

    std::vector<TGridPoint> DevelopedCells() const override { return FCells.DevelopedCells(FrameSide()); }
    bool IsDeveloped(TGridPoint cell) const override { return FCells.IsDeveloped(cell, FrameSide()); }

    void GreyRow(int32_t y, int32_t* out) const override
    {
        Freshen();
        // Beyond the square the model holds, the far field.
        std::fill(out, out + FrameSide(), FieldGrey(1.0));
        const int32_t offset = SquareCentre(FrameSide()) - SquareCentre(Side()), row = y - offset;
        if (row < 0 || row >= Side()) return;
        const size_t first = static_cast<size_t>(row) * Side();
        for (int32_t x = 0; x < Side(); ++x)
            out[x + offset] = FCells[first + x] == DevelopedCell ? Black : FieldGrey(FPotential[first + x]);
    }

    bool FieldRow(int32_t y, double* out) const override
    {
        Freshen();
        std::fill(out, out + FrameSide(), 1.0);
        const int32_t offset = SquareCentre(FrameSide()) - SquareCentre(Side()), row = y - offset;
        if (row < 0 || row >= Side()) return true;
        std::copy_n(FPotential.begin() + static_cast<ptrdiff_t>(row) * Side(), Side(), out + offset);
        return true;
    }

    void Archive(TStateArchive& a) override
    {
        int32_t side = Side(), steps = FStepCount, growths = FGrowths, radius = FMaxRadius;
        uint32_t random = FRandom.State;
        int32_t grownX = FGrown ? FGrown->x : -1, grownY = FGrown ? FGrown->y : -1;
        std::vector<uint8_t> state = FCells.States();
        std::vector<int32_t> frontier = FCells.FrontierList();
        std::vector<double> potential = FPotential;
        for (int32_t* field : {&side, &steps, &growths, &radius, &grownX, &grownY}) a.Field(*field);
        a.Field(random);
        a.Field(state);
        a.Field(frontier);
        a.Field(potential);
        if (!a.Reading()) return;
        const std::string fault = Fault(side, steps, growths, radius, state, frontier, potential, grownX, grownY);
        if (!fault.empty()) throw std::invalid_argument(fault);
        FStepCount = steps;
        FGrowths = growths;
        FMaxRadius = radius;
        FRandom.State = random;
        FGrown = grownX < 0 ? std::nullopt : std::optional<TGridPoint>(TGridPoint{grownX, grownY});
        FCells.Restore(side, std::move(state), frontier);
        FPotential = std::move(potential);
        FStale = FEta == 0;
        FSolverFilled = 0;
    }

    static int64_t BytesNeeded(const TModelSetup& setup, int64_t radius)
    {
        const long double scale = setup.Values.at(ScaleIndex), sphere = setup.Values.at(SphereIndex);
        long double side = setup.Grid;
        if (setup.Grid == AutoGrid) {
            const long double reach = static_cast<long double>(radius) * (1 + scale) + sphere + 8;
            side = std::max<long double>(FirstSquareSide, 2.5L * reach + 3);
        }
        // The grid: a state byte, a frontier place and a potential a cell,
        // twice while it grows; the solve: eight numbers and a byte a cell of
        // its square, and a third of that for its coarse levels.
        const long double bytes = side * side * (13 * 2 + 70) + 16.0L * 1024 * 1024;
        return bytes >= 9.2e18L ? INT64_MAX : static_cast<int64_t>(bytes);
    }

private:
    bool Auto() const { return FGrid == AutoGrid; }
    void Freshen() const
    {
        if (!FStale) return;
        Solve(true);
        FStale = false;
    }
    bool Whole() const { return !Auto() && Side() == FGrid; }

    // The far field's edge, in pixels: a cell farther than this is held at 1.
    long double FarEdge() const
    {
        const long double sphere = std::max<long double>(4.0L * FSphere, FScale * FMaxRadius);
        return FMaxRadius + sphere;
    }
    // Cells from the seed to the farthest cell inside the far field.
    int64_t FarReach() const { return static_cast<int64_t>(FarEdge() / 4) + 1; }

    int32_t Side() const { return FCells.Side(); }

    void Allocate(int32_t side)
    {
        FCells.Allocate(side);
        FPotential.assign(FCells.States().size(), 1.0);
    }

    void DevelopCell(size_t index)
    {
        FCells.Develop(index);
        FPotential[index] = 0;
        const TGridPoint p = FCells.Point(index, FrameSide()), seed = Seed();
        FGrown = p;
        FDevelopedSince.push_back(index);
        FMaxRadius = std::max(FMaxRadius, PixelDistance(p.x - seed.x, p.y - seed.y));
    }

    // The square grown about the seed by a quarter of its side or more, on a
    // fixed grid up to that grid; cells beyond the old square are far field.
    void GrowTo(int64_t room)
    {
        const int32_t old = Side(), side = static_cast<int32_t>(FCells.GrownSide(room, FGrid, FStepCount));
        const int32_t shift = FCells.MoveInto(side);
        const std::vector<double> potential = std::move(FPotential);
        FPotential.assign(FCells.States().size(), 1.0);
        for (size_t i = 0; i < potential.size(); ++i) FPotential[TSquareCluster::Moved(i, old, side, shift)] = potential[i];
        // A grown grid is the frame: the cell just grown moves with it.
        if (Auto() && FGrown) FGrown = TGridPoint{FGrown->x + shift, FGrown->y + shift};
        ++FGrowths;
        // The grid's cells moved under the square: the solver is filled anew.
        FSolverFilled = 0;
    }

    // The open cells of a row dy from the seed: |dx| up to the returned
    // value (-1: none), those no farther than the far field's edge; from the
    // row before's, which differs from it by little.
    static int64_t RowReach(int64_t dy, long double edge, int64_t reach, int64_t guess)
    {
        int64_t dx = std::clamp<int64_t>(guess, -1, reach);
        while (dx < reach && PixelDistance(dx + 1, dy) <= edge) ++dx;
        while (dx >= 0 && PixelDistance(dx, dy) > edge) --dx;
        return dx;
    }

    // The square the next solve needs about the seed, grown to before the
    // step that needs it; on a fixed grid too small for it, the whole grid.
    void MakeRoom()
    {
        const TSolveBox box = SolveBoxFor(FarReach(), MaxGrid);
        if (SquareRoom(Side()) < box.Half && !Whole()) GrowTo(box.Half);
    }

    // The field from the one before, or (cold) from 1 in every open cell,
    // so that it depends on the cluster alone.
    void Solve(bool cold) const
    {
        const int64_t reach = FarReach();
        const TSolveBox box = SolveBoxFor(reach, MaxGrid);
        const bool torus = SquareRoom(Side()) < box.Half;
        const int32_t side = torus ? Side() : 2 * box.Half;
        int32_t levels = box.Levels;
        if (torus) {
            levels = 0;
            while ((int64_t{8} << levels) <= side) ++levels;
        }
        // Between two solves of one shape the far field only recedes and
        // the cells that change lie inside its disc: the rest of the square
        // is filled once, when the shape is set.
        const bool whole = FSolver.Shape(side, torus, levels) || FSolverFilled != side || cold;
        FSolverFilled = side;
        FSolverRows.resize(static_cast<size_t>(side));
        const int32_t c = SquareCentre(Side()), corner = torus ? 0 : c - box.Half;
        const long double edge = FarEdge();
        std::vector<uint8_t>& open = FSolver.Open();
        std::vector<double>& phi = FSolver.Potential();
        // Otherwise only the cells developed since the last solve and those
        // the far field's receding opened change: the solver is told them.
        if (!whole) {
            FSolver.NameChanges();
            for (const size_t i : FDevelopedSince) {
                const size_t b = (i / Side() - corner) * static_cast<size_t>(side) + i % Side() - corner;
                open[b] = 0;
                phi[b] = 0;
                FSolver.Changed(b);
            }
        }
        FDevelopedSince.clear();
        int64_t rowReach = -1;
        for (int32_t by = 0; by < side; ++by) {
            const int64_t dy = std::abs(int64_t{corner} + by - c);
            rowReach = RowReach(dy, edge, reach, rowReach);
            const size_t from = static_cast<size_t>(corner + by) * Side() + corner;
            // The row's cells inside the far field.
            const int32_t lo = static_cast<int32_t>(std::max<int64_t>(0, c - corner - rowReach)),
                          hi = static_cast<int32_t>(std::clamp<int64_t>(c - corner + rowReach + 1, lo, side));
            const auto fill = [&](int32_t first, int32_t last) {
                for (int32_t bx = first; bx < last; ++bx) {
                    const size_t i = from + bx, b = static_cast<size_t>(by) * side + bx;
                    const int64_t dx = std::abs(int64_t{corner} + bx - c);
                    const uint8_t isOpen = FCells[i] != DevelopedCell && dx <= rowReach;
                    const double value = cold && isOpen ? 1.0 : FPotential[i];
                    if (!whole && (open[b] != isOpen || phi[b] != value)) FSolver.Changed(b);
                    open[b] = isOpen;
                    phi[b] = value;
                }
            };
            const auto [before, after] = FSolverRows[static_cast<size_t>(by)];
            if (whole) {
                fill(0, side);
            } else if (before >= after) {
                fill(lo, hi);
            } else {
                fill(lo, std::min(before, hi));
                fill(std::max(after, lo), hi);
            }
            FSolverRows[static_cast<size_t>(by)] = {lo, hi};
        }
        FSolver.Solve(FTolerance);
        for (int32_t by = 0; by < side; ++by) {
            const size_t from = static_cast<size_t>(corner + by) * Side() + corner;
            const auto [lo, hi] = FSolverRows[static_cast<size_t>(by)];
            std::copy(phi.begin() + static_cast<ptrdiff_t>(by) * side + lo,
                      phi.begin() + static_cast<ptrdiff_t>(by) * side + hi, FPotential.begin() + from + lo);
        }
    }

    // The frontier entry that develops.
    size_t Draw()
    {
        // No cell's eta ln(phi) exceeds the frontier's largest; a cell whose
        // noise cannot lift it even that far above the best so far cannot
        // develop, and needs neither logarithm. Its draw is still made, and
        // the noise it would need is met with a margin far wider than any
        // rounding: the cells passed over are only those that could not win.
        double most = 0;
        for (const uint32_t i : FCells.FrontierCells()) most = std::max(most, FPotential[i]);
        if (FEta != 0 && !(most > 0)) return DrawBlind();
        const long double bound = FEta == 0 ? 0 : FEta * std::log(static_cast<long double>(most));
        long double best = -std::numeric_limits<long double>::infinity(), below = 0;
        size_t chosen = 0;
        for (size_t k = 0; k < FCells.FrontierCells().size(); ++k) {
            // Half a step of the generator up, so that u lies strictly
            // between 0 and 1.
            const long double u = FRandom.Draw() + 0x1p-33L;
            if (u < below) continue;
            const double phi = FPotential[FCells.FrontierCells()[k]];
            if (FEta != 0 && !(phi > 0)) continue;
            // In double precision first, good to far better than the
            // margin: only a cell that comes near the best takes the long
            // logarithms.
            const double rough = -std::log(-std::log(static_cast<double>(u))) + (FEta == 0 ? 0 : FEta * std::log(phi));
            if (rough < static_cast<double>(best) - 1e-9 * (1 + std::fabs(static_cast<double>(best)))) continue;
            const long double noise = -std::log(-std::log(u));
            const long double score = FEta == 0 ? noise : FEta * std::log(static_cast<long double>(phi)) + noise;
            if (score > best) {
                best = score;
                chosen = k;
                // Noise above need = best - bound is u above
                // exp(-exp(-need)).
                const long double need = best - bound;
                below = std::exp(-std::exp(-(need - 1e-6L * (1 + std::fabs(need)))));
            }
        }
        return chosen;
    }

    // Where no frontier cell has a potential above 0: the noise alone.
    size_t DrawBlind()
    {
        long double bestNoise = -std::numeric_limits<long double>::infinity();
        size_t noisiest = 0;
        for (size_t k = 0; k < FCells.FrontierCells().size(); ++k) {
            const long double noise = -std::log(-std::log(FRandom.Draw() + 0x1p-33L));
            if (noise > bestNoise) {
                bestNoise = noise;
                noisiest = k;
            }
        }
        return noisiest;
    }

    std::string Fault(int32_t side, int32_t steps, int32_t growths, int32_t radius, const std::vector<uint8_t>& state,
                      const std::vector<int32_t>& frontier, const std::vector<double>& potential, int32_t grownX,
                      int32_t grownY) const
    {
        const bool square = side >= FirstSquareSide && side <= MaxGrid && side % 4 == 1;
        const bool sideFits = Auto() ? square : side == FGrid || (square && (side - 1) / 2 <= SquareRoom(FGrid));
        if (!sideFits || steps < 0 || growths < 0) return "a grid of " + std::to_string(side) + " cells a side";
        if (radius < 1 || radius > 4 * side) return "a largest radius of " + std::to_string(radius);
        if (potential.size() != state.size()) return "cell arrays that do not match the grid";
        std::string cells = TSquareCluster::Fault(side, state, frontier);
        if (!cells.empty()) return cells;
        // Solved values may stray from [0, 1] by the tolerance, no more.
        for (size_t i = 0; i < state.size(); ++i)
            if (!(potential[i] >= -1 && potential[i] <= 2) || (state[i] == DevelopedCell && potential[i] != 0))
                return "a potential that no solve leaves";
        const int32_t frame = Auto() ? side : FGrid;
        if ((grownX < 0) != (grownY < 0) || grownX < -1 || grownY < -1 || grownX >= frame || grownY >= frame)
            return "a grown cell off the grid";
        return {};
    }

    int32_t FGrid;
    double FEta;
    int32_t FSphere;
    double FTolerance;
    double FScale;
    TRandomSource FRandom;
    int32_t FStepCount = 0;
    int32_t FGrowths = 0;
    int32_t FMaxRadius = 1;
    std::optional<TGridPoint> FGrown;
    TSquareCluster FCells;
    mutable std::vector<double> FPotential;
    // Whether the field is behind the cluster (eta 0 solves it when asked).
    mutable bool FStale = false;
    mutable TFieldSolver FSolver;
    // The side of the square the solver was last filled for whole (0: not
    // since this state was set), and the columns of each of its rows inside
    // the far field at the last solve.
    mutable int32_t FSolverFilled = 0;
    mutable std::vector<std::pair<int32_t, int32_t>> FSolverRows;
    // The cells developed since the last solve.
    mutable std::vector<size_t> FDevelopedSince;
    const std::vector<TGridPoint> FNone;
};

} // namespace

const TModelInfo& DbmModelInfo()
{
    static const TModelInfo info = [] {
        TModelInfo m;
        m.Name = "dbm";
        m.Help = "dielectric breakdown: the field solved about the cluster every step, a frontier cell grows with "
                 "probability potential^eta";
        m.Parameters = {
            {"eta", TParameterKind::Real, "1", "the power of the potential a cell grows with, a real from 0 (Eden) up",
             "a real", 0, 100, "", "", {}, "eta"},
            {"sphere", TParameterKind::Integer, "20", "sphere of influence in cells, an integer (the far field's least "
             "distance from the cluster)", "an integer", 1, MaxGrid, "", "", {}, "sphere of influence (cells)"},
            {"tolerance", TParameterKind::Real, "1e-4", "the largest difference the solved field leaves between a cell "
             "and its neighbours' mean", "a positive real", 1e-12, 0.1, "", "", {}, "tolerance"},
            {"sphere-scale", TParameterKind::Real, "0", "the sphere of influence as a multiple of the largest radius, "
             "where that is more than --sphere (0: --sphere alone)", "a real", 0, 1000, "sphere scale", "sphere_scale", {},
             "sphere of influence (largest radii)"},
        };
        m.Create = [](const TModelSetup& setup) -> std::unique_ptr<TClusterModel> {
            return std::make_unique<TDbmModel>(setup);
        };
        m.BytesNeeded = &TDbmModel::BytesNeeded;
        m.DefaultSteps = [](const TModelValues&) { return 500; };
        return m;
    }();
    return info;
}

} // namespace sorvanel
