// The cell array that grows into a larger grid where it lies: every row at
// its new place, every other cell the fill, whatever the shapes, for small
// arrays and for arrays large enough to be moved as whole pages.

#include "CellArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace sorvanel;

namespace {

struct TGrowCase {
    size_t cols, rows, newCols, newRows, dx, dy;
};

class Grow : public ::testing::TestWithParam<TGrowCase> {};

TEST_P(Grow, PutsEveryRowInItsPlaceAndFillsTheRest)
{
    const TGrowCase& c = GetParam();
    TCellArray<int32_t> array(c.cols * c.rows);
    for (size_t i = 0; i < array.size(); ++i) array[i] = static_cast<int32_t>(i + 1);
    array.GrowRows(c.cols, c.rows, c.newCols, c.newRows, c.dx, c.dy, -7);
    ASSERT_EQ(array.size(), c.newCols * c.newRows);
    for (size_t y = 0; y < c.newRows; ++y)
        for (size_t x = 0; x < c.newCols; ++x) {
            const bool old = x >= c.dx && x < c.dx + c.cols && y >= c.dy && y < c.dy + c.rows;
            const int32_t expected = old ? static_cast<int32_t>((y - c.dy) * c.cols + (x - c.dx) + 1) : -7;
            ASSERT_EQ(array[y * c.newCols + x], expected) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Shapes, Grow,
                         ::testing::Values(TGrowCase{3, 2, 3, 2, 0, 0},       // the same grid
                                           TGrowCase{3, 2, 7, 5, 2, 1},       // about a centre
                                           TGrowCase{5, 5, 5, 9, 0, 4},       // taller only
                                           TGrowCase{5, 5, 9, 5, 4, 0},       // wider only
                                           TGrowCase{4, 4, 9, 9, 5, 5},       // to the far corner
                                           TGrowCase{1, 1, 1200, 1100, 600, 550},
                                           TGrowCase{901, 901, 1201, 1201, 150, 150})); // many pages

TEST(CellArray, CopiesMovesAndResizesLikeAVector)
{
    TCellArray<double> a(5, 2.5);
    a.resize(8);
    const std::vector<double> expected{2.5, 2.5, 2.5, 2.5, 2.5, 0, 0, 0};
    EXPECT_EQ(std::vector<double>(a.begin(), a.end()), expected);
    TCellArray<double> b = a;
    b[0] = 9;
    EXPECT_EQ(a[0], 2.5);
    TCellArray<double> c = std::move(b);
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(c[0], 9);
    EXPECT_EQ(c.back(), 0);
    c.assign(expected.rbegin(), expected.rend());
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[7], 2.5);
    c.clear();
    EXPECT_EQ(c.size(), 0u);
    EXPECT_EQ(c.data(), nullptr);
}

} // namespace
