/*
 * Tests the growth model's grid and its setup: the grid size derived from panel pixels, refusal of
 * grids lacking the distance reference cell, where cells sit in pixels, distances from the
 * reference, the border distance that bounds the far field, and what setup resets, keeps and
 * draws. Most tests use TModelFixture, the 404 x 404 panel with a 101 x 101 grid, fake parameter
 * texts and a chart that records its calls. Setup reads noise, sphere and death in that order, so
 * a failing read leaves the earlier reads applied.
 */
#include "Conversions.h"
#include "ModelFakes.h"

#include <gtest/gtest.h>

using namespace sorvanel;
using namespace sorvanel::testing;

namespace {

TEST(Grid, SizeIsThePanelOverFourRoundedHalfToEven)
{
    // Pixels over four, with halves going to the even neighbour: 402 gives 100.5 and so 100, 406
    // gives 101.5 and so 102, and 203 gives 50.75 and so 51.
    const std::pair<int, int> cases[] = {{404, 101}, {402, 100}, {406, 102}, {400, 100}, {405, 101}, {203, 51}};
    for (const auto& [pixels, cells] : cases) EXPECT_EQ(TGrowthModel::GridSize(pixels), cells) << pixels;
}

TEST(Grid, RefusesGridsWithoutTheDistanceReferenceCell)
{
    TFakeParameters parameters;
    TRecordingChart chart;
    try {
        // 200 pixels give 50 rows, 0 to 49, which lack row 50 of the reference cell at (50, 50).
        // The message names both the 51 rows needed and the 200 given.
        TGrowthModel model(404, 200, parameters, chart);
        FAIL() << "a 101 x 50 grid was built";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("51 rows"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("200"), std::string::npos) << e.what();
    }
    EXPECT_THROW(TGrowthModel(0, 404, parameters, chart), std::invalid_argument);
    EXPECT_THROW(TGrowthModel(-4, -4, parameters, chart), std::invalid_argument);
    // 203 pixels round to 51 cells, the fewest that hold index 50.
    EXPECT_NO_THROW(TGrowthModel(203, 203, parameters, chart));
}

TEST(Grid, CellsSitAtTheirPixelCentres)
{
    TModelFixture f;
    auto& m = f.Model;
    EXPECT_EQ(m.GridCols, 101);
    EXPECT_EQ(m.GridRows, 101);
    // A cell is four pixels wide and sits at 4 * index + 2: column 7 at 30, row 3 at 14, index 100
    // at 402.
    EXPECT_EQ(m.Cells(0, 0).PositionX(), 2);
    EXPECT_EQ(m.Cells(0, 0).PositionY(), 2);
    EXPECT_EQ(m.Cells(100, 100).PositionX(), 402);
    EXPECT_EQ(m.Cells(100, 100).PositionY(), 402);
    EXPECT_EQ(m.Cells(7, 3).PositionX(), 30);
    EXPECT_EQ(m.Cells(7, 3).PositionY(), 14);
    EXPECT_EQ(m.Cells(7, 3).Size(), 2);
    EXPECT_EQ(m.DrawingImage.Width(), 404);
    EXPECT_EQ(m.DrawingImage.Height(), 404);
}

TEST(Grid, DistancesFromTheReferenceCell)
{
    TModelFixture f;
    const struct {
        int x, y, distance;
    } cases[] = {{50, 50, 0}, {51, 50, 4}, {51, 51, 6}, {52, 51, 9}, {54, 53, 20},
                 {0, 50, 200}, {100, 50, 200}, {0, 0, 283}, {100, 100, 283}, {50, 0, 200}};
    for (const auto& c : cases) EXPECT_EQ(f.Model.Cells(c.x, c.y).Distance, c.distance) << c.x << "," << c.y;
    EXPECT_EQ(TGrowthModel::CellDistance(0, 0, 3, 4), 5);
    EXPECT_EQ(TGrowthModel::CellDistance(-3, 0, 0, 4), 5);
}

TEST(Grid, DistanceReferenceStaysAtFiftyFiftyOnOtherGrids)
{
    TFakeParameters parameters;
    TRecordingChart chart;
    // 504 pixels give 126 cells and centre 63. The developed centre cell is measured from (50, 50)
    // by its pixel centre, 4 * 63 + 2 = 254, against 202.
    TGrowthModel m(504, 504, parameters, chart);
    EXPECT_EQ(m.CentreX(), 63);
    EXPECT_EQ(m.CentreY(), 63);
    EXPECT_EQ(m.Cells(50, 50).Distance, 0);
    EXPECT_EQ(m.Cells(63, 63).Distance, TGrowthModel::CellDistance(254, 254, 202, 202));
    EXPECT_EQ(m.Cells(63, 63).State(), 1);
    EXPECT_EQ(m.Cells(50, 50).State(), 0);
}

TEST(Grid, CentreReferenceMeasuresFromTheCentreCell)
{
    TFakeParameters parameters;
    TRecordingChart chart;
    // 151 / 2 = 75.5 rounds to 76; a non-square panel has two centres.
    TGrowthModel m(604, 804, parameters, chart, TDistanceReference::CentreCell);
    // 804 pixels give 201 rows, and 201 / 2 = 100.5 rounds half to even, to 100.
    EXPECT_EQ(std::pair(m.CentreX(), m.CentreY()), std::pair(76, 100));
    EXPECT_EQ(std::pair(m.ReferenceX(), m.ReferenceY()), std::pair(76, 100));
    EXPECT_EQ(m.Cells(76, 100).Distance, 0);
    EXPECT_EQ(m.Cells(77, 100).Distance, 4);
    // The reference (76, 100) has pixel centre (306, 402).
    EXPECT_EQ(m.Cells(50, 50).Distance, TGrowthModel::CellDistance(202, 202, 306, 402));
    // The window's reference stays where it was.
    TGrowthModel window(404, 404, parameters, chart);
    EXPECT_EQ(std::pair(window.ReferenceX(), window.ReferenceY()), std::pair(50, 50));
}

TEST(Grid, FarFieldCoversTheBorderOnlyWhileItsBoundaryIsBelowTheNearestBorderCell)
{
    TFakeParameters parameters;
    TRecordingChart chart;
    TGrowthModel window(404, 404, parameters, chart);
    // (0, 50), (100, 50), (50, 0) and (50, 100) lie 200 pixels out.
    EXPECT_EQ(window.BorderDistance(), 200);
    // Centre (76, 76): column 150 lies 4 * 74 = 296 pixels out, column 0 304.
    TGrowthModel odd(604, 604, parameters, chart, TDistanceReference::CentreCell);
    EXPECT_EQ(odd.BorderDistance(), 296);
    // The fixed reference off centre: the near border is close.
    TGrowthModel offCentre(804, 804, parameters, chart);
    // 804 pixels give 201 cells, but the reference stays at (50, 50), so column 0, 200 pixels out,
    // is nearer than the far side.
    EXPECT_EQ(offCentre.BorderDistance(), 200);

    const struct {
        int32_t sphere, radius;
        bool covers;
    } cases[] = {{49, 3, true},  {49, 4, false}, {50, 0, false}, {50, -1, true}, {0, 199, true},
                 {-10, 239, true}, {-10, 240, false}, {INT32_MAX, INT32_MAX, false}, {INT32_MIN, 1, true}};
    for (const auto& c : cases) {
        window.InfluenceRange = c.sphere;
        window.MaxRadius = c.radius;
        EXPECT_EQ(window.FarFieldCoversBorder(), c.covers) << c.sphere << " " << c.radius;
    }
}

TEST(Setup, LeavesOnlyTheCentreDevelopedAndPaintsItWhite)
{
    TModelFixture f;
    auto& m = f.Model;
    for (int y = 0; y < m.GridRows; ++y)
        for (int x = 0; x < m.GridCols; ++x) {
            const TCell& c = m.Cells(x, y);
            const bool centre = x == 50 && y == 50;
            ASSERT_EQ(c.State(), centre ? 1 : 0);
            ASSERT_EQ(c.GreyLevel, centre ? 255 : 0);
            ASSERT_EQ(c.Potential, 0.0L);
            ASSERT_EQ(c.BirthStep, 0);
        }
    for (int py = 0; py < 404; ++py)
        for (int px = 0; px < 404; ++px) {
            // Only cell (50, 50), pixels 200 to 203 each way, is white; every other pixel is
            // opaque black.
            const bool centre = px >= 200 && px <= 203 && py >= 200 && py <= 203;
            ASSERT_EQ(m.DrawingImage.Pixel(px, py), centre ? 0xFFFFFFFFu : 0xFF000000u) << px << "," << py;
        }
    // Setup sets MaxRadius to 4, one cell width, whatever it was before.
    EXPECT_EQ(m.MaxRadius, 4);
    EXPECT_EQ(m.PrevDevelopedCount, 0);
    EXPECT_EQ(m.NoiseAmplitude, 5.0);
    EXPECT_EQ(m.InfluenceRange, 20);
    EXPECT_EQ(f.Chart.StepRange, 500.0);
    // The chart is emptied before the parameters are read and takes the
    // death age as the very last step.
    EXPECT_EQ(f.Chart.Calls, (std::vector<std::string>{"clear", "range"}));
}

TEST(Setup, ReadsTheParametersAfresh)
{
    TModelFixture f;
    f.Parameters.Noise = "2.5";
    // A leading space is accepted here, while the trailing space in "500 " is refused below, and
    // "$10" is read as hexadecimal 16.
    f.Parameters.Sphere = " 7";
    f.Parameters.Death = "$10";
    f.Model.SetupCells();
    EXPECT_EQ(f.Model.NoiseAmplitude, 2.5);
    EXPECT_EQ(f.Model.InfluenceRange, 7);
    EXPECT_EQ(f.Chart.StepRange, 16.0);
}

TEST(Setup, KeepsAgesNextPotentialsAndStepCount)
{
    TModelFixture f;
    auto& m = f.Model;
    m.Cells(3, 4).Age = 17;
    m.NextPotential(50, 50) = 0.25;
    m.NextPotential(9, 9) = 0.5;
    m.StepCount = 321;
    m.Cells(9, 9).SetState(1);
    m.Cells(9, 9).BirthStep = 12;
    m.Cells(9, 9).Potential = 0.75L;
    m.MaxRadius = 99;
    m.PrevDevelopedCount = 55;
    // SetupCells resets state, birth step, potential, MaxRadius and the previous developed count,
    // but leaves ages, next potentials and the step count as they were.
    m.SetupCells();
    EXPECT_EQ(m.Cells(3, 4).Age, 17);
    EXPECT_EQ(m.NextPotential(50, 50), 0.25);
    EXPECT_EQ(m.NextPotential(9, 9), 0.5);
    EXPECT_EQ(m.StepCount, 321);
    EXPECT_EQ(m.Cells(9, 9).State(), 0);
    EXPECT_EQ(m.Cells(9, 9).BirthStep, 0);
    EXPECT_EQ(m.Cells(9, 9).Potential, 0.0L);
    EXPECT_EQ(m.MaxRadius, 4);
    EXPECT_EQ(m.PrevDevelopedCount, 0);
}

// A failing conversion ends setup at that step; what came before stays.
struct TFailureCase {
    const char* name;
    std::string noise, sphere, death;
    std::string message;
    double noiseAfter;
    int32_t sphereAfter;
    double rangeAfter;
};

void PrintTo(const TFailureCase& c, std::ostream* os) { *os << c.name; }


class SetupFailure : public ::testing::TestWithParam<TFailureCase> {};

TEST_P(SetupFailure, KeepsWhatTheEarlierStepsDid)
{
    const TFailureCase& c = GetParam();
    TModelFixture f;
    auto& m = f.Model;
    // Two ticks grow two cells beyond the centre, so the reset to one developed cell is visible
    // after the failure.
    m.Tick();
    m.Tick();
    ASSERT_EQ(m.DevelopedCount, 3);
    m.MaxRadius = 40;
    f.Chart.Calls.clear();
    f.Parameters.Noise = c.noise;
    f.Parameters.Sphere = c.sphere;
    f.Parameters.Death = c.death;
    try {
        m.SetupCells();
        FAIL() << "setup succeeded";
    } catch (const EConvertError& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
    int developed = 0;
    for (const TCell& cell : m.Cells) developed += cell.State();
    EXPECT_EQ(developed, 1);
    EXPECT_EQ(m.Cells(50, 50).State(), 1);
    // Pixel (205, 201) lies in cell (51, 50) and must be black again, so the image was repainted
    // before the failing read.
    EXPECT_EQ(m.DrawingImage.Pixel(201, 201), 0xFFFFFFFFu);
    EXPECT_EQ(m.DrawingImage.Pixel(205, 201), 0xFF000000u);
    EXPECT_EQ(m.MaxRadius, 4);
    // Only "clear" is recorded: the range is set after the death read, and no case gets that far.
    EXPECT_EQ(f.Chart.Calls, std::vector<std::string>{"clear"});
    EXPECT_EQ(m.NoiseAmplitude, c.noiseAfter);
    EXPECT_EQ(m.InfluenceRange, c.sphereAfter);
    EXPECT_EQ(f.Chart.StepRange, c.rangeAfter);
}

INSTANTIATE_TEST_SUITE_P(
    EachRead, SetupFailure,
    ::testing::Values(
        TFailureCase{"noise", "", "7", "9", "'' is not a valid floating point value", 5.0, 20, 500.0},
        TFailureCase{"noiseOverflow", "1e400", "7", "9", "Floating point overflow", 5.0, 20, 500.0},
        TFailureCase{"sphere", "2.5", "abc", "9", "'abc' is not a valid integer value", 2.5, 20, 500.0},
        TFailureCase{"death", "2.5", "7", "500 ", "'500 ' is not a valid integer value", 2.5, 7, 500.0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
