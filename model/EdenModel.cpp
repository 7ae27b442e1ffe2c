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

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace sorvanel {
namespace {

constexpr uint8_t EmptyCell = 0, DevelopedCell = 1, FrontierCell = 2;
// The picture's grey levels: the cluster black on white.
constexpr int32_t White = 0xFFFFFF, Black = 0;

class TEdenModel : public TClusterModel {
public:
    explicit TEdenModel(const TModelSetup& setup) : FGrid(setup.Grid), FRandom(setup.Seed)
    {
        // A fixed grid too starts as the square about the seed and grows to
        // itself, so that a large one costs only what its cluster reaches.
        Allocate(Auto() || SquareRoom(FGrid) >= SquareRoom(FirstSquareSide) ? FirstSquareSide : FGrid);
        const int32_t c = SquareCentre(FSide);
        DevelopCell(static_cast<size_t>(c) * FSide + c);
        FGrown.reset();
    }

    void Step() override
    {
        ++FStepCount;
        FGrown.reset();
        if (FFrontier.empty()) return;
        const long double u = FRandom.Draw();
        const size_t pick = static_cast<size_t>(u * static_cast<long double>(FFrontier.size()));
        size_t index = FFrontier[pick];
        const int32_t x = static_cast<int32_t>(index % FSide), y = static_cast<int32_t>(index / FSide);
        // A cell at the edge of a square that may grow: grow first, so that
        // its neighbours are cells of the grid.
        if (!Whole() && std::min({x, y, FSide - 1 - x, FSide - 1 - y}) < 1) {
            Grow();
            index = FFrontier[pick];
        }
        DevelopCell(index);
    }

    int32_t StepCount() const override { return FStepCount; }
    std::optional<TGridPoint> Grown() const override { return FGrown; }
    const std::vector<TGridPoint>& Died() const override { return FNone; }
    int32_t Developed() const override { return FDeveloped; }
    int32_t MaxRadius() const override { return FMaxRadius; }
    bool CanGrow() const override { return !FFrontier.empty(); }
    int32_t FrameSide() const override { return Auto() ? FSide : FGrid; }
    TGridPoint Seed() const override
    {
        const int32_t c = SquareCentre(FrameSide());
        return {c, c};
    }
    int32_t Growths() const override { return FGrowths; }
    bool ClearOfBorder() const override { return Auto() || FMaxRadius < 4 * SquareRoom(FGrid); }

    std::vector<TGridPoint> DevelopedCells() const override
    {
        std::vector<TGridPoint> cells;
        for (size_t i = 0; i < FState.size(); ++i)
            if (FState[i] == DevelopedCell) cells.push_back(Point(i));
        return cells;
    }

    bool IsDeveloped(TGridPoint cell) const override
    {
        const int32_t offset = SquareCentre(FrameSide()) - SquareCentre(FSide);
        const int32_t x = cell.x - offset, y = cell.y - offset;
        if (x < 0 || y < 0 || x >= FSide || y >= FSide) return false;
        return FState[static_cast<size_t>(y) * FSide + x] == DevelopedCell;
    }

    void GreyRow(int32_t y, int32_t* out) const override
    {
        // Beyond the square the model holds, the frame is empty.
        std::fill(out, out + FrameSide(), White);
        const int32_t offset = SquareCentre(FrameSide()) - SquareCentre(FSide), row = y - offset;
        if (row < 0 || row >= FSide) return;
        const uint8_t* cells = &FState[static_cast<size_t>(row) * FSide];
        for (int32_t x = 0; x < FSide; ++x) out[x + offset] = cells[x] == DevelopedCell ? Black : White;
    }

    void Archive(TStateArchive& a) override
    {
        int32_t side = FSide, steps = FStepCount, growths = FGrowths, radius = FMaxRadius;
        uint32_t random = FRandom.State;
        int32_t grownX = FGrown ? FGrown->x : -1, grownY = FGrown ? FGrown->y : -1;
        std::vector<uint8_t> state = FState;
        std::vector<int32_t> frontier(FFrontier.begin(), FFrontier.end());
        for (int32_t* field : {&side, &steps, &growths, &radius, &grownX, &grownY}) a.Field(*field);
        a.Field(random);
        a.Field(state);
        a.Field(frontier);
        if (!a.Reading()) return;
        const std::string fault = Fault(side, steps, growths, state, frontier, grownX, grownY);
        if (!fault.empty()) throw std::invalid_argument(fault);
        FSide = side;
        FStepCount = steps;
        FGrowths = growths;
        FMaxRadius = radius;
        FRandom.State = random;
        FGrown = grownX < 0 ? std::nullopt : std::optional<TGridPoint>(TGridPoint{grownX, grownY});
        FState = std::move(state);
        FFrontier.assign(frontier.begin(), frontier.end());
        FPlace.assign(FState.size(), 0);
        for (size_t k = 0; k < FFrontier.size(); ++k) FPlace[FFrontier[k]] = static_cast<uint32_t>(k);
        FDeveloped = static_cast<int32_t>(std::count(FState.begin(), FState.end(), DevelopedCell));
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
    bool Whole() const { return !Auto() && FSide == FGrid; }

    // The cell in the frame.
    TGridPoint Point(size_t index) const
    {
        const int32_t offset = SquareCentre(FrameSide()) - SquareCentre(FSide);
        return {static_cast<int32_t>(index % FSide) + offset, static_cast<int32_t>(index / FSide) + offset};
    }

    void Allocate(int32_t side)
    {
        FSide = side;
        FState.assign(static_cast<size_t>(side) * side, EmptyCell);
        FPlace.assign(FState.size(), 0);
    }

    // The neighbours in the order the frontier takes them in: left, right,
    // above, below; the whole fixed grid wraps round.
    void Neighbours(size_t index, size_t (&out)[4]) const
    {
        const size_t cols = static_cast<size_t>(FSide), count = FState.size();
        const size_t x = index % cols;
        out[0] = x == 0 ? index + cols - 1 : index - 1;
        out[1] = x + 1 == cols ? index + 1 - cols : index + 1;
        out[2] = index < cols ? index + count - cols : index - cols;
        out[3] = index + cols >= count ? index + cols - count : index + cols;
    }

    void DevelopCell(size_t index)
    {
        if (FState[index] == FrontierCell) {
            const uint32_t k = FPlace[index];
            FFrontier[k] = FFrontier.back();
            FPlace[FFrontier[k]] = k;
            FFrontier.pop_back();
        }
        FState[index] = DevelopedCell;
        ++FDeveloped;
        size_t next[4];
        Neighbours(index, next);
        for (const size_t n : next) {
            if (FState[n] != EmptyCell) continue;
            FState[n] = FrontierCell;
            FPlace[n] = static_cast<uint32_t>(FFrontier.size());
            FFrontier.push_back(static_cast<uint32_t>(n));
        }
        const TGridPoint p = Point(index), seed = Seed();
        FGrown = p;
        FMaxRadius = std::max(FMaxRadius, PixelDistance(p.x - seed.x, p.y - seed.y));
    }

    // The square grown about the seed by a quarter of its side or more, on
    // a fixed grid up to that grid; the cells keep their places about it.
    void Grow()
    {
        int64_t side = SideWithRoom(SquareRoom(FSide) + std::max(SquareRoom(FSide) / 4, 2));
        if (!Auto() && (side - 1) / 2 > SquareRoom(FGrid)) side = FGrid;
        if (Auto() && side > MaxGrid)
            throw std::length_error("the cluster needs a grid of more than " + std::to_string(MaxGrid) +
                                    " cells a side at step " + std::to_string(FStepCount));
        const int32_t old = FSide;
        const std::vector<uint8_t> state = std::move(FState);
        const int32_t shift = SquareCentre(static_cast<int32_t>(side)) - SquareCentre(old);
        Allocate(static_cast<int32_t>(side));
        const auto moved = [&](size_t i) {
            return (i / old + shift) * static_cast<size_t>(FSide) + i % old + shift;
        };
        for (size_t i = 0; i < state.size(); ++i) FState[moved(i)] = state[i];
        for (size_t k = 0; k < FFrontier.size(); ++k) {
            FFrontier[k] = static_cast<uint32_t>(moved(FFrontier[k]));
            FPlace[FFrontier[k]] = static_cast<uint32_t>(k);
        }
        ++FGrowths;
    }

    std::string Fault(int32_t side, int32_t steps, int32_t growths, const std::vector<uint8_t>& state,
                      const std::vector<int32_t>& frontier, int32_t grownX, int32_t grownY) const
    {
        const bool square = side >= FirstSquareSide && side <= MaxGrid && side % 4 == 1;
        const bool sideFits = Auto() ? square : side == FGrid || (square && (side - 1) / 2 <= SquareRoom(FGrid));
        if (!sideFits || steps < 0 || growths < 0) return "a grid of " + std::to_string(side) + " cells a side";
        if (state.size() != static_cast<size_t>(side) * side) return "cell arrays that do not match the grid";
        size_t frontierCells = 0;
        for (const uint8_t s : state) {
            if (s > FrontierCell) return "a cell that is neither developed, nor frontier, nor empty";
            frontierCells += s == FrontierCell;
        }
        if (frontier.size() != frontierCells) return "a frontier that does not match the grid";
        std::vector<bool> seen(state.size());
        for (const int32_t i : frontier) {
            if (i < 0 || static_cast<size_t>(i) >= state.size() || state[i] != FrontierCell || seen[i])
                return "a frontier that does not match the grid";
            seen[i] = true;
        }
        const int32_t frame = Auto() ? side : FGrid;
        if ((grownX < 0) != (grownY < 0) || grownX < -1 || grownY < -1 || grownX >= frame || grownY >= frame)
            return "a grown cell off the grid";
        return {};
    }

    int32_t FGrid;
    TRandomSource FRandom;
    int32_t FSide = 0;
    int32_t FStepCount = 0;
    int32_t FGrowths = 0;
    int32_t FDeveloped = 0;
    int32_t FMaxRadius = 0;
    std::optional<TGridPoint> FGrown;
    std::vector<uint8_t> FState;
    // The frontier's cells, and each frontier cell's place in that list.
    std::vector<uint32_t> FFrontier;
    std::vector<uint32_t> FPlace;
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
