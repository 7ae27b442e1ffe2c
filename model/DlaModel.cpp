// Diffusion-limited aggregation on the square lattice (Witten and Sander):
// every step releases one walker on a circle just outside the cluster and
// walks it, one of its four neighbours a move, until it joins the cluster
// on a cell beside it (with chance --stick at each such touch).
//
// What the model holds, at a few bits a cell of its square:
// - Cluster and Beside: one bit a cell each, row-major over the square about
//   the seed: whether the cell belongs to the cluster, and whether one of its
//   four neighbours does. A walker with the chance 1 of sticking joins on the
//   first Beside cell it stands on, so that bit alone is read as it walks.
// - Arrivals: the cluster's cells in the order they joined, seed first, each
//   packed as two 16-bit offsets from the seed. It is the state a checkpoint
//   keeps: every other array is rebuilt from it, on reading and when the
//   square grows, so they cannot disagree with it.
// - Three coarse distance maps, squares of blocks aligned on the seed: Near
//   in blocks of 4 x 4 cells, Far in blocks of 32 x 32, Wide in blocks of
//   256 x 256. Each block holds a lower bound of the distance, in cells, from
//   any of its cells to the nearest cluster cell, found from the occupied
//   blocks alone and capped (31, 511 and 8191 cells): the next map is read
//   only where one says "at least its cap". A block's bound falls when a block near it is first occupied.
//   Both depend on the cluster only, never on the square that holds it, so a
//   grid that grows walks a walker as a grid never reached does.
//
// The walk. Where the bound L (the larger of the maps' and the distance
// beyond the cluster's radius) is 5 or more, the walker jumps to a point of
// the circle of radius L - 1 about it, which holds no cluster cell: a walk
// leaves such a disk at a point as likely as any other. Nearer, it steps.
// A walker that wanders beyond the launch circle (radius Rc + 2, Rc the
// cluster's radius rounded up) by two cells is brought back to that circle
// at the point where a walk from there first meets it: for a walk at w
// outside a circle of radius R, the harmonic measure of the circle's
// exterior, which the inversion w -> R^2 / conj(w) takes to the Poisson
// kernel of the disk at a = R w / |w|^2, and which the Moebius map
// z -> (z + a) / (1 + conj(a) z) draws exactly from a uniform point z of the
// unit circle. No walker is ever killed.
//
// On a fixed grid too small for the launch circle and its margin, the grid
// wraps and the walk is a plain walk on the torus, released at a random cell
// of the grid: the grid then holds the whole walk, and there is no outside
// to come back from.
//
// Every choice is one draw of the model's generator: a direction from the top
// two bits of a draw, a point on a circle from the 32 bits of another, a
// touch's chance from a draw against --stick (none at 1). The points of the
// unit circle come from a table made once with our own series and a small
// rotation in plain double arithmetic, so no mathematical library, and so no
// processor path, can change a cluster.

#include "ClusterModel.h"
#include "Conversions.h"
#include "GrowingSquare.h"
#include "ModelInfos.h"
#include "RandomSource.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>

namespace sorvanel {
namespace {

// The distance maps: block sides (as shifts) and their caps, in cells.
constexpr int32_t NearShift = 2, FarShift = 5, WideShift = 8;
constexpr int32_t NearCap = 31, FarCap = 511, WideCap = 8191;
// The smallest bound at which a walker jumps rather than steps.
constexpr int32_t JumpFrom = 5;
// The picture: the cluster from black (first) to light grey (last) on white.
constexpr int32_t White = 0xFFFFFF, Latest = 0xB0;

// SquareCentre and SquareRoom in integers: the walk asks for them at every
// particle, where extended-precision rounding would cost a good part of it.
int32_t CentreOf(int32_t side)
{
    const int32_t half = side / 2;
    return side % 2 == 0 || half % 2 == 0 ? half : half + 1;
}
int32_t Room(int32_t side) { return std::min(CentreOf(side), side - 1 - CentreOf(side)); }

// PixelDistance of a cell whose squared distance from the seed is given.
int32_t PixelRadius(int64_t squared)
{
    return static_cast<int32_t>(RoundHalfEven(static_cast<double>(std::sqrt(16.0L * static_cast<long double>(squared)))));
}

// The smallest r with r * r >= squared.
int32_t CeilRoot(int64_t squared)
{
    int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(squared)));
    while (r * r < squared) ++r;
    while (r > 0 && (r - 1) * (r - 1) >= squared) --r;
    return static_cast<int32_t>(r);
}

