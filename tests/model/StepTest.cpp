/*
 * Tests single stages of a TGrowthModel step on a fresh TModelFixture, whose model starts with
 * only the centre (50, 50) developed on a 101-wide grid that wraps at its edges. Each test sets
 * cells, counters or the fixture's text parameters directly. It then runs one stage (ageing, far
 * field, diffusion, growth or recolouring), or a whole Step or Tick. Checks cover the cells, the
 * random state, the drawing and the segments recorded by the fake chart. The death age is read as
 * text on every ageing call, so a bad value throws EConvertError even when ageing is off.
 */
#include "Conversions.h"
#include "ModelFakes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace sorvanel;
using namespace sorvanel::testing;

namespace {

// Sums State() over every cell, which gives the developed count when states are 0 or 1.
int Developed(const TGrowthModel& m)
{
    int n = 0;
    for (const TCell& c : m.Cells) n += c.State();
    return n;
}

TEST(RandomSource, AdvancedIsThatManyDraws)
{
    // Compares the jump-ahead with drawing one at a time, including zero draws and a count above
    // 2^16.
    for (const uint64_t draws : {0u, 1u, 2u, 3u, 64u, 1000u, 65537u}) {
        TRandomSource one(987654321u);
        for (uint64_t k = 0; k < draws; ++k) one.Draw();
        EXPECT_EQ(TRandomSource::Advanced(987654321u, draws), one.State) << draws;
    }
    // The generator's full period.
    EXPECT_EQ(TRandomSource::Advanced(5u, uint64_t{1} << 32), 5u);
    // A count past 2^32 lands where the count reduced modulo 2^32 does.
    EXPECT_EQ(TRandomSource::Advanced(5u, (uint64_t{1} << 32) + 3), TRandomSource::Advanced(5u, 3));
}

TEST(Neighbours, WrapAroundTheEdges)
{
    TModelFixture f;
    auto& m = f.Model;
    // Clearing the centre leaves (50, 50) with no developed neighbour.
    m.Cells(50, 50).SetState(0);
    m.Cells(100, 7).SetState(1); // left of (0, 7)
    m.Cells(9, 100).SetState(1); // above (9, 0)
    m.Cells(1, 7).SetState(1);   // right of (0, 7)
    // (0, 7) sees (100, 7) across the left edge and (1, 7), but not (9, 100).
    EXPECT_EQ(m.CountDevelopedNeighbours(0, 7), 2);
    EXPECT_EQ(m.CountDevelopedNeighbours(9, 0), 1);
    // (9, 99) sees (9, 100) below it, and (99, 7) sees (100, 7) to its right.
    EXPECT_EQ(m.CountDevelopedNeighbours(9, 99), 1);
    EXPECT_EQ(m.CountDevelopedNeighbours(99, 7), 1);
    EXPECT_EQ(m.CountDevelopedNeighbours(50, 50), 0);
}

TEST(Diffusion, TakesTheMeanOfTheWrappedNeighbours)
{
    TModelFixture f;
    auto& m = f.Model;
    m.Cells(0, 1).Potential = 0.5L;   // below (0, 0)
    m.Cells(0, 100).Potential = 0.25L; // above, across the top edge
    m.Cells(1, 0).Potential = 1.0L;    // right
    m.Cells(100, 0).Potential = 0.125L; // left, across the left edge
    m.DiffuseCell(0, 0);
    // All inputs are binary fractions, so exact equality holds.
    EXPECT_EQ(m.NextPotential(0, 0), (0.5 + 0.25 + 1.0 + 0.125) / 4);
}

TEST(Diffusion, EachAdditionIsRoundedFromExtendedToDouble)
{
    // 1 + (2^-53 + 2^-70) is just above a tie in double but exactly a tie
    // once rounded to extended, which then rounds to even: 1, not 1 + 2^-52.
    TModelFixture f;
    auto& m = f.Model;
    m.Cells(20, 21).Potential = 1.0L;
    m.Cells(20, 19).Potential = std::ldexp(1.0L, -53) + std::ldexp(1.0L, -70);
    m.DiffuseCell(20, 20);
    EXPECT_EQ(m.NextPotential(20, 20), 0.25);
    // An extended potential is added as it is, not rounded to double first.
    m.Cells(20, 21).Potential = 0.5L;
    m.Cells(20, 19).Potential = std::ldexp(1.0L, -54) + std::ldexp(1.0L, -60);
    m.DiffuseCell(20, 20);
    // 0.5 + 2^-54 + 2^-60 lies above the half-way point between 0.5 and 0.5 + 2^-53, so the double
    // sum rounds up.
    EXPECT_EQ(m.NextPotential(20, 20), (0.5 + std::ldexp(1.0, -53)) / 4);
}

TEST(Diffusion, DevelopedCellsCopyTheirBufferEntry)
{
    TModelFixture f;
    auto& m = f.Model;
    m.NextPotential(50, 50) = 0.375; // left over from an earlier run
    m.Cells(50, 49).Potential = 1.0L;
    m.DiffusionPass();
    // The developed centre skips the mean, so its potential is the stale buffer entry.
    EXPECT_EQ(m.Cells(50, 50).Potential, 0.375L);
    // A single pass: (50, 48) averages the 1 above it over four neighbours, and (50, 49) has only
    // zero neighbours.
    EXPECT_EQ(m.Cells(50, 48).Potential, 0.25L);
    EXPECT_EQ(m.Cells(50, 49).Potential, 0.0L);
}

TEST(FarField, BoundaryIsStrict)
{
    TModelFixture f;
    auto& m = f.Model;
    m.InfluenceRange = 20;
    // The boundary is InfluenceRange * 4 + MaxRadius, here 20 * 4 + 1.
    m.MaxRadius = 1; // boundary 81
    m.RaiseFarField();
    int raised = 0;
    for (const TCell& c : m.Cells) {
        ASSERT_EQ(c.Potential, c.Distance > 81 ? 1.0L : 0.0L) << c.Distance;
        raised += c.Distance > 81;
    }
    EXPECT_GT(raised, 0);
    // (70, 50) lies 80 pixels out, (71, 50) 84: moving the boundary to 83 and
    // 84 shows equality is not enough.
    for (TCell& c : m.Cells) c.Potential = 0;
    m.MaxRadius = 4; // boundary 84
    m.RaiseFarField();
    // (71, 50) at 84 is not beyond 84, but (72, 50) at 88 is.
    EXPECT_EQ(m.Cells(71, 50).Potential, 0.0L);
    EXPECT_EQ(m.Cells(72, 50).Potential, 1.0L);
    m.MaxRadius = 3; // boundary 83
    m.RaiseFarField();
    EXPECT_EQ(m.Cells(71, 50).Potential, 1.0L);
}

TEST(FarField, ExtremeSpheresDoNotWrap)
{
    TModelFixture f;
    auto& m = f.Model;
    // INT32_MAX * 4 + INT32_MAX must not wrap negative, or every cell would be raised.
    m.InfluenceRange = INT32_MAX;
    m.MaxRadius = INT32_MAX;
    m.RaiseFarField();
    for (const TCell& c : m.Cells) ASSERT_EQ(c.Potential, 0.0L);
    // INT32_MIN * 4 lies far below every distance, so every cell is raised.
    m.InfluenceRange = INT32_MIN;
    m.MaxRadius = 0;
    m.RaiseFarField();
    for (const TCell& c : m.Cells) ASSERT_EQ(c.Potential, 1.0L); // the developed centre too
}

TEST(Ageing, DiesOneStepAfterReachingTheDeathAge)
{
    TModelFixture f;
    auto& m = f.Model;
    f.Parameters.Aging = true;
    f.Parameters.Death = "10";
    TCell& c = m.Cells(10, 10);
    c.SetState(1);
    c.BirthStep = 5;
    c.Potential = 0.5L;
    m.StepCount = 15; // Age 10: survives
    m.AgeCells();
    EXPECT_EQ(c.State(), 1);
    EXPECT_EQ(c.Age, 10);
    m.StepCount = 16; // Age 11: dies
    m.AgeCells();
    EXPECT_EQ(c.State(), 0);
    EXPECT_EQ(c.Age, 0);
    EXPECT_EQ(c.Potential, 0.0L);
    // Death resets state, age and potential but leaves BirthStep as it was.
    EXPECT_EQ(c.BirthStep, 5);
    // Never-developed cells have BirthStep 0 and are reset the same way.
    EXPECT_EQ(m.Cells(50, 50).State(), 0);
    // (0, 0) has BirthStep 0, so at step 16 its age of 16 exceeds 10.
    m.Cells(0, 0).Potential = 1.0L;
    m.AgeCells();
    EXPECT_EQ(m.Cells(0, 0).Potential, 0.0L);
}

TEST(Ageing, OffLeavesCellsButStillReadsTheDeathAge)
{
    TModelFixture f;
    auto& m = f.Model;
    m.StepCount = 10000;
    m.Cells(3, 3).Age = 7;
    // The death age is still parsed once per call with ageing off.
    const int reads = f.Parameters.DeathReads;
    m.AgeCells();
    EXPECT_EQ(f.Parameters.DeathReads, reads + 1);
    EXPECT_EQ(m.Cells(50, 50).State(), 1);
    EXPECT_EQ(m.Cells(3, 3).Age, 7);
    f.Parameters.Death = "";
    EXPECT_THROW(m.AgeCells(), EConvertError);
}

TEST(Step, AFailingDeathAgeChangesNothing)
{
    for (bool aging : {false, true}) {
        TModelFixture f;
        auto& m = f.Model;
        f.Parameters.Aging = aging;
        for (int i = 0; i < 30; ++i) m.Tick();
        // The model's drawing is 404 x 404 pixels, four per cell.
        const std::vector<uint32_t> picture(m.DrawingImage.Bits(), m.DrawingImage.Bits() + 404 * 404);
        std::vector<long double> potentials;
        for (const TCell& c : m.Cells) potentials.push_back(c.Potential);
        const auto segments = f.Chart.Segments.size();
        const uint32_t random = m.Random.State;
        // A trailing space fails the conversion, and the Tick must throw before it touches the
        // step count, chart, random state, picture or potentials.
        f.Parameters.Death = "500 ";
        try {
            m.Tick();
            FAIL();
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), "'500 ' is not a valid integer value");
        }
        EXPECT_EQ(m.StepCount, 30);
        EXPECT_EQ(f.Chart.Segments.size(), segments);
        EXPECT_EQ(m.Random.State, random);
        EXPECT_TRUE(std::equal(picture.begin(), picture.end(), m.DrawingImage.Bits()));
        for (size_t i = 0; i < m.Cells.size(); ++i) ASSERT_EQ(m.Cells[i].Potential, potentials[i]);
    }
}

