// The sweep's pieces in process: the order of its runs, its definition on
// disk, and the row files a kill may have cut short.

#include "Conversions.h"
#include "SweepDefinition.h"
#include "SweepReport.h"
#include "SweepTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace sorvanel;
namespace fs = std::filesystem;

namespace {

// Every parameter has a list of two values here, with "both" on the ageing list counting as off
// and on. That gives 2 × 2 × 2 × 2 settings times two grids, which is 32 settings, and three seeds
// each makes 96 runs. Check runs before the definition is returned, so every test starts from a
// definition that has passed it.
TSweepDefinition EveryList()
{
    TSweepDefinition d;
    d.Lists["noise"] = {"1", "2.5"};
    d.Lists["sphere"] = {"10", "$14"};
    d.Lists["death"] = {"40", "90"};
    d.Lists["aging"] = {"both"};
    d.Grid = {61, 101};
    d.Seeds = 3;
    d.FirstSeed = 100;
    d.Check();
    return d;
}

// The expected indices step through each axis in turn. Seeds change every 1, grids every 3, ageing
// every 6, death every 12, sphere every 24 and noise every 48. So index 95 is 48 + 24 + 12 + 6 + 3
// + 2: the last value on every axis, and seed 100 + 2.
TEST(SweepDefinition, RunsComeNoiseOutermostAndSeedInnermost)
{
    const TSweepDefinition d = EveryList();
    ASSERT_EQ(d.SettingCount(), 32);
    ASSERT_EQ(d.RunCount(), 96);
    struct TExpected {
        int64_t index;
        const char* noise;
        const char* sphere;
        const char* death;
        bool aging;
        int32_t grid;
        uint32_t seed;
    };
    for (const TExpected& e : {TExpected{0, "1", "10", "40", false, 61, 100}, TExpected{2, "1", "10", "40", false, 61, 102},
                               TExpected{3, "1", "10", "40", false, 101, 100}, TExpected{6, "1", "10", "40", true, 61, 100},
                               TExpected{12, "1", "10", "90", false, 61, 100}, TExpected{24, "1", "$14", "40", false, 61, 100},
                               TExpected{48, "2.5", "10", "40", false, 61, 100},
                               TExpected{95, "2.5", "$14", "90", true, 101, 102}}) {
        SCOPED_TRACE(e.index);
        const TRunSettings run = d.Run(e.index);
        // Noise is compared as text through AxisText, so "2.5" is checked as typed; the other
        // parameters are compared by their numeric value.
        EXPECT_EQ(d.AxisText(e.index, {TSweepAxis::Parameter, "noise"}), e.noise);
        EXPECT_EQ(run.Value("sphere"), StrToInt(e.sphere));
        EXPECT_EQ(run.Value("death"), StrToInt(e.death));
        EXPECT_EQ(run.Value("aging") != 0, e.aging);
        EXPECT_EQ(run.Grid, e.grid);
        EXPECT_EQ(run.Seed, e.seed);
        // Without --steps a run lasts to its death age; it stops at the edge.
        EXPECT_EQ(run.Steps, std::stoi(e.death));
        EXPECT_TRUE(run.StopAtEdge);
    }
    EXPECT_EQ(d.Varying().size(), 5u);
}

// Writing, reading back and writing again must give the same JSON, and a definition compared with
// its own copy must report no difference, which is the empty string.
TEST(SweepDefinition, ReadsBackWhatItWritesAndNamesEachDifference)
{
    const TSweepDefinition d = EveryList();
    const TSweepDefinition back = TSweepDefinition::FromJson(d.ToJson());
    EXPECT_EQ(back.ToJson(), d.ToJson());
    EXPECT_EQ(d.DifferenceFrom(back), "");

    struct TCase {
        void (*change)(TSweepDefinition&);
        const char* difference;
    };
    // Each case changes one field of a copy. The message gives the option, then the value in d
    // ("there"), then the changed value ("here"). The first case shows that "2.50" and "2.5" count
    // as different, because the texts are compared as typed.
    for (const TCase& c : {
             TCase{[](TSweepDefinition& x) { x.Lists["noise"] = {"1", "2.50"}; }, "--noise is 1,2.5 there and 1,2.50 here"},
             TCase{[](TSweepDefinition& x) { x.Lists["sphere"] = {"10"}; }, "--sphere is 10,$14 there and 10 here"},
             TCase{[](TSweepDefinition& x) { x.Lists["death"] = {"40"}; }, "--death is 40,90 there and 40 here"},
             TCase{[](TSweepDefinition& x) { x.Lists["aging"] = {"on"}; }, "--aging is both there and on here"},
             TCase{[](TSweepDefinition& x) { x.Grid = {61}; }, "--grid is 61,101 there and 61 here"},
             TCase{[](TSweepDefinition& x) { x.Seeds = 4; }, "--seeds is 3 there and 4 here"},
             TCase{[](TSweepDefinition& x) { x.FirstSeed = 1; }, "--seed is 100 there and 1 here"},
             TCase{[](TSweepDefinition& x) { x.Steps = 50; }, "--steps is the death age there and 50 here"},
             TCase{[](TSweepDefinition& x) { x.StopAtEdge = false; },
                   "--no-stop-at-edge is not given there and given here"},
             TCase{[](TSweepDefinition& x) { x.Pictures = true; }, "--pictures is not given there and given here"},
         }) {
        // A fresh copy for each case, so no change carries over into the next case.
        TSweepDefinition here = d;
        c.change(here);
        EXPECT_EQ(here.DifferenceFrom(d), c.difference);
    }
}

TEST(SweepDefinition, RefusesADefinitionFileThatIsNotOne)
{
    const std::string good = EveryList().ToJson();
    // Replaces the first occurrence of from in the good JSON. The EXPECT_NE makes sure the pattern
    // was found, so a case cannot quietly test the unchanged, valid text.
    const auto edited = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // Cases: an unclosed object, an array, a decimal comma, zero seeds, a fractional seed count, a
    // negative first seed, format 3, ageing given as a boolean, a grid of 50, and a missing
    // stop_at_edge key. FromJson must refuse each one with TUsageError.
    for (const std::string& text :
         {std::string("{"), std::string("[]"), edited("\"2.5\"", "\"2,5\""), edited("\"seeds\": 3", "\"seeds\": 0"),
          edited("\"seeds\": 3", "\"seeds\": 2.5"), edited("\"first_seed\": 100", "\"first_seed\": -1"),
          edited("\"sweep_format\": 2", "\"sweep_format\": 3"), edited("\"aging\": \"both\"", "\"aging\": true"),
          edited("61", "50"), edited("\"stop_at_edge\": true,", "")}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(TSweepDefinition::FromJson(text), TUsageError);
    }
}

// Noise 1,2 with ageing both gives four sorvanel settings. Eden lists none of those parameters, so
// it has a single setting, which makes 5 settings and 10 runs with two seeds. The models axis is
// outermost: runs 0 to 7 are sorvanel and runs 8 and 9 are Eden.
TEST(SweepDefinition, EachModelRunsOverItsOwnParametersAlone)
{
    TSweepDefinition d;
    d.Models = {"sorvanel", "eden"};
    d.Lists["noise"] = {"1", "2"};
    d.Lists["aging"] = {"both"};
    d.Seeds = 2;
    d.Steps = 10;
    d.Check();
    // Four settings of the window's model, one of Eden's.
    ASSERT_EQ(d.SettingCount(), 5);
    EXPECT_EQ(d.Run(7).Model, "sorvanel");
    EXPECT_EQ(d.Run(8).Model, "eden");
    EXPECT_EQ(d.Run(9).Seed, 2u);
    // Eden leaves empty fields for the parameters it lacks. Run 6 is setting 3 (noise 2, ageing
    // on) with seed 1, and shows the unlisted values: sphere 20, death 500, passes 2, grid 101.
    EXPECT_EQ(d.SettingsFields(8), "8,eden,,,,,,101,1");
    EXPECT_EQ(d.SettingsFields(6), "6,sorvanel,2,20,500,1,2,101,1");
    const TSweepDefinition back = TSweepDefinition::FromJson(d.ToJson());
    EXPECT_EQ(back.DifferenceFrom(d), "");
    TSweepDefinition other = d;
    other.Models = {"eden"};
    EXPECT_EQ(other.DifferenceFrom(d), "--model is sorvanel,eden there and eden here");

    // A list of a parameter no listed model has, a model twice, a model
    // that is none: refused, each naming its option.
    struct TCase {
        void (*change)(TSweepDefinition&);
        const char* message;
    };
    for (const TCase& c : {
             TCase{[](TSweepDefinition& x) { x.Models = {"eden"}; }, "--aging: the model eden has no such parameter"},
             TCase{[](TSweepDefinition& x) { x.Models = {"eden", "eden"}; }, "--model: 'eden' is given twice"},
             TCase{[](TSweepDefinition& x) { x.Models = {"ising"}; }, "--model: 'ising' is not a model (sorvanel, eden, dla, dbm)"},
         }) {
        TSweepDefinition bad = d;
        c.change(bad);
        // If Check does not throw, ADD_FAILURE reports the message that was expected. If it
        // throws, the text must match that message exactly.
        try {
            bad.Check();
            ADD_FAILURE() << c.message;
        } catch (const TUsageError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(SweepDefinition, AFolderOfTheFormatBeforeModelsIsRefusedWithItsReason)
{
    // A format-1 definition has no models key. Only the phrase naming the reason is checked, not
    // the whole message.
    const std::string before = R"({"sweep_format": 1, "noise": ["5"], "sphere": ["20"], "death": ["500"],
        "aging": "off", "grid": [101], "seeds": 1, "first_seed": 1, "steps": null, "stop_at_edge": true,
        "pictures": false})";
    try {
        TSweepDefinition::FromJson(before);
        ADD_FAILURE();
    } catch (const TUsageError& e) {
        EXPECT_NE(std::string(e.what()).find("before sweeps over models"), std::string::npos) << e.what();
    }
}

class RowFiles : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in place in the string's buffer, so Dir gets the real folder
    // name. The definition has noise 1,2 and seeds 2, which is 4 runs with indices 0 to 3.
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "sorvanel-rows-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Dir = pattern;
        Definition.Lists["noise"] = {"1", "2"};
        Definition.Seeds = 2;
        Definition.Grid = {61};
        Definition.Steps = 10;
    }
    void TearDown() override { fs::remove_all(Dir); }

