// The axis arithmetic of the chart: shown range, data to pixel, ticks and
// label texts, with the window's plot area of x 50..349 and y 20..280.

#include "AxisMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace sorvanel;

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Plot rectangle with inclusive ends. x runs 50..349 from left to right, and y runs from 280 at
// the bottom up to 20 at the top, so the y axis is always mapped from Bottom to Top.
constexpr int Left = 50, Right = 349, Top = 20, Bottom = 280;

// Formats every labelled tick through FormatTickLabel with the same layout and decimal setting.
// The automatic-label tests pass -2; the fixed-decimal test passes 2 or 0 instead.
std::vector<std::string> Labels(const TTickLayout& ticks, int32_t decPlaces = -2)
{
    std::vector<std::string> texts;
    for (double v : ticks.Labelled) texts.push_back(FormatTickLabel(v, ticks, decPlaces));
    return texts;
}

// Builds an expected tick list: from, from + step, and so on up to to, leaving out values within
// step/100 of a multiple of skip (skip 0 keeps all). Each value is from + i*step rather than a
// running sum, so error doesn't build up. The stop at to + step/2 keeps a last value that lands a
// hair above to. Example: (20, 500, 20, 100) gives 20, 40, 60, 80, 120, ..., 480.
std::vector<double> Multiples(double from, double to, double step, double skip)
{
    std::vector<double> values;
    for (int i = 0;; ++i) {
        const double v = from + i * step;
        if (v > to + step / 2) break;
        // std::remainder returns the signed distance to the nearest multiple of skip, so its fabs
        // catches 199.99999 as well as 200.0000001.
        if (skip > 0 && std::fabs(std::remainder(v, skip)) < step / 100) continue;
        values.push_back(v);
    }
    return values;
}

// Compares tick lists element by element with a relative tolerance of 1e-9, floored at an absolute
// 1e-9 for values below 1 in magnitude.
void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected)
{
    // ASSERT ends the helper on a size mismatch, so the loop below never indexes past either
    // vector.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9 * std::max(1.0, std::fabs(expected[i]))) << "tick " << i;
}

} // namespace

// One DataToPixel case. The written range Low..High goes through EffectiveRange first, and
// Horizontal picks the x mapping Left to Right instead of the y mapping Bottom to Top.
struct PixelCase {
    double Value;
    double Low, High;
    bool Horizontal;
    int32_t Pixel;
};

TEST(AxisMath, DataToPixelOnTheWindowsPlotArea)
{
    // Worked numbers: 250 on 0..500 is 50 + 0.5*299 = 199.5, and 100 on 0..600 is 280 - 260/6 =
    // 236.67. The far-off values here land a million spans from the low edge: 50 + 299*1e6 =
    // 299000050 and 280 + 260*1e6 = 260000280. NaN lands on the low end.
    const PixelCase cases[] = {
        // x axis 0..500: the ends on the edges, the middle rounded half to even
        {0, 0, 500, true, Left},
        {500, 0, 500, true, Right},
        {250, 0, 500, true, 200},   // 199.5
        {499, 0, 500, true, 348},   // 348.402
        {-1, 0, 500, true, 49},     // the first segment's start, left of the area
        {1000, 0, 500, true, 648},
        {1, 0, 1, true, Right},
        // y axis 0..600 grows upwards
        {0, 0, 600, false, Bottom},
        {600, 0, 600, false, Top},
        {300, 0, 600, false, 150},
        {100, 0, 600, false, 237},  // 236.67
        {700, 0, 600, false, -23},  // above the area
        {-100, 0, 600, false, 323}, // below it
        // far off and non-finite values stay inside int arithmetic
        {1e300, 0, 500, true, 299000050},
        {Inf, 0, 500, true, 299000050},
        {-Inf, 0, 600, false, 260000280},
        {NaN, 0, 500, true, Left},
    };
    for (const PixelCase& c : cases) {
        // A minimal span of 1e-10 leaves every written range here unchanged, so the pixel follows
        // straight from Low..High.
        const TAxisRange range = EffectiveRange(c.Low, c.High, 1e-10);
        const int32_t pixel = c.Horizontal ? DataToPixel(c.Value, range, Left, Right)
                                           : DataToPixel(c.Value, range, Bottom, Top);
        EXPECT_EQ(pixel, c.Pixel) << "value " << c.Value << " on " << c.Low << ".." << c.High;
    }
}