TEST(Growth, FirstStepChoosesTheNeighbourWithTheLargestDraw)
{
    TModelFixture f;
    auto& m = f.Model;
    m.StepCount = 0;
    m.MaxRadius = 1;
    m.Random.Seed(12345);
    // The frontier in scan order: above, left, right, below the centre.
    TRandomSource copy(12345);
    const std::pair<int, int> frontier[] = {{50, 49}, {49, 50}, {51, 50}, {50, 51}};
    long double best = 0;
    std::pair<int, int> expected{-1, -1};
    for (const auto& cell : frontier) {
        // Frontier potentials are 0 here, so each value is the draw scaled by 5; the strictly
        // larger value wins, so ties keep the earlier cell.
        const long double value = copy.Draw() * 5.0L;
        if (value > best) {
            best = value;
            expected = cell;
        }
    }
    m.Step();
    EXPECT_EQ(std::pair(m.GrownX, m.GrownY), expected);
    EXPECT_EQ(m.Random.State, copy.State); // exactly one draw per frontier cell
    EXPECT_EQ(m.Cells(expected.first, expected.second).State(), 1);
    EXPECT_EQ(m.Cells(expected.first, expected.second).BirthStep, 0);
    // MaxRadius rises from 1 to the new cell's distance, which is 4 pixels for each of the four
    // neighbours.
    EXPECT_EQ(m.MaxRadius, 4);
    EXPECT_EQ(m.DevelopedCount, 2);
}

