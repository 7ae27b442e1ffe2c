// Runs the real sorvanel-batch executable and checks what it writes against
// the model run in this process.

#include "FixedParameters.h"
#include "GrowthModel.h"

#include <QImage>
#include <gtest/gtest.h>

#include <chrono>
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

// Environment copies the test's own environment from here into the spawned tool's.
extern char** environ;

using namespace sorvanel;
namespace fs = std::filesystem;

namespace {

// Outcome of one tool process. Finish fills Status from waitpid, and Out and Err from the files
// that Start redirected to.
struct TToolResult {
    int Status = -1; // exit status, or -signal
    std::string Out;
    std::string Err;
};

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// Hidden names are included too, so an exact comparison with Listing also proves that no temporary
// ".name.XXXXXX" file was left behind.
std::set<std::string> Listing(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Example: with extra {LANG: de_DE.UTF-8}, an inherited "LANG=C" is dropped and "LANG=de_DE.UTF-8"
// is appended, so each key appears once. An entry without '=' is compared whole.
std::vector<std::string> Environment(const std::map<std::string, std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!extra.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
    for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
    return env;
}

// The pointers point into the strings themselves, so the vector of strings must stay alive and
// unresized while the array is used. The final nullptr ends the array, as argv and envp require.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

class BatchTool : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the trailing XXXXXX in place, hence the writable pattern.data(). Each
        // test gets a fresh folder whose empty "out" subfolder is what the listings are compared
        // against.
        std::string pattern = (fs::temp_directory_path() / "sorvanel-batch-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Dir = pattern;
        fs::create_directory(Dir / "out");
    }
    void TearDown() override { fs::remove_all(Dir); }

    // Starts the tool with stdout and stderr going to files in Dir.
    pid_t Start(std::vector<std::string> args, const std::map<std::string, std::string>& env = {})
    {
        args.insert(args.begin(), SORVANEL_BATCH);
        std::vector<std::string> envStrings = Environment(env);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = (Dir / "stdout").string(), err = (Dir / "stderr").string();
        // These actions open descriptors 1 and 2 in the child only, truncating them so each Start
        // begins with empty capture files. Standard input stays inherited.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        // The two Pointers temporaries live until the end of this full expression, which covers
        // posix_spawn's use of them.
        const int rc = posix_spawn(&pid, SORVANEL_BATCH, &actions, nullptr, Pointers(args).data(),
                                   Pointers(envStrings).data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0);
        return pid;
    }

    TToolResult Finish(pid_t pid)
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        TToolResult r;
        // A death by signal is stored negated so it cannot be mistaken for an exit code: SIGTERM
        // (15) gives -15, as ExistingFilesSurviveAFailedRun expects.
        r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        r.Out = ReadFile(Dir / "stdout");
        r.Err = ReadFile(Dir / "stderr");
        return r;
    }

    // Start and Finish stay separate so a test can change limits or send a signal in between; Run
    // is the plain blocking case.
    TToolResult Run(std::vector<std::string> args, const std::map<std::string, std::string>& env = {})
    {
        return Finish(Start(std::move(args), env));
    }

    std::string Out(const std::string& name) const { return (Dir / "out" / name).string(); }

    fs::path Dir;
};

