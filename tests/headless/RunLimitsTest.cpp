// Runs that cannot run for ever: the bounds a stop rule is held to, checked
// against what the real model reaches, the runs that end by themselves, and
// the checkpoint's own files (its lock, the temporaries a killed run left,
// the streamed bytes).

#include "AtomicFile.h"
#include "Checkpoint.h"
#include "GrowthRun.h"
#include "RunLimits.h"
#include "RunLock.h"

#include "ClusterModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace sorvanel;
namespace fs = std::filesystem;

namespace {

// Keeps the largest developed count seen at any tick, so that the peak of a rising and falling
// count is caught.
class TCounts : public TRunObserver {
public:
    void Ticked(const TClusterModel& run) override { Most = std::max(Most, run.Developed()); }
    void Finished(const TClusterModel&) override {}
    int32_t Most = 0;
};

// Each run gets a fresh tick counter. An error is reported, but the result is still returned, so
// the caller's checks go on.
TRunResult RunOnce(const TRunSettings& settings, TRunObserver* observer = nullptr)
{
    TRunJob job;
    job.Settings = settings;
    job.Observer = observer;
    std::atomic<int64_t> ticks{0};
    TRunResult result = RunGrowth(job, ticks);
    EXPECT_EQ(result.Error, "");
    return result;
}

// Runs the default model under ageing on a growing grid with seed 5. Only the death age and the
// step bound vary.
TRunSettings Ageing(int32_t death, int32_t steps)
{
    TRunSettings s;
    SetModel(s, "", {{"death", std::to_string(death)}, {"aging", "1"}});
    s.Grid = AutoGrid;
    s.Seed = 5;
    s.Steps = steps;
    return s;
}

} // namespace

// The refusal's bound is the model's: a run under ageing reaches exactly
// as many living cells as MostCellsAtOnce says, never one more.
TEST(RunLimits, AgeingKeepsAtMostTheDeathAgeAndTwoCellsAlive)
{
    for (const int32_t death : {-3, -1, 0, 1, 2, 7, 40}) {
        // The run lasts 3·max(death,1)+20 steps: 23 for any death age of 1 or less, 41 for 7 and
        // 140 for 40. That is several lifetimes, so the living count can reach its bound.
        const TRunSettings s = Ageing(death, 3 * std::max(death, 1) + 20);
        TCounts counts;
        RunOnce(s, &counts);
        // Equality, not at-most: the bound MostCellsAtOnce gives must actually be reached, so a
        // bound that is too loose fails too.
        EXPECT_EQ(counts.Most, MostCellsAtOnce(s)) << "death " << death;
    }
}

// Every model measures from the same centre cell in the same pixels.
class FullGrid : public ::testing::TestWithParam<const TModelInfo*> {};

TEST_P(FullGrid, EndsWithItsRadiusAtTheFarthestCell)
{
    // Both odd and even sides are tried; 52 checks where the centre cell falls when there is no
    // middle one. Each run fills the whole grid and must stop by the cells rule.
    for (const int32_t grid : {51, 52, 101}) {
        TRunSettings s;
        s.SetModel(*GetParam());
        s.Grid = grid;
        s.Seed = 2;
        s.Steps = UnboundedSteps;
        s.UntilCells = static_cast<int64_t>(grid) * grid;
        const TRunResult r = RunOnce(s);
        ASSERT_EQ(r.Developed, grid * grid) << grid;
        EXPECT_EQ(StopRuleName(r.StoppedBy), std::string("cells")) << grid;
        // Once every cell has grown, the largest radius must be that of the farthest cell, as
        // FarthestCellPixels computes it from the settings alone.
        EXPECT_EQ(r.MaxRadius, FarthestCellPixels(s)) << grid;
    }
}

// One instance per registered model, each named after its model.
INSTANTIATE_TEST_SUITE_P(Registry, FullGrid, ::testing::ValuesIn(Models()),
                         [](const auto& info) { return info.param->Name; });

struct TRuleCase {
    std::string name;
    TRunSettings settings;
    std::string refusal; // empty: the run is taken
};

void PrintTo(const TRuleCase& c, std::ostream* os) { *os << c.name; }

// The first SetModel picks the model. Only the default or "sorvanel" model is set again with death
// and aging, so eden is left with its own values.
TRunSettings Rule(int32_t grid, int64_t cells, int64_t radius, bool aging = false, const char* death = "500",
                  int32_t steps = UnboundedSteps, bool edge = false, const char* model = "")
{
    TRunSettings s;
    SetModel(s, model, {});
    if (std::string(model).empty() || std::string(model) == "sorvanel")
        SetModel(s, model, {{"death", death}, {"aging", aging ? "1" : "0"}});
    s.Grid = grid;
    s.UntilCells = cells;
    s.UntilRadius = radius;
    s.Steps = steps;
    s.StopAtEdge = edge;
    return s;
}

