// The step in one go against the six phases run one by one, from the same
// hand-built states: random fields, scattered developed cells, near-tie
// sums, ageing on and off, far fields from none to everything.

#include "ModelFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <random>

using namespace sorvanel;
using namespace sorvanel::testing;

namespace {

struct TTwin {
    TFakeParameters Parameters;
    TRecordingChart Chart;
    TGrowthModel Model{404, 404, Parameters, Chart};
};

void PhasesOneByOne(TGrowthModel& m)
{
    m.AgeCells();
    m.RaiseFarField();
    m.DiffusionPass();
    m.DiffusionPass();
    m.GrowOneCell();
    m.RecolourCells();
    ++m.StepCount;
}

void ExpectSame(const TGrowthModel& a, const TGrowthModel& b, int step)
{
    ASSERT_EQ(std::pair(a.GrownX, a.GrownY), std::pair(b.GrownX, b.GrownY)) << "step " << step;
    ASSERT_EQ(a.DevelopedCount, b.DevelopedCount) << "step " << step;
    ASSERT_EQ(a.MaxRadius, b.MaxRadius) << "step " << step;
    ASSERT_EQ(a.Random.State, b.Random.State) << "step " << step;
    for (size_t i = 0; i < a.Cells.size(); ++i) {
        const TCell& ca = a.Cells[i];
        const TCell& cb = b.Cells[i];
        ASSERT_EQ(ca.State(), cb.State()) << "cell " << i << " step " << step;
        ASSERT_EQ(ca.Potential, cb.Potential) << "cell " << i << " step " << step;
        ASSERT_EQ(ca.GreyLevel, cb.GreyLevel) << "cell " << i << " step " << step;
        ASSERT_EQ(ca.Age, cb.Age) << "cell " << i << " step " << step;
        ASSERT_EQ(ca.BirthStep, cb.BirthStep) << "cell " << i << " step " << step;
        ASSERT_EQ(a.NextPotential[i], b.NextPotential[i]) << "cell " << i << " step " << step;
    }
    ASSERT_TRUE(std::equal(a.DrawingImage.Bits(), a.DrawingImage.Bits() + 404 * 404, b.DrawingImage.Bits()))
        << "step " << step;
}

// A step of each twin, the fast one in one go, and the two compared.
void StepBoth(TTwin& fast, TTwin& plain, int step)
{
    fast.Model.Step();
    ++fast.Model.StepCount;
    PhasesOneByOne(plain.Model);
    ExpectSame(fast.Model, plain.Model, step);
}

struct TTwinCase {
    const char* name;
    uint32_t seed;
    bool aging;
    const char* death;
    int32_t sphere;
    double developedShare;
    int steps;
};

void PrintTo(const TTwinCase& c, std::ostream* os) { *os << c.name; }


class FastStep : public ::testing::TestWithParam<TTwinCase> {};

TEST_P(FastStep, MatchesThePhasesOneByOne)
{
    const TTwinCase& tc = GetParam();
    TTwin fast, plain;
    std::mt19937 random(tc.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Values whose sums sit on or next to a midpoint between doubles;
    // subnormals and the smallest normals; values whose greys are exact
    // ties (0.25 gives 127.5); a negative zero; values far apart.
    const double tricky[] = {1.0,          0x1p-53 + 0x1p-70, 0x1p-53,  0.5,         0x1p-54 + 0x1p-60, 0.75,
                             1.0 - 0x1p-53, 0.0,              7e-315,   0x1p-1074,   0x1p-1022,         3 * 0x1p-1023,
                             0.25,         0.5625,            -0.0,     1e-5,        0x1p-1022 - 0x1p-1074, 0.0};
    for (TTwin* t : {&fast, &plain}) {
        t->Parameters.Aging = tc.aging;
        t->Parameters.Death = tc.death;
        t->Model.InfluenceRange = tc.sphere;
        t->Model.Random.Seed(tc.seed);
        t->Model.StepCount = 30;
    }
    for (size_t i = 0; i < fast.Model.Cells.size(); ++i) {
        const bool developed = unit(random) < tc.developedShare;
        const double potential = unit(random) < 0.3 ? tricky[random() % std::size(tricky)] : unit(random);
        const double next = unit(random);
        const int32_t birth = static_cast<int32_t>(random() % 40);
        const int32_t age = static_cast<int32_t>(random() % 600);
        for (TTwin* t : {&fast, &plain}) {
            TCell& c = t->Model.Cells[i];
            c.SetState(developed);
            c.Potential = potential;
            c.BirthStep = birth;
            c.Age = age;
            t->Model.NextPotential[i] = next;
        }
    }
    const int32_t radius = static_cast<int32_t>(random() % 60);
    for (TTwin* t : {&fast, &plain}) t->Model.MaxRadius = radius;

    for (int step = 0; step < tc.steps; ++step) {
        StepBoth(fast, plain, step);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(fast.Chart.Segments, plain.Chart.Segments);
}

INSTANTIATE_TEST_SUITE_P(
    HandBuilt, FastStep,
    ::testing::Values(TTwinCase{"ScatteredNoAgeing", 1, false, "500", 12, 0.05, 25},
                      TTwinCase{"ScatteredAgeing", 2, true, "20", 12, 0.05, 25},
                      TTwinCase{"DenseNoFarField", 3, false, "500", 1000, 0.4, 15},
                      TTwinCase{"AllFarField", 4, true, "5", -50, 0.1, 15},
                      TTwinCase{"NothingDeveloped", 5, false, "500", 20, 0.0, 10},
                      TTwinCase{"SmallSphere", 6, false, "500", 3, 0.01, 40}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FastStep, NearTieSumIsRoundedThroughExtended)
{
    // 1 + (2^-53 + 2^-70): a double sum rounds up, extended then double to 1.
    TTwin fast, plain;
    for (TTwin* t : {&fast, &plain}) {
        TGrowthModel& m = t->Model;
        m.InfluenceRange = 1000;
        m.Cells(30, 31).Potential = 1.0L;
        m.Cells(30, 29).Potential = std::ldexp(1.0L, -53) + std::ldexp(1.0L, -70);
    }
    fast.Model.Step();
    plain.Model.AgeCells();
    plain.Model.RaiseFarField();
    plain.Model.DiffusionPass();
    EXPECT_EQ(plain.Model.NextPotential(30, 30), 0.25);
    plain.Model.DiffusionPass();
    plain.Model.GrowOneCell();
    plain.Model.RecolourCells();
    ExpectSame(fast.Model, plain.Model, 0);
}

TEST(FastStep, EditsBetweenStepsAreTakenOver)
{
    for (const bool aging : {false, true}) {
        SCOPED_TRACE(aging ? "ageing" : "no ageing");
        TTwin fast, plain;
        for (TTwin* t : {&fast, &plain}) {
            t->Parameters.Aging = aging;
            t->Parameters.Death = "15";
        }
        for (int step = 0; step < 90; ++step) {
            if (step == 20 || step == 40 || step == 60) {
                for (TTwin* t : {&fast, &plain}) {
                    t->Model.Cells(10, 10).SetState(1);
                    t->Model.Cells(48, 52).Potential = 0.5L;
                    if (step == 40) t->Model.Cells(70, 70).Potential = 0.3L; // no double: the step runs on the records
                    t->Model.InfluenceRange = step == 20 ? 5 : 25;
                }
            }
            if (step == 30 || step == 70)
                // The buffer alone, for developed and undeveloped cells.
                for (TTwin* t : {&fast, &plain}) {
                    t->Model.NextPotential(50, 50) = 0.125;
                    t->Model.NextPotential(30, 30) = 0.75;
                }
            StepBoth(fast, plain, step);
            if (HasFatalFailure()) return;
        }
    }
}

// Once the undeveloped cells of a row are past the death age, only its
// developed cells need ageing; that stops holding when the death age
// changes, steps are skipped or ageing pauses.
TEST(FastStep, AgeingFollowsTheDeathAgeAndTheStepCount)
{
    TTwin fast, plain;
    for (TTwin* t : {&fast, &plain}) {
        t->Parameters.Aging = true;
        t->Parameters.Death = "15";
        t->Model.StepCount = 0;
    }
    for (int step = 0; step < 120; ++step) {
        for (TTwin* t : {&fast, &plain}) {
            if (step == 40) t->Parameters.Death = "70"; // ages past 15 count again
            if (step == 60) t->Parameters.Death = "8";
            if (step == 75) t->Model.StepCount -= 30; // ages below the death age again
            if (step == 90) t->Model.StepCount += 500;
            t->Parameters.Aging = !(step >= 100 && step < 105);
        }
        StepBoth(fast, plain, step);
        if (HasFatalFailure()) return;
    }
}

// Once every undeveloped cell is past the death age, the passes may start
// from the same field step after step; their last result holds only while
// no cell they reach develops or dies and the developed cells' buffer
// entries stay as they were. With sphere 2 the far field's edge runs
// through the cluster, with 20 it lies well outside it.
TEST(FastStep, SettledFieldHoldsOnlyWhileNothingItReachesChanges)
{
    for (const int32_t sphere : {2, 20}) {
        SCOPED_TRACE("sphere " + std::to_string(sphere));
        TTwin fast, plain;
        for (TTwin* t : {&fast, &plain}) {
            t->Parameters.Aging = true;
            t->Parameters.Death = "10";
            t->Model.InfluenceRange = sphere;
            t->Model.StepCount = 0;
            t->Model.MaxRadius = 1;
            t->Model.Random.Seed(3);
        }
        int32_t editX = -1, editY = -1;
        for (int step = 0; step < 150; ++step) {
            if (step == 100) {
                editX = fast.Model.GrownX;
                editY = fast.Model.GrownY;
            }
            // A young developed cell's buffer entry, twice over while it lives.
            if ((step == 101 || step == 106) && editX >= 0)
                for (TTwin* t : {&fast, &plain}) t->Model.NextPotential(editX, editY) = step == 101 ? 0.5 : 0.75;
            StepBoth(fast, plain, step);
            if (HasFatalFailure()) return;
        }
    }
}

} // namespace