uint32_t Packed(int32_t x, int32_t y) { return static_cast<uint16_t>(x) | static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16; }
int32_t PackedX(uint32_t p) { return static_cast<int16_t>(p & 0xFFFF); }
int32_t PackedY(uint32_t p) { return static_cast<int16_t>(p >> 16); }

// The unit circle at 4096 angles, each the cosine and sine of k 2 pi / 4096
// from series summed in extended precision on the first eighth of the
// circle and placed by its symmetries.
struct TCircleTable {
    static constexpr int Bits = 12, Size = 1 << Bits;
    std::array<double, Size> Cos{}, Sin{};
    TCircleTable()
    {
        const long double quarter = 1.5707963267948966192313216916397514L;
        for (int k = 0; k < Size; ++k) {
            const int q = k / (Size / 4), j = k % (Size / 4);
            // The angle within its quadrant, on the first eighth or mirrored.
            const bool mirror = j > Size / 8;
            const long double t = quarter * (mirror ? Size / 4 - j : j) / (Size / 4);
            long double c = 0, s = 0, term = 1;
            for (int n = 0; n < 30; ++n) {
                if (n % 2 == 0)
                    c += (n / 2 % 2 ? -term : term);
                else
                    s += ((n - 1) / 2 % 2 ? -term : term);
                term *= t / (n + 1);
            }
            if (mirror) std::swap(c, s);
            const long double rc[4] = {c, -s, -c, s}, rs[4] = {s, c, -s, -c};
            Cos[k] = static_cast<double>(rc[q]);
            Sin[k] = static_cast<double>(rs[q]);
        }
    }
};

const TCircleTable& Circle()
{
    static const TCircleTable table;
    return table;
}

// The point of the unit circle at angle 2 pi u / 2^32: the table's angle,
// turned by the rest, whose cosine and sine their first terms give to
// within the last bit (the rest is below 2 pi / 4096).
void UnitPoint(uint32_t u, double& c, double& s)
{
    const TCircleTable& t = Circle();
    const uint32_t k = u >> (32 - TCircleTable::Bits);
    const double d = static_cast<double>(u & ((1u << (32 - TCircleTable::Bits)) - 1)) * (6.283185307179586 / 4294967296.0);
    const double d2 = d * d;
    const double cd = 1.0 - d2 * (0.5 - d2 * (1.0 / 24.0 - d2 / 720.0));
    const double sd = d * (1.0 - d2 * (1.0 / 6.0 - d2 * (1.0 / 120.0 - d2 / 5040.0)));
    c = t.Cos[k] * cd - t.Sin[k] * sd;
    s = t.Sin[k] * cd + t.Cos[k] * sd;
}

int32_t Nearest(double v) { return static_cast<int32_t>(std::lrint(v)); }

// A bound of the distance between any cells of two blocks d blocks apart
// (each way), in cells, rounded down.
int32_t BlockBound(int32_t dx, int32_t dy, int32_t shift)
{
    const int64_t gx = dx == 0 ? 0 : (static_cast<int64_t>(std::abs(dx)) - 1) * (1 << shift) + 1;
    const int64_t gy = dy == 0 ? 0 : (static_cast<int64_t>(std::abs(dy)) - 1) * (1 << shift) + 1;
    const int64_t squared = gx * gx + gy * gy;
    int64_t r = CeilRoot(squared);
    if (r * r > squared) --r;
    return static_cast<int32_t>(r);
}

