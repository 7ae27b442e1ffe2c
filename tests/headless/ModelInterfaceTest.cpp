// What every model behind the interface owes a run, checked for each model
// in the registry: a seed repeats its cluster, a grid that grows makes the
// run of a grid never reached, and a model taken up from a checkpoint goes
// on as if it had never stopped. And Eden growth, the second model, against
// what is known of it.

#include "Checkpoint.h"
#include "ClusterModel.h"
#include "GrowthRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace sorvanel;

namespace {

TRunSettings Settings(const TModelInfo& model, int32_t grid, uint32_t seed)
{
    TRunSettings s;
    s.SetModel(model);
    s.Grid = grid;
    s.Seed = seed;
    s.Steps = UnboundedSteps;
    return s;
}

// The cluster relative to its seed, after every step: the cell grown and
// the count.
struct TTrace {
    std::vector<std::pair<int32_t, int32_t>> Grown;
    std::vector<int32_t> Developed;
    std::vector<TGridPoint> Cells;
    bool operator==(const TTrace&) const = default;
};

void Follow(TClusterModel& model, int32_t steps, TTrace& trace)
{
    for (int32_t i = 0; i < steps; ++i) {
        model.Step();
        const std::optional<TGridPoint> grown = model.Grown();
        const TGridPoint seed = model.Seed();
        trace.Grown.emplace_back(grown ? grown->x - seed.x : INT32_MIN, grown ? grown->y - seed.y : INT32_MIN);
        trace.Developed.push_back(model.Developed());
    }
    trace.Cells.clear();
    for (const TGridPoint& c : model.DevelopedCells()) trace.Cells.push_back({c.x - model.Seed().x, c.y - model.Seed().y});
}

TTrace Trace(const TRunSettings& s, int32_t steps)
{
    const std::unique_ptr<TClusterModel> model = s.Info().Create(s.Setup());
    TTrace trace;
    Follow(*model, steps, trace);
    return trace;
}

class EveryModel : public testing::TestWithParam<const TModelInfo*> {};

TEST_P(EveryModel, RepeatsItsClusterForASeedAndGrowsOnlyBesideIt)
{
    const TModelInfo& info = *GetParam();
    const TRunSettings s = Settings(info, AutoGrid, 7);
    const TTrace a = Trace(s, 1500);
    EXPECT_EQ(Trace(s, 1500), a);
    TRunSettings other = s;
    other.Seed = 8;
    EXPECT_NE(Trace(other, 1500).Grown, a.Grown);

    // Each grown cell was undeveloped and beside a developed one.
    std::set<std::pair<int32_t, int32_t>> cluster = {{0, 0}};
    for (const auto& [x, y] : a.Grown) {
        if (x == INT32_MIN) continue;
        EXPECT_FALSE(cluster.count({x, y}));
        EXPECT_TRUE(cluster.count({x - 1, y}) || cluster.count({x + 1, y}) || cluster.count({x, y - 1}) ||
                    cluster.count({x, y + 1}))
            << x << "," << y;
        cluster.insert({x, y});
    }
}

TEST_P(EveryModel, MakesOnAGrowingGridTheRunOfAGridNeverReached)
{
    const TModelInfo& info = *GetParam();
    EXPECT_EQ(Trace(Settings(info, AutoGrid, 3), 2500), Trace(Settings(info, 901, 3), 2500));
}

TEST_P(EveryModel, GoesOnFromACheckpointAsIfNeverStopped)
{
    const TModelInfo& info = *GetParam();
    for (const int32_t grid : {AutoGrid, 151}) {
        SCOPED_TRACE(grid);
        const TRunSettings s = Settings(info, grid, 5);
        const TTrace whole = Trace(s, 3000);

        const std::unique_ptr<TClusterModel> first = info.Create(s.Setup());
        TTrace resumed;
        Follow(*first, 1700, resumed);
        TCheckpoint c;
        c.Settings = s;
        c.StepsRun = first->StepCount();
        const TCheckpoint read = CheckpointFromBytes(CheckpointBytes(c, *first), "test");
        const std::unique_ptr<TClusterModel> second = info.Create(s.Setup());
        RestoreModel(read, *second, "test");
        Follow(*second, 1300, resumed);
        EXPECT_EQ(resumed, whole);
    }
}

INSTANTIATE_TEST_SUITE_P(Registry, EveryModel, testing::ValuesIn(Models()),
                         [](const testing::TestParamInfo<const TModelInfo*>& p) { return p.param->Name; });

TEST(EdenModel, FillsAWrappingGridAndThenCanGrowNoMore)
{
    const TRunSettings s = Settings(*FindModel("eden"), MinGrid, 2);
    const std::unique_ptr<TClusterModel> model = s.Info().Create(s.Setup());
    for (int i = 0; i < MinGrid * MinGrid - 1; ++i) {
        ASSERT_TRUE(model->CanGrow()) << i;
        model->Step();
        ASSERT_TRUE(model->Grown().has_value());
    }
    EXPECT_EQ(model->Developed(), MinGrid * MinGrid);
    EXPECT_FALSE(model->CanGrow());
    model->Step();
    EXPECT_FALSE(model->Grown().has_value());
    EXPECT_EQ(model->Developed(), MinGrid * MinGrid);
}

TEST(EdenModel, RefusesAStateNoRunCouldHave)
{
    const TRunSettings s = Settings(*FindModel("eden"), AutoGrid, 2);
    const std::unique_ptr<TClusterModel> model = s.Info().Create(s.Setup());
    for (int i = 0; i < 200; ++i) model->Step();
    TCheckpoint c;
    c.Settings = s;
    c.StepsRun = 200;
    const std::string good = CheckpointBytes(c, *model);
    TCheckpoint read = CheckpointFromBytes(good, "test");
    // The model's state starts with its grid's side.
    for (const int32_t side : {0, 54, 46341}) {
        TCheckpoint bad = read;
        std::memcpy(bad.ModelState.data(), &side, sizeof side);
        const std::unique_ptr<TClusterModel> fresh = s.Info().Create(s.Setup());
        EXPECT_THROW(RestoreModel(bad, *fresh, "test"), TCheckpointError) << side;
    }
    TCheckpoint cut = read;
    cut.ModelState.resize(cut.ModelState.size() / 2);
    const std::unique_ptr<TClusterModel> fresh = s.Info().Create(s.Setup());
    EXPECT_THROW(RestoreModel(cut, *fresh, "test"), TCheckpointError);
}

// Eden clusters are compact: at 20 000 cells the mass-radius and sandbox
// dimensions, means of four seeds, lie within 0.03 of 2.
TEST(EdenModel, ClustersOfTwentyThousandCellsHaveDimensionTwo)
{
#ifdef SORVANEL_SANITIZED
    GTEST_SKIP() << "a figure checked at its size, left to the plain build";
#endif
    double massRadius = 0, sandbox = 0;
    const int seeds = 4;
    for (int seed = 1; seed <= seeds; ++seed) {
        TRunSettings s = Settings(*FindModel("eden"), AutoGrid, static_cast<uint32_t>(seed));
        s.UntilCells = 20000;
        TRunJob job;
        job.Settings = s;
        std::atomic<int64_t> ticks{0};
        const TRunResult r = RunGrowth(job, ticks);
        ASSERT_EQ(r.Error, "");
        ASSERT_EQ(r.Developed, 20000);
        ASSERT_TRUE(r.Dimension && r.Sandbox);
        massRadius += r.Dimension->Dimension / seeds;
        sandbox += r.Sandbox->Dimension / seeds;
    }
    EXPECT_NEAR(massRadius, 2.0, 0.03);
    EXPECT_NEAR(sandbox, 2.0, 0.03);
    testing::Test::RecordProperty("mass_radius", std::to_string(massRadius));
    testing::Test::RecordProperty("sandbox", std::to_string(sandbox));
}

} // namespace

