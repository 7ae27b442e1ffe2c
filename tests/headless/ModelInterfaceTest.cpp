// What every model behind the interface owes a run, checked for each model
// in the registry: a seed repeats its cluster, a grid that grows makes the
// run of a grid never reached, and a model taken up from a checkpoint goes
// on as if it had never stopped. And Eden growth, the second model, against
// what is known of it.

#include "Checkpoint.h"
#include "ClusterModel.h"
#include "GrowthRun.h"

#include <gtest/gtest.h>

#include <cstring>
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
