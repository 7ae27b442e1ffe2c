// The model without records or canvas, on a grid that grows about its
// centre, against the plain implementation on one large grid.

#include "ModelFakes.h"
#include "ModelInfos.h"
#include "ModelState.h"
#include "PlainModel.h"
#include "RowPool.h"
#include "SorvanelModel.h"
#include "StepProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace sorvanel;
using namespace sorvanel::testing;

namespace {

struct TGrowCase {
    const char* name;
    const char* noise;
    const char* sphere;
    const char* death;
    bool aging;
    uint32_t seed;
    int steps;
    int plainSide;                  // the large grid of the plain implementation
    int firstSide;                  // the flat model's first grid
    std::vector<std::pair<int, int>> growths; // (before step, new side)
};

void PrintTo(const TGrowCase& c, std::ostream* os) { *os << c.name; }

// Every cell of the plain grid: those the flat grid holds, moved by its
// offset, and the rest as the flat grid's corner cell.
void ExpectSameCells(const TGrowthModel& m, const TPlainModel& plain, int step)
{
    const int dx = plain.CentreX() - m.CentreX(), dy = plain.CentreX() - m.CentreY();
    for (int y = 0; y < plain.N; ++y)
        for (int x = 0; x < plain.N; ++x) {
            const int fx = x - dx, fy = y - dy;
            const bool inside = fx >= 0 && fy >= 0 && fx < m.GridCols && fy < m.GridRows;
            const size_t i = inside ? static_cast<size_t>(fy) * m.GridCols + fx : 0;
            const TPlainCell& p = plain.cell(x, y);
            ASSERT_EQ(m.FlatState()[i], p.state) << x << "," << y << " after step " << step;
            ASSERT_EQ(m.FlatPotential()[i], static_cast<double>(p.potential)) << x << "," << y << " after step " << step;
            ASSERT_EQ(m.FlatGrey()[i], p.grey) << x << "," << y << " after step " << step;
            ASSERT_EQ(m.FlatAge()[i], p.age) << x << "," << y << " after step " << step;
            ASSERT_EQ(m.NextPotential[i], plain.next(x, y)) << x << "," << y << " after step " << step;
        }
}

class FlatGrid : public ::testing::TestWithParam<TGrowCase> {};

TEST_P(FlatGrid, GrowingGridMakesTheLargeGridsRun)
{
    const TGrowCase& c = GetParam();
    TFakeParameters parameters;
    parameters.Noise = c.noise;
    parameters.Sphere = c.sphere;
    parameters.Death = c.death;
    parameters.Aging = c.aging;
    TRecordingChart chart;
    TGrowthModel m(TFlatGrid{c.firstSide, c.firstSide}, parameters, chart);
    EXPECT_FALSE(m.HasRecords());
    EXPECT_THROW(m.Cells(0, 0), std::logic_error);
    m.StepCount = 0;
    m.MaxRadius = 1;
    m.Random.Seed(c.seed);

    const TPlainParameters p{std::strtod(c.noise, nullptr), std::atoi(c.sphere), std::atoi(c.death), c.aging};
    TPlainModel plain(c.plainSide, c.plainSide / 2, c.plainSide / 2);
    plain.Setup(p);
    plain.radius = 1;
    plain.random = c.seed;
    ExpectSameCells(m, plain, 0);

    size_t nextGrowth = 0;
    int grown = 0;
    for (int step = 0; step < c.steps; ++step) {
        if (nextGrowth < c.growths.size() && c.growths[nextGrowth].first == step) {
            const int side = c.growths[nextGrowth++].second;
            m.GrowGrid(side, side);
            ASSERT_EQ(m.GridCols, side);
            ExpectSameCells(m, plain, step);
        }
        // The case must grow before its grid is too small, or it shows
        // nothing.
        ASSERT_TRUE(m.HoldsNextStep()) << "step " << step << " on " << m.GridCols;
        m.Tick();
        plain.Step(p);
        const int dx = plain.CentreX() - m.CentreX(), dy = plain.CentreX() - m.CentreY();
        const std::pair<int, int> at = m.GrownX < 0 ? std::pair(-1, -1) : std::pair(m.GrownX + dx, m.GrownY + dy);
        ASSERT_EQ(at, std::pair(plain.grownX, plain.grownY)) << "step " << m.StepCount;
        ASSERT_EQ(m.DevelopedCount, plain.count) << "step " << m.StepCount;
        ASSERT_EQ(m.MaxRadius, plain.radius) << "step " << m.StepCount;
        ASSERT_EQ(m.Random.State, plain.random) << "step " << m.StepCount;
        grown += plain.grownX >= 0;
        if (step % 53 == 0) ExpectSameCells(m, plain, m.StepCount);
        if (HasFatalFailure()) return;
    }
    ExpectSameCells(m, plain, m.StepCount);
    EXPECT_EQ(chart.Segments, plain.segments);
    EXPECT_EQ(nextGrowth, c.growths.size());
    EXPECT_GT(grown, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FlatGrid,
    ::testing::Values(
        TGrowCase{"OneGrid", "5", "20", "500", false, 42, 300, 101, 101, {}},
        TGrowCase{"Growing", "5", "5", "500", false, 3, 400, 121, 53, {{0, 61}, {25, 81}, {90, 121}}},
        TGrowCase{"GrowingUnderAgeing", "2", "5", "40", true, 11, 400, 121, 53, {{30, 69}, {120, 121}}},
        TGrowCase{"GrowingAfterTheDeathAge", "1", "4", "25", true, 5, 500, 101, 53, {{60, 77}, {200, 101}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct TThreadCase {
    const char* name;
    bool aging;
    const char* death;
    int steps;
    const char* noise = "5";
};

void PrintTo(const TThreadCase& c, std::ostream* os) { *os << c.name; }

class FlatThreads : public ::testing::TestWithParam<TThreadCase> {};

// A far field wide enough that every step computes some hundred thousand
// cells, so that the rows are shared.
TFakeParameters WideFarField(const TThreadCase& c)
{
    TFakeParameters parameters;
    parameters.Sphere = "180";
    parameters.Noise = c.noise;
    parameters.Death = c.death;
    parameters.Aging = c.aging;
    return parameters;
}

TEST_P(FlatThreads, ShareTheRowsAndChangeNoBit)
{
    const TThreadCase& c = GetParam();
    const TFakeParameters parameters = WideFarField(c);
    TRecordingChart chart;
    std::vector<std::unique_ptr<TGrowthModel>> models;
    for (int threads = 1; threads <= 3; ++threads) {
        models.push_back(std::make_unique<TGrowthModel>(TFlatGrid{401, 401}, parameters, chart));
        models.back()->SetThreads(threads);
        models.back()->Random.Seed(77);
    }
    std::vector<int> shared(models.size(), 0);
    for (int step = 0; step < c.steps; ++step) {
        for (size_t t = 0; t < models.size(); ++t) {
            models[t]->Tick();
            shared[t] = std::max(shared[t], TStepProbe::Parts(*models[t]));
        }
        const TGrowthModel& one = *models[0];
        for (size_t t = 1; t < models.size(); ++t) {
            const TGrowthModel& m = *models[t];
            ASSERT_EQ(std::pair(m.GrownX, m.GrownY), std::pair(one.GrownX, one.GrownY)) << "step " << step;
            ASSERT_EQ(m.Random.State, one.Random.State) << "step " << step;
            ASSERT_EQ(m.DevelopedCount, one.DevelopedCount) << "step " << step;
        }
    }
    const TGrowthModel& one = *models[0];
    const size_t cells = static_cast<size_t>(one.GridCols) * one.GridRows;
    for (size_t t = 1; t < models.size(); ++t) {
        const TGrowthModel& m = *models[t];
        EXPECT_GE(shared[t], static_cast<int>(t + 1)) << "the rows were not shared";
        EXPECT_EQ(std::memcmp(m.FlatPotential(), one.FlatPotential(), cells * sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(&m.NextPotential[0], &one.NextPotential[0], cells * sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(m.FlatState(), one.FlatState(), cells), 0);
        EXPECT_EQ(std::memcmp(m.FlatAge(), one.FlatAge(), cells * sizeof(int32_t)), 0);
        EXPECT_EQ(std::memcmp(m.FlatGrey(), one.FlatGrey(), cells * sizeof(int32_t)), 0);
    }
    EXPECT_EQ(shared[0], 1);
}

INSTANTIATE_TEST_SUITE_P(Runs, FlatThreads,
                         ::testing::Values(TThreadCase{"Growth", false, "500", 150},
                                           TThreadCase{"Ageing", true, "30", 150},
                                           TThreadCase{"AgeingSettled", true, "5", 120},
                                           // Without noise, mirror-image cells above and below the
                                           // parts' border tie: the first in scan order grows.
                                           TThreadCase{"Ties", false, "500", 100, "0"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The default run's early steps compute a few ten thousand cells, which
// three threads now share too: the run is the same bit for bit, its grid
// growing with the cluster.
TEST(FlatThreads, ShareSmallStepsAndChangeNoBit)
{
    std::vector<std::unique_ptr<TSorvanelModel>> runs;
    for (const int32_t threads : {1, 3}) {
        TModelSetup setup;
        setup.Grid = AutoGrid;
        setup.Seed = 3;
        setup.Threads = threads;
        setup.Values = SorvanelModelInfo().Defaults();
        runs.push_back(std::make_unique<TSorvanelModel>(setup));
    }
    // The fewest cells of a step whose rows were shared.
    int64_t fewestShared = INT64_MAX;
    while (runs[0]->Model().DevelopedCount < 2500) {
        for (auto& run : runs) run->Step();
        const TGrowthModel& one = runs[0]->Model();
        const TGrowthModel& three = runs[1]->Model();
        ASSERT_EQ(std::pair(three.GrownX, three.GrownY), std::pair(one.GrownX, one.GrownY)) << "step " << one.StepCount;
        ASSERT_EQ(three.Random.State, one.Random.State) << "step " << one.StepCount;
        ASSERT_EQ(three.DevelopedCount, one.DevelopedCount) << "step " << one.StepCount;
        ASSERT_EQ(three.GridCols, one.GridCols) << "step " << one.StepCount;
        ASSERT_EQ(TStepProbe::Parts(one), 1);
        if (TStepProbe::Parts(three) > 1) fewestShared = std::min(fewestShared, TStepProbe::CellsComputed(three));
    }
    const TGrowthModel& one = runs[0]->Model();
    const TGrowthModel& three = runs[1]->Model();
    const size_t cells = static_cast<size_t>(one.GridCols) * one.GridRows;
    EXPECT_EQ(std::memcmp(three.FlatPotential(), one.FlatPotential(), cells * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(three.FlatState(), one.FlatState(), cells), 0);
    EXPECT_LT(fewestShared, 40000) << "small steps kept to one thread";
}

// Greys and buffer left to be read are those the step gives on every
// step, whenever they are read, on every path and with the rows shared;
// meanwhile the buffer takes no memory.
TEST_P(FlatThreads, GreysAndBufferReadOnDemandAreTheStepsOwn)
{
    const TThreadCase& c = GetParam();
    const TFakeParameters parameters = WideFarField(c);
    TRecordingChart chart;
    TGrowthModel every(TFlatGrid{401, 401}, parameters, chart), onDemand(TFlatGrid{401, 401}, parameters, chart);
    every.Random.Seed(77);
    onDemand.Random.Seed(77);
    onDemand.SetDerivedOnDemand(true);
    onDemand.SetThreads(2);
    const size_t bytes = sizeof(int32_t) * every.GridCols * every.GridRows;
    for (int step = 0; step < c.steps; ++step) {
        every.Tick();
        onDemand.Tick();
        if (step % 37 == 0 || step + 1 == c.steps) {
            ASSERT_EQ(std::memcmp(onDemand.FlatGrey(), every.FlatGrey(), bytes), 0) << "step " << step;
            const TModelState saved = SaveModelState(onDemand);
            ASSERT_TRUE(std::equal(saved.Buffer.begin(), saved.Buffer.end(), every.NextPotential.begin()))
                << "step " << step;
            if (!c.aging) {
                ASSERT_EQ(onDemand.NextPotential.size(), 0u);
            }
        }
    }
    // Read twice, read after a growth, and read once more off.
    onDemand.GrowGrid(405, 405);
    every.GrowGrid(405, 405);
    for (int k = 0; k < 2; ++k) {
        onDemand.Tick();
        every.Tick();
    }
    onDemand.SetDerivedOnDemand(false);
    EXPECT_EQ(std::memcmp(onDemand.FlatGrey(), every.FlatGrey(), sizeof(int32_t) * 405 * 405), 0);
    ASSERT_EQ(onDemand.NextPotential.size(), every.NextPotential.size());
    EXPECT_EQ(std::memcmp(&onDemand.NextPotential[0], &every.NextPotential[0], sizeof(double) * 405 * 405), 0);
}

// A pool left without a task sleeps, each of its threads, and wakes for
// the next task; so does one whose tasks have fewer parts than threads.
TEST(RowPool, ThreadsWithoutATaskSleepAndWakeForTheNext)
{
    TRowPool pool(4);
    for (const int32_t parts : {8, 2, 1}) {
        std::atomic<int> runs{0};
        pool.Run([&](int32_t) { runs.fetch_add(1); }, parts);
        EXPECT_EQ(runs.load(), parts);
        // Bounded: a thread falls asleep within a millisecond of spinning,
        // however long the system keeps it from running.
        for (int wait = 0; wait < 20000 && pool.Sleeping() < pool.Threads() - 1; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(pool.Sleeping(), pool.Threads() - 1) << parts << " parts";
    }
    std::atomic<int> runs{0};
    pool.Run([&](int32_t) { runs.fetch_add(1); }, 5);
    EXPECT_EQ(runs.load(), 5);
}

// Each part once a task, whichever thread takes it, however many parts
// the tasks have one after another; a part's exception comes out of Run
// once the other parts are done, and the pool goes on.
TEST(RowPool, RunsEachPartOnceAndPassesAFailureOn)
{
    TRowPool pool(3);
    std::atomic<int> runs[8] = {};
    for (int task = 0; task < 3000; ++task) {
        const int32_t parts = task % 3 == 0 ? 3 : task % 3 == 1 ? 8 : 1;
        pool.Run([&](int32_t part) { runs[part].fetch_add(1); }, parts);
    }
    for (int part = 0; part < 8; ++part) EXPECT_EQ(runs[part].load(), part == 0 ? 3000 : part < 3 ? 2000 : 1000);
    for (auto& r : runs) r.store(0);
    for (int task = 0; task < 2000; ++task) pool.Run([&](int32_t part) { runs[part].fetch_add(1); });
    for (int part = 0; part < 3; ++part) EXPECT_EQ(runs[part].load(), 2000);
    std::atomic<int> done{0};
    EXPECT_THROW(pool.Run([&](int32_t part) {
        if (part == 1) throw std::runtime_error("part 1");
        done.fetch_add(1);
    }),
                 std::runtime_error);
    EXPECT_EQ(done.load(), 2);
    pool.Run([&](int32_t part) { runs[part].fetch_add(1); });
    for (int part = 0; part < 3; ++part) EXPECT_EQ(runs[part].load(), 2001);
}

TEST(FlatGrid, RefusesGridsThatDoNotHoldTheOldOne)
{
    TFakeParameters parameters;
    TRecordingChart chart;
    TGrowthModel m(TFlatGrid{61, 61}, parameters, chart);
    EXPECT_THROW(m.GrowGrid(59, 61), std::logic_error);
    EXPECT_THROW(TGrowthModel(TFlatGrid{50, 60}, parameters, chart), std::invalid_argument);
    TModelFixture window;
    EXPECT_THROW(window.Model.GrowGrid(201, 201), std::logic_error);
    EXPECT_THROW(window.Model.SetDerivedOnDemand(true), std::logic_error);
}

} // namespace