TEST(AxisMath, ShownRangeKeepsWrittenEndsAndWidensNarrowOnes)
{
    // The shown range keeps Low and widens High. A span narrower than MinRange becomes exactly
    // MinRange: 3..3.1 with 0.5 gives 3..3.5. No span at all becomes 1, or MinRange where that is
    // larger: 3..3 with 2.5 gives 3..5.5. At 1e15 the added span is 1000, and NaN ends fall back
    // to 0..1.
    struct Case {
        double Low, High, MinRange, ShownLow, ShownHigh;
    } cases[] = {
        {0, 500, 1e-10, 0, 500},
        {0, 600, 1e-10, 0, 600},
        {0, 1, 1e-10, 0, 1},
        // No span written (a death age of 0 or less): a span of 1, or the
        // minimal span where that is wider.
        {0, 0, 1e-10, 0, 1},
        {0, -5, 1e-10, 0, 1},
        {0, -2147483648.0, 1e-10, 0, 1},
        {3, 3, 0.5, 3, 4},
        {3, 3, 2.5, 3, 5.5},
        {1e15, 1e15, 1e-10, 1e15, 1e15 + 1000},
        {0, 5e-11, 1e-10, 0, 1e-10}, // narrower than MinRange
        {3, 3.1, 0.5, 3, 3.5},
        {0, 5e-11, 0, 0, 1e-10},     // MinRange that is no span counts as 1e-10
        {0, 5e-11, NaN, 0, 1e-10},
        {NaN, NaN, 1e-10, 0, 1},
    };
    for (const Case& c : cases) {
        const TAxisRange r = EffectiveRange(c.Low, c.High, c.MinRange);
        EXPECT_DOUBLE_EQ(r.Low, c.ShownLow) << c.Low << ".." << c.High;
        EXPECT_DOUBLE_EQ(r.High, c.ShownHigh) << c.Low << ".." << c.High;
    }
}

TEST(AxisMath, TicksOfTheDefaultRangesEvery100WithShortTicksEvery20)
{
    // On both default axes the step is 100 with short ticks every 20. A short tick that falls on a
    // labelled value is not repeated.
    for (double high : {500.0, 600.0}) {
        const TTickLayout ticks = ComputeTicks({0, high}, 3, true);
        EXPECT_DOUBLE_EQ(ticks.Step, 100);
        EXPECT_DOUBLE_EQ(ticks.ShortStep, 20);
        ExpectNear(ticks.Labelled, Multiples(0, high, 100, 0));
        // Short ticks start at 20 because 0 is labelled, and Multiples drops 100, 200 and so on
        // for the same reason.
        ExpectNear(ticks.Short, Multiples(20, high, 20, 100));
    }
    EXPECT_EQ(Labels(ComputeTicks({0, 500}, 3, true)),
              (std::vector<std::string>{"0", "100", "200", "300", "400", "500"}));
    EXPECT_EQ(Labels(ComputeTicks({0, 600}, 3, true)),
              (std::vector<std::string>{"0", "100", "200", "300", "400", "500", "600"}));
}