namespace {

TRunResult DlaRun(uint32_t seed, int32_t cells, const std::string& stick = "1")
{
    TRunSettings s = Settings(*FindModel("dla"), AutoGrid, seed);
    s.Values = {ParameterValue(s.Info().Parameters.at(0), stick)};
    s.UntilCells = cells;
    TRunJob job;
    job.Settings = s;
    std::atomic<int64_t> ticks{0};
    return RunGrowth(job, ticks);
}

// Diffusion-limited aggregation: at 100 000 particles the growth history
// (N against the radius of gyration as the cluster grew), mean of four
// seeds, gives the known dimension of about 1.71 within 0.05.
TEST(DlaModel, GrowsClustersOfDimensionNearOnePointSevenOne)
{
#ifdef SORVANEL_SANITIZED
    GTEST_SKIP() << "a figure checked at its size, left to the plain build";
#endif
    double growth = 0;
    const int seeds = 4;
    for (int seed = 1; seed <= seeds; ++seed) {
        const TRunResult r = DlaRun(static_cast<uint32_t>(seed), 100000);
        ASSERT_EQ(r.Error, "");
        ASSERT_EQ(r.Developed, 100000);
        ASSERT_TRUE(r.Growth);
        growth += r.Growth->Dimension / seeds;
    }
    EXPECT_GT(growth, 1.66);
    EXPECT_LT(growth, 1.76);
    RecordProperty("growth_history", std::to_string(growth));
}

// The walk is serial and scalar: neither the threads a run is given nor the
// processor path change a cluster.
TEST(DlaModel, GrowsTheSameClusterOnAnyThreadCountAndProcessorPath)
{
    TRunSettings s = Settings(*FindModel("dla"), AutoGrid, 9);
    s.Values = {0.6};
    const TTrace one = Trace(s, 3000);
    for (const char* path : {"baseline", "avx2", "avx512"}) {
        SCOPED_TRACE(path);
        setenv("SORVANEL_CPU", path, 1);
        s.Threads = 4;
        EXPECT_EQ(Trace(s, 3000), one);
    }
    unsetenv("SORVANEL_CPU");
}

// A walker that may pass a touch by goes deeper into the fjords before it
// joins: the cluster is denser, the more so the smaller the chance.
TEST(DlaModel, AWalkerThatRarelySticksMakesADenserCluster)
{
    double dimension[3] = {};
    const char* sticks[3] = {"1", "0.3", "0.05"};
    for (int i = 0; i < 3; ++i) {
        const TRunResult r = DlaRun(4, 6000, sticks[i]);
        ASSERT_EQ(r.Error, "");
        ASSERT_TRUE(r.Dimension);
        dimension[i] = r.Dimension->Dimension;
    }
    EXPECT_LT(dimension[0], dimension[1]);
    EXPECT_LT(dimension[1], dimension[2]);
}

TEST(DlaModel, FillsAWrappingGridAndThenCanGrowNoMore)
{
    TRunSettings s = Settings(*FindModel("dla"), MinGrid, 2);
    const std::unique_ptr<TClusterModel> model = s.Info().Create(s.Setup());
    bool wrapped = false;
    for (int i = 0; i < MinGrid * MinGrid - 1; ++i) {
        ASSERT_TRUE(model->CanGrow()) << i;
        model->Step();
        ASSERT_TRUE(model->Grown().has_value());
        wrapped = wrapped || !model->ClearOfBorder();
    }
    EXPECT_TRUE(wrapped);
    EXPECT_EQ(model->Developed(), MinGrid * MinGrid);
    EXPECT_FALSE(model->CanGrow());
    model->Step();
    EXPECT_FALSE(model->Grown().has_value());
    EXPECT_EQ(static_cast<int32_t>(model->DevelopedCells().size()), MinGrid * MinGrid);
}

// The model's state: side, steps, growths, the generator, then the
// arrivals (a count of 8 bytes, then 4 bytes each: x and y from the seed,
// 16 bits each).
TEST(DlaModel, RefusesAStateNoRunCouldHave)
{
    for (const int32_t grid : {AutoGrid, 151}) {
        SCOPED_TRACE(grid);
        const TRunSettings s = Settings(*FindModel("dla"), grid, 2);
        const std::unique_ptr<TClusterModel> model = s.Info().Create(s.Setup());
        for (int i = 0; i < 300; ++i) model->Step();
        TCheckpoint c;
        c.Settings = s;
        c.StepsRun = 300;
        const TCheckpoint read = CheckpointFromBytes(CheckpointBytes(c, *model), "test");
        const auto arrival = [](int16_t x, int16_t y) {
            return static_cast<int32_t>(static_cast<uint16_t>(x) | static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16);
        };
        const auto put = [](std::vector<char>& bytes, size_t at, int32_t v) { std::memcpy(bytes.data() + at, &v, 4); };
        const auto get = [](const std::vector<char>& bytes, size_t at) {
            int32_t v;
            std::memcpy(&v, bytes.data() + at, 4);
            return v;
        };
        const size_t first = 24, last = 24 + 4 * 300;
        struct TBad {
            const char* Name;
            std::function<void(std::vector<char>&)> Change;
        };
        const std::vector<TBad> bad = {
            {"side", [&](std::vector<char>& b) { put(b, 0, get(b, 0) + 4); }},
            {"no side", [&](std::vector<char>& b) { put(b, 0, 0); }},
            {"growths", [&](std::vector<char>& b) { put(b, 8, get(b, 8) + 1); }},
            {"steps", [&](std::vector<char>& b) { put(b, 4, 299); }},
            {"seed moved", [&](std::vector<char>& b) { put(b, first, arrival(1, 0)); }},
            {"twice", [&](std::vector<char>& b) { put(b, last, get(b, last - 4)); }},
            {"touching none", [&](std::vector<char>& b) { put(b, last, arrival(40, 41)); }},
            {"far off", [&](std::vector<char>& b) { put(b, last, arrival(30000, -30000)); }},
            {"cut", [&](std::vector<char>& b) { b.resize(b.size() - 2); }},
        };
        for (const TBad& b : bad) {
            TCheckpoint broken = read;
            std::vector<char> bytes(broken.ModelState.begin(), broken.ModelState.end());
            ASSERT_EQ(bytes.size(), last + 4);
            b.Change(bytes);
            broken.ModelState.assign(bytes.begin(), bytes.end());
            const std::unique_ptr<TClusterModel> fresh = s.Info().Create(s.Setup());
            EXPECT_THROW(RestoreModel(broken, *fresh, "test"), TCheckpointError) << b.Name;
            // Refused untouched: the fresh model still grows its own run.
            EXPECT_EQ(fresh->Developed(), 1) << b.Name;
        }
    }
}

} // namespace
