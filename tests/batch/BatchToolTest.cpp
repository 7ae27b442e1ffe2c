// Runs the real sorvanel-batch executable and checks what it writes against
// the model run in this process.

#include "Conversions.h"
#include "FixedParameters.h"
#include "GrowthModel.h"
#include "PlainModel.h"
#include "ToolProcess.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <pty.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace sorvanel;
using namespace sorvanel::tooltest;
namespace fs = std::filesystem;

namespace {

// Writes the text in binary mode, so no line endings are translated, and replaces whatever the
// file held. The stream is a temporary that closes at the end of the statement, so the file is
// complete before the next line reads it or starts the tool.
void WriteFile(const fs::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// Returns bare file names rather than paths, in a sorted set, so a comparison ignores the order
// the directory yields them in. Tests use it to prove exactly which outputs exist, including that
// no temporary file is left behind. The iterator throws a filesystem error if the folder is
// missing.
std::set<std::string> Listing(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Fixture for running the tool. Each test gets an "out" folder under Dir that holds nothing but
// what the test or the tool puts there, which is what makes the Listing checks exact.
class BatchTool : public TToolProcess {
protected:
    void SetUp() override
    {
        TToolProcess::SetUp();
        // Made after the base class's SetUp, which the path under Dir follows.
        fs::create_directory(Dir / "out");
    }

    // Starts the tool and returns without waiting, giving the pid to hand to Finish later. Tests
    // use it when they must act while the tool runs, such as changing a limit or sending a signal.
    // Entries in env are passed as environment variables for that run only.
    pid_t Start(std::vector<std::string> args, const std::map<std::string, std::string>& env = {})
    {
        return StartProgram(SORVANEL_BATCH, std::move(args), env);
    }
    // Runs the tool to its end and returns its status, standard output and standard error
    // together.
    TToolResult Run(std::vector<std::string> args, const std::map<std::string, std::string>& env = {})
    {
        return RunProgram(SORVANEL_BATCH, std::move(args), env);
    }

    // Full path of a file in the out folder, as a string ready to pass on the tool's command line.
    std::string Out(const std::string& name) const { return (Dir / "out" / name).string(); }
};

// The summary's "key: value" lines of one run block.
std::map<std::string, std::string> Summary(const std::string& block)
{
    std::map<std::string, std::string> keys;
    std::istringstream in(block);
    for (std::string line; std::getline(in, line);) {
        // Splits only at the first ": ", so a value may hold further colons. For "fractal
        // dimension fit: 1.0 to 20.0 cells (5 radii)" the key is "fractal dimension fit". Lines
        // without ": " are skipped, and a key seen twice keeps its last value.
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) keys[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return keys;
}

std::vector<std::string> Blocks(const std::string& out)
{
    // Starts with one empty block so the first lines have somewhere to go. Each empty line opens a
    // new block, so two empty lines in a row would give an empty block, and a final empty line an
    // empty last block. The test expecting five blocks for four runs relies on the output having
    // neither.
    std::vector<std::string> blocks(1);
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) blocks.emplace_back();
        else blocks.back() += line + "\n";
    }
    return blocks;
}

// ---------------------------------------------------------------------------
// The same run made in this process, straight on the model.


struct TReference {
    // Starts with the same header row the tool writes, so whole files can be compared as strings.
    std::string Log = "step,x,y,developed,parent_x,parent_y\n";
    std::string Curve = "step,developed\n";
    int32_t Developed = 0;
    int32_t MaxRadius = 0;
    // The picture's pixels, row after row, 404 to a row, compared one for one with the tool's PNG.
    std::vector<uint32_t> Pixels;
};

// ",x,y" of the first developed neighbour of (x, y) on an n x n torus,
// below, above, right, left; state(x, y) says whether a cell is developed.
template <class TState> std::string ParentColumns(int n, int x, int y, TState state)
{
    // The order below, above, right, left matters: the first developed neighbour found is
    // reported, so it must be the order the tool uses. The indices wrap around: on n = 101 the
    // cell (0, 0) looks at (0, 1), (0, 100), (1, 0), (100, 0).
    const int around[4][2] = {{x, (y + 1) % n}, {x, (y + n - 1) % n}, {(x + 1) % n, y}, {(x + n - 1) % n, y}};
    for (const auto& a : around)
        if (state(a[0], a[1])) return "," + std::to_string(a[0]) + "," + std::to_string(a[1]);
    // When no neighbour is developed, question marks take the place of both coordinates.
    return ",?,?";
}

// Replays the tool's default-sized run directly on the model: a 404 x 404 picture, a 101-cell grid
// at 4 pixels a cell. It builds the log, curve, counts and pixels the tool should write for the
// same parameters, seed and step count.
TReference RunInProcess(const TFixedParameters& p, uint32_t seed, int steps)
{
    TNullChart chart;
    TGrowthModel model(404, 404, p, chart);
    // Step count 0, radius 1 and the seed are set before the first tick. This is the same starting
    // state whose summary ManyRunsNeedNoDescriptorPerFile checks at zero steps.
    model.StepCount = 0;
    model.MaxRadius = 1;
    model.Random.Seed(seed);
    TReference ref;
    for (int i = 0; i < steps; ++i) {
        model.Tick();
        // The step is taken after Tick, so the first row is step 1. The curve has no row for step
        // 0.
        const std::string step = std::to_string(model.StepCount), count = std::to_string(model.DevelopedCount);
        ref.Log += step + ",";
        // A negative GrownX means the tick grew no cell. Such a row reads "5,,,3,,": step, two
        // empty coordinates, the count, and two empty parent fields, which is still six fields.
        if (model.GrownX >= 0) ref.Log += std::to_string(model.GrownX) + "," + std::to_string(model.GrownY);
        else ref.Log += ",";
        ref.Log += "," + count;
        if (model.GrownX >= 0)
            ref.Log += ParentColumns(model.GridCols, model.GrownX, model.GrownY,
                                     [&](int x, int y) { return std::as_const(model.Cells)(x, y).State() == 1; });
        else
            ref.Log += ",,";
        ref.Log += "\n";
        ref.Curve += step + "," + count + "\n";
    }
    ref.Developed = model.DevelopedCount;
    ref.MaxRadius = model.MaxRadius;
    // Treats the drawing's bits as 404 * 404 contiguous 32-bit pixels, one row after another.
    ref.Pixels.assign(model.DrawingImage.Bits(), model.DrawingImage.Bits() + 404 * 404);
    return ref;
}

// ---------------------------------------------------------------------------

struct AgreementCase {
    // Also used as the instance's printed and generated test name.
    std::string name;
    std::vector<std::string> args; // parameter options for the tool
    // Must describe the same values as args, since the in-process run never sees the tool's
    // options.
    TFixedParameters parameters;        // the same, for the model
    uint32_t seed;
    int steps;
};

// GoogleTest calls this to print the parameter in failure messages; only the name is printed.
void PrintTo(const AgreementCase& c, std::ostream* os) { *os << c.name; }

class AgreesWithModel : public BatchTool, public ::testing::WithParamInterface<AgreementCase> {};

// Runs the tool with a fixed seed and step count and all three outputs, then replays the same run
// in process. It checks the log and curve byte for byte, the picture pixel by pixel, and the
// summary's keys, and that the out folder holds only the three files.
TEST_P(AgreesWithModel, LogCurvePictureAndSummary)
{
    const AgreementCase& c = GetParam();
    std::vector<std::string> args = c.args;
    // The seed, step and output options are appended after the case's own parameter options.
    for (const std::string& a : {std::string("--seed"), std::to_string(c.seed), std::string("--steps"),
                                 std::to_string(c.steps), std::string("--log"), Out("run.csv"),
                                 std::string("--curve"), Out("curve.csv"), std::string("--png"), Out("run.png")})
        args.push_back(a);
    // A German locale must not change what "2.5" means.
    const TToolResult r = Run(args, {{"LC_ALL", "de_DE.UTF-8"}, {"LANG", "de_DE.UTF-8"}});
    // ASSERT stops the test here, so the checks below never read files a failed run did not write.
    ASSERT_EQ(r.Status, 0) << r.Err;
    // A run whose standard error is not a terminal prints no progress, so anything on it is a
    // warning or an error.
    EXPECT_EQ(r.Err, "");

    const TReference ref = RunInProcess(c.parameters, c.seed, c.steps);
    EXPECT_EQ(ReadFile(Out("run.csv")), ref.Log);
    EXPECT_EQ(ReadFile(Out("curve.csv")), ref.Curve);

    QImage png(QString::fromStdString(Out("run.png")));
    ASSERT_FALSE(png.isNull());
    ASSERT_EQ(png.size(), QSize(404, 404));
    // Converting to RGB32 makes pixel() return opaque 0xAARRGGBB values, comparable with the
    // model's 32-bit pixels.
    png = png.convertToFormat(QImage::Format_RGB32);
    // Counting the differing pixels gives one number on failure, instead of up to 163216 separate
    // messages.
    size_t differing = 0;
    for (int y = 0; y < 404; ++y)
        for (int x = 0; x < 404; ++x)
            if (png.pixel(x, y) != ref.Pixels[static_cast<size_t>(y) * 404 + x]) ++differing;
    EXPECT_EQ(differing, 0u);

    const auto keys = Summary(r.Out);
    EXPECT_EQ(keys.at("seed"), std::to_string(c.seed));
    EXPECT_EQ(keys.at("steps run"), std::to_string(c.steps));
    EXPECT_EQ(keys.at("developed cells"), std::to_string(ref.Developed));
    EXPECT_EQ(keys.at("max radius (pixels)"), std::to_string(ref.MaxRadius));
    // The grid is reported as 101 even when no --grid is given, the tool's default.
    EXPECT_EQ(keys.at("grid"), "101");
    EXPECT_EQ(keys.at("ageing"), c.parameters.Aging ? "on" : "off");
    // These values are only required to be present. Some depend on the machine, such as steps per
    // second, and others are checked against the JSON elsewhere.
    for (const char* key : {"noise", "sphere", "death age", "radius of gyration", "fractal dimension",
                            "fractal dimension standard error", "fractal dimension fit", "fractal dimension doubtful",
                            "edge reached at step", "steps per second"})
        EXPECT_TRUE(keys.count(key)) << key;
    EXPECT_EQ(Listing(Dir / "out"), (std::set<std::string>{"run.csv", "curve.csv", "run.png"}));
}

// Builds the model's parameters from the same text the tool receives. It uses StrToFloat with '.'
// as the decimal separator and StrToInt, so that unusual texts such as those of largestSeed give
// the model whatever value they give the tool.
TFixedParameters With(std::string noise, std::string sphere, std::string death, bool aging)
{
    TFixedParameters p;
    // Converted as the window converts its edits.
    p.Noise = ToDouble(StrToFloat(noise, '.'));
    p.Sphere = StrToInt(sphere);
    p.Death = StrToInt(death);
    p.Aging = aging;
    return p;
}

// The last lambda names each instance after its case, so names must stay valid test names
// (letters, digits and underscores). largestSeed uses 4294967295, the largest uint32_t, as its
// seed.
INSTANTIATE_TEST_SUITE_P(Runs, AgreesWithModel,
    ::testing::Values(
        AgreementCase{"defaults", {}, {}, 7, 120},
        // No noise: the first ticks find no frontier value above 0, so no
        // cell develops and the log's x,y stay empty.
        AgreementCase{"noNoise", {"--noise", "0"}, With("0", "20", "500", false), 3, 40},
        // Ageing past a short death age: cells die, the count falls.
        AgreementCase{"ageing", {"--noise", "2.5", "--sphere", "8", "--death", "15", "--aging"},
                      With("2.5", "8", "15", true), 99, 90},
        AgreementCase{"largestSeed", {"--noise", " 5 ", "--sphere", "$14"}, With(" 5 ", "$14", "500", false),
                      4294967295u, 30},
        // The window's grid asked for by name is the window's run, past the
        // edge and without stopping there.
        AgreementCase{"windowGrid", {"--grid", "101"}, {}, 42, 520}),
    [](const auto& info) { return info.param.name; });

// Without --steps the run lasts the death age: --death 37 is replayed as 37 ticks of noise 5,
// sphere 20 and ageing off.
TEST_F(BatchTool, DefaultRunIsTheWindowsRunToTheDeathAge)
{
    const TToolResult r = Run({"--seed", "11", "--death", "37", "--log", Out("log.csv")});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(ReadFile(Out("log.csv")), RunInProcess(With("5", "20", "37", false), 11, 37).Log);
}

// The same seed gives the same log whether run alone or as one of several runs. So each run of
// --runs starts from its own seed rather than continuing an earlier run's random state.
TEST_F(BatchTool, SameSeedSameLogAloneOrAmongOthers)
{
    ASSERT_EQ(Run({"--seed", "42", "--steps", "150", "--log", Out("a.csv")}).Status, 0);
    ASSERT_EQ(Run({"--seed", "42", "--steps", "150", "--log", Out("b.csv")}).Status, 0);
    const std::string alone = ReadFile(Out("a.csv"));
    EXPECT_EQ(ReadFile(Out("b.csv")), alone);

    // --runs 4 from seed 40 runs seeds 40 to 43. Each output name gets "-seed" before its
    // extension, so m.csv becomes m-40.csv to m-43.csv.
    const TToolResult many = Run({"--seed", "40", "--runs", "4", "--steps", "150", "--log", Out("m.csv"), "--png",
                                  Out("m.png")});
    ASSERT_EQ(many.Status, 0) << many.Err;
    EXPECT_EQ(ReadFile(Out("m-42.csv")), alone);
    // Guards against every run writing the same log regardless of its seed.
    EXPECT_NE(ReadFile(Out("m-41.csv")), alone);
    EXPECT_EQ(Listing(Dir / "out"), (std::set<std::string>{"a.csv", "b.csv", "m-40.csv", "m-41.csv", "m-42.csv",
                                                           "m-43.csv", "m-40.png", "m-41.png", "m-42.png",
                                                           "m-43.png"}));

    // One block per run in seed order, then the spread of the dimension.
    const std::vector<std::string> blocks = Blocks(many.Out);
    // Four run blocks, then one block of totals.
    ASSERT_EQ(blocks.size(), 5u) << many.Out;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Summary(blocks[i]).at("seed"), std::to_string(40 + i));
    const auto total = Summary(blocks[4]);
    EXPECT_EQ(total.at("runs"), "4");
    EXPECT_TRUE(total.count("fractal dimension mean"));
    EXPECT_TRUE(total.count("fractal dimension standard deviation"));
    for (const char* method : {"growth history", "sandbox", "box counting"}) {
        EXPECT_TRUE(total.count(std::string("dimension by ") + method + " mean")) << method;
        EXPECT_TRUE(total.count(std::string("dimension by ") + method + " standard deviation")) << method;
    }
    // The growth figures of the four runs, averaged.
    double sum = 0;
    for (int i = 0; i < 4; ++i) sum += std::stod(Summary(blocks[i]).at("dimension by growth history"));
    // The tolerance allows for rounding. If each printed figure has four decimals, each is off by
    // up to 0.00005, their mean by the same, and the printed mean by another 0.00005, which totals
    // 1e-4.
    EXPECT_NEAR(std::stod(total.at("dimension by growth history mean")), sum / 4, 1e-4);
}

// Without --seed the tool picks one itself. Printing it must be enough to replay the run exactly.
TEST_F(BatchTool, WithoutSeedTakesOneFromTheClockAndPrintsIt)
{
    const TToolResult r = Run({"--steps", "40", "--log", Out("clock.csv")});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const std::string seed = Summary(r.Out).at("seed");
    ASSERT_FALSE(seed.empty());
    // stoul throws on a non-numeric value, which fails the test. The cast keeps the low 32 bits
    // the model's seed takes.
    const unsigned long value = std::stoul(seed);
    EXPECT_EQ(ReadFile(Out("clock.csv")), RunInProcess({}, static_cast<uint32_t>(value), 40).Log);
}

TEST_F(BatchTool, PictureShowsTheClusterBlackAndTheFarFieldAtItsPotential)
{
    const TToolResult r = Run({"--seed", "5", "--steps", "60", "--png", Out("g.png")});
    ASSERT_EQ(r.Status, 0) << r.Err;
    // Converted so that pixel() returns opaque 0xAARRGGBB values: 0xff000000 is black and
    // 0xffffffff is white.
    const QImage png = QImage(QString::fromStdString(Out("g.png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(png.size(), QSize(404, 404));
    // The centre cell (50, 50) covers pixels 200..203 and, with ageing off,
    // keeps grey level 0.
    for (int y = 200; y < 204; ++y)
        for (int x = 200; x < 204; ++x) EXPECT_EQ(png.pixel(x, y), 0xff000000u) << x << "," << y;
    // Far beyond the boundary the two passes average ones: Potential 1, grey
    // (1 + 0.5) * 170 = 255.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{403, 0}, std::pair{0, 403}, std::pair{403, 403}})
        EXPECT_EQ(png.pixel(x, y), 0xffffffffu) << x << "," << y;
}

// Lowers this process's open-file limit, starts the tool so it takes the lower limit, then
// restores the limit. The tool must write 90 outputs with only 64 descriptors.
TEST_F(BatchTool, ManyRunsNeedNoDescriptorPerFile)
{
    // More output files than the process may hold open at once: they are all
    // made before the first run, so they must not stay open while waiting.
    rlimit saved{};
    // The saved limits are put back right after the start, so the rest of this test process keeps
    // its normal limit.
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // Only the soft limit is lowered, so setting it back needs no privilege.
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const pid_t pid =
        Start({"--seed", "0", "--runs", "30", "--steps", "0", "--png", Out("g.png"), "--log", Out("l.csv"), "--curve",
               Out("c.csv")});
    ::setrlimit(RLIMIT_NOFILE, &saved);
    // The child keeps the limit in force when it was started, even though this process has already
    // restored its own.
    const TToolResult r = Finish(pid);
    ASSERT_EQ(r.Status, 0) << r.Err;
    // 30 runs times three outputs each, with no temporary file left over.
    EXPECT_EQ(Listing(Dir / "out").size(), 90u);
    // No tick: the set-up grid alone, too small for a dimension.
    EXPECT_EQ(ReadFile(Out("l-29.csv")), "step,x,y,developed,parent_x,parent_y\n");
    EXPECT_EQ(ReadFile(Out("c-0.csv")), "step,developed\n");
    const auto first = Summary(Blocks(r.Out).front());
    EXPECT_EQ(first.at("steps run"), "0");
    // Zero ticks still report the seed cell: 1 developed cell at radius 1, as RunInProcess starts.
    EXPECT_EQ(first.at("developed cells"), "1");
    EXPECT_EQ(first.at("max radius (pixels)"), "1");
    EXPECT_EQ(first.at("fractal dimension"), "n/a");
    // With no run having a dimension, the mean is "n/a" too, rather than a number.
    EXPECT_EQ(Summary(Blocks(r.Out).back()).at("fractal dimension mean"), "n/a");
}

// ---------------------------------------------------------------------------
// Bad input: exit 2, one line naming the problem, nothing written.

struct BadCase {
    // Used as the instance name.
    std::string name;
    std::vector<std::string> args; // "@" stands for the output folder
    std::string message;           // part of the one line on stderr
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class RefusesBadInput : public BatchTool, public ::testing::WithParamInterface<BadCase> {};

// Every bad case must end with exit status 2, nothing on standard output, exactly one line on
// standard error that starts with the tool's name and contains the case's message, and an empty
// out folder.
TEST_P(RefusesBadInput, WithExit2ItsMessageAndNoFile)
{
    const std::string out = (Dir / "out").string();
    // Valid outputs first, so that a file made too early would show.
    std::vector<std::string> args = {"--png", out + "/p.png", "--log", out + "/l.csv", "--curve", out + "/c.csv"};
    for (std::string a : GetParam().args) {
        // Only the first "@" is replaced, e.g. "@/c.csv" becomes the out folder's c.csv, which is
        // the same file as the --curve already given.
        if (const size_t at = a.find('@'); at != std::string::npos) a.replace(at, 1, out);
        args.push_back(a);
    }
    const TToolResult r = Run(args);
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find(GetParam().message), std::string::npos) << r.Err;
    EXPECT_TRUE(r.Err.starts_with("sorvanel-batch: ")) << r.Err;
    // Exactly one newline, together with the check that the text ends in one, means a single line.
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    EXPECT_TRUE(r.Err.ends_with("\n"));
    EXPECT_EQ(Listing(Dir / "out"), std::set<std::string>{});
}

// Some values come from the outputs given first. sameFileTwice, historyIsTheLog and
// checkpointIsTheLog name files already passed as --curve or --log. seedsRunOut needs seeds
// 4294967294 to 4294967296, the last past the largest uint32_t. untilRadiusPastTheCorner: from
// centre (50, 50) the corner lies about 70.7 cells away, reported as 70. untilCellsPastTheGrid: 51
// x 51 is 2601 cells. 46340 squared is 2147395600, below 2^31; 46341 squared is 2147488281.
// parentIsAFile uses /proc/version, a file, as a folder.
INSTANTIATE_TEST_SUITE_P(Cases, RefusesBadInput,
    ::testing::Values(
        BadCase{"unknownOption", {"--stpes", "5"}, "unknown option '--stpes'"},
        BadCase{"strayArgument", {"500"}, "unexpected argument '500'"},
        BadCase{"missingSteps", {"--steps"}, "--steps needs a value"},
        BadCase{"missingNoise", {"--noise"}, "--noise needs a value"},
        BadCase{"missingPath", {"--log"}, "--log needs a value"},
        BadCase{"emptyPath", {"--png", ""}, "--png needs a file name"},
        BadCase{"flagWithValue", {"--aging=yes"}, "--aging takes no value"},
        BadCase{"noiseText", {"--noise", "abc"}, "--noise: 'abc' is not a valid floating point value"},
        BadCase{"noiseComma", {"--noise", "2,5"}, "--noise: '2,5' is not a valid floating point value"},
        BadCase{"noiseEmpty", {"--noise", ""}, "--noise: '' is not a valid floating point value"},
        BadCase{"noiseOverflow", {"--noise", "1e400"}, "--noise: Floating point overflow"},
        BadCase{"sphereTrailingSpace", {"--sphere", "20 "}, "--sphere: '20 ' is not a valid integer value"},
        BadCase{"sphereReal", {"--sphere=2.5"}, "--sphere: '2.5' is not a valid integer value"},
        BadCase{"deathText", {"--death", "abc", "--steps", "5"}, "--death: 'abc' is not a valid integer value"},
        BadCase{"deathTooLarge", {"--death", "2147483648"}, "--death: '2147483648' is not a valid integer value"},
        BadCase{"deathZeroNoSteps", {"--death", "0"}, "give --steps"},
        BadCase{"deathNegativeNoSteps", {"--death", "-5"}, "give --steps"},
        BadCase{"seedTooLarge", {"--seed", "4294967296"}, "--seed: '4294967296' is not a seed from 0 to 4294967295"},
        BadCase{"seedNegative", {"--seed", "-1"}, "--seed: '-1' is not a seed"},
        BadCase{"seedHex", {"--seed", "0x10"}, "--seed: '0x10' is not a seed"},
        BadCase{"seedSpace", {"--seed", " 5"}, "--seed: ' 5' is not a seed"},
        BadCase{"seedsRunOut", {"--seed", "4294967294", "--runs", "3"}, "goes past the largest seed"},
        BadCase{"stepsTooLarge", {"--steps", "2147483648"}, "--steps: '2147483648' is not a step count"},
        BadCase{"stepsNegative", {"--steps", "-1"}, "--steps: '-1' is not a step count"},
        BadCase{"stepsText", {"--steps", "ten"}, "--steps: 'ten' is not a step count"},
        BadCase{"runsZero", {"--runs", "0"}, "--runs: '0' is not a run count"},
        BadCase{"runsTooMany", {"--runs", "10001"}, "--runs: '10001' is not a run count"},
        BadCase{"gridTooSmall", {"--grid", "50"}, "--grid: '50' is not a grid size from 51 to 46340 or auto"},
        BadCase{"gridTooLarge", {"--grid", "46341"}, "--grid: '46341' is not a grid size from 51 to 46340 or auto"},
        BadCase{"gridNotAuto", {"--grid", "Auto"}, "--grid: 'Auto' is not a grid size"},
        BadCase{"gridWithoutTheMemory", {"--grid", "46340", "--aging"}, "--grid 46340: the run needs about "},
        BadCase{"untilCellsZero", {"--until-cells", "0"}, "--until-cells: '0' is not a cell count from 1"},
        // Stop rules a run could never meet, refused at once rather than run for ever.
        BadCase{"untilCellsPastTheGrid", {"--grid", "51", "--until-cells", "100000"},
                "--until-cells: a grid of 51 x 51 holds 2601 cells, so 100000 is never reached"},
        BadCase{"untilRadiusPastTheCorner", {"--grid", "101", "--until-radius", "500"},
                "--until-radius: on a grid of 101 x 101 no cell lies farther than 70 cells from the seed, so 500"},
        BadCase{"untilCellsPastAgeing", {"--grid", "101", "--until-cells", "20000", "--aging", "--death", "10"},
                "--until-cells: at most 12 cells of this run live at once, so 20000 is never reached"},
        BadCase{"untilRadiusText", {"--until-radius", "far"}, "--until-radius: 'far' is not a radius in cells"},
        BadCase{"cellPixelsThree", {"--cell-pixels", "3"}, "--cell-pixels: '3' is not 1, 2 or 4"},
        BadCase{"gridText", {"--grid", "1e3"}, "--grid: '1e3' is not a grid size"},
        BadCase{"gridMissing", {"--grid"}, "--grid needs a value"},
        BadCase{"stopAtEdgeWithValue", {"--stop-at-edge=1"}, "--stop-at-edge takes no value"},
        BadCase{"jsonWithValue", {"--json=yes"}, "--json takes no value"},
        BadCase{"missingFolder", {"--log", "@/no/such/folder/l.csv"}, "--log: cannot write '"},
        BadCase{"parentIsAFile", {"--curve", "/proc/version/c.csv"}, "--curve: cannot write '/proc/version/c.csv'"},
        BadCase{"systemFolder", {"--png", "/proc/sorvanel.png"}, "--png: cannot write '/proc/sorvanel.png'"},
        BadCase{"pathIsAFolder", {"--png", "@"}, "is a folder"},
        BadCase{"sameFileTwice", {"--log", "@/c.csv"}, "--log and --curve name the same file"},
        BadCase{"historyMissing", {"--history"}, "--history needs a value"},
        BadCase{"historyIsAFolder", {"--history", "@"}, "is a folder"},
        BadCase{"historyIsTheLog", {"--history", "@/l.csv"}, "--log and --history name the same file"},
        BadCase{"checkpointEveryZero", {"--checkpoint-every", "0"}, "--checkpoint-every: '0' is not a positive number of seconds"},
        BadCase{"checkpointEveryText", {"--checkpoint-every", "1e3"}, "is not a positive number of seconds"},
        BadCase{"checkpointAndResume", {"--checkpoint", "@/a.ckpt", "--resume", "@/b.ckpt"}, "--checkpoint or --resume, not both"},
        BadCase{"checkpointIsTheLog", {"--checkpoint", "@/l.csv"}, "--log and --checkpoint name the same file"},
        BadCase{"checkpointIsAFolder", {"--checkpoint", "@"}, "is a folder"},
        BadCase{"checkpointedLogToADevice", {"--checkpoint", "@/a.ckpt", "--log", "/dev/null"}, "cannot be carried by a checkpoint"},
        BadCase{"resumeMissing", {"--resume", "@/none.ckpt"}, "cannot resume from"},
        BadCase{"resumeRunsWithoutSeed", {"--resume", "@/none.ckpt", "--runs", "2"}, "--resume with --runs needs the --seed"},
        // DLA's chance to stick: above 0 (a walker that never joins would walk
        // for ever) and at most 1; and an option of another model.
        BadCase{"stickZero", {"--model", "dla", "--stick", "0"}, "--stick: '0' is not a chance above 0 and at most 1"},
        BadCase{"stickNegative", {"--model", "dla", "--stick", "-0.5"}, "--stick: '-0.5' is not a chance"},
        BadCase{"stickAboveOne", {"--model", "dla", "--stick", "1.0001"}, "--stick: '1.0001' is not a chance"},
        BadCase{"stickText", {"--model", "dla", "--stick", "half"}, "--stick: 'half' is not a chance"},
        BadCase{"stickNotANumber", {"--model", "dla", "--stick", "nan"}, "--stick: 'nan' is not a chance"},
        BadCase{"stickMissing", {"--model", "dla", "--stick"}, "--stick needs a value"},
        BadCase{"dlaWithNoise", {"--model", "dla", "--noise", "3"}, "--noise: the model dla has no such parameter"},
        BadCase{"dlaWithAgeing", {"--model", "dla", "--aging"}, "the model dla has no such parameter"},
        BadCase{"stickOfEden", {"--model", "eden", "--stick", "0.5"}, "--stick: the model eden has no such parameter"},
        BadCase{"stickOfTheWindowsModel", {"--stick", "0.5"}, "--stick: the model sorvanel has no such parameter"},
        BadCase{"etaNegative", {"--model", "dbm", "--eta", "-1"}, "--eta: '-1' is not a real from 0 to 100"},
        BadCase{"etaText", {"--model", "dbm", "--eta", "one"}, "--eta: 'one' is not a real from 0 to 100"},
        BadCase{"etaNotANumber", {"--model", "dbm", "--eta", "nan"}, "--eta: 'nan' is not a real"},
        BadCase{"etaWithoutItsModel", {"--eta", "1"}, "--eta: the model sorvanel has no such parameter"},
        BadCase{"etaWithEden", {"--model", "eden", "--eta", "1"}, "--eta: the model eden has no such parameter"},
        BadCase{"toleranceZero", {"--model", "dbm", "--tolerance", "0"}, "--tolerance: '0' is not a positive real"},
        BadCase{"toleranceNegative", {"--model", "dbm", "--tolerance", "-1e-5"}, "--tolerance: '-1e-5' is not a positive real"},
        BadCase{"passesZero", {"--passes", "0"}, "--passes: '0' is not a pass count from 1 to 1000000 or converged"},
        BadCase{"passesText", {"--passes", "many"}, "--passes: 'many' is not a pass count"},
        BadCase{"passesWithDbm", {"--model", "dbm", "--passes", "4"}, "--passes: the model dbm has no such parameter"},
        BadCase{"sphereScaleNegative", {"--model", "dbm", "--sphere-scale", "-2"}, "--sphere-scale: '-2' is not a real"}),
    [](const auto& info) { return info.param.name; });

// Outputs that already exist must keep their old content when the tool is refused, killed or
// fails, and be replaced whole only by a successful run.
TEST_F(BatchTool, ExistingFilesSurviveAFailedRun)
{
    const std::string old = "an earlier result\n";
    // Planted under the same names the failing runs will target.
    for (const char* name : {"p.png", "l.csv", "c.csv"}) WriteFile(Out(name), old);
    const std::vector<std::string> outputs = {"--png", Out("p.png"), "--log", Out("l.csv"), "--curve", Out("c.csv")};

    // Refused before the run: a bad text, and a bad path met after the
    // earlier outputs' temporary files were made.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--noise", "x"}, std::vector<std::string>{"--curve", "/proc/c.csv"}}) {
        std::vector<std::string> args = outputs;
        args.insert(args.end(), bad.begin(), bad.end());
        EXPECT_EQ(Run(args).Status, 2);
        for (const char* name : {"p.png", "l.csv", "c.csv"}) EXPECT_EQ(ReadFile(Out(name)), old) << name;
        EXPECT_EQ(Listing(Dir / "out"), (std::set<std::string>{"p.png", "l.csv", "c.csv"}));
    }

    // Interrupted in the middle of a long run.
    std::vector<std::string> args = outputs;
    // Two million steps keep the run going long enough to be killed during it. --quiet keeps
    // standard error free of progress.
    for (const char* a : {"--seed", "1", "--steps", "2000000", "--quiet"}) args.push_back(a);
    const pid_t pid = Start(args);
    // Wait until the run is under way: its temporary files exist.
    for (int i = 0; i < 200 && Listing(Dir / "out").size() < 6; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Listing(Dir / "out").size(), 6u);
    // Gives the run a moment past the creation of its temporary files before it is interrupted.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(pid, SIGTERM);
    // The expected status is the negated signal number: the tool ended by SIGTERM rather than by
    // exiting.
    EXPECT_EQ(Finish(pid).Status, -SIGTERM);
    for (const char* name : {"p.png", "l.csv", "c.csv"}) EXPECT_EQ(ReadFile(Out(name)), old) << name;
    // The temporary files must be gone as well, not just the old files kept.
    EXPECT_EQ(Listing(Dir / "out"), (std::set<std::string>{"p.png", "l.csv", "c.csv"}));

    // A run that succeeds replaces them whole.
    EXPECT_EQ(Run({"--seed", "1", "--steps", "3", "--log", Out("l.csv")}).Status, 0);
    // Only --log was given, so only l.csv is replaced. The other two keep the old content.
    EXPECT_EQ(ReadFile(Out("l.csv")), RunInProcess({}, 1, 3).Log);
}

// ---------------------------------------------------------------------------
// The progress display: only on a terminal, and never with --quiet.

std::string StderrOnATerminal(std::vector<std::string> args, const fs::path& stdoutFile)
{
    // Runs the tool with a pseudo terminal as its terminal and returns everything written to that
    // terminal. The tool's path goes first in argv, as its program name.
    args.insert(args.begin(), SORVANEL_BATCH);
    int master = -1;
    // In the child, forkpty makes the pseudo terminal its controlling terminal and its standard
    // input, output and error. The parent reads what the child writes through master.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        // Standard output to a file, so that the terminal carries only
        // standard error.
        const int fd = ::open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        // Pointers builds the null-terminated argv execv needs from the strings, which must
        // outlive the call.
        std::vector<char*> argv = Pointers(args);
        ::execv(SORVANEL_BATCH, argv.data());
        ::_exit(127);
    }
    std::string seen;
    char buffer[4096];
    // Reads until the child's side is closed. On Linux the master then reports an error or end of
    // file, which ends the loop.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<size_t>(n));
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The tool must exit normally with status 0; a signal or another status fails the test.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return seen;
}

TEST_F(BatchTool, ProgressOnlyOnATerminalAndNotWhenQuiet)
{
    // The display appears after half a second: the run must last some
    // seconds, however fast the step is on this machine, and even when the
    // short probe ran slower than the run will (a busy machine).
    const TToolResult probe = Run({"--seed", "3", "--steps", "300"});
    ASSERT_EQ(probe.Status, 0) << probe.Err;
    const double rate = std::stod(Summary(probe.Out).at("steps per second"));
    // Scales the step count to this machine's speed: at rate r steps per second, 4r steps last
    // about four seconds. A rate of 2000 gives 8000 steps, and 1000 is the floor.
    const std::string steps = std::to_string(std::max(1000, static_cast<int>(4 * rate)));

    const std::vector<std::string> run = {"--seed", "3", "--steps", steps};
    const std::string shown = StderrOnATerminal(run, Dir / "tty-out");
    // The progress line shows the total as "/N ticks", e.g. "/8000 ticks".
    EXPECT_NE(shown.find("/" + steps + " ticks"), std::string::npos) << shown;
    EXPECT_NE(shown.find("ticks/s"), std::string::npos);
    EXPECT_NE(shown.find("left"), std::string::npos);
    // Standard output went to the file, so the summary is still complete when standard error is a
    // terminal.
    EXPECT_EQ(Summary(ReadFile(Dir / "tty-out")).at("steps run"), steps);

    std::vector<std::string> quiet = run;
    quiet.push_back("--quiet");
    // With --quiet the terminal receives nothing at all, not even a blank line.
    EXPECT_EQ(StderrOnATerminal(quiet, Dir / "tty-out"), "");

    // Not a terminal: nothing either.
    EXPECT_EQ(Run(run).Err, "");
}

// ---------------------------------------------------------------------------
// Grids of any size, measured from their centre cell, and the edge step:
// whole runs of the tool against the plain implementation.

struct GridCase {
    // Used as the instance name.
    std::string name;
    int grid;
    // Kept as text, passed to the tool unchanged and parsed with strtod and atoi for the plain
    // model.
    std::string noise, sphere, death;
    bool aging;
    uint32_t seed;
    int steps;
    // When true the tool gets --stop-at-edge and the plain run stops at the same step.
    bool stopAtEdge;
};

void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

// The plain model's counterpart of TReference, with the edge step and the number of steps actually
// run.
struct TPlainRun {
    std::string Log = "step,x,y,developed,parent_x,parent_y\n";
    std::vector<uint32_t> Pixels;
    int StepsRun = 0;
    // Empty while the edge is not reached. 0 means it was already reached before the first tick.
    std::optional<int> Edge;
    // Start values of the set-up grid, which remain when no step runs.
    int Developed = 1;
    int MaxRadius = 1;
};

TPlainRun RunPlain(const GridCase& c)
{
    // The centre is grid / 2 rounded. By the case comments, 151 gives 76 while 201 gives 100 and
    // 401 gives 200, so a half goes to the even neighbour.
    const int centre = static_cast<int>(sorvanel::testing::PlainRound(c.grid / 2.0L));
    sorvanel::testing::TPlainModel plain(c.grid, centre, centre);
    const sorvanel::testing::TPlainParameters p{std::strtod(c.noise.c_str(), nullptr), std::atoi(c.sphere.c_str()),
                                      std::atoi(c.death.c_str()), c.aging};
    plain.Setup(p);
    // Radius 1 and the seed are set directly on the model before the first step, as RunInProcess
    // does.
    plain.radius = 1;
    plain.random = c.seed;
    TPlainRun run;
    // A far field that does not cover the border from the start means the edge is at step 0.
    if (!plain.FarFieldCoversBorder()) run.Edge = 0;
    // The edge is checked before each step. The step that reaches the edge still runs and is
    // logged, and an edge at 0 lets no step run when stopping at the edge.
    for (int i = 0; i < c.steps && !(c.stopAtEdge && run.Edge); ++i) {
        plain.Step(p);
        run.Log += std::to_string(plain.steps) + ",";
        if (plain.grownX >= 0) run.Log += std::to_string(plain.grownX) + "," + std::to_string(plain.grownY);
        else run.Log += ",";
        run.Log += ',';
        run.Log += std::to_string(plain.count);
        if (plain.grownX >= 0)
            run.Log += ParentColumns(plain.N, plain.grownX, plain.grownY,
                                     [&](int x, int y) { return plain.cell(x, y).state == 1; });
        else
            run.Log += ",,";
        run.Log += '\n';
        // Only the first step at which the far field stops covering the border is recorded.
        if (!run.Edge && !plain.FarFieldCoversBorder()) run.Edge = plain.steps;
        run.StepsRun = i + 1;
        run.Developed = plain.count;
    }
    run.MaxRadius = plain.radius;
    run.Pixels = plain.picture;
    return run;
}

// Parses one line as a JSON object. It uses EXPECT rather than ASSERT because GoogleTest allows
// ASSERT only in functions returning void. On failure it returns an empty object, so later field
// checks fail too.
QJsonObject JsonLine(const std::string& line)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    EXPECT_TRUE(doc.isObject()) << line;
    return doc.object();
}

class GridRun : public BatchTool, public ::testing::WithParamInterface<GridCase> {};

// Runs the tool on each grid size and compares its log, picture and JSON with the plain model's
// run, including the step at which the edge is reached.
TEST_P(GridRun, MatchesThePlainImplementationWithItsEdgeStep)
{
    const GridCase& c = GetParam();
    std::vector<std::string> args = {"--grid", std::to_string(c.grid), "--noise", c.noise, "--sphere", c.sphere,
                                     "--death", c.death, "--seed", std::to_string(c.seed), "--steps",
                                     std::to_string(c.steps), "--log", Out("log.csv"), "--png", Out("run.png"),
                                     "--json"};
    if (c.aging) args.push_back("--aging");
    if (c.stopAtEdge) args.push_back("--stop-at-edge");
    const TToolResult r = Run(args);
    ASSERT_EQ(r.Status, 0) << r.Err;

    const TPlainRun plain = RunPlain(c);
    // Each case is chosen to reach the edge within its steps.
    ASSERT_TRUE(plain.Edge.has_value());
    if (c.stopAtEdge) EXPECT_EQ(plain.StepsRun, *plain.Edge);
    else EXPECT_EQ(plain.StepsRun, c.steps);

    EXPECT_EQ(ReadFile(Out("log.csv")), plain.Log);
    const QImage png = QImage(QString::fromStdString(Out("run.png"))).convertToFormat(QImage::Format_RGB32);
    // Four pixels a cell: a 151 grid gives a 604-pixel side.
    const int side = 4 * c.grid;
    ASSERT_EQ(png.size(), QSize(side, side));
    size_t differing = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if (png.pixel(x, y) != plain.Pixels[static_cast<size_t>(y) * side + x]) ++differing;
    EXPECT_EQ(differing, 0u);

    const QJsonObject o = JsonLine(r.Out);
    EXPECT_EQ(o["grid"].toInt(), c.grid);
    EXPECT_EQ(o["steps"].toInt(), plain.StepsRun);
    // toInt(-1) turns a null or missing edge_step into -1, which no real edge step equals.
    EXPECT_EQ(o["edge_step"].toInt(-1), *plain.Edge);
    EXPECT_EQ(o["developed"].toInt(), plain.Developed);
    EXPECT_EQ(o["max_radius_px"].toInt(), plain.MaxRadius);
    // Stopped at the edge, the run ends where the edge is reached, not after
    // it, so the edge casts no doubt on its dimension; past it, it does.
    EXPECT_EQ(o["doubt"].toString().contains("border"), !c.stopAtEdge) << r.Out;
}

INSTANTIATE_TEST_SUITE_P(Sizes, GridRun,
    ::testing::Values(
        // Centre (76, 76); the nearest border cell lies 296 pixels out.
        GridCase{"grid151StopsAtTheEdge", 151, "5", "60", "500", false, 3, 400, true},
        GridCase{"grid151AgeingStopsAtTheEdge", 151, "3", "62", "20", true, 8, 600, true},
        // Centre (100, 100): the border lies 400 pixels out.
        GridCase{"grid201AgeingPastTheEdge", 201, "2", "90", "30", true, 11, 200, false},
        GridCase{"grid201StopsAtTheEdge", 201, "5", "88", "500", false, 12, 400, true},
        // Centre (200, 200): the border lies 800 pixels out.
        GridCase{"grid401AgeingStopsAtTheEdge", 401, "5", "185", "60", true, 7, 1000, true},
        GridCase{"grid401PastTheEdge", 401, "1", "195", "500", false, 5, 120, false}),
    [](const auto& info) { return info.param.name; });

struct EdgeCase {
    std::string name;
    std::vector<std::string> args;
    std::string edge; // the summary's "edge reached at step"
    std::string stepsRun;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class EdgeStep : public BatchTool, public ::testing::WithParamInterface<EdgeCase> {};

// Checks the summary's edge step and step count, and that the log holds one row per step run.
TEST_P(EdgeStep, IsReportedAndEndsTheRunWhenAsked)
{
    std::vector<std::string> args = GetParam().args;
    // "@" only reserves the slot after --log and is replaced on the next line by the log's path.
    for (const char* a : {"--seed", "9", "--log", "@"}) args.push_back(a);
    args.back() = Out("log.csv");
    const TToolResult r = Run(args);
    ASSERT_EQ(r.Status, 0) << r.Err;
    const auto keys = Summary(r.Out);
    EXPECT_EQ(keys.at("edge reached at step"), GetParam().edge);
    EXPECT_EQ(keys.at("steps run"), GetParam().stepsRun);
    const std::string log = ReadFile(Out("log.csv"));
    // The header plus one row per step: 30 steps give 31 lines.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1 + std::stoi(GetParam().stepsRun));
}

// The summary prints "never" when the edge is not reached within the run.
INSTANTIATE_TEST_SUITE_P(Cases, EdgeStep,
    ::testing::Values(
        // The window's grid: the border lies 200 pixels from (50, 50). With
        // sphere 50 the far field starts at 200 + 1 before the first tick.
        EdgeCase{"reachedBeforeTheFirstTick", {"--sphere", "50", "--steps", "30"}, "0", "30"},
        EdgeCase{"reachedBeforeTheFirstTickAndStopped", {"--sphere", "50", "--steps", "30", "--stop-at-edge"}, "0",
                 "0"},
        // Sphere 49: 196 + 1 leaves the border far field; the first cell
        // grown lies 4 pixels out, and 196 + 4 equals the border's 200.
        EdgeCase{"equalityAtTheBound", {"--sphere", "49", "--steps", "30"}, "1", "30"},
        EdgeCase{"equalityAtTheBoundStopped", {"--sphere", "49", "--steps", "30", "--stop-at-edge"}, "1", "1"},
        EdgeCase{"neverReached", {"--steps", "100", "--stop-at-edge"}, "never", "100"},
        EdgeCase{"neverReachedOnALargeGrid", {"--grid", "301", "--steps", "60"}, "never", "60"}),
    [](const auto& info) { return info.param.name; });

// Runs the same two runs as text and as JSON, then checks that each JSON line carries every
// summary field with the same value and rounding, with exactly 28 keys, and that unmeasurable
// values are null.
TEST_F(BatchTool, JsonCarriesEveryFieldOfTheSummary)
{
    const std::vector<std::string> run = {"--seed", "21", "--runs", "2", "--noise", "2.5", "--sphere", "30",
                                          "--death", "400", "--aging", "--grid", "151", "--steps", "300"};
    const TToolResult text = Run(run);
    ASSERT_EQ(text.Status, 0) << text.Err;
    std::vector<std::string> json = run;
    json.push_back("--json");
    const TToolResult r = Run(json);
    ASSERT_EQ(r.Status, 0) << r.Err;

    std::vector<std::string> lines;
    std::istringstream in(r.Out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // One JSON line per run, with no separate totals line, unlike the text output.
    ASSERT_EQ(lines.size(), 2u) << r.Out;
    const std::vector<std::string> blocks = Blocks(text.Out);
    for (size_t i = 0; i < 2; ++i) {
        const QJsonObject o = JsonLine(lines[i]);
        const auto keys = Summary(blocks[i]);
        // Formats a number to the summary's decimals, so a rounded text value can be compared with
        // the unrounded JSON value.
        const auto fixed = [](const QJsonValue& v, int decimals) {
            return QString::number(v.toDouble(), 'f', decimals).toStdString();
        };
        EXPECT_EQ(o["seed"].toInteger(), 21 + static_cast<int>(i));
        EXPECT_EQ(o["noise"].toDouble(), 2.5);
        EXPECT_EQ(o["sphere"].toInt(), 30);
        EXPECT_EQ(o["death_age"].toInt(), 400);
        EXPECT_EQ(o["aging"].toBool(false), true);
        // Two passes is what these runs report without a --passes option.
        EXPECT_EQ(o["passes"].toInt(), 2);
        EXPECT_EQ(keys.at("passes"), "2");
        EXPECT_EQ(o["grid"].toInt(), 151);
        EXPECT_EQ(o["steps"].toInt(), 300);
        EXPECT_EQ(std::to_string(o["developed"].toInt()), keys.at("developed cells"));
        EXPECT_EQ(std::to_string(o["max_radius_px"].toInt()), keys.at("max radius (pixels)"));
        EXPECT_EQ(fixed(o["radius_of_gyration"], 3), keys.at("radius of gyration"));
        EXPECT_EQ(fixed(o["fractal_dimension"], 4), keys.at("fractal dimension"));
        EXPECT_EQ(fixed(o["fractal_dimension_se"], 4), keys.at("fractal dimension standard error"));
        EXPECT_EQ(fixed(o["fit_inner_radius"], 1) + " to " + fixed(o["fit_outer_radius"], 1) + " cells (" +
                      std::to_string(o["fit_radii"].toInt()) + " radii)",
                  keys.at("fractal dimension fit"));
        EXPECT_EQ(o["fractal_dimension_doubtful"].toBool(), keys.at("fractal dimension doubtful") != "no");
        // doubt is null exactly when the summary says "no", and otherwise holds the reason.
        EXPECT_EQ(o["doubt"].isNull(), keys.at("fractal dimension doubtful") == "no");
        EXPECT_TRUE(o["edge_step"].isNull());
        EXPECT_EQ(keys.at("edge reached at step"), "never");
        EXPECT_EQ(o["stopped_by"].toString().toStdString(), keys.at("stopped by"));
        EXPECT_EQ(keys.at("stopped by"), "steps");
        EXPECT_EQ(o["domain"].toInt(), 151);
        EXPECT_EQ(keys.at("domain"), "151 x 151");
        EXPECT_GT(o["steps_per_second"].toDouble(), 0);
        for (const auto& [json, text] : {std::pair{"dimension_growth", "dimension by growth history"},
                                         std::pair{"dimension_sandbox", "dimension by sandbox"},
                                         std::pair{"dimension_box", "dimension by box counting"}}) {
            // A measure that could not be made is null in JSON and "n/a" in the text.
            const auto shown = [&](const QJsonValue& v) { return v.isNull() ? std::string("n/a") : fixed(v, 4); };
            EXPECT_EQ(shown(o[json]), keys.at(text)) << json;
            EXPECT_EQ(shown(o[QString(json) + "_se"]), keys.at(std::string(text) + " standard error")) << json;
        }
        // Exactly 28 keys, so a field added or dropped shows here.
        EXPECT_EQ(o.size(), 28);
        // The new fields come after every field there was, in this order.
        const std::string& line = lines[i];
        // The order is checked on the raw line because QJsonObject keeps its keys sorted, not in
        // the order they were written.
        size_t at = line.find("\"steps_per_second\"");
        for (const char* key : {"dimension_growth", "dimension_growth_se", "dimension_sandbox", "dimension_sandbox_se",
                                "dimension_box", "dimension_box_se"}) {
            const size_t next = line.find(std::string("\"") + key + "\"");
            EXPECT_GT(next, at) << key;
            at = next;
        }
    }

    // No ticks: what cannot be measured is null, not 0.
    const TToolResult none = Run({"--seed", "1", "--steps", "0", "--json", "--sphere", "99"});
    ASSERT_EQ(none.Status, 0) << none.Err;
    const QJsonObject o = JsonLine(none.Out);
    for (const char* key : {"fractal_dimension", "fractal_dimension_se", "fit_inner_radius", "fit_outer_radius",
                            "fit_radii", "fractal_dimension_doubtful", "doubt"})
        EXPECT_TRUE(o[key].isNull()) << key;
    for (const char* key : {"dimension_growth", "dimension_growth_se", "dimension_sandbox", "dimension_sandbox_se",
                            "dimension_box", "dimension_box_se"})
        EXPECT_TRUE(o[key].isNull()) << key;
    EXPECT_EQ(o["edge_step"].toInt(-1), 0);
    EXPECT_EQ(o["radius_of_gyration"].toDouble(-1), 0);
}

// ---------------------------------------------------------------------------
// A grid that grows with the cluster, against a fixed grid large enough
// never to be reached.

struct AutoCase {
    const char* name;
    const char* noise;
    const char* sphere;
    const char* death;
    bool aging;
    uint32_t seed;
    int steps;
    // Chosen large enough that its edge is never reached, which the test asserts.
    int grid; // the fixed grid
};

void PrintTo(const AutoCase& c, std::ostream* os) { *os << c.name; }

class AutoGrid : public BatchTool, public ::testing::WithParamInterface<AutoCase> {};

// Runs each case on a growing grid and on a large fixed grid. The JSON must agree except for the
// grid fields and the speed, the curve must be identical, the log must agree once its coordinates
// are taken relative to the seed, and the picture must be the middle of the fixed grid's.
TEST_P(AutoGrid, MakesTheRunOfALargeFixedGrid)
{
    const AutoCase& c = GetParam();
    const auto args = [&](const std::string& grid, const std::string& tag) {
        std::vector<std::string> a = {"--grid", grid, "--noise", c.noise, "--sphere", c.sphere, "--death", c.death,
                                      "--seed", std::to_string(c.seed), "--steps", std::to_string(c.steps), "--log",
                                      Out(tag + ".csv"), "--curve", Out(tag + "-curve.csv"), "--png",
                                      Out(tag + ".png"), "--json"};
        if (c.aging) a.push_back("--aging");
        return a;
    };
    const TToolResult grown = Run(args("auto", "auto"));
    ASSERT_EQ(grown.Status, 0) << grown.Err;
    const TToolResult fixed = Run(args(std::to_string(c.grid), "fixed"));
    ASSERT_EQ(fixed.Status, 0) << fixed.Err;
    QJsonObject a = JsonLine(grown.Out), f = JsonLine(fixed.Out);
    // The fixed grid is never reached, or the case shows nothing.
    ASSERT_TRUE(f["edge_step"].isNull()) << fixed.Out;
    // The side of the grid the automatic run ended with.
    const int domain = a["domain"].toInt();
    // The first grid is 53 a side and one growth goes to at most 69, so a
    // grid of 85 or more grew twice at least.
    EXPECT_GE(domain, 85);
    EXPECT_LT(domain, c.grid);
    EXPECT_EQ(a["grid"].toString(), "auto");
    // These differ between the two runs by design or by machine. Every other field must be equal.
    for (const char* key : {"grid", "domain", "steps_per_second"}) {
        a.remove(key);
        f.remove(key);
    }
    EXPECT_EQ(a, f);

    EXPECT_EQ(ReadFile(Out("auto-curve.csv")), ReadFile(Out("fixed-curve.csv")));
    // The fixed grid's log, its cells counted from the seed.
    const int centre = c.grid / 2;
    std::istringstream in(ReadFile(Out("fixed.csv")));
    std::string shifted, line;
    std::getline(in, line);
    shifted += line + "\n";
    while (std::getline(in, line)) {
        int step = 0, x = 0, y = 0, developed = 0, px = 0, py = 0;
        // A row with a grown cell reads at least four numbers. A row with no growth such as
        // "5,,,3,," stops after the step (read is 1) and, like the header, is copied unchanged.
        const int read = std::sscanf(line.c_str(), "%d,%d,%d,%d,%d,%d", &step, &x, &y, &developed, &px, &py);
        if (read >= 4) {
            shifted += std::to_string(step) + "," + std::to_string(x - centre) + "," + std::to_string(y - centre) +
                       "," + std::to_string(developed);
            // The parent's cell moves with it; a cell without one keeps its empty fields.
            if (read == 6) shifted += "," + std::to_string(px - centre) + "," + std::to_string(py - centre);
            else {
                size_t at = 0;
                // Steps to the fourth comma, so the rest of the row is copied as it stands. In
                // "12,3,4,5,?,?" the commas sit at 2, 4, 6 and 8, and ",?,?" is kept.
                for (int comma = 0; comma < 4 && at != std::string::npos; ++comma) at = line.find(',', at + 1);
                if (at != std::string::npos) shifted += line.substr(at);
            }
            shifted += "\n";
        } else
            shifted += line + "\n";
    }
    EXPECT_EQ(ReadFile(Out("auto.csv")), shifted);

    // The grown grid's picture is the middle of the fixed grid's.
    const QImage small = QImage(QString::fromStdString(Out("auto.png")));
    const QImage large = QImage(QString::fromStdString(Out("fixed.png")));
    ASSERT_EQ(small.size(), QSize(4 * domain, 4 * domain));
    // The grown grid's picture starts this many pixels into the fixed grid's. Grid 401 with domain
    // 85 gives 4 * (200 - 42) = 632.
    const int offset = 4 * (centre - domain / 2);
    // QImage equality compares the size, the format and every pixel.
    EXPECT_EQ(small, large.copy(offset, offset, 4 * domain, 4 * domain));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutoGrid,
    ::testing::Values(AutoCase{"Default", "5", "20", "500", false, 3, 1500, 401},
                      AutoCase{"OneTip", "0.5", "8", "500", false, 9, 700, 1001},
                      AutoCase{"Ageing", "2", "10", "60", true, 4, 1500, 301},
                      AutoCase{"AgeingPastTheDeathAge", "2", "6", "40", true, 5, 2000, 301}),
    [](const auto& info) { return std::string(info.param.name); });

// Each stop rule must end the run at the first tick that meets it, still bounded by --steps, and a
// fixed grid's edge with --stop-at-edge must win over the rule.
TEST_F(BatchTool, StopRulesEndTheRunAtTheFirstTickThatMeetsThem)
{
    const auto run = [&](std::vector<std::string> extra) {
        // Every call overwrites c.csv, so each curve is read before the next call.
        std::vector<std::string> a = {"--grid", "auto", "--seed", "8", "--json", "--curve", Out("c.csv")};
        a.insert(a.end(), extra.begin(), extra.end());
        const TToolResult r = Run(a);
        EXPECT_EQ(r.Status, 0) << r.Err;
        return JsonLine(r.Out);
    };
    // No step count: the rule alone ends the run.
    const QJsonObject cells = run({"--until-cells", "700"});
    EXPECT_EQ(cells["stopped_by"].toString(), "cells");
    EXPECT_EQ(cells["developed"].toInt(), 700);
    std::istringstream curve(ReadFile(Out("c.csv")));
    std::string line;
    int first = -1;
    while (first < 0 && std::getline(curve, line)) {
        int step = 0, developed = 0;
        // The first curve row whose count reaches 700 is the step the rule should stop at.
        if (std::sscanf(line.c_str(), "%d,%d", &step, &developed) == 2 && developed >= 700) first = step;
    }
    EXPECT_EQ(cells["steps"].toInt(), first);
    const QJsonObject radius = run({"--until-radius", "40"});
    EXPECT_EQ(radius["stopped_by"].toString(), "radius");
    // A radius of 40 cells is 160 pixels at four pixels a cell.
    EXPECT_GE(radius["max_radius_px"].toInt(), 160);
    const int steps = radius["steps"].toInt();
    // One step fewer must stay below 160 pixels, which proves the run stopped at the first tick
    // that met the rule, not later.
    const QJsonObject before = run({"--steps", std::to_string(steps - 1)});
    EXPECT_EQ(before["stopped_by"].toString(), "steps");
    EXPECT_LT(before["max_radius_px"].toInt(), 160);
    // The step count bounds a rule's run too.
    const QJsonObject bounded = run({"--until-cells", "700", "--steps", "100"});
    EXPECT_EQ(bounded["stopped_by"].toString(), "steps");
    EXPECT_EQ(bounded["steps"].toInt(), 100);
    // The edge of a fixed grid comes before the rule.
    const QJsonObject edge = run({"--grid", "61", "--until-cells", "5000", "--stop-at-edge"});
    EXPECT_EQ(edge["stopped_by"].toString(), "edge");
    EXPECT_EQ(edge["steps"].toInt(), edge["edge_step"].toInt());
}

TEST_F(BatchTool, PicturesTakeOneTwoOrFourPixelsACell)
{
    // The same run drawn at the given pixels per cell, each to its own file.
    const auto picture = [&](const char* pixels) {
        const TToolResult r = Run({"--grid", "auto", "--seed", "2", "--steps", "300", "--cell-pixels", pixels, "--png",
                                   Out(std::string(pixels) + ".png"), "--json"});
        EXPECT_EQ(r.Status, 0) << r.Err;
        return QImage(QString::fromStdString(Out(std::string(pixels) + ".png")));
    };
    const QImage four = picture("4"), two = picture("2"), one = picture("1");
    ASSERT_FALSE(four.isNull());
    EXPECT_EQ(two.size(), four.size() / 2);
    EXPECT_EQ(one.size(), four.size() / 4);
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x) {
            // Cell (x, y) covers pixels 4x to 4x + 3 in the four-pixel picture and 2x to 2x + 1 in
            // the two-pixel one. Comparing different positions inside these blocks checks that
            // each block is one colour.
            ASSERT_EQ(one.pixel(x, y), four.pixel(4 * x + 3, 4 * y + 1)) << x << "," << y;
            ASSERT_EQ(two.pixel(2 * x + 1, 2 * y), four.pixel(4 * x, 4 * y + 2)) << x << "," << y;
        }
}

// Every output the same whatever the threads, on every processor path.
struct ThreadCase {
    const char* name;
    std::vector<std::string> args;
    // Thread counts tried for each processor path unless a case gives its own.
    std::vector<const char*> threads = {"1", "2", "3"};
};

void PrintTo(const ThreadCase& c, std::ostream* os) { *os << c.name; }

class Threads : public BatchTool, public ::testing::WithParamInterface<ThreadCase> {};

// Runs each case on every processor path and thread count. The first successful run becomes the
// reference, and every later JSON (without its speed), log, curve and PNG must match it byte for
// byte.
TEST_P(Threads, GiveTheSameRunBitForBit)
{
    const ThreadCase& c = GetParam();
    std::vector<std::string> base = {"--seed", "12", "--json"};
    base.insert(base.end(), c.args.begin(), c.args.end());
    std::optional<std::string> json;
    std::string log, curve, png;
    for (const char* path : {"baseline", "avx2", "avx512"})
        for (const char* threads : c.threads) {
            SCOPED_TRACE(std::string(path) + ", threads " + threads);
            std::vector<std::string> args = base;
            args.insert(args.end(), {"--threads", threads, "--log", Out("l.csv"), "--curve", Out("c.csv"), "--png",
                                     Out("p.png")});
            // SORVANEL_CPU chooses the processor path for this run only.
            const TToolResult r = Run(args, {{"SORVANEL_CPU", path}});
            // A path this processor cannot run is skipped, not failed. If every path were skipped
            // nothing would be compared.
            if (r.Status != 0 && r.Err.find("this processor cannot run") != std::string::npos) continue;
            ASSERT_EQ(r.Status, 0) << r.Err;
            QJsonObject o = JsonLine(r.Out);
            o.remove("steps_per_second");
            // Serialised from a QJsonObject, whose keys are sorted, so two equal objects give the
            // same text.
            const std::string text = QJsonDocument(o).toJson().toStdString();
            if (!json) {
                json = text;
                log = ReadFile(Out("l.csv"));
                curve = ReadFile(Out("c.csv"));
                png = ReadFile(Out("p.png"));
                continue;
            }
            EXPECT_EQ(text, *json);
            EXPECT_EQ(ReadFile(Out("l.csv")), log);
            EXPECT_EQ(ReadFile(Out("c.csv")), curve);
            EXPECT_EQ(ReadFile(Out("p.png")), png);
        }
}

// SmallSteps tries 1, 3 and 8 threads, the last more threads than the other cases use.
INSTANTIATE_TEST_SUITE_P(
    Cases, Threads,
    // A far field wide enough that every step's rows are shared; and the
    // default one, whose early steps are small enough to be shared only now.
    ::testing::Values(ThreadCase{"Growth", {"--sphere", "200", "--grid", "auto", "--steps", "300"}},
                      ThreadCase{"FixedGrid", {"--sphere", "200", "--grid", "451", "--steps", "200", "--noise", "1"}},
                      ThreadCase{"Ageing", {"--sphere", "200", "--grid", "auto", "--steps", "300", "--aging", "--death", "40"}},
                      ThreadCase{"AgeingSettled",
                                 {"--sphere", "200", "--grid", "auto", "--steps", "200", "--aging", "--death", "6"}},
                      ThreadCase{"SmallSteps", {"--grid", "auto", "--until-cells", "2000"}, {"1", "3", "8"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Dielectric breakdown's solve and draw: the same on every thread count and
// processor path, its field in the picture included.
TEST_F(BatchTool, DielectricBreakdownIsTheSameOnEveryPathAndThreadCount)
{
    // Holds the reference outputs. They are replaced at the first run of each grid, so runs are
    // only compared within one grid.
    std::optional<std::string> json;
    std::string log, png;
    for (const char* grid : {"auto", "61"})
        for (const char* path : {"baseline", "avx2", "avx512"})
            for (const char* threads : {"1", "3"}) {
                SCOPED_TRACE(std::string(grid) + ", " + path + ", threads " + threads);
                const TToolResult r = Run({"--model", "dbm", "--eta", "1.5", "--grid", grid, "--steps", "400", "--seed",
                                           "4", "--json", "--threads", threads, "--log", Out("l.csv"), "--png",
                                           Out("p.png")},
                                          {{"SORVANEL_CPU", path}});
                if (r.Status != 0 && r.Err.find("this processor cannot run") != std::string::npos) continue;
                ASSERT_EQ(r.Status, 0) << r.Err;
                QJsonObject o = JsonLine(r.Out);
                o.remove("steps_per_second");
                // Removed along with the speed, so the comparison covers only the results.
                o.remove("threads");
                const std::string text = QJsonDocument(o).toJson().toStdString();
                // On grid "61" the single-thread baseline run comes first and replaces the "auto"
                // reference before any comparison is made.
                if (!json || (std::string(threads) == "1" && std::string(path) == "baseline")) {
                    json = text;
                    log = ReadFile(Out("l.csv"));
                    png = ReadFile(Out("p.png"));
                    continue;
                }
                EXPECT_EQ(text, *json);
                EXPECT_EQ(ReadFile(Out("l.csv")), log);
                EXPECT_EQ(ReadFile(Out("p.png")), png);
            }
}

// The rows of a history file, each as its fields.
std::vector<std::vector<std::string>> CsvRows(const std::string& text)
{
    // Splits each line at commas. getline drops a final empty field, so one is added back:
    // "5,,,3,," yields five fields from getline and six with the added one.
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream fieldsIn(line);
        for (std::string f; std::getline(fieldsIn, f, ',');) fields.push_back(f);
        if (line.ends_with(",")) fields.emplace_back();
        rows.push_back(fields);
    }
    return rows;
}

// Two runs write a history per seed. Its counts must match the curve at each row's step and be
// spaced logarithmically, and its last row must be the final step with the summary's values.
TEST_F(BatchTool, HistoryIsLogSpacedAndEndsAtTheLastStep)
{
    const TToolResult r = Run({"--seed", "3", "--runs", "2", "--steps", "2500", "--grid", "151", "--noise", "2",
                               "--history", Out("h.csv"), "--curve", Out("c.csv")});
    ASSERT_EQ(r.Status, 0) << r.Err;
    // The history and curve names get the seed like the other outputs, here seeds 3 and 4.
    EXPECT_EQ(Listing(Dir / "out"), (std::set<std::string>{"h-3.csv", "h-4.csv", "c-3.csv", "c-4.csv"}));
    const std::vector<std::string> blocks = Blocks(r.Out);
    for (int seed : {3, 4}) {
        const auto keys = Summary(blocks[seed - 3]);
        const auto rows = CsvRows(ReadFile(Out("h-" + std::to_string(seed) + ".csv")));
        const auto curve = CsvRows(ReadFile(Out("c-" + std::to_string(seed) + ".csv")));
        ASSERT_GT(rows.size(), 100u);
        EXPECT_EQ(rows[0], (std::vector<std::string>{"developed", "step", "max_radius_px", "radius_of_gyration"}));
        // The first data row is the set-up state: 1 cell, step 0, radius 1 pixel, gyration 0.
        EXPECT_EQ(rows[1], (std::vector<std::string>{"1", "0", "1", "0"}));
        for (size_t i = 2; i < rows.size(); ++i) {
            const long n = std::stol(rows[i][0]), previous = std::stol(rows[i - 1][0]);
            const long step = std::stol(rows[i][1]);
            ASSERT_GT(step, std::stol(rows[i - 1][1]));
            // The count at the row's step, as the curve has it.
            EXPECT_EQ(curve[static_cast<size_t>(step)][1], rows[i][0]) << "step " << step;
            // Log-spaced: every whole N at first, then a step of a hundredth
            // of a decade (one more for the rounding).
            if (i + 1 < rows.size()) {
                // A count of 1000 allows up to round(1023.29) + 1 = 1024. A count of 10 allows 11,
                // since the plain step of one is the larger there.
                EXPECT_LE(n, std::max(previous + 1, std::lround(previous * std::pow(10.0, 0.01)) + 1)) << n;
            }
        }
        const auto& last = rows.back();
        EXPECT_EQ(last[1], "2500");
        EXPECT_EQ(last[0], keys.at("developed cells"));
        EXPECT_EQ(last[2], keys.at("max radius (pixels)"));
        EXPECT_EQ(QString::number(std::stod(last[3]), 'f', 3).toStdString(), keys.at("radius of gyration"));
        // Every N to about 45, then a hundred rows a decade to 2500.
        EXPECT_GT(rows.size(), 200u);
        EXPECT_LT(rows.size(), 240u);
    }

    // A run stopped at the edge ends its history there.
    const TToolResult stopped = Run({"--seed", "1", "--steps", "500", "--sphere", "20", "--grid", "51",
                                     "--stop-at-edge", "--history", Out("edge.csv")});
    ASSERT_EQ(stopped.Status, 0) << stopped.Err;
    const auto rows = CsvRows(ReadFile(Out("edge.csv")));
    // With --stop-at-edge the history's last row is at the step the run stopped, not at --steps
    // 500.
    EXPECT_EQ(rows.back()[1], Summary(stopped.Out).at("steps run"));
}

// --version and --help both exit 0. Help must mention each option and term listed below.
TEST_F(BatchTool, VersionAndHelp)
{
    const TToolResult version = Run({"--version"});
    EXPECT_EQ(version.Status, 0);
    EXPECT_TRUE(version.Out.starts_with("sorvanel-batch ")) << version.Out;
    const TToolResult help = Run({"--help"});
    EXPECT_EQ(help.Status, 0);
    for (const char* option : {"--grid", "--stop-at-edge", "--until-cells", "--until-radius", "--cell-pixels", "--json",
                               "--version", "centre cell", "stopped by", "--history"})
        EXPECT_NE(help.Out.find(option), std::string::npos) << option;
}

} // namespace
