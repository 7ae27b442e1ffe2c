#include "BoxCounting.h"

#include "SlopeFit.h"

#include <algorithm>
#include <cmath>

namespace sorvanel {
namespace {

// Below eight cells a box sees the lattice more than the cluster: the
// finest branches of a fractal on it are lines a cell wide.
constexpr int64_t FirstSide = 8;

// Boxes of twice the side from boxes of one side: a box is occupied when
// one of the four it is made of is. Returns the occupied boxes.
int64_t Coarser(const std::vector<uint8_t>& level, int64_t width, int64_t height, std::vector<uint8_t>& next,
                int64_t& nextWidth, int64_t& nextHeight)
{
    nextWidth = (width + 1) / 2;
    nextHeight = (height + 1) / 2;
    next.assign(static_cast<size_t>(nextWidth * nextHeight), 0);
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x)
            next[static_cast<size_t>((y / 2) * nextWidth + x / 2)] |=
                level[static_cast<size_t>(y * width + x)];
    int64_t occupied = 0;
    for (uint8_t bit : next) occupied += bit;
    return occupied;
}

} // namespace

std::optional<TDimensionFit> BoxCountingDimension(const TCellMask& mask)
{
    if (mask.Empty()) return std::nullopt;
    const int64_t largest = mask.Extent() / 4;
    int64_t width = mask.Width(), height = mask.Height();
    std::vector<uint8_t> level = mask.Bits(), next;
    std::vector<TLogPoint> points;
    // Each level is made from the one before, so the whole count costs
    // about the bounding box once.
    for (int64_t side = 2; side <= largest; side *= 2) {
        int64_t nextWidth = 0, nextHeight = 0;
        const int64_t occupied = Coarser(level, width, height, next, nextWidth, nextHeight);
        if (side >= FirstSide)
            points.push_back({std::log(static_cast<double>(side)), std::log(static_cast<double>(occupied))});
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