// A distance map: blocks of 2^Shift cells a side over [-Half, Half) about
// the seed each way, capped at Cap, with the table of the bounds it spreads.
template <class TValue, int32_t Shift, int32_t Cap> class TDistanceMap {
public:
    static constexpr int32_t Reach = (Cap - 2) / (1 << Shift) + 2;

    TDistanceMap()
    {
        for (int32_t dy = -Reach; dy <= Reach; ++dy)
            for (int32_t dx = -Reach; dx <= Reach; ++dx)
                FSpread[static_cast<size_t>((dy + Reach) * (2 * Reach + 1) + dx + Reach)] =
                    static_cast<TValue>(std::min(Cap, BlockBound(dx, dy, Shift)));
    }

    void Reset(int32_t half)
    {
        FHalf = half;
        FBlocks = 2 * half >> Shift;
        FValues.assign(static_cast<size_t>(FBlocks) * FBlocks, static_cast<TValue>(Cap));
    }

    size_t Block(int32_t x, int32_t y) const
    {
        return static_cast<size_t>((y + FHalf) >> Shift) * FBlocks + static_cast<size_t>((x + FHalf) >> Shift);
    }
    int32_t At(int32_t x, int32_t y) const { return FValues[Block(x, y)]; }

    // The cell (x, y) joined the cluster: the blocks about its block, the
    // first time it is occupied.
    void Occupy(int32_t x, int32_t y)
    {
        if (FValues[Block(x, y)] == 0) return;
        const int32_t bx = (x + FHalf) >> Shift, by = (y + FHalf) >> Shift;
        const int32_t y0 = std::max(by - Reach, 0), y1 = std::min(by + Reach, FBlocks - 1);
        const int32_t x0 = std::max(bx - Reach, 0), x1 = std::min(bx + Reach, FBlocks - 1);
        for (int32_t j = y0; j <= y1; ++j) {
            TValue* row = &FValues[static_cast<size_t>(j) * FBlocks + static_cast<size_t>(x0)];
            const TValue* spread = &FSpread[static_cast<size_t>((j - by + Reach) * (2 * Reach + 1) + x0 - bx + Reach)];
            for (int32_t i = 0; i <= x1 - x0; ++i) row[i] = std::min(row[i], spread[i]);
        }
    }

    size_t Bytes() const { return FValues.size() * sizeof(TValue); }

private:
    int32_t FHalf = 0, FBlocks = 0;
    std::vector<TValue> FValues;
    std::array<TValue, (2 * Reach + 1) * (2 * Reach + 1)> FSpread{};
};

// The arrivals by row, for the picture: made when it is asked for after the
// cluster changed; a copy starts without.
struct TRowIndex {
    TRowIndex() = default;
    TRowIndex(const TRowIndex&) {}
    TRowIndex& operator=(const TRowIndex&)
    {
        const std::lock_guard<std::mutex> lock(Lock);
        For = SIZE_MAX;
        return *this;
    }
    std::mutex Lock;
    size_t For = SIZE_MAX;
    int32_t First = 0;
    std::vector<uint32_t> Start;
    std::vector<uint32_t> Cells;
};

class TDlaModel : public TClusterModel {
public:
    explicit TDlaModel(const TModelSetup& setup) : TDlaModel(setup.Grid, setup.Values.empty() ? 0 : setup.Values[0])
    {
        FRandom.Seed(setup.Seed);
        if (setup.Values.size() != 1 || !(FStick > 0 && FStick <= 1))
            throw std::invalid_argument("the chance to stick must lie above 0 and at most at 1");
        FArrivals.push_back(Packed(0, 0));
        Rebuild(SideFor(0));
    }

    void Step() override
    {
        ++FStepCount;
        FGrown.reset();
        if (!CanGrow()) return;
        if (FWrapped)
            WalkOnTorus();
        else
            Walk();
    }

    int32_t StepCount() const override { return FStepCount; }
    std::optional<TGridPoint> Grown() const override { return FGrown; }
    const std::vector<TGridPoint>& Died() const override { return FNone; }
    int32_t Developed() const override { return static_cast<int32_t>(FArrivals.size()); }
    int32_t MaxRadius() const override { return FMaxRadius; }
    bool CanGrow() const override
    {
        return Auto() || static_cast<int64_t>(FArrivals.size()) < static_cast<int64_t>(FGrid) * FGrid;
    }
    int32_t FrameSide() const override { return Auto() ? FSide : FGrid; }
    TGridPoint Seed() const override
    {
        const int32_t c = CentreOf(FrameSide());
        return {c, c};
    }
    int32_t Growths() const override { return FGrowths; }
    bool ClearOfBorder() const override { return Auto() || Fits(FGrid, FMaxSquared); }

