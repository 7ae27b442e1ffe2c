// Eden growth: every step one cell of the frontier (the undeveloped cells
// beside the cluster), each as likely as any other, develops. Its clusters
// are compact (dimension 2) with a rough edge; it is the zero-noise,
// field-free end of the family the other models belong to, and a check of
// the estimators against a known answer.
//
// The frontier is a list of cell indices in the order the cells joined it,
// a cell leaving it swapped with the last; one draw of the generator picks
// the entry floor(u n) of the n there are. The grid holds a square about the
// seed that grows (by a quarter of its side or more) before a developed cell
// reaches its edge, or the fixed grid whole, which wraps at its edges.

#include "ClusterModel.h"
#include "Conversions.h"
#include "GrowingSquare.h"
#include "ModelInfos.h"
#include "RandomSource.h"
#include "SquareCluster.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace sorvanel {
namespace {

// The picture's grey levels: the cluster black on white.
constexpr int32_t White = 0xFFFFFF, Black = 0;

class TEdenModel : public TClusterModel {
public:
    explicit TEdenModel(const TModelSetup& setup) : FGrid(setup.Grid), FRandom(setup.Seed)
    {
        // A fixed grid too starts as the square about the seed and grows to
        // itself, so that a large one costs only what its cluster reaches.
        FCells.Allocate(Auto() || SquareRoom(FGrid) >= SquareRoom(FirstSquareSide) ? FirstSquareSide : FGrid);
        const int32_t c = SquareCentre(FCells.Side());
        DevelopCell(static_cast<size_t>(c) * FCells.Side() + c);
        FGrown.reset();
    }

    void Step() override
    {
        ++FStepCount;
        FGrown.reset();
        const std::vector<uint32_t>& frontier = FCells.FrontierCells();
        if (frontier.empty()) return;
        const long double u = FRandom.Draw();
        const size_t pick = static_cast<size_t>(u * static_cast<long double>(frontier.size()));
        size_t index = frontier[pick];
        const int32_t side = FCells.Side();
        const int32_t x = static_cast<int32_t>(index % side), y = static_cast<int32_t>(index / side);
        // A cell at the edge of a square that may grow: grow first, so that
        // its neighbours are cells of the grid.
        if (!Whole() && std::min({x, y, side - 1 - x, side - 1 - y}) < 1) {
            Grow();
            index = frontier[pick];
        }
        DevelopCell(index);
    }

    int32_t StepCount() const override { return FStepCount; }
    std::optional<TGridPoint> Grown() const override { return FGrown; }
    const std::vector<TGridPoint>& Died() const override { return FNone; }
    int32_t Developed() const override { return FCells.DevelopedCount(); }
    int32_t MaxRadius() const override { return FMaxRadius; }
    bool CanGrow() const override { return !FCells.FrontierCells().empty(); }
    int32_t FrameSide() const override { return Auto() ? FCells.Side() : FGrid; }
    TGridPoint Seed() const override
    {
        const int32_t c = SquareCentre(FrameSide());
        return {c, c};
    }
    int32_t Growths() const override { return FGrowths; }
    bool ClearOfBorder() const override { return Auto() || FMaxRadius < 4 * SquareRoom(FGrid); }

    std::vector<TGridPoint> DevelopedCells() const override { return FCells.DevelopedCells(FrameSide()); }
    bool IsDeveloped(TGridPoint cell) const override { return FCells.IsDeveloped(cell, FrameSide()); }

    void GreyRow(int32_t y, int32_t* out) const override
    {
        // Beyond the square the model holds, the frame is empty.
        std::fill(out, out + FrameSide(), White);
        const int32_t side = FCells.Side(), offset = SquareCentre(FrameSide()) - SquareCentre(side), row = y - offset;
        if (row < 0 || row >= side) return;
        const uint8_t* cells = &FCells.States()[static_cast<size_t>(row) * side];
        for (int32_t x = 0; x < side; ++x) out[x + offset] = cells[x] == TSquareCluster::Developed ? Black : White;
    }

