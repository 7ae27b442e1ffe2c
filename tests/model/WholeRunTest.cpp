// Whole runs of the model checked against a deliberately plain second
// implementation written here from the rules alone: nested loops over a
// two-dimensional array, nothing shared with the model's code. Any change to
// the model's step that alters a single bit of any run shows here.

#include "ModelFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace sorvanel;
using namespace sorvanel::testing;

namespace {

constexpr int N = 101;

struct TPlainCell {
    long double potential = 0;
    int32_t state = 0, distance = 0, birth = 0, age = 0, grey = 0;
};

struct TPlainParameters {
    double noise;
    int32_t sphere;
    int32_t death;
    bool aging;
};

long long PlainRound(long double v) { return std::llrint(v); }

class TPlainModel {
public:
    TPlainCell cell[N][N]; // [x][y]
    double next[N][N] = {};
    uint32_t random = 0;
    int32_t steps = 0, radius = 0, prevCount = 0, sphere = 0;
    double noise = 0;
    uint32_t picture[404][404] = {}; // [y][x]
    int grownX = -1, grownY = -1, count = 0;
    std::vector<TSegment> segments;

    void Paint(int x, int y)
    {
        const uint32_t g = static_cast<uint32_t>(cell[x][y].grey) & 255u;
        for (int py = 4 * y; py < 4 * y + 4; ++py)
            for (int px = 4 * x; px < 4 * x + 4; ++px) picture[py][px] = 0xFF000000u | g << 16 | g << 8 | g;
    }

    void Setup(const TPlainParameters& p)
    {
        prevCount = 0;
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) {
                TPlainCell& c = cell[x][y];
                c.state = 0;
                c.potential = 0;
                c.grey = 0;
                c.birth = 0;
                const long double dx = 4 * x - 200, dy = 4 * y - 200;
                c.distance = static_cast<int32_t>(PlainRound(static_cast<double>(std::sqrt(dx * dx + dy * dy))));
                Paint(x, y);
            }
        cell[50][50].state = 1;
        cell[50][50].grey = 255;
        Paint(50, 50);
        radius = 4;
        segments.clear();
        noise = p.noise;
        sphere = p.sphere;
    }

    void Step(const TPlainParameters& p)
    {
        if (p.aging)
            for (int y = 0; y < N; ++y)
                for (int x = 0; x < N; ++x) {
                    TPlainCell& c = cell[x][y];
                    c.age = steps - c.birth;
                    if (c.age > p.death) {
                        c.age = 0;
                        c.potential = 0;
                        c.state = 0;
                    }
                }
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
                if (static_cast<long long>(sphere) * 4 + radius < cell[x][y].distance) cell[x][y].potential = 1;
        for (int pass = 0; pass < 2; ++pass) {
            for (int y = 0; y < N; ++y)
                for (int x = 0; x < N; ++x) {
                    if (cell[x][y].state != 0) continue;
                    const long double nb[4] = {cell[x][(y + 1) % N].potential, cell[x][(y + N - 1) % N].potential,
                                               cell[(x + 1) % N][y].potential, cell[(x + N - 1) % N][y].potential};
                    double sum = 0;
                    for (long double v : nb) sum = static_cast<double>(sum + v);
                    next[x][y] = sum / 4;
                }
            for (int y = 0; y < N; ++y)
                for (int x = 0; x < N; ++x) cell[x][y].potential = next[x][y];
        }
        long double best = 0;
        grownX = grownY = -1;
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) {
                const int k = cell[x][(y + 1) % N].state + cell[x][(y + N - 1) % N].state +
                              cell[(x + 1) % N][y].state + cell[(x + N - 1) % N][y].state;
                if (k >= 1 && cell[x][y].state == 0) {
                    random = random * 134775813u + 1u;
                    const long double r = random / 4294967296.0L;
                    const long double value = cell[x][y].potential + r * noise;
                    if (value > best) {
                        best = value;
                        grownX = x;
                        grownY = y;
                    }
                }
            }
        if (grownX >= 0) {
            TPlainCell& c = cell[grownX][grownY];
            c.state = 1;
            c.potential = 0;
            c.birth = steps;
            c.age = 0;
            if (c.distance > radius) radius = c.distance;
            next[grownX][grownY] = 0;
        }
        count = 0;
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) {
                TPlainCell& c = cell[x][y];
                if (c.state > 0) {
                    ++count;
                    c.grey = static_cast<int32_t>(PlainRound(c.age * 0.5L));
                } else {
                    c.grey = static_cast<int32_t>(PlainRound((c.potential + 0.5L) * 170));
                }
                Paint(x, y);
            }
        if (steps < 1000) {
            segments.push_back({steps - 1.0, static_cast<double>(prevCount), static_cast<double>(steps),
                                static_cast<double>(count)});
            prevCount = count;
        }
        ++steps;
    }
};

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

void PrintTo(const TRunCase& c, std::ostream* os) { *os << c.name; }


void ExpectSameState(const TGrowthModel& m, const TPlainModel& plain, int step)
{
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            const TCell& c = m.Cells(x, y);
            const TPlainCell& p = plain.cell[x][y];
            ASSERT_EQ(c.State(), p.state) << x << "," << y << " after step " << step;
            ASSERT_EQ(c.Potential, p.potential) << x << "," << y << " after step " << step;
            ASSERT_EQ(c.GreyLevel, p.grey) << x << "," << y << " after step " << step;
            ASSERT_EQ(c.Age, p.age) << x << "," << y << " after step " << step;
            ASSERT_EQ(m.NextPotential(x, y), plain.next[x][y]) << x << "," << y << " after step " << step;
        }
    for (int py = 0; py < 404; ++py)
        for (int px = 0; px < 404; ++px)
            ASSERT_EQ(m.DrawingImage.Pixel(px, py), plain.picture[py][px]) << px << "," << py << " after step " << step;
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

    const TPlainParameters p{std::strtod(rc.noise, nullptr), std::atoi(rc.sphere), std::atoi(rc.death), rc.aging};
    TPlainModel plain;
    plain.Setup(p);
    plain.radius = 1;
    plain.random = rc.seed;
    ExpectSameState(m, plain, 0);

    int grown = 0;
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
            if (::testing::Test::HasFatalFailure()) return;
        }
        ExpectSameState(m, plain, m.StepCount);
        EXPECT_EQ(chart.Segments, plain.segments);
    };
    run(rc.steps);
    if (HasFatalFailure()) return;
    EXPECT_GT(grown, 0);

    if (rc.stepsAfterNewSetup > 0) {
        m.StepCount = 0;
        m.SetupCells();
        plain.steps = 0;
        plain.Setup(p);
        run(rc.stepsAfterNewSetup);
    }
}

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