class StopRule : public ::testing::TestWithParam<TRuleCase> {};

TEST_P(StopRule, IsRefusedOnlyWhenTheRunCouldNeverEnd)
{
    const TRuleCase& c = GetParam();
    std::string refused;
    // CheckStopRulesCanBeMet signals refusal by throwing TUsageError. The whole message is
    // compared, and an empty string means the settings were taken.
    try {
        CheckStopRulesCanBeMet(c.settings);
    } catch (const TUsageError& e) {
        refused = e.what();
    }
    EXPECT_EQ(refused, c.refusal);
}

// Around a centre seed on a 101 grid the corner is 50 cells off on each axis, about 70.7 cells
// away, so 70 is taken and 71 refused. Under ageing, death 10 allows 12 living cells and death 100
// allows 102. A step bound, one rule that can be met or an edge stop makes a run end, but under
// ageing the living-count refusal still comes first.
INSTANTIATE_TEST_SUITE_P(
    Cases, StopRule,
    ::testing::Values(
        TRuleCase{"moreCellsThanTheGrid", Rule(51, 100000, 0),
                  "--until-cells: a grid of 51 x 51 holds 2601 cells, so 100000 is never reached"},
        TRuleCase{"theWholeGrid", Rule(51, 2601, 0), ""},
        TRuleCase{"radiusBeyondTheCorner", Rule(101, 0, 500),
                  "--until-radius: on a grid of 101 x 101 no cell lies farther than 70 cells from the seed, so "
                  "500 is never reached"},
        TRuleCase{"radiusOfTheCorner", Rule(101, 0, 70), ""},
        TRuleCase{"radiusPastTheCorner", Rule(101, 0, 71),
                  "--until-radius: on a grid of 101 x 101 no cell lies farther than 70 cells from the seed, so "
                  "71 is never reached"},
        TRuleCase{"moreThanAgeingKeeps", Rule(101, 20000, 0, true, "10"),
                  "--until-cells: at most 12 cells of this run live at once, so 20000 is never reached"},
        TRuleCase{"allAgeingKeeps", Rule(101, 12, 0, true, "10"), ""},
        TRuleCase{"oneMoreThanAgeingKeeps", Rule(AutoGrid, 13, 0, true, "10"),
                  "--until-cells: at most 12 cells of this run live at once, so 13 is never reached"},
        TRuleCase{"seedDiesAtOnce", Rule(AutoGrid, 1, 0, true, "-1"),
                  "--until-cells: no cell of this run outlives its first step, so 1 is never reached"},
        TRuleCase{"aGrowingGridHasRoom", Rule(AutoGrid, 2000000000, 100000), ""},
        TRuleCase{"oneRuleThatCanBeMet", Rule(51, 100000, 10), ""},
        TRuleCase{"aStepBound", Rule(51, 100000, 0, false, "500", 1000), ""},
        TRuleCase{"theEdgeOfAFixedGrid", Rule(61, 5000, 0, false, "500", UnboundedSteps, true), ""},
        TRuleCase{"edenPastTheGrid", Rule(51, 3000, 0, false, "", UnboundedSteps, false, "eden"),
                  "--until-cells: a grid of 51 x 51 holds 2601 cells, so 3000 is never reached"},
        TRuleCase{"edenToTheEdge", Rule(51, 3000, 0, false, "", UnboundedSteps, true, "eden"), ""},
        TRuleCase{"theEdgeUnderAgeing", Rule(61, 5000, 0, true, "100", UnboundedSteps, true),
                  "--until-cells: at most 102 cells of this run live at once, so 5000 is never reached"}),
    [](const auto& info) { return info.param.name; });

// Besides the stop rule expected, the case gives the exact step and developed counts the run must
// end with.
struct TEndCase {
    std::string name;
    TRunSettings settings;
    TStopRule stoppedBy;
    int32_t steps;
    int32_t developed;
};

void PrintTo(const TEndCase& c, std::ostream* os) { *os << c.name; }

class EndsByItself : public ::testing::TestWithParam<TEndCase> {};

