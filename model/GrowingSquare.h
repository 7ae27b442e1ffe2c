#pragma once
// The square about the seed that a model holds on a grid that grows with the
// cluster, shared by the models so that they place the seed, measure their
// room and report distances alike.

#include "Conversions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sorvanel {

// The first square: the smallest the window's model takes, with its centre
// cell in the middle (a side of 4k + 1 has its centre 2k cells from either
// edge).
constexpr int32_t FirstSquareSide = 53;

// The centre cell of a side: side / 2, rounded half to even.
inline int32_t SquareCentre(int32_t side) { return static_cast<int32_t>(RoundHalfEven(side / 2.0L)); }

// Cells from the centre to the nearer edge of a side.
inline int32_t SquareRoom(int32_t side) { return std::min(SquareCentre(side), side - 1 - SquareCentre(side)); }

// The side 4k + 1 whose centre has at least half cells on either side.
inline int64_t SideWithRoom(int64_t half) { return 2 * ((half + 1) / 2 * 2) + 1; }

// A distance of cells in pixels of the window's 4 x 4 cells, rounded half to
// even, as every model measures its radius.
inline int32_t PixelDistance(int64_t dx, int64_t dy)
{
    const long double x = 4.0L * dx, y = 4.0L * dy;
    return static_cast<int32_t>(RoundHalfEven(static_cast<double>(std::sqrt(x * x + y * y))));
}

} // namespace sorvanel