TEST(Growth, NoiseZeroTiesGoToTheFirstInScanOrder)
{
    TModelFixture f;
    auto& m = f.Model;
    m.NoiseAmplitude = 0;
    m.Cells(51, 50).Potential = 0.5L;
    // The strict comparison keeps (51, 50) over the later (50, 51) at the same value.
    m.Cells(50, 51).Potential = 0.5L; // below: later in scan order
    m.Cells(49, 50).Potential = 0.25L;
    m.StepCount = 7;
    m.GrowOneCell();
    EXPECT_EQ(std::pair(m.GrownX, m.GrownY), std::pair(51, 50));
    EXPECT_EQ(m.Cells(51, 50).BirthStep, 7);
    // (50, 49) has a smaller y than every other frontier cell, so it is scanned first.
    m.Cells(50, 49).Potential = 0.5L; // above: earlier in scan order than all
    m.GrowOneCell();
    EXPECT_EQ(std::pair(m.GrownX, m.GrownY), std::pair(50, 49));
}

TEST(Growth, NothingDevelopsWhenNoValueRisesAboveZero)
{
    TModelFixture f;
    auto& m = f.Model;
    m.NoiseAmplitude = 0;
    // With noise 0 every value equals a frontier potential of 0, which never exceeds the starting
    // best of 0.
    m.GrowOneCell();
    EXPECT_EQ(m.GrownX, -1);
    EXPECT_EQ(Developed(m), 1);
    // Negative noise only lowers values below the zero potentials.
    m.NoiseAmplitude = -3;
    m.GrowOneCell();
    EXPECT_EQ(Developed(m), 1);
    // No frontier at all: no draw either.
    m.Cells(50, 50).SetState(0);
    const uint32_t state = m.Random.State;
    m.NoiseAmplitude = 5;
    m.GrowOneCell();
    EXPECT_EQ(m.Random.State, state);
    EXPECT_EQ(Developed(m), 0);
    // The rest of the step still runs.
    m.RecolourCells();
    // StepCount is 0, so the segment runs from (-1, 0) to (0, 0).
    EXPECT_EQ(f.Chart.Segments.back(), (TSegment{-1, 0, 0, 0}));
}

