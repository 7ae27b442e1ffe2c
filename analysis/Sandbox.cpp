#include "Sandbox.h"

#include "SlopeFit.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace sorvanel {
namespace {

// splitmix64: the same draws on every platform and library, which
// std::uniform_int_distribution does not promise.
class TDraws {
public:
    explicit TDraws(uint64_t seed) : FState(seed) {}
    uint64_t Next()
    {
        uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, bound), bound > 0; the bias of the product is below
    // 2^-32 for any bound a grid can have.
    uint64_t Below(uint64_t bound) { return static_cast<uint64_t>((static_cast<unsigned __int128>(Next()) * bound) >> 64); }

private:
    uint64_t FState;
};

std::vector<int64_t> Radii(int64_t largest)
{
    // About eight radii a doubling, each a whole cell.
    std::vector<int64_t> radii;
    const double doublings = std::log2(static_cast<double>(largest) / 2);
    const int steps = std::max(1, static_cast<int>(std::ceil(8 * doublings)));
    for (int i = 0; i <= steps; ++i) {
        const double r = 2 * std::exp2(doublings * i / steps);
        const int64_t whole = std::clamp<int64_t>(std::llround(r), 2, largest);
        if (radii.empty() || whole > radii.back()) radii.push_back(whole);
    }
    return radii;
}

// Counts of the mask's cells for the mass of a rectangle and for the cell
// of a given rank in row-major order, at a bit a cell of the box beside the
// mask's own one. A rectangle is its whole blocks of 64 x 64 cells from a
// table summed over the blocks, the columns of its partial words from sums
// down each column taken every 64 rows, and its partial block rows a row
// at a time from sums along each row taken every word: a large sandbox
// costs about as much as a small one.
class TMaskCounts {
public:
    explicit TMaskCounts(const TCellMask& mask)
        : FMask(mask), FWords(mask.WordsPerRow()), FBlockRows(static_cast<size_t>((mask.Height() + 63) / 64))
    {
        const int64_t h = mask.Height();
        FBefore.resize(FWords * static_cast<size_t>(h));
        FRowStart.resize(static_cast<size_t>(h) + 1, 0);
        FDown.resize((FBlockRows + 1) * FWords * 64, 0);
        std::vector<uint32_t> down(FWords * 64, 0);
        for (int64_t y = 0; y < h; ++y) {
            if (y % 64 == 0) std::copy(down.begin(), down.end(), &FDown[static_cast<size_t>(y / 64) * down.size()]);
            const uint64_t* row = mask.Row(y);
            uint32_t* before = &FBefore[static_cast<size_t>(y) * FWords];
            uint32_t count = 0;
            for (size_t i = 0; i < FWords; ++i) {
                before[i] = count;
                count += static_cast<uint32_t>(__builtin_popcountll(row[i]));
                for (uint64_t bits = row[i]; bits != 0; bits &= bits - 1)
                    ++down[i * 64 + static_cast<size_t>(__builtin_ctzll(bits))];
            }
            FRowStart[static_cast<size_t>(y) + 1] = FRowStart[static_cast<size_t>(y)] + count;
        }
        std::copy(down.begin(), down.end(), &FDown[FBlockRows * down.size()]);
        FBlocks.resize((FBlockRows + 1) * (FWords + 1), 0);
        for (size_t by = 0; by < FBlockRows; ++by) {
            int64_t row = 0;
            for (size_t i = 0; i < FWords; ++i) {
                row += Down(by + 1, i, 0, 64) - Down(by, i, 0, 64);
                Block(by + 1, i + 1) = Block(by, i + 1) + row;
            }
        }
    }

    int64_t Total() const { return FRowStart.back(); }

    // Cells in columns [x0, x1) of rows [y0, y1), all within the box.
    int64_t Rectangle(int64_t x0, int64_t x1, int64_t y0, int64_t y1) const
    {
        const int64_t top = (y0 + 63) / 64, bottom = y1 / 64; // the whole block rows
        int64_t cells = 0;
        if (top >= bottom) {
            for (int64_t y = y0; y < y1; ++y) cells += InRow(y, x0, x1);
            return cells;
        }
        for (int64_t y = y0; y < 64 * top; ++y) cells += InRow(y, x0, x1);
        for (int64_t y = 64 * bottom; y < y1; ++y) cells += InRow(y, x0, x1);
        const size_t by0 = static_cast<size_t>(top), by1 = static_cast<size_t>(bottom);
        const int64_t left = (x0 + 63) / 64, right = x1 / 64; // the whole words
        const size_t first = static_cast<size_t>(x0 / 64);
        // Columns within one word, or a partial word on either side.
        if (left > right) return cells + Down(by1, first, x0 % 64, x1 % 64) - Down(by0, first, x0 % 64, x1 % 64);
        if (x0 < 64 * left) cells += Down(by1, first, x0 % 64, 64) - Down(by0, first, x0 % 64, 64);
        const size_t last = static_cast<size_t>(right);
        if (x1 > 64 * right) cells += Down(by1, last, 0, x1 % 64) - Down(by0, last, 0, x1 % 64);
        const size_t i0 = static_cast<size_t>(left), i1 = static_cast<size_t>(right);
        return cells + Block(by1, i1) - Block(by0, i1) - Block(by1, i0) + Block(by0, i0);
    }