TEST(AxisMath, TickTablesOfOtherRanges)
{
    struct Case {
        double Low, High;
        double Step, ShortStep;
        std::vector<std::string> Labels;
    };
    // Examples: 0..7 with step 2 stops its labels at 6, as 7 is no multiple of 2. -5..5 labels
    // -4..4. 1000..1003 needs one decimal for its half steps. 0..1e-10 is written out in plain
    // decimals.
    const Case cases[] = {
        {0, 200, 50, 10, {"0", "50", "100", "150", "200"}},
        {0, 1, 0.2, 0.05, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
        {0, 7, 2, 0.5, {"0", "2", "4", "6"}},
        {-5, 5, 2, 0.5, {"-4", "-2", "0", "2", "4"}},
        {1000, 1003, 0.5, 0.1, {"1000", "1000.5", "1001", "1001.5", "1002", "1002.5", "1003"}},
        {0, 1e-10, 2e-11, 5e-12,
         {"0", "0.00000000002", "0.00000000004", "0.00000000006", "0.00000000008", "0.0000000001"}},
        {0, 1000, 200, 50, {"0", "200", "400", "600", "800", "1000"}},
    };
    for (const Case& c : cases) {
        const TTickLayout ticks = ComputeTicks(EffectiveRange(c.Low, c.High, 1e-10), 3, true);
        SCOPED_TRACE(std::to_string(c.Low) + ".." + std::to_string(c.High));
        EXPECT_NEAR(ticks.Step, c.Step, c.Step * 1e-12);
        EXPECT_NEAR(ticks.ShortStep, c.ShortStep, c.ShortStep * 1e-12);
        EXPECT_EQ(Labels(ticks), c.Labels);
        // The first short tick is the first multiple of ShortStep at or above Low. Subtracting
        // 1e-9 keeps a Low that is itself a multiple from rounding up one step; for example, -5
        // with 0.5 gives ceil(-10 - 1e-9) = -10.
        ExpectNear(ticks.Short, Multiples(std::ceil(c.Low / c.ShortStep - 1e-9) * c.ShortStep, c.High,
                                          c.ShortStep, c.Step));
    }
    // A death age of 0 or less shows the span of 1.
    for (double deathAge : {0.0, -5.0}) {
        // EffectiveRange turns 0..0 and 0..-5 into 0..1, so both get the labels of step 0.2.
        const TTickLayout ticks = ComputeTicks(EffectiveRange(0, deathAge, 1e-10), 3, true);
        EXPECT_EQ(Labels(ticks), (std::vector<std::string>{"0", "0.2", "0.4", "0.6", "0.8", "1"}));
    }
}

TEST(AxisMath, ShortTicksOffAndFixedDecimals)
{
    // Short ticks off leaves Short empty. With 2 decimals every label gets two places. With 0
    // decimals the labels of 0..1 round to whole numbers: 0.2 and 0.4 to 0, 0.6 and 0.8 to 1.
    const TTickLayout ticks = ComputeTicks({0, 500}, 3, false);
    EXPECT_TRUE(ticks.Short.empty());
    EXPECT_EQ(Labels(ticks, 2), (std::vector<std::string>{"0.00", "100.00", "200.00", "300.00", "400.00", "500.00"}));
    EXPECT_EQ(Labels(ComputeTicks({0, 1}, 3, false), 0), (std::vector<std::string>{"0", "0", "0", "1", "1", "1"}));
}

TEST(AxisMath, MoreMinTicksGiveAFinerStep)
{
    // The minimum tick count picks the step. 1 allows 200, while 10 needs 20, which gives 25
    // steps. 0 is held to 1 and so gives 200 as well.
    EXPECT_DOUBLE_EQ(ComputeTicks({0, 500}, 1, true).Step, 200); // 500 / 200 = 2.5 > 1
    EXPECT_DOUBLE_EQ(ComputeTicks({0, 500}, 10, true).Step, 20);
    EXPECT_DOUBLE_EQ(ComputeTicks({0, 500}, 0, true).Step, 200); // held to at least 1
}

TEST(AxisMath, EveryRangeEndsInAFewSortedTicksInsideIt)
{
    // max and denorm_min probe the extremes of double, where a span or a step could overflow to
    // infinity or vanish to zero.
    const double max = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const struct {
        double Low, High, MinRange;
    } cases[] = {
        {NaN, NaN, 1e-10},     {NaN, 5, 1e-10},   {Inf, -Inf, 1e-10},   {-Inf, Inf, 1e-10},
        {max, -max, 1e-10},    {-max, max, 1e-10}, {0, max, 1e-10},     {-1e300, 1e300, 1e-10},
        {1e300, 1e300, 1e-10}, {-1e300, -1e300, 1e-10}, {tiny, 2 * tiny, 1e-10}, {0, tiny, tiny},
        {1e15, 1e15 + 1, 1e-10}, {123456789.0, 123456789.0, 1e-10}, {0, -5, 1e-10},
        {0, 1, Inf},           {0, 1, -1},         {0, 1, max},         {-0.0, 0.0, 1e-300},
        {1e-5, 1e-5, 1e-10},   {-1e20, -1e20 + 1e8, 1e-10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Low) + ".." + std::to_string(c.High) + " min " + std::to_string(c.MinRange));
        // Every case must come out as a finite range with High above Low. It must have 1 to 20
        // labelled ticks and at most 100 short ones. The labels must increase strictly, lie inside
        // the range within the slack, and format to short non-empty texts. Both ends must map
        // exactly onto the plot edges.
        const TAxisRange range = EffectiveRange(c.Low, c.High, c.MinRange);
        ASSERT_TRUE(std::isfinite(range.Low));
        ASSERT_TRUE(std::isfinite(range.High));
        ASSERT_GT(range.High, range.Low);
        const TTickLayout ticks = ComputeTicks(range, 3, true);
        ASSERT_GE(ticks.Labelled.size(), 1u);
        ASSERT_LE(ticks.Labelled.size(), 20u);
        ASSERT_LE(ticks.Short.size(), 100u);
        // The slack is a millionth of the span, so ranges near 1e300 and near denorm_min are
        // judged alike.
        const double slack = (range.High - range.Low) * 1e-6;
        for (size_t i = 0; i < ticks.Labelled.size(); ++i) {
            EXPECT_GE(ticks.Labelled[i], range.Low - slack);
            EXPECT_LE(ticks.Labelled[i], range.High + slack);
            if (i > 0) {
                EXPECT_GT(ticks.Labelled[i], ticks.Labelled[i - 1]);
            }
            const std::string text = FormatTickLabel(ticks.Labelled[i], ticks, -2);
            EXPECT_FALSE(text.empty());
            EXPECT_LT(text.size(), 30u) << text;
        }
        // The pixels of the ends stay on the edges.
        EXPECT_EQ(DataToPixel(range.Low, range, Left, Right), Left);
        EXPECT_EQ(DataToPixel(range.High, range, Left, Right), Right);
    }
    // A range written past the tick maths' guard is tamed there too.
    EXPECT_LE(ComputeTicks({5, 5}, 3, true).Labelled.size(), 20u);
    EXPECT_LE(ComputeTicks({NaN, Inf}, 3, true).Labelled.size(), 20u);
}

TEST(AxisMath, LabelsNeverShowANegativeZeroAndUseAnExponentWhenHuge)
{
    // Tick layout of -1..1, where values that round to zero must print as plain 0 rather than with
    // a minus sign.
    const TTickLayout ticks = ComputeTicks({-1, 1}, 3, true);
    EXPECT_EQ(FormatTickLabel(-0.0, ticks, -2), "0");
    EXPECT_EQ(FormatTickLabel(-1e-17, ticks, -2), "0");
    // Just past half the last decimal as a double, just under it as printed.
    EXPECT_EQ(FormatTickLabel(-0.5e-6, ticks, 6), "0.000000");
    EXPECT_EQ(FormatTickLabel(-0.5 / 1e14, ticks, 14), "0.00000000000000");
    // On 0..1e20 the labels switch to exponent form, so they stay short.
    const TTickLayout huge = ComputeTicks({0, 1e20}, 3, true);
    EXPECT_EQ(FormatTickLabel(2e19, huge, -2), "2e+19");
    EXPECT_EQ(FormatTickLabel(0, huge, -2), "0");
}