TEST(Growth, ADyingCellCanRegrowInTheSameStep)
{
    TModelFixture f;
    auto& m = f.Model;
    f.Parameters.Aging = true;
    f.Parameters.Death = "3";
    // A margin of 1000 cells lies far beyond any distance on the grid.
    m.InfluenceRange = 1000; // no far field
    m.Cells(50, 50).SetState(0);
    TCell& old = m.Cells(51, 50);
    old.SetState(1);
    old.BirthStep = 1; // Age 4 at step 5: dies
    m.Cells(52, 50).SetState(1);
    m.Cells(52, 50).BirthStep = 5; // Age 0: survives
    // The frontier after the death, in scan order: (52, 49), (51, 50),
    // (53, 50), (52, 51). Pick a seed whose second draw is the largest.
    uint32_t seed = 1;
    for (;; ++seed) {
        TRandomSource r(seed);
        // Draws are taken in the frontier's scan order, one per cell.
        const long double a = r.Draw(), b = r.Draw(), c = r.Draw(), d = r.Draw();
        if (b > a && b > c && b > d) break;
    }
    m.Random.Seed(seed);
    m.StepCount = 5;
    m.Step();
    EXPECT_EQ(std::pair(m.GrownX, m.GrownY), std::pair(51, 50));
    const TCell& regrown = m.Cells(51, 50);
    EXPECT_EQ(regrown.State(), 1);
    EXPECT_EQ(regrown.BirthStep, 5);
    EXPECT_EQ(regrown.Age, 0);
    // (52, 50) and the regrown (51, 50).
    EXPECT_EQ(m.DevelopedCount, 2);
}