// The summary's "key: value" lines of one run block.
std::map<std::string, std::string> Summary(const std::string& block)
{
    std::map<std::string, std::string> keys;
    std::istringstream in(block);
    for (std::string line; std::getline(in, line);) {
        // Each line is split at its first ": ". Lines without one are ignored, and a later line
        // with the same key overwrites the earlier one.
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) keys[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return keys;
}

// Example: "a\n\nb\n" gives {"a\n", "b\n"}. Output that ends with an empty line would add an empty
// last block, which the 5-block count in SameSeedSameLogAloneOrAmongOthers catches.
std::vector<std::string> Blocks(const std::string& out)
{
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
    // The same CSV headers the tool writes; ManyRunsNeedNoDescriptorPerFile checks them for a
    // zero-step run.
    std::string Log = "step,x,y,developed\n";
    std::string Curve = "step,developed\n";
    int32_t Developed = 0;
    int32_t MaxRadius = 0;
    // The model's picture in row-major order, 404 x 404 values, which is 4N x 4N for the default
    // 101-cell grid.
    std::vector<uint32_t> Pixels;
};

TReference RunInProcess(const TFixedParameters& p, uint32_t seed, int steps)
{
    TNullChart chart;
    TGrowthModel model(404, 404, p, chart);
    // Starts from StepCount 0 and MaxRadius 1, the values the tool's summary reports after zero
    // ticks.
    model.StepCount = 0;
    model.MaxRadius = 1;
    model.Random.Seed(seed);
    TReference ref;
    for (int i = 0; i < steps; ++i) {
        model.Tick();
        const std::string step = std::to_string(model.StepCount), count = std::to_string(model.DevelopedCount);
        ref.Log += step + ",";
        // Each row is "step,x,y,count". A negative GrownX means no cell developed that tick, so x
        // and y stay empty, e.g. "3,,,1".
        if (model.GrownX >= 0) ref.Log += std::to_string(model.GrownX) + "," + std::to_string(model.GrownY);
        else ref.Log += ",";
        ref.Log += "," + count + "\n";
        ref.Curve += step + "," + count + "\n";
    }
    ref.Developed = model.DevelopedCount;
    ref.MaxRadius = model.MaxRadius;
    // Copies 404 * 404 values from the start of Bits(), row after row, to compare with the decoded
    // PNG.
    ref.Pixels.assign(model.DrawingImage.Bits(), model.DrawingImage.Bits() + 404 * 404);
    return ref;
}

// ---------------------------------------------------------------------------

struct AgreementCase {
    std::string name;
    std::vector<std::string> args; // parameter options for the tool
    TFixedParameters parameters;        // the same, for the model
    uint32_t seed;
    int steps;
};

// gtest prints a failing case by its name through this instead of dumping its bytes.
void PrintTo(const AgreementCase& c, std::ostream* os) { *os << c.name; }

class AgreesWithModel : public BatchTool, public testing::WithParamInterface<AgreementCase> {};

TEST_P(AgreesWithModel, LogCurvePictureAndSummary)
{
    const AgreementCase& c = GetParam();
    std::vector<std::string> args = c.args;
    // The seed, the step count and three output paths are appended after the case's own parameter
    // options.
    for (const std::string& a : {std::string("--seed"), std::to_string(c.seed), std::string("--steps"),
                                 std::to_string(c.steps), std::string("--log"), Out("run.csv"),
                                 std::string("--curve"), Out("curve.csv"), std::string("--png"), Out("run.png")})
        args.push_back(a);
    // A German locale must not change what "2.5" means.
    const TToolResult r = Run(args, {{"LC_ALL", "de_DE.UTF-8"}, {"LANG", "de_DE.UTF-8"}});
    // ASSERT stops here and shows stderr if the tool failed, because every check below needs its
    // files.
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err, "");

    const TReference ref = RunInProcess(c.parameters, c.seed, c.steps);
    EXPECT_EQ(ReadFile(Out("run.csv")), ref.Log);
    EXPECT_EQ(ReadFile(Out("curve.csv")), ref.Curve);

    QImage png(QString::fromStdString(Out("run.png")));
    ASSERT_FALSE(png.isNull());
    ASSERT_EQ(png.size(), QSize(404, 404));
    // RGB32 makes pixel() return 0xffRRGGBB values that compare directly with the reference words.
    png = png.convertToFormat(QImage::Format_RGB32);
    size_t differing = 0;
    for (int y = 0; y < 404; ++y)
        for (int x = 0; x < 404; ++x)
            if (png.pixel(x, y) != ref.Pixels[static_cast<size_t>(y) * 404 + x]) ++differing;
    EXPECT_EQ(differing, 0u);

    const auto keys = Summary(r.Out);
    EXPECT_EQ(keys.at("seed"), std::to_string(c.seed));
    EXPECT_EQ(keys.at("steps"), std::to_string(c.steps));
    EXPECT_EQ(keys.at("developed cells"), std::to_string(ref.Developed));
    EXPECT_EQ(keys.at("MaxRadius"), std::to_string(ref.MaxRadius));
    // These values depend on timing or on floating-point work, so only their presence is checked.
    for (const char* key : {"radius of gyration", "fractal dimension", "fractal dimension radii", "steps per second"})
        EXPECT_TRUE(keys.count(key)) << key;
    // The exact listing shows that no temporary file and no stray output stayed behind.
    EXPECT_EQ(Listing(Dir / "out"), (std::set<std::string>{"run.csv", "curve.csv", "run.png"}));
}

