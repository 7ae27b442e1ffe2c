#include "BoxCounting.h"

#include "SlopeFit.h"

#include <algorithm>
#include <cmath>

namespace sorvanel {
namespace {

// Below eight cells a box sees the lattice more than the cluster: the
// finest branches of a fractal on it are lines a cell wide.
constexpr int64_t FirstSide = 8;
// FirstLevel reads a box of that side as a byte of a mask's word.
static_assert(FirstSide == 8);

// Boxes of twice the side from boxes of one side: a box is occupied when
// one of the four it is made of is.
void Coarser(const std::vector<uint8_t>& level, int64_t width, int64_t height, std::vector<uint8_t>& next,
             int64_t& nextWidth, int64_t& nextHeight)
{
    nextWidth = (width + 1) / 2;
    nextHeight = (height + 1) / 2;
    next.assign(static_cast<size_t>(nextWidth * nextHeight), 0);
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x)
            next[static_cast<size_t>((y / 2) * nextWidth + x / 2)] |=
                level[static_cast<size_t>(y * width + x)];
}

// The occupied boxes of side `side` over a bounding box of `cells` cells
// along one side: the last box along it reaches past the cluster, and
// counts for the share of it that lies inside, when the cluster is at least
// a box long there. So a row of 200 cells is 25, 12.5 and 6.25 boxes of 8,
// 16 and 32, as the row of a larger cluster would be; a cluster thinner
// than a box is one box across, whatever its thickness.
double Share(int64_t index, int64_t side, int64_t cells)
{
    if (cells < side) return 1;
    return static_cast<double>(std::min(side, cells - index * side)) / static_cast<double>(side);
}

double Occupied(const std::vector<uint8_t>& boxes, int64_t width, int64_t height, int64_t side, const TCellMask& mask)
{
    double occupied = 0;
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x)
            if (boxes[static_cast<size_t>(y * width + x)])
                occupied += Share(x, side, mask.Width()) * Share(y, side, mask.Height());
    return occupied;
}

// The boxes of the first side straight from the mask's words, a byte of
// the row at a time: the same boxes as halving the cells three times, at a
// sixty-fourth of the box in memory.
std::vector<uint8_t> FirstLevel(const TCellMask& mask, int64_t& width, int64_t& height)
{
    width = (mask.Width() + FirstSide - 1) / FirstSide;
    height = (mask.Height() + FirstSide - 1) / FirstSide;
    std::vector<uint8_t> boxes(static_cast<size_t>(width * height), 0);
    for (int64_t y = 0; y < mask.Height(); ++y) {
        const uint64_t* row = mask.Row(y);
        uint8_t* out = &boxes[static_cast<size_t>((y / FirstSide) * width)];
        for (size_t i = 0; i < mask.WordsPerRow(); ++i)
            for (uint64_t bits = row[i]; bits != 0;) {
                const int byte = __builtin_ctzll(bits) / 8;
                out[i * 8 + static_cast<size_t>(byte)] = 1;
                bits &= ~(uint64_t{0xFF} << (8 * byte));
            }
    }
    return boxes;
}

} // namespace

std::optional<TDimensionFit> BoxCountingDimension(const TCellMask& mask)
{
    if (mask.Empty()) return std::nullopt;
    const int64_t largest = mask.Extent() / 4;
    if (largest < FirstSide) return std::nullopt;
    int64_t width = 0, height = 0;
    std::vector<uint8_t> level = FirstLevel(mask, width, height), next;
    std::vector<TLogPoint> points;
    // Each level is made from the one before, so the whole count costs
    // about the bounding box once.
    for (int64_t side = FirstSide;; side *= 2) {
        points.push_back({std::log(static_cast<double>(side)), std::log(Occupied(level, width, height, side, mask))});
        if (2 * side > largest) break;
        int64_t nextWidth = 0, nextHeight = 0;
        Coarser(level, width, height, next, nextWidth, nextHeight);
        level.swap(next);
        width = nextWidth;
        height = nextHeight;
    }
    if (points.size() < 3) return std::nullopt;
    auto fit = FitSlope(std::move(points));
    if (fit) fit->Dimension = -fit->Dimension;
    return fit;
}

} // namespace sorvanel
