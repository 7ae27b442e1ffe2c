// The run code's figures: the growth history it keeps from the model's
// per-step results, and the estimates on the Eden limit of the model, where
// every frontier cell is as likely as any other and the cluster is compact.

#include "GrowthRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace sorvanel;

namespace {

TRunResult RunOnce(TRunSettings settings, TRunObserver* observer = nullptr)
{
    TRunJob job;
    job.Settings = std::move(settings);
    job.Observer = observer;
    std::atomic<int64_t> ticks{0};
    TRunResult result = RunGrowth(job, ticks);
    EXPECT_EQ(result.Error, "");
    return result;
}

// The count after every tick, as the model has it.
class TCounts : public TRunObserver {
public:
    void Ticked(const TClusterModel& run) override { Developed.push_back(run.Developed()); }
    void Finished(const TClusterModel&) override {}
    std::vector<int32_t> Developed;
};

struct THistoryCase {
    std::string name;
    TRunSettings settings;
};

void PrintTo(const THistoryCase& c, std::ostream* os) { *os << c.name; }

TRunSettings Settings(const char* noise, const char* death, bool aging, int32_t grid, int32_t steps)
{
    TRunSettings s;
    SetModel(s, "", {{"noise", noise}, {"sphere", "8"}, {"death", death}, {"aging", aging ? "1" : "0"}});
    s.Grid = grid;
    s.Seed = 4;
    s.Steps = steps;
    return s;
}

class History : public testing::TestWithParam<THistoryCase> {};

TEST_P(History, FollowsTheModelsCountAndEndsWithItsCluster)
{
    TCounts counts;
    const TRunResult r = RunOnce(GetParam().settings, &counts);
    ASSERT_FALSE(r.History.empty());
    EXPECT_EQ(r.History.front().Step, 0);
    for (const TGrowthRow& row : r.History) {
        if (row.Step > 0) {
            EXPECT_EQ(row.Developed, counts.Developed[static_cast<size_t>(row.Step - 1)]) << row.Step;
        }
    }
    const TGrowthRow& last = r.History.back();
    EXPECT_EQ(last.Step, r.StepsRun);
    EXPECT_EQ(last.Developed, r.Developed);
    EXPECT_EQ(last.MaxRadius, r.MaxRadius);
    ASSERT_EQ(last.Gyration.has_value(), r.Gyration.has_value());
    if (r.Gyration) {
        EXPECT_NEAR(*last.Gyration, *r.Gyration, 1e-9 * (1 + *r.Gyration));
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, History,
    testing::Values(THistoryCase{"growing", Settings("2.5", "500", false, 101, 400)},
                    // Cells die from step 16 on; the count rises and falls.
                    THistoryCase{"ageing", Settings("2.5", "15", true, 101, 400)},
                    // A death age below 0 kills every cell, the seed too.
                    THistoryCase{"allDie", Settings("2.5", "-3", true, 61, 50)},
                    // Ageing on a death age no cell reaches kills nothing.
                    THistoryCase{"ageingNeverReached", Settings("5", "100000", true, 101, 300)}),
    [](const auto& info) { return info.param.name; });

TEST(History, GrowsWithTheDecadesOfNNotWithTheSteps)
{
    const TRunResult r = RunOnce(Settings("5", "500", false, 151, 3000));
    EXPECT_LT(r.History.size(), 260u);
}

// The Eden limit: a noise so large that the field does not matter. The
// cluster is compact, D = 2, and each estimate must find that at 20 000
// cells on a grid whose far field never reaches the border.
struct TEdenCase {
    std::string name;
    std::optional<TDimensionFit> TRunResult::*fit;
    double tolerance;
};

void PrintTo(const TEdenCase& c, std::ostream* os) { *os << c.name; }

const TRunResult& EdenRun()
{
    static const TRunResult run = [] {
        TRunSettings s;
        SetModel(s, "", {{"noise", "1e10"}});
        s.Grid = 251;
        s.Seed = 1;
        s.Steps = 20000;
        return RunOnce(s);
    }();
    return run;
}

class EdenLimit : public testing::TestWithParam<TEdenCase> {};

TEST_P(EdenLimit, IsCompact)
{
    const TRunResult& r = EdenRun();
    ASSERT_EQ(r.Developed, 20001);
    ASSERT_FALSE(r.EdgeStep.has_value()) << "the grid is too small for the test";
    const auto& fit = r.*GetParam().fit;
    ASSERT_TRUE(fit.has_value());
    EXPECT_NEAR(fit->Dimension, 2.0, GetParam().tolerance);
}

INSTANTIATE_TEST_SUITE_P(Estimates, EdenLimit,
    testing::Values(TEdenCase{"massRadius", &TRunResult::Dimension, 0.03},
                    TEdenCase{"sandbox", &TRunResult::Sandbox, 0.03},
                    // The Eden surface is rough over a few cells, which
                    // swells Rg against N by a share that falls as the
                    // cluster grows: the upper decade to 20 000 cells gives
                    // 2.02 to 2.06 over seeds, 2.013 at 100 000 cells.
                    TEdenCase{"growthHistory", &TRunResult::Growth, 0.06}),
    [](const auto& info) { return info.param.name; });

// The share falls as the cluster grows: at 100 000 cells the growth
// history is within 0.03 of 2 (2.013 here; an Eden cluster grown apart
// from the model gives 2.006 to 2.011 at 200 000). One thread: the suite
// runs tests side by side.
TEST(EdenGrowth, NearsTwoAsTheClusterGrows)
{
#ifdef SORVANEL_SANITIZED
    GTEST_SKIP() << "a long run, left to the plain build";
#endif
    TRunSettings s;
    SetModel(s, "", {{"noise", "1e10"}});
    s.Grid = AutoGrid;
    s.Seed = 1;
    s.UntilCells = 100000;
    s.Steps = UnboundedSteps;
    const TRunResult r = RunOnce(s);
    ASSERT_EQ(r.Developed, 100000);
    ASSERT_TRUE(r.Growth.has_value());
    EXPECT_NEAR(r.Growth->Dimension, 2.0, 0.03);
}

} // namespace