    void Archive(TStateArchive& a) override
    {
        int32_t side = FCells.Side(), steps = FStepCount, growths = FGrowths, radius = FMaxRadius;
        uint32_t random = FRandom.State;
        int32_t grownX = FGrown ? FGrown->x : -1, grownY = FGrown ? FGrown->y : -1;
        std::vector<uint8_t> state = FCells.States();
        std::vector<int32_t> frontier = FCells.FrontierList();
        for (int32_t* field : {&side, &steps, &growths, &radius, &grownX, &grownY}) a.Field(*field);
        a.Field(random);
        a.Field(state);
        a.Field(frontier);
        if (!a.Reading()) return;
        const std::string fault = Fault(side, steps, growths, state, frontier, grownX, grownY);
        if (!fault.empty()) throw std::invalid_argument(fault);
        FStepCount = steps;
        FGrowths = growths;
        FMaxRadius = radius;
        FRandom.State = random;
        FGrown = grownX < 0 ? std::nullopt : std::optional<TGridPoint>(TGridPoint{grownX, grownY});
        FCells.Restore(side, std::move(state), frontier);
    }

    static int64_t BytesNeeded(const TModelSetup& setup, int64_t radius)
    {
        long double side = setup.Grid;
        if (setup.Grid == AutoGrid) side = std::max<long double>(FirstSquareSide, 2.5L * static_cast<long double>(radius) + 3);
        // A state byte and a frontier place a cell; a frontier entry for a
        // good part of them; a grid growing from the one before.
        const long double bytes = side * side * 9 * 2 + 16.0L * 1024 * 1024;
        return bytes >= 9.2e18L ? INT64_MAX : static_cast<int64_t>(bytes);
    }

private:
    bool Auto() const { return FGrid == AutoGrid; }
    bool Whole() const { return !Auto() && FCells.Side() == FGrid; }

    void DevelopCell(size_t index)
    {
        FCells.Develop(index);
        const TGridPoint p = FCells.Point(index, FrameSide()), seed = Seed();
        FGrown = p;
        FMaxRadius = std::max(FMaxRadius, PixelDistance(p.x - seed.x, p.y - seed.y));
    }

    // The square grown about the seed by a quarter of its side or more, on
    // a fixed grid up to that grid; the cells keep their places about it.
    void Grow()
    {
        FCells.MoveInto(static_cast<int32_t>(FCells.GrownSide(0, FGrid, FStepCount)));
        ++FGrowths;
    }

    std::string Fault(int32_t side, int32_t steps, int32_t growths, const std::vector<uint8_t>& state,
                      const std::vector<int32_t>& frontier, int32_t grownX, int32_t grownY) const
    {
        const bool square = side >= FirstSquareSide && side <= MaxGrid && side % 4 == 1;
        const bool sideFits = Auto() ? square : side == FGrid || (square && (side - 1) / 2 <= SquareRoom(FGrid));
        if (!sideFits || steps < 0 || growths < 0) return "a grid of " + std::to_string(side) + " cells a side";
        std::string cells = TSquareCluster::Fault(side, state, frontier);
        if (!cells.empty()) return cells;
        const int32_t frame = Auto() ? side : FGrid;
        if ((grownX < 0) != (grownY < 0) || grownX < -1 || grownY < -1 || grownX >= frame || grownY >= frame)
            return "a grown cell off the grid";
        return {};
    }

    int32_t FGrid;
    TRandomSource FRandom;
    int32_t FStepCount = 0;
    int32_t FGrowths = 0;
    int32_t FMaxRadius = 0;
    std::optional<TGridPoint> FGrown;
    TSquareCluster FCells;
    const std::vector<TGridPoint> FNone;
};

} // namespace

const TModelInfo& EdenModelInfo()
{
    static const TModelInfo info = [] {
        TModelInfo m;
        m.Name = "eden";
        m.Help = "Eden growth: every step one frontier cell, each equally likely, develops";
        m.Create = [](const TModelSetup& setup) -> std::unique_ptr<TClusterModel> {
            return std::make_unique<TEdenModel>(setup);
        };
        m.BytesNeeded = &TEdenModel::BytesNeeded;
        m.DefaultSteps = [](const TModelValues&) { return 500; };
        return m;
    }();
    return info;
}

} // namespace sorvanel
