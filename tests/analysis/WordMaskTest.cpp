// The estimators on the word-packed mask against the same estimators
// written plainly on a byte a cell (a summed-area table for the sandboxes,
// halvings from single cells for the boxes): the packing must not move a
// single bit of any figure, whatever the box's width against a word.

#include "BoxCounting.h"
#include "CellMask.h"
#include "Sandbox.h"
#include "SlopeFit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace sorvanel;

namespace {

// A byte per cell in row-major order, Width * Height of them; At does no bounds check, so x must
// lie in 0 .. Width - 1 and y in 0 .. Height - 1.
struct TBytes {
    int64_t Width = 0, Height = 0;
    std::vector<uint8_t> Cells;
    bool At(int64_t x, int64_t y) const { return Cells[static_cast<size_t>(y * Width + x)] != 0; }
};

// Copies the mask cell by cell through At, so the plain estimators see exactly the cells and the
// box of the packed mask, with (0, 0) at its corner.
TBytes BytesOf(const TCellMask& mask)
{
    TBytes b{mask.Width(), mask.Height(), {}};
    b.Cells.resize(static_cast<size_t>(b.Width * b.Height));
    for (int64_t y = 0; y < b.Height; ++y)
        for (int64_t x = 0; x < b.Width; ++x) b.Cells[static_cast<size_t>(y * b.Width + x)] = mask.At(x, y);
    return b;
}

// Box sides double from 8 up to a quarter of the longer side. Each occupied box adds the product
// of its shares along x and y to the count. Example: a width of 130 at side 8 gives 17 columns,
// and the last one adds (130 - 128) / 8 = 0.25.
std::optional<TDimensionFit> PlainBoxCounting(const TBytes& b)
{
    const int64_t largest = std::max(b.Width, b.Height) / 4;
    // The part of box `index` that lies within `cells`. When the whole extent is thinner than one
    // side, the box counts whole, so a row of cells stays a line at every side.
    const auto share = [](int64_t index, int64_t side, int64_t cells) {
        return cells < side ? 1.0 : static_cast<double>(std::min(side, cells - index * side)) / static_cast<double>(side);
    };
    std::vector<TLogPoint> points;
    for (int64_t side = 8; side <= largest; side *= 2) {
        const int64_t w = (b.Width + side - 1) / side, h = (b.Height + side - 1) / side;
        std::vector<uint8_t> boxes(static_cast<size_t>(w * h), 0);
        for (int64_t y = 0; y < b.Height; ++y)
            for (int64_t x = 0; x < b.Width; ++x)
                if (b.At(x, y)) boxes[static_cast<size_t>((y / side) * w + x / side)] = 1;
        double occupied = 0;
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x)
                if (boxes[static_cast<size_t>(y * w + x)]) occupied += share(x, side, b.Width) * share(y, side, b.Height);
        points.push_back({std::log(static_cast<double>(side)), std::log(occupied)});
    }
    auto fit = FitSlope(std::move(points));
    // The count falls as the side grows, so the fitted slope is negative and is negated to give
    // the dimension.
    if (fit) fit->Dimension = -fit->Dimension;
    return fit;
}