    std::vector<TGridPoint> DevelopedCells() const override
    {
        std::vector<TGridPoint> cells;
        cells.reserve(FArrivals.size());
        const int32_t offset = CentreOf(FrameSide()) - FCentre;
        for (size_t w = 0; w < FCluster.size(); ++w)
            for (uint64_t bits = FCluster[w]; bits != 0; bits &= bits - 1) {
                const size_t i = w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
                cells.push_back({static_cast<int32_t>(i % FSide) + offset, static_cast<int32_t>(i / FSide) + offset});
            }
        return cells;
    }

    bool IsDeveloped(TGridPoint cell) const override
    {
        const int32_t offset = CentreOf(FrameSide()) - FCentre;
        const int32_t x = cell.x - offset, y = cell.y - offset;
        if (x < 0 || y < 0 || x >= FSide || y >= FSide) return false;
        return Bit(FCluster, static_cast<size_t>(y) * static_cast<size_t>(FSide) + static_cast<size_t>(x));
    }

    void GreyRow(int32_t y, int32_t* out) const override
    {
        std::fill(out, out + FrameSide(), White);
        const std::lock_guard<std::mutex> lock(FRows.Lock);
        IndexRows();
        const int32_t row = y - CentreOf(FrameSide());
        if (row < FRows.First || row >= FRows.First + static_cast<int32_t>(FRows.Start.size()) - 1) return;
        const size_t n = FArrivals.size();
        const int32_t c = CentreOf(FrameSide());
        for (uint32_t k = FRows.Start[static_cast<size_t>(row - FRows.First)];
             k < FRows.Start[static_cast<size_t>(row - FRows.First) + 1]; ++k) {
            const uint32_t order = FRows.Cells[k];
            const int32_t x = PackedX(FArrivals[order]) + c;
            out[x] = static_cast<int32_t>(static_cast<int64_t>(order) * Latest / static_cast<int64_t>(std::max<size_t>(n - 1, 1)));
        }
    }

    void Archive(TStateArchive& a) override
    {
        int32_t side = FSide, steps = FStepCount, growths = FGrowths;
        uint32_t random = FRandom.State;
        std::vector<int32_t> arrivals(FArrivals.begin(), FArrivals.end());
        for (int32_t* field : {&side, &steps, &growths}) a.Field(*field);
        a.Field(random);
        a.Field(arrivals);
        if (!a.Reading()) return;
        TDlaModel read(FGrid, FStick);
        read.FArrivals.assign(arrivals.begin(), arrivals.end());
        const std::string fault = read.Replay(side, steps, growths);
        if (!fault.empty()) throw std::invalid_argument(fault);
        read.FStepCount = steps;
        read.FRandom.State = random;
        read.FGrown.reset();
        if (steps > 0 && static_cast<int64_t>(arrivals.size()) == static_cast<int64_t>(steps) + 1) {
            const TGridPoint s = read.Seed();
            read.FGrown = TGridPoint{PackedX(read.FArrivals.back()) + s.x, PackedY(read.FArrivals.back()) + s.y};
        }
        *this = std::move(read);
    }

    static int64_t BytesNeeded(const TModelSetup& setup, int64_t radius)
    {
        long double side = setup.Grid;
        if (setup.Grid == AutoGrid) side = std::max<long double>(FirstSquareSide, 2.5L * static_cast<long double>(radius) + 16);
        // Two bits a cell and the near map's byte a block of 16, held twice
        // while the square grows; an arrival and its place in the picture's
        // rows for each cluster cell, which fill the square at most.
        const long double area = side * side;
        const long double cells = std::min(area, 4.0L * std::pow(side / 2, 1.75L));
        const long double bytes = area * (2 * 2.0L / 8 + 2.0L / 16 + 1.0L / 256) + cells * 8 + 16.0L * 1024 * 1024;
        return bytes >= 9.2e18L ? INT64_MAX : static_cast<int64_t>(bytes);
    }

private:
    // A model of those settings without a cluster, for a state to be read into.
    TDlaModel(int32_t grid, double stick) : FGrid(grid), FStick(stick) {}

