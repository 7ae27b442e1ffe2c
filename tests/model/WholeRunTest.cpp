// Whole runs of the model checked against the plain second implementation.
// Any change to the model's step that alters a single bit of any run shows
// here.

#include "ModelFakes.h"
#include "PlainModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace sorvanel;
using namespace sorvanel::testing;

namespace {

// The model's 404-pixel image at four pixels per cell.
constexpr int N = 101;

// One run: text parameters as the model reads them, a seed, a step count, and a count of steps for
// a second run after a fresh setup (0 for none).
struct TRunCase {
    const char* name;
    const char* noise;
    const char* sphere;
    const char* death;
    bool aging;
    uint32_t seed;
    int steps;
    int stepsAfterNewSetup;
};

// Gives the run's name in test output.
void PrintTo(const TRunCase& c, std::ostream* os) { *os << c.name; }


// Compares every cell field, the diffusion buffer and every pixel; each ASSERT stops at the first
// mismatch.
void ExpectSameState(const TGrowthModel& m, const TPlainModel& plain, int step)
{
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            const TCell& c = m.Cells(x, y);
            const TPlainCell& p = plain.cell(x, y);
            ASSERT_EQ(c.State(), p.state) << x << "," << y << " after step " << step;
            ASSERT_EQ(c.Potential, p.potential) << x << "," << y << " after step " << step;
            ASSERT_EQ(c.GreyLevel, p.grey) << x << "," << y << " after step " << step;
            ASSERT_EQ(c.Age, p.age) << x << "," << y << " after step " << step;
            ASSERT_EQ(m.NextPotential(x, y), plain.next(x, y)) << x << "," << y << " after step " << step;
        }
    for (int py = 0; py < 404; ++py)
        for (int px = 0; px < 404; ++px)
            ASSERT_EQ(m.DrawingImage.Pixel(px, py), plain.Pixel(px, py)) << px << "," << py << " after step " << step;
}

class WholeRun : public ::testing::TestWithParam<TRunCase> {};

TEST_P(WholeRun, MatchesThePlainImplementationBitForBit)
{
    const TRunCase& rc = GetParam();
    TFakeParameters parameters;
    parameters.Noise = rc.noise;
    parameters.Sphere = rc.sphere;
    parameters.Death = rc.death;
    parameters.Aging = rc.aging;
    TRecordingChart chart;
    TGrowthModel m(404, 404, parameters, chart);
    m.StepCount = 0;
    m.MaxRadius = 1;
    m.Random.Seed(rc.seed);

    // The same text is parsed to numbers for the plain model.
    const TPlainParameters p{std::strtod(rc.noise, nullptr), std::atoi(rc.sphere), std::atoi(rc.death), rc.aging};
    TPlainModel plain;
    plain.Setup(p);
    // Both sides start at radius 1 and the same seed, in place of Setup's radius of 4.
    plain.radius = 1;
    plain.random = rc.seed;
    ExpectSameState(m, plain, 0);

    int grown = 0;
    // Ticks both models in lockstep, checking the grown cell, count, radius and random state at
    // every step, and the full state every 97th step and at the end.
    auto run = [&](int steps) {
        for (int i = 0; i < steps; ++i) {
            m.Tick();
            plain.Step(p);
            ASSERT_EQ(std::pair(m.GrownX, m.GrownY), std::pair(plain.grownX, plain.grownY)) << "step " << m.StepCount;
            ASSERT_EQ(m.DevelopedCount, plain.count) << "step " << m.StepCount;
            ASSERT_EQ(m.MaxRadius, plain.radius) << "step " << m.StepCount;
            ASSERT_EQ(m.Random.State, plain.random) << "step " << m.StepCount;
            grown += plain.grownX >= 0;
            if (i % 97 == 0) ExpectSameState(m, plain, m.StepCount);
            // An ASSERT inside the lambda returns only from the lambda, so the loop has to check
            // for a fatal failure itself.
            if (::testing::Test::HasFatalFailure()) return;
        }
        ExpectSameState(m, plain, m.StepCount);
        EXPECT_EQ(chart.Segments, plain.segments);
    };
    run(rc.steps);
    if (HasFatalFailure()) return;
    EXPECT_GT(grown, 0);

    // Resets the step counts and cells on both sides; plain.random is not reseeded, so the second
    // run goes on from the first run's draws.
    if (rc.stepsAfterNewSetup > 0) {
        m.StepCount = 0;
        m.SetupCells();
        plain.steps = 0;
        plain.Setup(p);
        run(rc.stepsAfterNewSetup);
    }
}

// The cases cover zero and negative noise, a negative sphere, ageing before a new setup, and a run
// past step 1000, where charting stops.
INSTANTIATE_TEST_SUITE_P(
    Runs, WholeRun,
    ::testing::Values(TRunCase{"Default", "5", "20", "500", false, 42, 500, 0},
                      TRunCase{"AgeingThenNewSetup", "5", "20", "40", true, 7, 300, 120},
                      TRunCase{"NoNoise", "0", "5", "500", false, 1, 200, 0},
                      TRunCase{"NegativeNoise", "-3", "3", "500", false, 99, 150, 0},
                      TRunCase{"EverythingFarField", "2.5", "-5", "60", true, 2024, 150, 50},
                      TRunCase{"LongAgeing", "1", "8", "25", true, 5, 1100, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