TEST_P(EndsByItself, WithWhatEndedItAndItsFiles)
{
    const TEndCase& c = GetParam();
    // Each case gets its own directory, cleared first, so leftovers of an earlier run cannot
    // satisfy the file checks.
    const fs::path dir = fs::path(::testing::TempDir()) / ("ends-" + c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    TAtomicFile png((dir / "p.png").string()), log((dir / "l.csv").string());
    TRunJob job;
    job.Settings = c.settings;
    job.Png = &png;
    job.Log = &log;
    std::atomic<int64_t> ticks{0};
    const TRunResult r = RunGrowth(job, ticks);
    ASSERT_EQ(r.Error, "");
    // Both sides are compared as names, so that a mismatch prints readable rules.
    EXPECT_EQ(StopRuleName(r.StoppedBy), std::string(StopRuleName(c.stoppedBy)));
    EXPECT_EQ(r.StepsRun, c.steps);
    EXPECT_EQ(r.Developed, c.developed);
    // The same rule name must appear in both the text and the JSON summaries.
    EXPECT_NE(SummaryText(r).find(std::string("stopped by: ") + StopRuleName(c.stoppedBy) + "\n"), std::string::npos);
    EXPECT_NE(SummaryJson(r).find(std::string("\"stopped_by\":\"") + StopRuleName(c.stoppedBy) + "\""),
              std::string::npos);
    EXPECT_GT(fs::file_size(dir / "p.png"), 0u);
    std::ifstream in(dir / "l.csv");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The log holds one line more than the steps run: 2601 lines for the 2600 steps of
    // fillsItsGrid.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.steps + 1);
    fs::remove_all(dir);
}

// On a 51 grid the seed is the first cell, so 2600 steps make 2601. In boundedRunsItsSteps the
// grid is full at step 2600, and its last 100 steps grow nothing. allAgeingKeeps reaches its 12
// living cells in 11 steps.
INSTANTIATE_TEST_SUITE_P(
    Cases, EndsByItself,
    ::testing::Values(
        // Under ageing a full grid frees cells again: the rule still comes.
        TEndCase{"fillsItsGridUnderAgeing", Rule(51, 2601, 0, true, "5000"), TStopRule::Cells, 2600, 2601},
        // A full grid meets the rule of its cells: the last grows at step 2600.
        TEndCase{"fillsItsGrid", Rule(51, 2601, 0), TStopRule::Cells, 2600, 2601},
        // Death age 0: the seed and the first cell die at the second tick.
        TEndCase{"everyCellDies", Rule(AutoGrid, 0, 5, true, "0"), TStopRule::Stalled, 2, 0},
        TEndCase{"theSeedDiesAtOnce", Rule(101, 0, 3, true, "-1"), TStopRule::Stalled, 1, 0},
        TEndCase{"allAgeingKeeps", Rule(AutoGrid, 12, 0, true, "10"), TStopRule::Cells, 11, 12},
        // Steps are run out, as the window would, grown or not; so are the
        // largest number of them when it is given (a script's "for ever").
        TEndCase{"boundedRunsItsSteps", Rule(51, 0, 0, false, "500", 2700), TStopRule::Steps, 2700, 2601},
        TEndCase{"boundedUnderAgeing", Rule(101, 0, 0, true, "0", 50), TStopRule::Steps, 50, 0},
        TEndCase{"aStepBoundWithTheRule", Rule(101, 0, 3, true, "0", 60), TStopRule::Steps, 60, 0}),
    [](const auto& info) { return info.param.name; });

TEST(RunLimits, ProgressCountsTowardsTheRuleAndEstimatesOnlyASteadyCount)
{
    const TProgressCount cells = ProgressCountOf(Rule(AutoGrid, 700, 0));
    EXPECT_EQ(ProgressTotal(Rule(AutoGrid, 700, 0)), 700);
    // The fourth argument acts as elapsed seconds. 350 of 700 fills 15 of the 30 marks, and 350
    // cells in 10 s leaves 350 more for another 10 s.
    EXPECT_EQ(TProgressBar::Line(350, 700, cells, 10), "[###############...............] 350/700 cells  10 s left");
    const TRunSettings radius = Rule(AutoGrid, 0, 40);
    EXPECT_EQ(ProgressTotal(radius), 40);
    // 10 of 40 fills 7.5 marks, shown as 7. A radius does not grow steadily, so no time is
    // estimated.
    EXPECT_EQ(TProgressBar::Line(10, 40, ProgressCountOf(radius), 10),
              "[#######.......................] 10/40 cells out  time left unknown");
    const TRunSettings ageing = Rule(AutoGrid, 12, 0, true, "10");
    // Under ageing the living count rises and falls, so even a cells rule gets no time estimate.
    EXPECT_EQ(TProgressBar::Line(6, 12, ProgressCountOf(ageing), 10),
              "[###############...............] 6/12 cells  time left unknown");
    const TRunSettings both = Rule(AutoGrid, 700, 40);
    // With two rules, progress is shown only as a percentage, with no count; 50% fills 15 marks.
    EXPECT_EQ(TProgressBar::Line(500000, ProgressTotal(both), ProgressCountOf(both), 10),
              "[###############...............]  50%  time left unknown");
    TRunSettings steps;
    steps.Steps = 1000;
    // 250 ticks in 5 s gives 50 ticks/s, and the 750 ticks left take 15 s. 250/1000 fills 7 of the
    // 30 marks.
    EXPECT_EQ(TProgressBar::Line(250, ProgressTotal(steps), ProgressCountOf(steps), 5),
              "[#######.......................] 250/1000 ticks  50 ticks/s  15 s left");
}

// ---------------------------------------------------------------------------
// The checkpoint's files.

class CheckpointFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The directory is named after the running test, so tests of the fixture never share
        // files. TearDown removes it again.
        Dir = fs::path(::testing::TempDir()) /
              ("ckpt-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }
    std::string Path(const std::string& name) const { return (Dir / name).string(); }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(Dir / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    fs::path Dir;
};

TEST_F(CheckpointFiles, AreStreamedAsTheBytesTheyStandFor)
{
    for (const TModelInfo* info : Models()) {
        TRunSettings s;
        s.SetModel(*info);
        s.Grid = 61;
        s.Steps = 100;
        s.UntilCells = 50;
        const std::unique_ptr<TClusterModel> model = info->Create(s.Setup());
        for (int i = 0; i < 40; ++i) model->Step();
        TCheckpoint c;
        c.Settings = s;
        c.StepsRun = 40;
        // An edge step, a history row and a large log are set so that every part of the checkpoint
        // is written, not only the model state.
        c.EdgeStep = 7;
        c.History.Rows.push_back({});
        c.Log = std::string(100000, 'x') + "step,x,y";
        WriteCheckpoint(c, *model, Path("c.ckpt"));
        // The file written by WriteCheckpoint must equal CheckpointBytes byte for byte, for every
        // registered model.
        EXPECT_EQ(Read("c.ckpt"), CheckpointBytes(c, *model)) << info->Name;
    }
}

TEST_F(CheckpointFiles, StaleTemporariesAreOnlyThoseNoFileHereWrites)
{
    // Only a dot, the file's name, a dot and exactly eight characters count. Five or nine
    // characters, a missing dot, another file's name or no leading dot are all left alone.
    for (const char* name : {".r.csv.Ab3dE6g8", ".r.csv.zzzzzzzz", ".r.csv.short", ".r.csv.Ab3dE6g8x", ".r.csvAb3dE6g8",
                             ".q.csv.Ab3dE6g8", "r.csv.Ab3dE6g8"})
        std::ofstream(Dir / name) << "left";
    // A directory with a matching name is not a temporary.
    fs::create_directory(Dir / ".r.csv.folder00");
    TAtomicFile live(Path("r.csv"));
    // While a TAtomicFile of r.csv is open here, the list still holds only the two left-over
    // files.
    std::vector<std::string> stale = TAtomicFile::StaleTemporaries(Path("r.csv"));
    EXPECT_EQ(stale, (std::vector<std::string>{Path(".r.csv.Ab3dE6g8"), Path(".r.csv.zzzzzzzz")}));
}

TEST_F(CheckpointFiles, TheLockKeepsASecondRunOutAndClearsWhatAKilledOneLeft)
{
    // Files as a killed run would leave them: half-written temporaries of both the checkpoint and
    // the log.
    std::ofstream(Dir / ".c.ckpt.k1lled00") << "half a checkpoint";
    std::ofstream(Dir / ".l.csv.k1lled00") << "half a log";
    TAtomicFile log(Path("l.csv"));
    {
        // Taking the lock removes the stale temporaries of the checkpoint and of every file listed
        // with it, and creates .c.ckpt.lock.
        const TRunLock lock(Path("c.ckpt"), {Path("l.csv")});
        EXPECT_FALSE(fs::exists(Dir / ".c.ckpt.k1lled00"));
        EXPECT_FALSE(fs::exists(Dir / ".l.csv.k1lled00"));
        EXPECT_TRUE(fs::exists(Dir / ".c.ckpt.lock"));
        // The run's own temporary is no one else's to remove.
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(Dir)) left.push_back(entry.path().filename().string());
        // Exactly one log temporary remains, the one log itself holds.
        EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const std::string& n) { return n.starts_with(".l.csv."); }),
                  1);
        // A lock is held per open file: a second run of the same
        // checkpoint, even in this process, is refused and removes nothing.
        std::ofstream(Dir / ".c.ckpt.s3cond00") << "another's";
        try {
            // A second lock on the same checkpoint throws TFileError. Its message is checked, and
            // the other temporary planted just before must survive.
            const TRunLock second(Path("c.ckpt"), {});
            ADD_FAILURE() << "a second lock was had";
        } catch (const TFileError& e) {
            EXPECT_NE(std::string(e.what()).find("another running process holds it"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(fs::exists(Dir / ".c.ckpt.s3cond00"));
    }
    // Destroying the lock removes its lock file.
    EXPECT_FALSE(fs::exists(Dir / ".c.ckpt.lock"));
    // Once the first lock is released, a new one succeeds and clears the temporary the refused
    // attempt left.
    const TRunLock again(Path("c.ckpt"), {});
    EXPECT_FALSE(fs::exists(Dir / ".c.ckpt.s3cond00"));
}
