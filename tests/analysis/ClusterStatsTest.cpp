#include "ClusterStats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

using namespace sorvanel;

namespace {

constexpr TCellPoint Centre{50, 50};

std::vector<TCellPoint> Disc(int radius)
{
    std::vector<TCellPoint> cells;
    for (int y = -radius; y <= radius; ++y)
        for (int x = -radius; x <= radius; ++x)
            if (x * x + y * y <= radius * radius) cells.push_back({Centre.x + x, Centre.y + y});
    return cells;
}

// A straight line through the centre with the given step per cell.
std::vector<TCellPoint> Line(int halfLength, int stepX, int stepY)
{
    std::vector<TCellPoint> cells;
    for (int i = -halfLength; i <= halfLength; ++i) cells.push_back({Centre.x + i * stepX, Centre.y + i * stepY});
    return cells;
}

struct DimensionCase {
    std::string name;
    std::vector<TCellPoint> cells;
    double expected;
    double tolerance;
};

void PrintTo(const DimensionCase& c, std::ostream* os) { *os << c.name; }

class KnownDimension : public testing::TestWithParam<DimensionCase> {};

TEST_P(KnownDimension, IsFound)
{
    const auto fit = MassRadiusDimension(GetParam().cells, Centre);
    ASSERT_TRUE(fit.has_value());
    EXPECT_NEAR(fit->Dimension, GetParam().expected, GetParam().tolerance);
    EXPECT_DOUBLE_EQ(fit->InnerRadius, 2.5);
    EXPECT_GE(fit->Radii, 3);
}

INSTANTIATE_TEST_SUITE_P(Shapes, KnownDimension,
    testing::Values(DimensionCase{"disc20", Disc(20), 2.0, 0.05}, DimensionCase{"disc45", Disc(45), 2.0, 0.03},
                    DimensionCase{"row", Line(40, 1, 0), 1.0, 1e-9},
                    DimensionCase{"column", Line(40, 0, 1), 1.0, 1e-9},
                    DimensionCase{"diagonal", Line(30, 1, 1), 1.0, 0.08},
                    // A line that starts at the centre: the centre cell is one
                    // cell more than r + 1/2 at every radius, which pulls the
                    // slope a little below 1.
                    DimensionCase{"ray", [] {
                                      std::vector<TCellPoint> c;
                                      for (int i = 0; i <= 40; ++i) c.push_back({Centre.x + i, Centre.y});
                                      return c;
                                  }(), 1.0, 0.08}),
    [](const auto& info) { return info.param.name; });

TEST(MassRadiusDimension, UsesRadiiUpToHalfTheExtent)
{
    // Extent 20 cells: radii 2.5 .. 10.5.
    const auto fit = MassRadiusDimension(Line(20, 1, 0), Centre);
    ASSERT_TRUE(fit.has_value());
    EXPECT_DOUBLE_EQ(fit->OuterRadius, 10.5);
    EXPECT_EQ(fit->Radii, 9);
}

TEST(MassRadiusDimension, StandardErrorOfTheSlope)
{
    // A straight line fits its log-log points exactly.
    EXPECT_LT(MassRadiusDimension(Line(40, 1, 0), Centre)->StandardError, 1e-9);

    // A lattice disc does not; its error is the textbook
    // sqrt(sum of squared residuals / (n - 2) / sum of (x - mean x)^2),
    // here from the centred sums over the counts taken by hand.
    const std::vector<TCellPoint> disc = Disc(20);
    const auto fit = MassRadiusDimension(disc, Centre);
    ASSERT_TRUE(fit.has_value());
    std::vector<double> xs, ys;
    for (int k = 2; k <= fit->OuterRadius; ++k) {
        int within = 0;
        for (const TCellPoint& c : disc) {
            const double dx = c.x - Centre.x, dy = c.y - Centre.y;
            within += std::sqrt(dx * dx + dy * dy) <= k + 0.5;
        }
        xs.push_back(std::log(k + 0.5));
        ys.push_back(std::log(within));
    }
    const double n = static_cast<double>(xs.size());
    double mx = 0, my = 0;
    for (size_t i = 0; i < xs.size(); ++i) mx += xs[i] / n, my += ys[i] / n;
    double sxx = 0, sxy = 0, syy = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
        sxx += (xs[i] - mx) * (xs[i] - mx);
        sxy += (xs[i] - mx) * (ys[i] - my);
        syy += (ys[i] - my) * (ys[i] - my);
    }
    const double expected = std::sqrt((syy - sxy * sxy / sxx) / (n - 2) / sxx);
    EXPECT_GT(fit->StandardError, 1e-4);
    EXPECT_NEAR(fit->StandardError, expected, 1e-9);
}

TEST(MassRadiusDimension, IsMeasuredFromTheGivenCentreNotTheCentroid)
{
    // A disc around another point looks, from the centre, like a ring of
    // mass far out: nothing like 2.
    std::vector<TCellPoint> cells = Disc(10);
    for (TCellPoint& c : cells) c.x += 25;
    cells.push_back(Centre);
    const auto fit = MassRadiusDimension(cells, Centre);
    ASSERT_TRUE(fit.has_value());
    EXPECT_GT(std::fabs(fit->Dimension - 2.0), 0.5);
}

TEST(MassRadiusDimension, NeedsAClusterReachingEightCells)
{
    EXPECT_FALSE(MassRadiusDimension({}, Centre).has_value());
    EXPECT_FALSE(MassRadiusDimension({Centre}, Centre).has_value());
    EXPECT_FALSE(MassRadiusDimension(Disc(7), Centre).has_value());
    EXPECT_TRUE(MassRadiusDimension(Disc(8), Centre).has_value());
}