    bool Auto() const { return FGrid == AutoGrid; }

    // The launch circle's radius for a cluster of that squared radius, and
    // whether a square of that side holds it, the walker's return margin and
    // the neighbours of every cell within.
    static int32_t LaunchRadius(int64_t maxSquared) { return CeilRoot(maxSquared) + 2; }
    static bool Fits(int32_t side, int64_t maxSquared) { return Room(side) >= LaunchRadius(maxSquared) + 2 + 3; }
    bool Wrapped() const { return !Auto() && !Fits(FGrid, FMaxSquared); }

    // The square for a cluster of that squared radius: grown from the first
    // by a quarter of its side or more until it fits; a fixed grid's at most.
    int32_t SideFor(int64_t maxSquared, int32_t* growths = nullptr) const
    {
        int64_t side = FirstSquareSide;
        if (!Auto() && Room(FGrid) < Room(FirstSquareSide)) side = FGrid;
        int32_t count = 0;
        while (!Fits(static_cast<int32_t>(side), maxSquared) && (Auto() || side != FGrid)) {
            side = SideWithRoom(Room(static_cast<int32_t>(side)) + std::max(Room(static_cast<int32_t>(side)) / 4, 2));
            if (!Auto() && (side - 1) / 2 > Room(FGrid)) side = FGrid;
            if (Auto() && side > MaxGrid)
                throw std::length_error("the cluster needs a grid of more than " + std::to_string(MaxGrid) +
                                        " cells a side at step " + std::to_string(FStepCount));
            ++count;
        }
        if (growths) *growths = count;
        return static_cast<int32_t>(side);
    }

    size_t Index(int32_t x, int32_t y) const
    {
        return static_cast<size_t>(y + FCentre) * static_cast<size_t>(FSide) + static_cast<size_t>(x + FCentre);
    }
    static bool Bit(const std::vector<uint64_t>& bits, size_t i) { return bits[i >> 6] >> (i & 63) & 1; }
    static void SetBit(std::vector<uint64_t>& bits, size_t i) { bits[i >> 6] |= uint64_t{1} << (i & 63); }

    // The arrays for the arrivals on a square of that side, in their order.
    void Rebuild(int32_t side)
    {
        FSide = side;
        FCentre = CentreOf(side);
        const size_t words = (static_cast<size_t>(side) * side + 63) / 64;
        FCluster.assign(words, 0);
        FBeside.assign(words, 0);
        ResetMaps(side);
        FMaxSquared = 0;
        FWrapped = false;
        for (const uint32_t p : FArrivals) Join(PackedX(p), PackedY(p));
        Measured();
    }

    // What follows from the cluster's radius, kept as it changes.
    void Measured()
    {
        FLaunch = LaunchRadius(FMaxSquared);
        FMaxRadius = PixelRadius(FMaxSquared);
        FWrapped = !Auto() && !Fits(FGrid, FMaxSquared);
    }

    // The maps over the whole square, in whole blocks of the widest map.
    void ResetMaps(int32_t side)
    {
        const int32_t half = (Room(side) + 2 + (1 << WideShift)) >> WideShift << WideShift;
        FNear.Reset(half);
        FFar.Reset(half);
        FWide.Reset(half);
    }

    // The cell joins: its bits, its neighbours', the maps and the radius.
    void Join(int32_t x, int32_t y)
    {
        SetBit(FCluster, Index(x, y));
        const int32_t ax = x + FCentre, ay = y + FCentre, last = FSide - 1;
        const int32_t around[4][2] = {{ax == 0 ? last : ax - 1, ay}, {ax == last ? 0 : ax + 1, ay},
                                      {ax, ay == 0 ? last : ay - 1}, {ax, ay == last ? 0 : ay + 1}};
        for (const auto& n : around) SetBit(FBeside, static_cast<size_t>(n[1]) * FSide + static_cast<size_t>(n[0]));
        const int64_t squared = static_cast<int64_t>(x) * x + static_cast<int64_t>(y) * y;
        FMaxSquared = std::max(FMaxSquared, squared);
        // A wrapped grid's cells may lie beyond the maps, which it no longer reads.
        if (!FWrapped && !(squared == FMaxSquared && Wrapped())) {
            FNear.Occupy(x, y);
            FFar.Occupy(x, y);
            FWide.Occupy(x, y);
        }
    }