TFixedParameters With(std::string noise, std::string sphere, std::string death, bool aging)
{
    // Fields not set here keep the defaults of TFixedParameters.
    TFixedParameters p;
    p.Noise = std::move(noise);
    p.Sphere = std::move(sphere);
    p.Death = std::move(death);
    p.Aging = aging;
    return p;
}

// Parameter texts reach the tool unchanged and reach the model as the same strings. largestSeed
// adds spaces, a "$" prefix and the largest 32-bit seed.
INSTANTIATE_TEST_SUITE_P(Runs, AgreesWithModel,
    testing::Values(
        AgreementCase{"defaults", {}, {}, 7, 120},
        // No noise: the first ticks find no frontier value above 0, so no
        // cell develops and the log's x,y stay empty.
        AgreementCase{"noNoise", {"--noise", "0"}, With("0", "20", "500", false), 3, 40},
        // Ageing past a short death age: cells die, the count falls.
        AgreementCase{"ageing", {"--noise", "2.5", "--sphere", "8", "--death", "15", "--aging"},
                      With("2.5", "8", "15", true), 99, 90},
        AgreementCase{"largestSeed", {"--noise", " 5 ", "--sphere", "$14"}, With(" 5 ", "$14", "500", false),
                      4294967295u, 30}),
    [](const auto& info) { return info.param.name; });

TEST_F(BatchTool, DefaultRunIsTheWindowsRunToTheDeathAge)
{
    // With no --steps the run lasts the death age, 37 ticks here, so the log must equal a 37-tick
    // in-process run.
    const TToolResult r = Run({"--seed", "11", "--death", "37", "--log", Out("log.csv")});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(ReadFile(Out("log.csv")), RunInProcess(With("5", "20", "37", false), 11, 37).Log);
}

TEST_F(BatchTool, SameSeedSameLogAloneOrAmongOthers)
{
    ASSERT_EQ(Run({"--seed", "42", "--steps", "150", "--log", Out("a.csv")}).Status, 0);
    ASSERT_EQ(Run({"--seed", "42", "--steps", "150", "--log", Out("b.csv")}).Status, 0);
    const std::string alone = ReadFile(Out("a.csv"));
    EXPECT_EQ(ReadFile(Out("b.csv")), alone);

    // --runs 4 from seed 40 runs seeds 40 to 43, and each output gets its seed before the
    // extension, so m-42.csv is the seed-42 run and must equal the lone run.
    const TToolResult many = Run({"--seed", "40", "--runs", "4", "--steps", "150", "--log", Out("m.csv"), "--png",
                                  Out("m.png")});
    ASSERT_EQ(many.Status, 0) << many.Err;
    EXPECT_EQ(ReadFile(Out("m-42.csv")), alone);
    // Guards that the seed actually changes the result, so the equality above is not trivial.
    EXPECT_NE(ReadFile(Out("m-41.csv")), alone);
    EXPECT_EQ(Listing(Dir / "out"), (std::set<std::string>{"a.csv", "b.csv", "m-40.csv", "m-41.csv", "m-42.csv",
                                                           "m-43.csv", "m-40.png", "m-41.png", "m-42.png",
                                                           "m-43.png"}));

    // One block per run in seed order, then the spread of the dimension.
    const std::vector<std::string> blocks = Blocks(many.Out);
    // Four run blocks and one total block.
    ASSERT_EQ(blocks.size(), 5u) << many.Out;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Summary(blocks[i]).at("seed"), std::to_string(40 + i));
    const auto total = Summary(blocks[4]);
    EXPECT_EQ(total.at("runs"), "4");
    EXPECT_TRUE(total.count("fractal dimension mean"));
    EXPECT_TRUE(total.count("fractal dimension standard deviation"));
}