// The sandbox's radii, its splitmix64 draws and its partial shuffle of
// every cell, as the estimator describes them.
std::optional<TDimensionFit> PlainSandbox(const TBytes& b, uint64_t seed, int32_t centres)
{
    const int64_t w = b.Width, h = b.Height, largest = std::max(w, h) / 4;
    // Example: Row(15) has a largest radius of 15 / 4 = 3, so it gets no estimate.
    if (largest < 4) return std::nullopt;
    std::vector<int64_t> radii;
    // The radii run from 2 to largest, eight steps per doubling, rounded to whole cells. Repeats
    // after rounding are dropped, so the radii strictly increase. Example: for Carpet(5), largest
    // is 60, steps is ceil(8 * log2 30) = 40, and the sides run 5 .. 121.
    const double doublings = std::log2(static_cast<double>(largest) / 2);
    const int steps = std::max(1, static_cast<int>(std::ceil(8 * doublings)));
    for (int i = 0; i <= steps; ++i) {
        const int64_t whole = std::clamp<int64_t>(std::llround(2 * std::exp2(doublings * i / steps)), 2, largest);
        if (radii.empty() || whole > radii.back()) radii.push_back(whole);
    }
    // A summed-area table with an extra zero row and column: sum(x, y) holds the cells in columns
    // below x and rows below y. Each entry is the one above plus the running total of its row.
    std::vector<uint32_t> sums(static_cast<size_t>((w + 1) * (h + 1)), 0);
    const auto sum = [&](int64_t x, int64_t y) -> uint32_t& { return sums[static_cast<size_t>(y * (w + 1) + x)]; };
    std::vector<size_t> candidates;
    for (int64_t y = 0; y < h; ++y) {
        uint32_t row = 0;
        for (int64_t x = 0; x < w; ++x) {
            row += b.At(x, y);
            sum(x + 1, y + 1) = sum(x + 1, y) + row;
            // Candidates are row-major cell indices, and their order fixes which cells the shuffle
            // picks for a given seed.
            if (b.At(x, y)) candidates.push_back(static_cast<size_t>(y * w + x));
        }
    }
    uint64_t state = seed;
    const auto below = [&state](uint64_t bound) {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        // The top 64 bits of the 128-bit product scale the draw into 0 .. bound - 1 without a
        // modulo.
        return static_cast<uint64_t>((static_cast<unsigned __int128>(z ^ (z >> 31)) * bound) >> 64);
    };
    const size_t drawn = std::min(candidates.size(), static_cast<size_t>(centres));
    // A partial shuffle: the first `drawn` slots become a sample without repeats. With at least as
    // many centres as cells, every cell is used and the seed no longer matters.
    for (size_t i = 0; i < drawn; ++i) std::swap(candidates[i], candidates[i + below(candidates.size() - i)]);
    // A sandbox counts on an axis only if it lies wholly inside the box, unless that axis is
    // shorter than its side 2r + 1. Example: with a length of 200 and r = 10, `at` must lie in 10
    // .. 189.
    const auto inside = [](int64_t at, int64_t r, int64_t length) {
        return length < 2 * r + 1 || (at >= r && at < length - r);
    };
    std::vector<double> mass(radii.size(), 0);
    std::vector<int64_t> used(radii.size(), 0);
    for (size_t i = 0; i < drawn; ++i) {
        const int64_t cx = static_cast<int64_t>(candidates[i]) % w, cy = static_cast<int64_t>(candidates[i]) / w;
        for (size_t k = 0; k < radii.size(); ++k) {
            const int64_t r = radii[k];
            if (!inside(cx, r, w) || !inside(cy, r, h)) continue;
            // Clamping only changes anything on an axis that is shorter than the sandbox.
            const int64_t x0 = std::max<int64_t>(0, cx - r), x1 = std::min(w, cx + r + 1);
            const int64_t y0 = std::max<int64_t>(0, cy - r), y1 = std::min(h, cy + r + 1);
            // Inclusion and exclusion over the table give the count for columns x0 .. x1 - 1 and
            // rows y0 .. y1 - 1.
            mass[k] += static_cast<double>(sum(x1, y1)) - sum(x0, y1) - sum(x1, y0) + sum(x0, y0);
            ++used[k];
        }
    }
    // The scale is the side 2r + 1 and the mass is the mean count over the sandboxes that fitted.
    // Radii where none fitted are left out. The slope is already positive, so it is not negated.
    std::vector<TLogPoint> points;
    for (size_t k = 0; k < radii.size(); ++k)
        if (used[k] > 0)
            points.push_back({std::log(2.0 * static_cast<double>(radii[k]) + 1), std::log(mass[k] / static_cast<double>(used[k]))});
    return FitSlope(std::move(points));
}

// Compares with exact equality, not nearness, on every field and every point, so a single changed
// bit fails the test.
void ExpectSameFit(const std::optional<TDimensionFit>& a, const std::optional<TDimensionFit>& b, const std::string& what)
{
    ASSERT_EQ(a.has_value(), b.has_value()) << what;
    if (!a) return;
    EXPECT_EQ(a->Dimension, b->Dimension) << what;
    EXPECT_EQ(a->StandardError, b->StandardError) << what;
    EXPECT_EQ(a->InnerRadius, b->InnerRadius) << what;
    EXPECT_EQ(a->OuterRadius, b->OuterRadius) << what;
    EXPECT_EQ(a->Radii, b->Radii) << what;
    ASSERT_EQ(a->Points.size(), b->Points.size()) << what;
    for (size_t i = 0; i < a->Points.size(); ++i) {
        EXPECT_EQ(a->Points[i].LogScale, b->Points[i].LogScale) << what << " point " << i;
        EXPECT_EQ(a->Points[i].LogMass, b->Points[i].LogMass) << what << " point " << i;
    }
}