    // The walker at (x, y) joins the cluster; the square grows first if the
    // cluster's launch circle would no longer fit.
    void Stick(int32_t x, int32_t y)
    {
        FArrivals.push_back(Packed(x, y));
        const int64_t squared = static_cast<int64_t>(x) * x + static_cast<int64_t>(y) * y;
        const int64_t reach = std::max(FMaxSquared, squared);
        const int32_t side = Fits(FSide, reach) ? FSide : SideFor(reach);
        if (side != FSide) {
            ++FGrowths;
            Rebuild(side);
        } else {
            Join(x, y);
            Measured();
        }
        const TGridPoint s = Seed();
        FGrown = TGridPoint{x + s.x, y + s.y};
    }

    uint32_t Bits()
    {
        FRandom.Draw();
        return FRandom.State;
    }
    bool Touches() { return FStick >= 1 || FRandom.Draw() < FStick; }

    // The lower bound of the walker's distance from the cluster.
    int32_t Bound(int32_t x, int32_t y, int64_t squared) const
    {
        const int32_t near = FNear.At(x, y);
        if (near < NearCap) return near;
        const int32_t outside = static_cast<int32_t>(std::sqrt(static_cast<double>(squared))) - (FLaunch - 2) - 1;
        const int32_t far = FFar.At(x, y);
        return std::max({near, far, far < FarCap ? 0 : FWide.At(x, y), outside});
    }

    void Walk()
    {
        double c, s;
        UnitPoint(Bits(), c, s);
        int32_t x = Nearest(FLaunch * c), y = Nearest(FLaunch * s);
        const int64_t away = static_cast<int64_t>(FLaunch + 2) * (FLaunch + 2);
        for (;;) {
            const int64_t squared = static_cast<int64_t>(x) * x + static_cast<int64_t>(y) * y;
            if (squared > away) {
                Return(x, y, squared);
                continue;
            }
            const int32_t bound = Bound(x, y, squared);
            if (bound >= JumpFrom) {
                UnitPoint(Bits(), c, s);
                x += Nearest((bound - 1) * c);
                y += Nearest((bound - 1) * s);
                continue;
            }
            const size_t i = Index(x, y);
            if (Bit(FBeside, i) && Touches()) {
                Stick(x, y);
                return;
            }
            static constexpr int32_t Dx[4] = {1, -1, 0, 0}, Dy[4] = {0, 0, 1, -1};
            const uint32_t d = Bits() >> 30;
            if (FStick < 1 && Bit(FCluster, Index(x + Dx[d], y + Dy[d]))) continue;
            x += Dx[d];
            y += Dy[d];
        }
    }

    // The walker beyond the launch circle, to where it first meets it.
    void Return(int32_t& x, int32_t& y, int64_t squared)
    {
        const double r = FLaunch, ax = r * x / static_cast<double>(squared), ay = r * y / static_cast<double>(squared);
        double zx, zy;
        UnitPoint(Bits(), zx, zy);
        const double nx = zx + ax, ny = zy + ay;
        const double dx = 1.0 + ax * zx + ay * zy, dy = ax * zy - ay * zx;
        const double scale = r / (dx * dx + dy * dy);
        x = Nearest((nx * dx + ny * dy) * scale);
        y = Nearest((ny * dx - nx * dy) * scale);
    }

    // The grid wraps: a walk from a random cell until it joins.
    void WalkOnTorus()
    {
        const int32_t last = FSide - 1;
        int32_t ax, ay;
        do {
            ax = std::min(last, static_cast<int32_t>(FRandom.Draw() * FSide));
            ay = std::min(last, static_cast<int32_t>(FRandom.Draw() * FSide));
        } while (Bit(FCluster, static_cast<size_t>(ay) * FSide + ax));
        for (;;) {
            const size_t i = static_cast<size_t>(ay) * FSide + ax;
            if (Bit(FBeside, i) && Touches()) {
                Stick(ax - FCentre, ay - FCentre);
                return;
            }
            int32_t nx = ax, ny = ay;
            switch (Bits() >> 30) {
            case 0: nx = ax == last ? 0 : ax + 1; break;
            case 1: nx = ax == 0 ? last : ax - 1; break;
            case 2: ny = ay == last ? 0 : ay + 1; break;
            default: ny = ay == 0 ? last : ay - 1; break;
            }
            if (FStick < 1 && Bit(FCluster, static_cast<size_t>(ny) * FSide + nx)) continue;
            ax = nx;
            ay = ny;
        }
    }