TEST_F(BatchTool, WithoutSeedTakesOneFromTheClockAndPrintsIt)
{
    const TToolResult r = Run({"--steps", "40", "--log", Out("clock.csv")});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const std::string seed = Summary(r.Out).at("seed");
    ASSERT_FALSE(seed.empty());
    // stoul throws, failing the test, if the printed seed is not a number.
    const unsigned long value = std::stoul(seed);
    EXPECT_EQ(ReadFile(Out("clock.csv")), RunInProcess({}, static_cast<uint32_t>(value), 40).Log);
}

TEST_F(BatchTool, PictureShowsTheClusterBlackAndTheFarFieldAtItsPotential)
{
    const TToolResult r = Run({"--seed", "5", "--steps", "60", "--png", Out("g.png")});
    ASSERT_EQ(r.Status, 0) << r.Err;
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

TEST_F(BatchTool, ManyRunsNeedNoDescriptorPerFile)
{
    // More output files than the process may hold open at once: they are all
    // made before the first run, so they must not stay open while waiting.
    rlimit saved{};
    // The limit is lowered in the test process so the spawned tool inherits it, then restored
    // right after the spawn so the test's own file handling is unaffected.
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const pid_t pid =
        Start({"--seed", "0", "--runs", "30", "--steps", "0", "--png", Out("g.png"), "--log", Out("l.csv"), "--curve",
               Out("c.csv")});
    ::setrlimit(RLIMIT_NOFILE, &saved);
    const TToolResult r = Finish(pid);
    ASSERT_EQ(r.Status, 0) << r.Err;
    // 30 runs times 3 outputs gives 90 files, well above the limit of 64 descriptors.
    EXPECT_EQ(Listing(Dir / "out").size(), 90u);
    // No tick: the set-up grid alone, too small for a dimension.
    EXPECT_EQ(ReadFile(Out("l-29.csv")), "step,x,y,developed\n");
    EXPECT_EQ(ReadFile(Out("c-0.csv")), "step,developed\n");
    const auto first = Summary(Blocks(r.Out).front());
    EXPECT_EQ(first.at("steps"), "0");
    EXPECT_EQ(first.at("developed cells"), "1");
    EXPECT_EQ(first.at("MaxRadius"), "1");
    EXPECT_EQ(first.at("fractal dimension"), "n/a");
    EXPECT_EQ(Summary(Blocks(r.Out).back()).at("fractal dimension mean"), "n/a");
}

// ---------------------------------------------------------------------------
// Bad input: exit 2, one line naming the problem, nothing written.

struct BadCase {
    std::string name;
    std::vector<std::string> args; // "@" stands for the output folder
    std::string message;           // part of the one line on stderr
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class RefusesBadInput : public BatchTool, public testing::WithParamInterface<BadCase> {};

TEST_P(RefusesBadInput, WithExit2ItsMessageAndNoFile)
{
    const std::string out = (Dir / "out").string();
    // Valid outputs first, so that a file made too early would show.
    std::vector<std::string> args = {"--png", out + "/p.png", "--log", out + "/l.csv", "--curve", out + "/c.csv"};
    for (std::string a : GetParam().args) {
        // Only the first '@' is replaced by the output folder.
        if (const size_t at = a.find('@'); at != std::string::npos) a.replace(at, 1, out);
        args.push_back(a);
    }
    const TToolResult r = Run(args);
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find(GetParam().message), std::string::npos) << r.Err;
    EXPECT_TRUE(r.Err.starts_with("sorvanel-batch: ")) << r.Err;
    // Exactly one newline-terminated line with the program prefix; stdout must be empty, and the
    // folder must hold not even a temporary file.
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    EXPECT_TRUE(r.Err.ends_with("\n"));
    EXPECT_EQ(Listing(Dir / "out"), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusesBadInput,
    testing::Values(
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
        BadCase{"missingFolder", {"--log", "@/no/such/folder/l.csv"}, "--log: cannot write '"},
        BadCase{"parentIsAFile", {"--curve", "/proc/version/c.csv"}, "--curve: cannot write '/proc/version/c.csv'"},
        BadCase{"systemFolder", {"--png", "/proc/sorvanel.png"}, "--png: cannot write '/proc/sorvanel.png'"},
        BadCase{"pathIsAFolder", {"--png", "@"}, "is a folder"},
        BadCase{"sameFileTwice", {"--log", "@/c.csv"}, "--log and --curve name the same file"}),
    [](const auto& info) { return info.param.name; });

TEST_F(BatchTool, ExistingFilesSurviveAFailedRun)
{
    const std::string old = "an earlier result\n";
    // Each output name already holds known content, so any overwrite or removal would show.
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
    // 2000000 ticks makes the run long enough to be stopped midway; --quiet keeps stderr free of
    // progress text.
    for (const char* a : {"--seed", "1", "--steps", "2000000", "--quiet"}) args.push_back(a);
    const pid_t pid = Start(args);
    // Wait until the run is under way: its temporary files exist.
    for (int i = 0; i < 200 && Listing(Dir / "out").size() < 6; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Three old files plus three hidden temporary files make six. The loop waits at most 200 x 20
    // ms = 4 s.
    EXPECT_EQ(Listing(Dir / "out").size(), 6u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(pid, SIGTERM);
    // -SIGTERM shows the tool died by the signal itself; the handler re-raised it after removing
    // the temporary files.
    EXPECT_EQ(Finish(pid).Status, -SIGTERM);
    for (const char* name : {"p.png", "l.csv", "c.csv"}) EXPECT_EQ(ReadFile(Out(name)), old) << name;
    EXPECT_EQ(Listing(Dir / "out"), (std::set<std::string>{"p.png", "l.csv", "c.csv"}));

    // A run that succeeds replaces them whole.
    EXPECT_EQ(Run({"--seed", "1", "--steps", "3", "--log", Out("l.csv")}).Status, 0);
    // The replaced log must equal a fresh 3-tick in-process run, with nothing of the old content
    // left.
    EXPECT_EQ(ReadFile(Out("l.csv")), RunInProcess({}, 1, 3).Log);
}

// ---------------------------------------------------------------------------
// The progress display: only on a terminal, and never with --quiet.

std::string StderrOnATerminal(std::vector<std::string> args, const fs::path& stdoutFile)
{
    args.insert(args.begin(), SORVANEL_BATCH);
    int master = -1;
    // forkpty makes a new pseudo-terminal the child's stdin, stdout and stderr; master is the
    // parent's end of it.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        // Standard output to a file, so that the terminal carries only
        // standard error.
        const int fd = ::open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        // The child inherits this process's environment; _exit(127) is reached only if execv
        // fails.
        std::vector<char*> argv = Pointers(args);
        ::execv(SORVANEL_BATCH, argv.data());
        ::_exit(127);
    }
    std::string seen;
    char buffer[4096];
    // Reads until read returns 0 or an error, which happens once the child has ended and its side
    // of the terminal is closed.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<size_t>(n));
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Runs inside a test, so a bad exit is a non-fatal failure while the captured text is still
    // returned.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return seen;
}

TEST_F(BatchTool, ProgressOnlyOnATerminalAndNotWhenQuiet)
{
    // The display appears after half a second: the run must last about two,
    // however fast the step is on this machine.
    const TToolResult probe = Run({"--seed", "3", "--steps", "300"});
    ASSERT_EQ(probe.Status, 0) << probe.Err;
    const double rate = std::stod(Summary(probe.Out).at("steps per second"));
    // Example: a rate of 4000 steps per second gives 8000 steps. A rate under 500 falls back to
    // the floor of 1000.
    const std::string steps = std::to_string(std::max(1000, static_cast<int>(2 * rate)));

    const std::vector<std::string> run = {"--seed", "3", "--steps", steps};
    const std::string shown = StderrOnATerminal(run, Dir / "tty-out");
    // The progress line names the total as "/N ticks".
    EXPECT_NE(shown.find("/" + steps + " ticks"), std::string::npos) << shown;
    EXPECT_NE(shown.find("ticks/s"), std::string::npos);
    EXPECT_NE(shown.find("left"), std::string::npos);
    // stdout went to a file, so the summary is still complete and reports the full step count.
    EXPECT_EQ(Summary(ReadFile(Dir / "tty-out")).at("steps"), steps);

    std::vector<std::string> quiet = run;
    quiet.push_back("--quiet");
    // Same run with --quiet: nothing at all on the terminal.
    EXPECT_EQ(StderrOnATerminal(quiet, Dir / "tty-out"), "");

    // Not a terminal: nothing either.
    EXPECT_EQ(Run(run).Err, "");
}

} // namespace