// A random branching cluster (a walk that forks), or a scatter of cells at
// a given density, over a box of the given size.
std::vector<TCellPoint> Cluster(int32_t width, int32_t height, double density, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<TCellPoint> cells;
    // A positive density scatters independent cells. Zero grows a walk of width * height / 8
    // steps: each step moves a random tip one cell, clamped to the box, and forks it one time in
    // 64. Repeated cells are expected.
    if (density > 0) {
        std::bernoulli_distribution on(density);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (on(random)) cells.push_back({x, y});
    } else {
        std::vector<TCellPoint> tips{{width / 2, height / 2}};
        for (int i = 0; i < width * height / 8; ++i) {
            TCellPoint& t = tips[random() % tips.size()];
            const uint32_t d = random() % 4;
            t.x = std::clamp(t.x + (d == 0) - (d == 1), 0, width - 1);
            t.y = std::clamp(t.y + (d == 2) - (d == 3), 0, height - 1);
            cells.push_back(t);
            if (random() % 64 == 0) tips.push_back(t);
        }
    }
    // The corners, so that the box is the one asked for.
    cells.push_back({0, 0});
    // The two corners fix the mask's box to exactly width by height.
    cells.push_back({width - 1, height - 1});
    return cells;
}

TEST(WordMask, GivesTheByteMasksFiguresToTheLastBit)
{
    struct TCase {
        int32_t width, height;
        double density; // 0: a branching walk
    };
    // Widths about one and two words, and boxes long either way.
    const TCase cases[] = {{63, 64, 0.3},   {64, 64, 0.05}, {65, 66, 0.5},   {127, 128, 0},  {128, 129, 0},
                           {129, 128, 0.02}, {200, 37, 0.2}, {40, 700, 0},    {700, 41, 0},   {333, 257, 0},
                           {513, 511, 0.01}, {96, 96, 1.0},  {1000, 64, 0.0}, {257, 1000, 0}};
    uint32_t seed = 1;
    for (const TCase& c : cases) {
        const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height);
        std::vector<TCellPoint> cells = Cluster(c.width, c.height, c.density, seed++);
        // The shift leaves the box's size and the cells' pattern unchanged, so the mask must match
        // the unshifted figures.
        for (TCellPoint& p : cells) p.x -= 77, p.y += 5; // off the origin, partly negative
        const TCellMask mask = TCellMask::FromCells(cells);
        ASSERT_EQ(mask.Width(), c.width);
        ASSERT_EQ(mask.Height(), c.height);
        const TBytes bytes = BytesOf(mask);
        int64_t count = 0;
        // The mask's Count must equal the set cells read back one by one.
        for (const uint8_t b : bytes.Cells) count += b;
        EXPECT_EQ(mask.Count(), count) << what;
        ExpectSameFit(BoxCountingDimension(mask), PlainBoxCounting(bytes), what + " boxes");
        // Fewer centres than cells, and more (every cell a centre).
        for (const auto& [s, centres] : {std::pair<uint64_t, int32_t>{1, 1000}, {9, 37}, {3, 1 << 30}})
            ExpectSameFit(SandboxDimension(mask, s, centres), PlainSandbox(bytes, s, centres),
                          what + " sandboxes, seed " + std::to_string(s) + ", " + std::to_string(centres) + " centres");
    }
}

// Widths of 1, 63, 64, 65 and 130 cover a word that is part full, exactly full, and just over
// full.
TEST(WordMask, ReadsBackEveryCellOfItsWords)
{
    // The bits past the box's width stay clear: the boxes and the rank of a
    // centre read whole words.
    for (const int32_t width : {1, 63, 64, 65, 130}) {
        const std::vector<TCellPoint> cells = Cluster(width, 9, 0.5, static_cast<uint32_t>(width));
        const TCellMask mask = TCellMask::FromCells(cells);
        std::vector<uint8_t> want(static_cast<size_t>(width) * 9, 0);
        for (const TCellPoint& p : cells) want[static_cast<size_t>(p.y * width + p.x)] = 1;
        const TCellMask fromBytes = TCellMask::FromBytes(want.data(), static_cast<size_t>(width), 9);
        for (int64_t y = 0; y < 9; ++y) {
            for (int64_t x = 0; x < width; ++x) {
                EXPECT_EQ(mask.At(x, y), want[static_cast<size_t>(y * width + x)] != 0) << width << ": " << x << "," << y;
                EXPECT_EQ(fromBytes.At(x, y), mask.At(x, y));
            }
            const uint64_t* row = mask.Row(y);
            // A width that is a multiple of 64 fills its last word, so there are no spare bits to
            // check.
            if (width % 64 != 0) {
                // Shifting by width % 64 leaves only the bits past the last cell of the row, and
                // these must all be zero.
                EXPECT_EQ(row[mask.WordsPerRow() - 1] >> (width % 64), 0u) << width;
            }
        }
    }
}

} // namespace
