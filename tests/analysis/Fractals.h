#pragma once
// Lattice fractals whose dimension is known exactly, as cell lists with
// their corner at (0, 0).

#include "ClusterStats.h"

#include <cstdint>
#include <vector>

namespace sorvanel::fractals {

inline std::vector<TCellPoint> Row(int32_t length)
{
    std::vector<TCellPoint> cells;
    for (int32_t x = 0; x < length; ++x) cells.push_back({x, 0});
    return cells;
}

inline std::vector<TCellPoint> Square(int32_t side)
{
    std::vector<TCellPoint> cells;
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) cells.push_back({x, y});
    return cells;
}

// 3^level cells a side, each of the 3 x 3 blocks at every scale kept when
// keep(column, row) of the block says so.
template <class Keep> std::vector<TCellPoint> ThreeByThree(int level, Keep keep)
{
    int32_t side = 1;
    for (int i = 0; i < level; ++i) side *= 3;
    std::vector<TCellPoint> cells;
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            bool kept = true;
            int32_t a = x, b = y;
            for (int i = 0; kept && i < level; ++i, a /= 3, b /= 3) kept = keep(a % 3, b % 3);
            if (kept) cells.push_back({x, y});
        }
    return cells;
}

// Dimension log 8 / log 3: every block but the middle one.
inline std::vector<TCellPoint> Carpet(int level)
{
    return ThreeByThree(level, [](int32_t a, int32_t b) { return a != 1 || b != 1; });
}

// Dimension log 5 / log 3: the middle block and the four beside it.
inline std::vector<TCellPoint> Vicsek(int level)
{
    return ThreeByThree(level, [](int32_t a, int32_t b) { return a == 1 || b == 1; });
}

// Dimension log 3 / log 2: Pascal's triangle mod 2 over `rows` rows.
inline std::vector<TCellPoint> Gasket(int32_t rows)
{
    std::vector<TCellPoint> cells;
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x <= y; ++x)
            if ((x & y) == x) cells.push_back({x, y});
    return cells;
}

} // namespace sorvanel::fractals