    // The cell of the given rank, counted row by row from the corner, as
    // y * width + x.
    size_t Cell(int64_t rank) const
    {
        const auto row = std::upper_bound(FRowStart.begin(), FRowStart.end(), rank) - 1;
        const size_t y = static_cast<size_t>(row - FRowStart.begin());
        const uint32_t within = static_cast<uint32_t>(rank - FRowStart[y]);
        const uint32_t* before = &FBefore[y * FWords];
        const size_t i = static_cast<size_t>(std::upper_bound(before, before + FWords, within) - before) - 1;
        uint64_t bits = FMask.Row(static_cast<int64_t>(y))[i];
        for (uint32_t k = before[i]; k < within; ++k) bits &= bits - 1;
        return y * static_cast<size_t>(FMask.Width()) + i * 64 + static_cast<size_t>(__builtin_ctzll(bits));
    }

private:
    // Cells of row y in columns [x0, x1).
    int64_t InRow(int64_t y, int64_t x0, int64_t x1) const { return Before(y, x1) - Before(y, x0); }
    // Cells of row y in columns [0, x).
    int64_t Before(int64_t y, int64_t x) const
    {
        if (x == 0) return 0;
        const size_t i = static_cast<size_t>((x - 1) >> 6);
        const uint64_t upTo = ~uint64_t{0} >> (63 - ((x - 1) & 63));
        return FBefore[static_cast<size_t>(y) * FWords + i] + __builtin_popcountll(FMask.Row(y)[i] & upTo);
    }
    // Cells of the rows above block row `by` in the columns [b0, b1) of word i.
    int64_t Down(size_t by, size_t i, int64_t b0, int64_t b1) const
    {
        const uint32_t* column = &FDown[(by * FWords + i) * 64];
        int64_t cells = 0;
        for (int64_t b = b0; b < b1; ++b) cells += column[b];
        return cells;
    }
    // Cells of the block rows above `by` and the words before i.
    int64_t& Block(size_t by, size_t i) { return FBlocks[by * (FWords + 1) + i]; }
    int64_t Block(size_t by, size_t i) const { return FBlocks[by * (FWords + 1) + i]; }

    const TCellMask& FMask;
    size_t FWords, FBlockRows;
    std::vector<uint32_t> FBefore;  // per row and word: the row's cells before the word
    std::vector<int64_t> FRowStart; // per row: the cells of the rows before it
    std::vector<uint32_t> FDown;    // per block row, word and bit: the column's cells above the block row
    std::vector<int64_t> FBlocks;   // per block row and word: the cells above and to the left
};

// The first `drawn` of a partial Fisher-Yates shuffle of 0, 1, ..., n - 1,
// keeping only the places a swap touched: the same draws, the same
// centres, as shuffling a list of every cell.
std::vector<int64_t> PartialShuffle(int64_t n, size_t drawn, TDraws& draws)
{
    std::unordered_map<int64_t, int64_t> moved;
    const auto at = [&](int64_t i) {
        const auto found = moved.find(i);
        return found == moved.end() ? i : found->second;
    };
    std::vector<int64_t> first(drawn);
    for (size_t k = 0; k < drawn; ++k) {
        const int64_t i = static_cast<int64_t>(k);
        const int64_t j = i + static_cast<int64_t>(draws.Below(static_cast<uint64_t>(n - i)));
        const int64_t vi = at(i), vj = at(j);
        first[k] = vj;
        moved[j] = vi;
    }
    return first;
}

} // namespace

std::optional<TDimensionFit> SandboxDimension(const TCellMask& mask, uint64_t seed, int32_t centres)
{
    if (mask.Empty() || centres < 1) return std::nullopt;
    const int64_t largest = mask.Extent() / 4;
    if (largest < 4) return std::nullopt;
    const std::vector<int64_t> radii = Radii(largest);
    if (radii.size() < 3) return std::nullopt;

    const int64_t w = mask.Width(), h = mask.Height();
    const TMaskCounts counts(mask);

    // The centres: any cells of the cluster, distinct draws in the order of
    // a partial shuffle of them all.
    TDraws draws(seed);
    const size_t drawn = static_cast<size_t>(std::min<int64_t>(counts.Total(), centres));
    std::vector<int64_t> candidates = PartialShuffle(counts.Total(), drawn, draws);
    for (int64_t& c : candidates) c = static_cast<int64_t>(counts.Cell(c));

    // A sandbox that would stick out of the bounding box along a side with
    // room for it is left out of that radius's mean: the cluster's edge
    // would empty it. The small sandboxes still see every part of the
    // cluster, the large ones its middle.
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
            const int64_t x0 = std::max<int64_t>(0, cx - r), x1 = std::min(w, cx + r + 1);
            const int64_t y0 = std::max<int64_t>(0, cy - r), y1 = std::min(h, cy + r + 1);
            mass[k] += static_cast<double>(counts.Rectangle(x0, x1, y0, y1));
            ++used[k];
        }
    }
    std::vector<TLogPoint> points;
    for (size_t k = 0; k < radii.size(); ++k)
        if (used[k] > 0)
            points.push_back({std::log(2.0 * static_cast<double>(radii[k]) + 1),
                              std::log(mass[k] / static_cast<double>(used[k]))});
    return FitSlope(std::move(points));
}

} // namespace sorvanel