    // The arrays rebuilt from the arrivals read, each checked against what
    // a run can leave: the seed first, every later cell on the grid, new,
    // and beside an earlier one; the square and its growths those of the
    // cluster; a step for each arrival, or more once the grid is full.
    std::string Replay(int32_t side, int32_t steps, int32_t growths)
    {
        if (FArrivals.empty() || FArrivals.front() != Packed(0, 0)) return "a cluster that does not start at its seed";
        const int32_t frame = Auto() ? MaxGrid : FGrid, low = -CentreOf(frame), high = frame - 1 - CentreOf(frame);
        int64_t maxSquared = 0;
        for (const uint32_t p : FArrivals) {
            const int32_t x = PackedX(p), y = PackedY(p);
            if (x < low || x > high || y < low || y > high) return "a cluster cell off the grid";
            maxSquared = std::max(maxSquared, static_cast<int64_t>(x) * x + static_cast<int64_t>(y) * y);
        }
        if (const std::string fault = Connected(low, high); !fault.empty()) return fault;
        int32_t expectedGrowths = 0;
        int32_t expectedSide = 0;
        try {
            expectedSide = SideFor(maxSquared, &expectedGrowths);
        } catch (const std::length_error&) {
            return "a cluster larger than any grid";
        }
        if (side != expectedSide || growths != expectedGrowths) return "a grid of " + std::to_string(side) + " cells a side";
        const int64_t count = static_cast<int64_t>(FArrivals.size());
        if (steps < 0 || count - 1 > steps || (count - 1 < steps && (Auto() || count < static_cast<int64_t>(FGrid) * FGrid)))
            return "a step count that does not match the cluster";
        // Beside-bits are only ever set by earlier cells, so they tell whether
        // each cell touched the cluster before it.
        FSide = side;
        FCentre = CentreOf(side);
        const size_t words = (static_cast<size_t>(side) * side + 63) / 64;
        FCluster.assign(words, 0);
        FBeside.assign(words, 0);
        FMaxSquared = 0;
        ResetMaps(side);
        for (size_t k = 0; k < FArrivals.size(); ++k) {
            const int32_t x = PackedX(FArrivals[k]), y = PackedY(FArrivals[k]);
            const size_t i = Index(x, y);
            if (Bit(FCluster, i)) return "a cluster cell that joined twice";
            if (k > 0 && !Bit(FBeside, i)) return "a cluster cell that touched no other";
            Join(x, y);
        }
        Measured();
        FGrowths = growths;
        return {};
    }

    // Whether every arrival is new and beside an earlier one (across the
    // border of a fixed grid, which wraps), found from the arrivals alone,
    // before a grid is had for them.
    std::string Connected(int32_t low, int32_t high) const
    {
        std::vector<uint64_t> sorted(FArrivals.size());
        const auto key = [](int32_t x, int32_t y) {
            return static_cast<uint64_t>(static_cast<uint32_t>(y + 32768)) << 16 | static_cast<uint32_t>(x + 32768);
        };
        for (size_t k = 0; k < FArrivals.size(); ++k)
            sorted[k] = key(PackedX(FArrivals[k]), PackedY(FArrivals[k])) << 32 | k;
        std::sort(sorted.begin(), sorted.end());
        for (size_t k = 1; k < sorted.size(); ++k)
            if (sorted[k] >> 32 == sorted[k - 1] >> 32) return "a cluster cell that joined twice";
        const auto order = [&](int32_t x, int32_t y) -> uint64_t {
            const uint64_t wanted = key(x, y);
            const auto at = std::lower_bound(sorted.begin(), sorted.end(), wanted << 32);
            return at != sorted.end() && *at >> 32 == wanted ? (*at & 0xFFFFFFFF) : UINT64_MAX;
        };
        const auto wrap = [&](int32_t v) { return Auto() ? v : v < low ? high : v > high ? low : v; };
        for (size_t k = 1; k < FArrivals.size(); ++k) {
            const int32_t x = PackedX(FArrivals[k]), y = PackedY(FArrivals[k]);
            if (std::min({order(wrap(x - 1), y), order(wrap(x + 1), y), order(x, wrap(y - 1)), order(x, wrap(y + 1))}) >= k)
                return "a cluster cell that touched no other";
        }
        return {};
    }