    // Builds a row: index, model, noise as typed, sphere 20, death 500, ageing 0, passes 2, grid
    // 61, seed, then the figures. The default figures are steps, developed, max radius, Rg,
    // mass-radius and its se, an empty edge step, and the seconds last.
    std::string Row(int64_t index, const char* figures = "10,11,9,3.5,1.25,0.05,,0.002") const
    {
        const TRunSettings run = Definition.Run(index);
        return std::to_string(index) + ",sorvanel," + Definition.AxisText(index, {TSweepAxis::Parameter, "noise"}) +
               ",20,500,0,2,61," + std::to_string(run.Seed) + "," + figures;
    }
    std::string Read(const fs::path& path) const
    {
        // Read in binary so the comparisons see the exact bytes of the file.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path Dir;
    TSweepDefinition Definition;
};

TEST_F(RowFiles, OnlyWholeLinesOfThisSweepCount)
{
    TRowScan scan;
    const std::string text = RunColumns(Definition) + "\n" + Row(0) + "\n" +
                             // another sweep's settings at index 1
                             "1,sorvanel,7,20,500,0,2,61,2,10,11,9,3.5,1.25,0.05,,0.002\n" +
                             // beyond the sweep
                             "9,sorvanel,1,20,500,0,2,61,1,10,11,9,3.5,1.25,0.05,,0.002\n" + "garbage\n" +
                             Row(2, "10,11,9,x,1.25,0.05,,0.002") + "\n" + Row(3) + "\n" +
                             // the first row again, different: the first is kept
                             Row(0, "10,12,9,3.5,1.25,0.05,,0.002") + "\n" +
                             // a row cut short by a kill
                             Row(2).substr(0, 12);
    ScanRows(text, "runs-1-of-1.csv", Definition, scan);
    ASSERT_EQ(scan.Rows.size(), 2u);
    // The stored Text is the row without its last field, the seconds, which rfind(',') cuts off.
    EXPECT_EQ(scan.Rows.at(0).Text, Row(0).substr(0, Row(0).rfind(',')));
    EXPECT_EQ(scan.Rows.at(0).Developed, 11);
    EXPECT_EQ(scan.Rows.at(0).Dimension, 1.25);
    EXPECT_FALSE(scan.Rows.at(0).EdgeStep.has_value());
    EXPECT_TRUE(scan.Rows.count(3));
    ASSERT_EQ(scan.Warnings.size(), 5u);
    EXPECT_EQ(scan.Warnings[0], "runs-1-of-1.csv line 3: not the settings of run 1, ignored");
    EXPECT_EQ(scan.Warnings[1], "runs-1-of-1.csv line 4: not a row of this sweep, ignored");
    EXPECT_EQ(scan.Warnings[3], "runs-1-of-1.csv line 6: a field of run 2 is not a number, ignored");
    EXPECT_EQ(scan.Warnings[4], "runs-1-of-1.csv line 8: a second, different row of run 0, ignored");
}

TEST_F(RowFiles, RowsWithTheEstimatesAndRowsWithoutThemBothCount)
{
    // A folder resumed from before the estimates had columns: its short
    // rows count, their estimates n/a in runs.csv, beside rows of the
    // whole form.
    TRowScan scan;
    // Row 1 has the whole form, with growth 1.9 and sandbox 1.8 and an empty box field. Row 2 has
    // "oops" for sandbox and is the one warning; its row is dropped. Every merged line then has 21
    // commas, which is 22 columns with the seconds left out.
    const std::string text = ShortRunColumns(Definition) + "\n" + Row(0) + "\n" +
                             Row(1, "10,11,9,3.5,1.25,0.05,,1.9,0.01,1.8,0.02,,,0.002") + "\n" +
                             Row(2, "10,11,9,3.5,1.25,0.05,,1.9,0.01,oops,0.02,,,0.002") + "\n";
    ScanRows(text, "runs-1-of-1.csv", Definition, scan);
    EXPECT_EQ(scan.Warnings.size(), 1u);
    ASSERT_EQ(scan.Rows.size(), 2u);
    EXPECT_TRUE(scan.Rows.at(0).Short);
    EXPECT_FALSE(scan.Rows.at(0).Estimate("growth").has_value());
    EXPECT_EQ(scan.Rows.at(1).Estimate("growth"), 1.9);
    EXPECT_EQ(scan.Rows.at(1).Estimate("sandbox"), 1.8);
    EXPECT_FALSE(scan.Rows.at(1).Estimate("box").has_value());
    const std::string merged = MergedRuns(Definition, scan);
    std::istringstream lines(merged);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(std::count(line.begin(), line.end(), ','), 21) << line;
}

TEST_F(RowFiles, ThePlotShowsTheMethodAskedForAndMarksDoubtfulRuns)
{
    // steps, developed, max radius, Rg, mass-radius, se, edge, then growth,
    // sandbox, box with their errors, seconds.
    TRowScan scan;
    // Runs 0 and 1 have noise 1, and runs 2 and 3 have noise 2. The growth means are (1.7 + 1.6) /
    // 2 = 1.65 and (2.3 + 1.9) / 2 = 2.1. Run 1 is marked because its edge step, 6, comes before
    // its 10 steps. Run 2 is marked only for growth, because 2.3 lies outside 1..2 while its edge
    // at step 10 is the end.
    const std::string text = Row(0, "10,11,9,3.5,1.5,0.05,,1.7,0.01,1.4,0.02,,,0.1") + "\n" +
                             // the edge before the end
                             Row(1, "10,11,9,3.5,1.5,0.05,6,1.6,0.01,1.3,0.02,,,0.1") + "\n" +
                             // growth outside 1..2, the other figures inside
                             Row(2, "10,11,9,3.5,1.5,0.05,10,2.3,0.01,1.5,0.02,,,0.1") + "\n" +
                             Row(3, "10,11,9,3.5,1.5,0.05,,1.9,0.01,1.5,0.02,,,0.1") + "\n";
    ScanRows(text, "runs-1-of-1.csv", Definition, scan);
    ASSERT_EQ(scan.Rows.size(), 4u);

    const TDimensionPlot growth = DimensionPlotOf(Definition, scan, TDimensionMethod::Growth);
    EXPECT_TRUE(growth.Title.starts_with("Growth-history dimension against noise")) << growth.Title;
    ASSERT_EQ(growth.Series.size(), 1u);
    ASSERT_EQ(growth.Series[0].Points.size(), 2u);
    EXPECT_DOUBLE_EQ(growth.Series[0].Points[0].Mean, 1.65);
    EXPECT_DOUBLE_EQ(growth.Series[0].Points[1].Mean, 2.1);
    EXPECT_EQ(growth.Marked, (std::vector<std::pair<double, double>>{{1, 1.6}, {2, 2.3}}));

    const TDimensionPlot sandbox = DimensionPlotOf(Definition, scan, TDimensionMethod::Sandbox);
    EXPECT_TRUE(sandbox.Title.starts_with("Sandbox dimension")) << sandbox.Title;
    EXPECT_EQ(sandbox.Marked, (std::vector<std::pair<double, double>>{{1, 1.3}}));
    // No run has a box-counting figure: no points, nothing marked.
    const TDimensionPlot box = DimensionPlotOf(Definition, scan, TDimensionMethod::Box);
    // The box series exists, but it has no points because every box field is empty.
    EXPECT_TRUE(box.Series[0].Points.empty());
    EXPECT_TRUE(box.Marked.empty());
    EXPECT_TRUE(DimensionPlotOf(Definition, scan, TDimensionMethod::MassRadius).Title.starts_with("Mass-radius"));
}

TEST_F(RowFiles, AppendingCutsAnUnfinishedLastLineAndTakesTheFileForItself)
{
    const fs::path path = Dir / "runs-1-of-1.csv";
    {
        // Opening the row file writes the header line. While that file is open, a second opening
        // of the same path must throw.
        TRowFile rows(path, RunColumns(Definition));
        EXPECT_EQ(Read(path), RunColumns(Definition) + "\n");
        rows.Append(Row(0) + "\n");
        // A second process on the same part would run every run again.
        EXPECT_THROW((TRowFile{path, RunColumns(Definition)}), TUsageError);
    }
    // A kill is imitated by appending 20 characters of a row with no newline. The next opening
    // must cut them off before Row(1) is appended, so the file ends up with whole lines only.
    std::ofstream(path, std::ios::app) << Row(1).substr(0, 20);
    {
        TRowFile rows(path, RunColumns(Definition));
        rows.Append(Row(1) + "\n");
    }
    EXPECT_EQ(Read(path), RunColumns(Definition) + "\n" + Row(0) + "\n" + Row(1) + "\n");
    const TRowScan scan = ReadRows(Dir, Definition);
    EXPECT_EQ(scan.Rows.size(), 2u);
    EXPECT_TRUE(scan.Warnings.empty());
}

TEST(RowFileNames, OnlyPartsCount)
{
    // Only names of the form runs-I-of-N.csv with digits on both sides count. The merged runs.csv
    // and names that start with a dot or end in .tmp are refused.
    EXPECT_EQ(RowFileName(2, 3), "runs-2-of-3.csv");
    EXPECT_TRUE(IsRowFileName("runs-1-of-1.csv"));
    EXPECT_TRUE(IsRowFileName("runs-12-of-100.csv"));
    for (const char* name : {"runs.csv", "runs-1-of-.csv", "runs--of-2.csv", "runs-1-of-2.csv.tmp",
                             ".runs-1-of-2.csv.Ab12Cd", "runs-a-of-2.csv", "summary.csv"})
        EXPECT_FALSE(IsRowFileName(name)) << name;
}

} // namespace