TEST(MassRadiusDimension, SkipsEmptyInnerShells)
{
    // With ageing the middle of a cluster can die away; empty shells must not
    // reach the logarithm.
    std::vector<TCellPoint> ring;
    for (const TCellPoint& c : Disc(30)) {
        const int dx = c.x - Centre.x, dy = c.y - Centre.y;
        if (dx * dx + dy * dy > 16) ring.push_back(c);
    }
    const auto fit = MassRadiusDimension(ring, Centre);
    ASSERT_TRUE(fit.has_value());
    EXPECT_TRUE(std::isfinite(fit->Dimension));
    EXPECT_DOUBLE_EQ(fit->InnerRadius, 4.5);
}

TEST(MassRadiusDimension, CountsEveryRadiusAsTheSortedDistancesDo)
{
    // Each point's count against a count of the sorted squared distances,
    // exactly: for clusters near and far from the centre, a lone cell far
    // out, and cells on the boundary d^2 = k^2 + k of a radius.
    std::mt19937 random(5);
    std::vector<std::vector<TCellPoint>> clusters;
    for (const int32_t spread : {9, 40, 300}) {
        std::vector<TCellPoint> cells;
        std::uniform_int_distribution<int32_t> at(-spread, spread);
        for (int i = 0; i < 4 * spread * spread / 3; ++i) cells.push_back({at(random), at(random)});
        clusters.push_back(cells);
    }
    clusters.push_back({{0, 0}, {1, 0}, {2, 1}, {3, 3}, {6, 0}, {0, -12}, {2000, -7}});
    std::vector<TCellPoint> boundary;
    for (int32_t k = 0; k < 30; ++k) boundary.push_back({k * k + k, 0}), boundary.push_back({k, k * k + k});
    clusters.push_back(boundary);
    for (const std::vector<TCellPoint>& cells : clusters) {
        const auto fit = MassRadiusDimension(cells, {0, 0});
        ASSERT_TRUE(fit.has_value());
        std::vector<int64_t> squared;
        for (const TCellPoint& c : cells) squared.push_back(int64_t{c.x} * c.x + int64_t{c.y} * c.y);
        std::sort(squared.begin(), squared.end());
        size_t point = 0;
        for (int64_t k = 2; k <= static_cast<int64_t>(std::floor(std::sqrt(static_cast<double>(squared.back())) / 2)); ++k) {
            const auto within = std::upper_bound(squared.begin(), squared.end(), k * k + k) - squared.begin();
            if (within == 0) continue;
            ASSERT_LT(point, fit->Points.size());
            EXPECT_EQ(fit->Points[point].LogScale, std::log(static_cast<double>(k) + 0.5));
            EXPECT_EQ(fit->Points[point].LogMass, std::log(static_cast<double>(within))) << "k = " << k;
            ++point;
        }
        EXPECT_EQ(point, fit->Points.size());
    }
}

TEST(RadiusOfGyration, OfKnownShapes)
{
    EXPECT_FALSE(RadiusOfGyration({}).has_value());
    EXPECT_DOUBLE_EQ(*RadiusOfGyration({{3, 4}}), 0.0);
    // Two cells 2d apart: each at distance d from the centroid.
    EXPECT_DOUBLE_EQ(*RadiusOfGyration({{10, 10}, {16, 10}}), 3.0);
    // About the centroid, wherever the shape lies.
    EXPECT_DOUBLE_EQ(*RadiusOfGyration({{0, 0}, {0, 6}}), *RadiusOfGyration({{80, 17}, {80, 23}}));
    // A filled disc of radius R: R / sqrt(2) in the continuum.
    EXPECT_NEAR(*RadiusOfGyration(Disc(40)), 40 / std::sqrt(2.0), 0.2);
    // A row of 2n+1 cells: sqrt(n(n+1)/3).
    EXPECT_NEAR(*RadiusOfGyration(Line(10, 1, 0)), std::sqrt(10.0 * 11 / 3), 1e-12);
}

TEST(RadiusOfGyration, IsTheSameToTheLastBitWhereverTheCellsLie)
{
    // A lopsided cluster whose centroid is no short binary fraction, so
    // that a mean taken in place would round differently in each place.
    std::vector<TCellPoint> cells;
    for (int32_t i = 0; i < 997; ++i) cells.push_back({(i * 37) % 101, (i * i) % 89});
    const double here = *RadiusOfGyration(cells);
    for (const int32_t shift : {1, 1000, 123457, -77777}) {
        std::vector<TCellPoint> moved = cells;
        for (TCellPoint& c : moved) c = {c.x + shift, c.y + 3 * shift};
        EXPECT_EQ(*RadiusOfGyration(moved), here) << shift;
    }
}

TEST(MeanAndDeviation, SampleDeviation)
{
    const TMeanDeviation none = MeanAndDeviation({});
    EXPECT_FALSE(none.Mean.has_value());
    EXPECT_FALSE(none.Deviation.has_value());

    const TMeanDeviation one = MeanAndDeviation({1.7});
    EXPECT_DOUBLE_EQ(*one.Mean, 1.7);
    EXPECT_FALSE(one.Deviation.has_value());

    const TMeanDeviation four = MeanAndDeviation({1, 2, 3, 4});
    EXPECT_DOUBLE_EQ(*four.Mean, 2.5);
    EXPECT_NEAR(*four.Deviation, std::sqrt(5.0 / 3.0), 1e-12);
}

} // namespace