    // The arrivals by row of the frame, for the picture, when the cluster
    // has changed since they were last sorted.
    void IndexRows() const
    {
        if (FRows.For == FArrivals.size()) return;
        int32_t top = 0, bottom = 0;
        for (const uint32_t p : FArrivals) {
            top = std::min(top, PackedY(p));
            bottom = std::max(bottom, PackedY(p));
        }
        FRows.First = top;
        FRows.Start.assign(static_cast<size_t>(bottom - top) + 2, 0);
        for (const uint32_t p : FArrivals) ++FRows.Start[static_cast<size_t>(PackedY(p) - top) + 1];
        for (size_t r = 1; r < FRows.Start.size(); ++r) FRows.Start[r] += FRows.Start[r - 1];
        FRows.Cells.resize(FArrivals.size());
        std::vector<uint32_t> next(FRows.Start.begin(), FRows.Start.end() - 1);
        for (uint32_t k = 0; k < FArrivals.size(); ++k)
            FRows.Cells[next[static_cast<size_t>(PackedY(FArrivals[k]) - top)]++] = k;
        FRows.For = FArrivals.size();
    }

    int32_t FGrid;
    TRandomSource FRandom;
    double FStick = 1;
    int32_t FSide = 0;
    int32_t FCentre = 0;
    int32_t FStepCount = 0;
    int32_t FGrowths = 0;
    int64_t FMaxSquared = 0;
    int32_t FLaunch = 2;
    int32_t FMaxRadius = 0;
    bool FWrapped = false;
    std::optional<TGridPoint> FGrown;
    std::vector<uint64_t> FCluster;
    std::vector<uint64_t> FBeside;
    std::vector<uint32_t> FArrivals;
    TDistanceMap<uint8_t, NearShift, NearCap> FNear;
    TDistanceMap<uint16_t, FarShift, FarCap> FFar;
    TDistanceMap<uint16_t, WideShift, WideCap> FWide;
    mutable TRowIndex FRows;
    static inline const std::vector<TGridPoint> FNone;
};

} // namespace

const TModelInfo& DlaModelInfo()
{
    static const TModelInfo info = [] {
        TModelInfo m;
        m.Name = "dla";
        m.Help = "diffusion-limited aggregation: walkers released one at a time join the cluster they touch";
        TModelParameter stick;
        stick.Name = "stick";
        stick.Kind = TParameterKind::Real;
        stick.Default = "1";
        stick.Help = "the chance that a walker joins the cluster at each touch, in (0, 1]";
        stick.What = "a chance";
        stick.Min = 0;
        stick.Max = 1;
        // Never sticking would walk one walker for ever: 0 is no chance.
        stick.Convert = [](std::string_view text) {
            double value = 0;
            const char* first = text.data() + (!text.empty() && text.front() == '+' ? 1 : 0);
            const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
            if (text.empty() || text.size() > 64 || error != std::errc() || end != text.data() + text.size() ||
                !(value > 0 && value <= 1))
                throw EConvertError("'" + OneLine(text) + "' is not a chance above 0 and at most 1");
            return value;
        };
        m.Parameters = {stick};
        m.Create = [](const TModelSetup& setup) -> std::unique_ptr<TClusterModel> {
            return std::make_unique<TDlaModel>(setup);
        };
        m.BytesNeeded = &TDlaModel::BytesNeeded;
        m.DefaultSteps = [](const TModelValues&) { return 1000; };
        return m;
    }();
    return info;
}

} // namespace sorvanel