TEST(Recolour, GreyLevelsRoundHalfToEven)
{
    TModelFixture f;
    auto& m = f.Model;
    // Pairs of age and expected grey, the age halved and rounded half to even: 1 gives 0, 5 gives
    // 2, 511 gives 256.
    const std::pair<int32_t, int32_t> ages[] = {{1, 0}, {3, 2}, {5, 2}, {510, 255}, {511, 256}, {0, 0}};
    int x = 0;
    for (const auto& [age, grey] : ages) {
        m.Cells(x, 0).SetState(1);
        m.Cells(x, 0).Age = age;
        ++x;
    }
    // Undeveloped cells get (potential + 0.5) * 170 rounded, so 0.5 gives 170.
    m.Cells(0, 5).Potential = 0;
    m.Cells(1, 5).Potential = 1;
    m.Cells(2, 5).Potential = 0.5L;
    m.RecolourCells();
    x = 0;
    for (const auto& [age, grey] : ages) EXPECT_EQ(m.Cells(x++, 0).GreyLevel, grey) << age;
    EXPECT_EQ(m.Cells(0, 5).GreyLevel, 85);
    EXPECT_EQ(m.Cells(1, 5).GreyLevel, 255);
    EXPECT_EQ(m.Cells(2, 5).GreyLevel, 170);
    // Pixel (5, 1) lies in cell (1, 0), and pixel (5, 21) lies in cell (1, 5).
    EXPECT_EQ(m.DrawingImage.Pixel(5, 1), 0xFF020202u);  // Age 3
    EXPECT_EQ(m.DrawingImage.Pixel(13, 1), 0xFFFFFFFFu); // Age 510
    EXPECT_EQ(m.DrawingImage.Pixel(17, 1), 0xFF000000u); // Age 511: 256 wraps to black
    EXPECT_EQ(m.DrawingImage.Pixel(5, 21), 0xFFFFFFFFu);
    // The six aged cells plus the centre.
    EXPECT_EQ(m.DevelopedCount, 7);
}

TEST(Chart, OneSegmentPerStepUntilStepThousand)
{
    TModelFixture f;
    auto& m = f.Model;
    m.MaxRadius = 1;
    m.Tick();
    ASSERT_EQ(f.Chart.Segments.size(), 1u);
    // The first tick moves from count 0 to 2: the centre plus the grown cell.
    EXPECT_EQ(f.Chart.Segments[0], (TSegment{-1, 0, 0, 2}));
    m.Tick();
    EXPECT_EQ(f.Chart.Segments[1], (TSegment{0, 2, 1, 3}));
    m.StepCount = 999;
    m.Tick();
    EXPECT_EQ(f.Chart.Segments.back(), (TSegment{998, 3, 999, 4}));
    // Ticks at step 1000 and later add no segment, so PrevDevelopedCount stays at 4 while
    // DevelopedCount grows.
    const auto held = f.Chart.Segments.size();
    m.Tick();
    m.Tick();
    EXPECT_EQ(f.Chart.Segments.size(), held);
    EXPECT_EQ(m.PrevDevelopedCount, 4);
    EXPECT_EQ(m.DevelopedCount, 6);
}

TEST(Tick, PausesOnlyWhenTheDeathAgeEqualsTheNewCount)
{
    TModelFixture f;
    auto& m = f.Model;
    f.Parameters.Death = "3";
    // The step count after each tick is compared: 1, 2 and 3 against death 3, so only the third
    // tick returns true.
    EXPECT_FALSE(m.Tick());
    EXPECT_FALSE(m.Tick());
    EXPECT_TRUE(m.Tick());
    EXPECT_FALSE(m.Tick());
    EXPECT_EQ(m.StepCount, 4);
    f.Parameters.Death = "0";
    EXPECT_FALSE(m.Tick());
    m.StepCount = INT32_MAX; // counts on without undefined overflow
    f.Parameters.Death = "-2147483648";
    // INT32_MAX + 1 becomes INT32_MIN, which equals the death age.
    EXPECT_TRUE(m.Tick());
}

} // namespace
