// The growth history: its log-spaced rows, its running radius of gyration
// through births and deaths, and the dimension it gives for clusters grown
// in a known order.

#include "GrowthHistory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace sorvanel;

namespace {

// Grows the cells one a step, recording after each, as the run does.
TGrowthHistory Grown(const std::vector<TCellPoint>& order)
{
    TGrowthHistory history;
    int64_t step = 0;
    for (const TCellPoint& c : order) {
        history.Develop(c.x, c.y);
        history.Record(step++, 0);
    }
    history.Finish(step - 1, 0);
    return history;
}

// A filled disc grown from the middle outwards, ring by ring.
std::vector<TCellPoint> DiscOrder(int radius)
{
    std::vector<std::pair<int, TCellPoint>> cells;
    for (int y = -radius; y <= radius; ++y)
        for (int x = -radius; x <= radius; ++x)
            if (x * x + y * y <= radius * radius) cells.push_back({x * x + y * y, {x, y}});
    std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TCellPoint> order;
    for (const auto& c : cells) order.push_back(c.second);
    return order;
}

std::vector<TCellPoint> RowOrder(int length)
{
    std::vector<TCellPoint> order;
    for (int x = 0; x < length; ++x) order.push_back({x, 7});
    return order;
}

TEST(GrowthHistory, RowsAreLogSpacedAndEndAtTheLastStep)
{
    const TGrowthHistory h = Grown(RowOrder(25000));
    const auto& rows = h.Rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().Developed, 1);
    EXPECT_EQ(rows.front().Step, 0);
    EXPECT_EQ(rows.back().Developed, 25000);
    EXPECT_EQ(rows.back().Step, 24999);
    int perDecade[5] = {};
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_GT(rows[i].Developed, rows[i - 1].Developed);
        // Every row but the last is a level of the grid, reached first at it.
        if (i + 1 < rows.size()) {
            const double j = 100 * std::log10(static_cast<double>(rows[i].Developed));
            EXPECT_EQ(rows[i].Developed, TGrowthHistory::Level(static_cast<int32_t>(std::lround(j))));
        }
        const int decade = static_cast<int>(std::log10(static_cast<double>(rows[i].Developed)));
        if (decade < 5) ++perDecade[decade];
    }
    EXPECT_EQ(perDecade[0], 8);  // 2 .. 9, every whole N
    EXPECT_EQ(perDecade[3], 100); // 1000 .. 9999
    EXPECT_EQ(perDecade[2], 100);
}

TEST(GrowthHistory, FollowsBirthsAndDeaths)
{
    // Random cells born and dying in an arbitrary order: the running
    // radius must be that of the cells alive, however far they lie.
    std::mt19937 random(5);
    std::vector<TCellPoint> alive;
    TGrowthHistory h;
    for (int i = 0; i < 20000; ++i) {
        if (!alive.empty() && random() % 3 == 0) {
            const size_t k = random() % alive.size();
            h.Die(alive[k].x, alive[k].y);
            alive.erase(alive.begin() + static_cast<std::ptrdiff_t>(k));
        } else {
            const TCellPoint c{static_cast<int32_t>(random() % 8000) - 200, static_cast<int32_t>(random() % 8000)};
            h.Develop(c.x, c.y);
            alive.push_back(c);
        }
    }
    EXPECT_EQ(h.Developed(), static_cast<int64_t>(alive.size()));
    EXPECT_NEAR(*h.Gyration(), *RadiusOfGyration(alive), 1e-9 * *RadiusOfGyration(alive));

    TGrowthHistory gone;
    gone.Develop(3, 4);
    gone.Die(3, 4);
    EXPECT_FALSE(gone.Gyration().has_value());
    gone.Finish(9, 0);
    ASSERT_EQ(gone.Rows().size(), 1u);
    EXPECT_EQ(gone.Rows()[0].Developed, 0);
    EXPECT_FALSE(gone.Rows()[0].Gyration.has_value());
}

TEST(GrowthHistory, ALevelIsWrittenOnceThoughTheClusterShrinksAndRegrows)
{
    TGrowthHistory h;
    for (int i = 0; i < 12; ++i) h.Develop(i, 0);
    h.Record(1, 0);
    h.Die(0, 0);
    h.Record(2, 0);
    h.Develop(0, 0);
    h.Record(3, 0);
    ASSERT_EQ(h.Rows().size(), 1u);
    h.Develop(0, 1);
    h.Record(4, 0);
    ASSERT_EQ(h.Rows().size(), 2u);
    EXPECT_EQ(h.Rows()[1].Developed, 13);
    h.Finish(4, 0);
    EXPECT_EQ(h.Rows().size(), 2u);
}

struct TOrderCase {
    std::string name;
    std::vector<TCellPoint> order;
    double expected;
    double tolerance;
};

void PrintTo(const TOrderCase& c, std::ostream* os) { *os << c.name; }

class GrownInOrder : public testing::TestWithParam<TOrderCase> {};

TEST_P(GrownInOrder, GivesItsDimension)
{
    const TOrderCase& c = GetParam();
    const TGrowthHistory h = Grown(c.order);
    const auto fit = GrowthDimension(h.Rows());
    ASSERT_TRUE(fit.has_value());
    EXPECT_NEAR(fit->Dimension, c.expected, c.tolerance);
    // The upper decade of N, as Rg: the fit range is in cells.
    const int64_t top = h.Rows().back().Developed;
    for (const TLogPoint& p : fit->Points) EXPECT_GE(std::exp(p.LogMass), top / 10.0 - 1e-6);
    EXPECT_NEAR(fit->OuterRadius, *h.Gyration(), 1e-9);
    // Local slopes from N = 10^1.1 on, once a window of 0.2 decades fits;
    // the first few hundred cells of a disc are lattice shells, not a disc.
    const std::vector<TLocalSlope> slopes = LocalSlopes(h.Rows());
    ASSERT_FALSE(slopes.empty());
    EXPECT_GE(slopes.front().Developed, 12);
    EXPECT_LE(slopes.back().Developed, std::llround(top / std::pow(10.0, 0.1)));
    for (const TLocalSlope& s : slopes) {
        if (s.Developed >= 300) {
            EXPECT_NEAR(s.Slope, c.expected, 2 * c.tolerance) << s.Developed;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, GrownInOrder,
    testing::Values(TOrderCase{"row", RowOrder(5000), 1.0, 0.005}, TOrderCase{"disc", DiscOrder(60), 2.0, 0.03}),
    [](const auto& info) { return info.param.name; });

TEST(GrowthDimension, NeedsTenCells)
{
    EXPECT_FALSE(GrowthDimension({}).has_value());
    EXPECT_FALSE(GrowthDimension(Grown(RowOrder(9)).Rows()).has_value());
    EXPECT_TRUE(GrowthDimension(Grown(RowOrder(40)).Rows()).has_value());
}

} // namespace
