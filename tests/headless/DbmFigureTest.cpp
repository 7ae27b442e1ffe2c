// Dielectric breakdown's clusters at the literature's sizes: long runs,
// left to the plain build, each seed on a thread of its own.

#include "ClusterModel.h"
#include "GrowthRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace sorvanel;

namespace {

// Dielectric breakdown against the literature's table (Niemeyer, Pietronero
// and Wiesmann 1984; Hastings 2001; Mathiesen and Jensen 2002): eta 0 is
// Eden growth, eta 1 the class of diffusion-limited aggregation, and near
// eta 4 the clusters stop being fractal. The seeds run side by side.
struct TDbmFigure {
    double Eta;
    int32_t Cells;
    int Seeds;
    double MassRadius = 0, Sandbox = 0, History = 0;
};

void Grow(TDbmFigure& f)
{
    std::vector<TRunResult> results(static_cast<size_t>(f.Seeds));
    std::vector<std::thread> threads;
    for (int k = 0; k < f.Seeds; ++k)
        threads.emplace_back([&f, &results, k] {
            TRunSettings s;
            SetModel(s, "dbm", {{"eta", std::to_string(f.Eta)}});
            s.Grid = AutoGrid;
            s.Seed = static_cast<uint32_t>(k + 1);
            s.Steps = UnboundedSteps;
            s.UntilCells = f.Cells;
            TRunJob job;
            job.Settings = s;
            std::atomic<int64_t> ticks{0};
            results[static_cast<size_t>(k)] = RunGrowth(job, ticks);
        });
    for (std::thread& t : threads) t.join();
    for (const TRunResult& r : results) {
        ASSERT_EQ(r.Error, "");
        ASSERT_EQ(r.Developed, f.Cells);
        ASSERT_TRUE(r.Dimension && r.Sandbox && r.Growth);
        f.MassRadius += r.Dimension->Dimension / f.Seeds;
        f.Sandbox += r.Sandbox->Dimension / f.Seeds;
        f.History += r.Growth->Dimension / f.Seeds;
    }
    testing::Test::RecordProperty("mass_radius", std::to_string(f.MassRadius));
    testing::Test::RecordProperty("sandbox", std::to_string(f.Sandbox));
    testing::Test::RecordProperty("growth_history", std::to_string(f.History));
}

TEST(DbmModel, AtEtaZeroGrowsEdenClustersOfDimensionTwo)
{
#ifdef SORVANEL_SANITIZED
    GTEST_SKIP() << "a figure checked at its size, left to the plain build";
#endif
    TDbmFigure f{0, 20000, 2};
    Grow(f);
    EXPECT_NEAR(f.MassRadius, 2.0, 0.05);
    EXPECT_NEAR(f.Sandbox, 2.0, 0.05);
}

TEST(DbmModel, AtEtaOneGrowsDiffusionLimitedClusters)
{
#ifdef SORVANEL_SANITIZED
    GTEST_SKIP() << "a figure checked at its size, left to the plain build";
#endif
    TDbmFigure f{1, 10000, 4};
    Grow(f);
    EXPECT_GE(f.History, 1.62);
    EXPECT_LE(f.History, 1.80);
}

// At 1 500 cells rather than 5 000: the clusters are nearly straight, so
// the far field's disc, and with it the solve, grows with the cell count
// itself (a 1 000-cell cluster reaches about 500 cells from its seed, a
// 5 000-cell one about 2 500: an hour and more a seed, against a couple of
// minutes here).
TEST(DbmModel, AtEtaFourGrowsClustersThatAreNoLongerFractal)
{
#ifdef SORVANEL_SANITIZED
    GTEST_SKIP() << "a figure checked at its size, left to the plain build";
#endif
    TDbmFigure f{4, 1500, 2};
    Grow(f);
    EXPECT_LT(f.History, 1.25);
}

} // namespace
