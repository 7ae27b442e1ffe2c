// Runs of the real sorvanel-batch stopped (killed, or asked by a signal)
// and resumed from their checkpoints, against the same runs never stopped.

#include "ToolProcess.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <csignal>
#include <map>
#include <random>
#include <thread>

using namespace sorvanel::tooltest;
namespace fs = std::filesystem;

namespace {

// Every file of a folder and its content, temporary names and all.
std::map<std::string, std::string> Contents(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = ReadFile(entry.path());
    return files;
}

// The summaries without their timing, the one thing a resumed run may change.
std::string Untimed(const std::string& json)
{
    const std::string key = "\"steps_per_second\":";
    std::string out = json;
    for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at)) {
        const size_t end = out.find_first_of(",}", at + key.size());
        out.erase(at, (end == std::string::npos ? out.size() : end) - at);
    }
    return out;
}

bool OneLineMessage(const std::string& err)
{
    return !err.empty() && err.back() == '\n' && err.find('\n') == err.size() - 1;
}

class Checkpoint : public TToolProcess {
protected:
    void SetUp() override
    {
        TToolProcess::SetUp();
        fs::create_directory(Dir / "out");
    }
    pid_t Start(std::vector<std::string> args, const std::map<std::string, std::string>& env = {})
    {
        return StartProgram(SORVANEL_BATCH, std::move(args), env);
    }
    TToolResult Run(std::vector<std::string> args) { return RunProgram(SORVANEL_BATCH, std::move(args)); }
    std::string Out(const std::string& name) const { return (Dir / "out" / name).string(); }

    // The run's options with every output under the name stem.
    std::vector<std::string> WithOutputs(std::vector<std::string> args, const std::string& stem) const
    {
        for (const char* kind : {"log", "curve", "png", "history", "svg"})
            args.insert(args.end(), {std::string("--") + kind, Out(stem + "." + kind)});
        args.insert(args.end(), {"--json", "--quiet"});
        return args;
    }

    // The outputs of a run under stem, seeded names for several runs.
    std::map<std::string, std::string> Outputs(const std::string& stem, const std::vector<std::string>& seeds) const
    {
        std::map<std::string, std::string> files;
        for (const std::string& seed : seeds)
            for (const char* kind : {"log", "curve", "png", "history", "svg"}) {
                const std::string name = (seed.empty() ? stem : stem + "-" + seed) + "." + kind;
                files[kind + seed] = ReadFile(Dir / "out" / name);
                EXPECT_FALSE(files[kind + seed].empty()) << name;
            }
        return files;
    }
};

struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    std::vector<std::string> Seeds; // of the file names; one empty for a single run
};

const std::vector<TCase> Cases = {
    {"growth", {"--seed", "11", "--steps", "20000"}, {""}},
    {"ageing", {"--seed", "12", "--steps", "15000", "--aging", "--death", "400", "--grid", "201"}, {""}},
    {"auto grid", {"--seed", "13", "--steps", "4000", "--grid", "auto", "--threads", "2"}, {""}},
    {"fixed grid", {"--seed", "14", "--grid", "151", "--until-cells", "8000"}, {""}},
    {"two runs", {"--seed", "15", "--steps", "2500", "--grid", "auto", "--runs", "2"}, {"15", "16"}},
    {"eden", {"--model", "eden", "--seed", "17", "--grid", "auto", "--until-cells", "120000"}, {""}},
    {"eden fixed grid", {"--model", "eden", "--seed", "18", "--grid", "401", "--steps", "100000"}, {""}},
    {"dla", {"--model", "dla", "--seed", "19", "--grid", "auto", "--until-cells", "60000"}, {""}},
    {"dla wrapping grid", {"--model", "dla", "--seed", "20", "--grid", "301", "--stick", "0.5", "--steps", "60000"}, {""}},
};

TEST_F(Checkpoint, RunsKilledAtRandomAndResumedGiveTheUninterruptedFiles)
{
    std::mt19937 random(20261217);
    int kills = 0;
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        const auto started = std::chrono::steady_clock::now();
        const TToolResult reference = Run(WithOutputs(c.Args, "ref"));
        ASSERT_EQ(reference.Status, 0) << reference.Err;
        // Moments spread over the run, each well short of its end, so that
        // most kills find it in flight.
        const auto length = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        std::uniform_int_distribution<int64_t> moment(length.count() * 3 / 100, length.count() / 4 + 1);
        const std::string checkpoint = Out("run.ckpt");
        const auto anyCheckpoint = [&] {
            for (const std::string& seed : c.Seeds)
                if (fs::exists(seed.empty() ? checkpoint : Out("run-" + seed + ".ckpt"))) return true;
            return false;
        };
        TToolResult last;
        int killedHere = 0, resumedHere = 0;
        for (int attempt = 0; attempt < 60; ++attempt) {
            std::vector<std::string> args = WithOutputs(c.Args, "run");
            const bool resuming = anyCheckpoint();
            resumedHere += resuming;
            args.insert(args.end(), {resuming ? "--resume" : "--checkpoint", checkpoint, "--checkpoint-every", "0.05"});
            // Every processor path gives the same bits, so a run may go on
            // on another than the one it began on.
            const pid_t pid = Start(args, attempt % 2 ? std::map<std::string, std::string>{{"SORVANEL_CPU", "baseline"}}
                                                      : std::map<std::string, std::string>{});
            if (killedHere < 5) {
                // A run not yet begun is let live to its first checkpoint,
                // however fast it runs, so that the next one goes on from it.
                for (int i = 0; i < 2500 && !resuming && !anyCheckpoint(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
                ::kill(pid, SIGKILL);
            }
            last = Finish(pid);
            if (last.Status == -SIGKILL) {
                ++killedHere;
                continue;
            }
            break;
        }
        kills += killedHere;
        ASSERT_EQ(last.Status, 0) << last.Err;
        EXPECT_EQ(Outputs("run", c.Seeds), Outputs("ref", c.Seeds));
        EXPECT_EQ(Untimed(last.Out), Untimed(reference.Out));
        EXPECT_FALSE(anyCheckpoint()) << "a finished run leaves no checkpoint";
        EXPECT_GT(resumedHere, 0) << "no attempt went on from a checkpoint";
    }
    RecordProperty("kills", kills);
    EXPECT_GE(kills, 20) << "too few runs were killed in flight to show anything";
}

TEST_F(Checkpoint, ASignalLeavesACheckpointAndTheResumedRunIsTheUninterruptedOne)
{
    // A wide far field on one thread: the run lasts well past the moment
    // the signal comes, however fast the machine.
    const std::vector<std::string> run = {"--seed", "21", "--steps", "3000", "--grid", "auto", "--sphere", "250",
                                          "--threads", "1"};
    const TToolResult reference = Run(WithOutputs(run, "ref"));
    ASSERT_EQ(reference.Status, 0) << reference.Err;
    for (const int signal : {SIGTERM, SIGINT, SIGUSR1}) {
        SCOPED_TRACE(signal);
        const std::string checkpoint = Out("run.ckpt");
        std::vector<std::string> args = WithOutputs(run, "run");
        args.insert(args.end(), {"--checkpoint", checkpoint});
        const auto before = Contents(Dir / "out");
        const pid_t pid = Start(args);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ::kill(pid, signal);
        const TToolResult stopped = Finish(pid);
        ASSERT_EQ(stopped.Status, 3) << stopped.Err;
        EXPECT_TRUE(OneLineMessage(stopped.Err)) << stopped.Err;
        EXPECT_NE(stopped.Err.find("--resume"), std::string::npos) << stopped.Err;
        // The checkpoint and nothing else: no temporary file, no partial output.
        auto after = Contents(Dir / "out");
        ASSERT_EQ(after.count("run.ckpt"), 1u);
        after.erase("run.ckpt");
        EXPECT_EQ(after, before);

        args = WithOutputs(run, "run");
        args.insert(args.end(), {"--resume", checkpoint});
        const TToolResult resumed = Run(args);
        ASSERT_EQ(resumed.Status, 0) << resumed.Err;
        EXPECT_EQ(Outputs("run", {""}), Outputs("ref", {""}));
        EXPECT_EQ(Untimed(resumed.Out), Untimed(reference.Out));
        EXPECT_FALSE(fs::exists(checkpoint));
        for (const char* kind : {"log", "curve", "png", "history", "svg"}) fs::remove(Out(std::string("run.") + kind));
    }
}

TEST_F(Checkpoint, BrokenAndMismatchedCheckpointsAreRefusedWithoutTouchingAFile)
{
    const std::vector<std::string> run = {"--seed", "31", "--steps", "200000", "--grid", "auto"};
    const std::string checkpoint = Out("run.ckpt");
    std::vector<std::string> args = WithOutputs(run, "run");
    args.insert(args.end(), {"--checkpoint", checkpoint});
    const pid_t pid = Start(args);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ::kill(pid, SIGTERM);
    ASSERT_EQ(Finish(pid).Status, 3);
    const std::string good = ReadFile(checkpoint);
    ASSERT_GT(good.size(), 1000u);

    struct TBroken {
        const char* Name;
        std::string Content;
        std::vector<std::string> Change; // options that differ from the run's
        const char* Says;
    };
    std::string flipped = good;
    flipped[flipped.size() / 2] ^= 0x10;
    std::string version = good;
    // The format before the growth tree was carried.
    version[8] = 2;
    const std::vector<TBroken> cases = {
        {"truncated", good.substr(0, good.size() / 3), {}, "truncated"},
        {"cut at its checksum", good.substr(0, good.size() - 2), {}, "truncated"},
        {"bit flipped", flipped, {}, "checksum"},
        {"other version", version, {}, "version 2"},
        {"not a checkpoint", "step,developed\n1,2\n", {}, "not a checkpoint"},
        {"other noise", good, {"--noise", "4"}, "--noise"},
        {"ageing added", good, {"--aging"}, "--aging"},
        {"other seed", good, {"--seed", "32"}, "--seed"},
    };
    for (const TBroken& b : cases) {
        SCOPED_TRACE(b.Name);
        {
            std::ofstream(checkpoint, std::ios::binary | std::ios::trunc) << b.Content;
        }
        std::ofstream(Out("run.log"), std::ios::trunc) << "an earlier log\n";
        const auto before = Contents(Dir / "out");
        std::vector<std::string> resume = WithOutputs(run, "run");
        resume.insert(resume.end(), b.Change.begin(), b.Change.end());
        resume.insert(resume.end(), {"--resume", checkpoint});
        const TToolResult r = Run(resume);
        EXPECT_EQ(r.Status, 2);
        EXPECT_TRUE(OneLineMessage(r.Err)) << r.Err;
        EXPECT_NE(r.Err.find(b.Says), std::string::npos) << r.Err;
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(Contents(Dir / "out"), before);
    }
    // A run that wrote no log cannot give one on resuming: that too names the option.
    {
        std::ofstream(checkpoint, std::ios::binary | std::ios::trunc) << good;
    }
    const TToolResult r = Run({"--seed", "31", "--steps", "200000", "--grid", "auto", "--quiet", "--resume", checkpoint});
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("--log"), std::string::npos) << r.Err;
}

// A checkpoint whose checksum is right but whose contents were changed, as
// by hand or by a bug: refused, or run, but never a crash.
TEST_F(Checkpoint, ContentsChangedUnderARightChecksumNeverCrashTheRun)
{
    const std::vector<std::string> run = {"--seed", "41", "--steps", "6000", "--quiet"};
    const std::string checkpoint = Out("run.ckpt");
    std::vector<std::string> args = run;
    args.insert(args.end(), {"--checkpoint", checkpoint, "--checkpoint-every", "0.01"});
    const pid_t pid = Start(args);
    // Signalled once its first checkpoint is there, well before its end.
    for (int i = 0; i < 1000 && !fs::exists(checkpoint); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::kill(pid, SIGTERM);
    ASSERT_EQ(Finish(pid).Status, 3) << "the run ended before the signal";
    const std::string good = ReadFile(checkpoint);

    std::mt19937 random(41);
    constexpr size_t header = 20;
    for (int trial = 0; trial < 24; ++trial) {
        std::string bytes = good;
        // Mostly the settings, the scalars and the first lengths, where a
        // wrong value does the most harm; now and then anywhere.
        const size_t span = trial % 4 == 3 ? bytes.size() - header - 4 : 200;
        const size_t at = header + std::uniform_int_distribution<size_t>(0, span - 1)(random);
        bytes[at] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
        const uint32_t sum = static_cast<uint32_t>(
            crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size() - 4)));
        bytes.replace(bytes.size() - 4, 4, reinterpret_cast<const char*>(&sum), 4);
        {
            std::ofstream(checkpoint, std::ios::binary | std::ios::trunc) << bytes;
        }
        std::vector<std::string> resume = run;
        resume.insert(resume.end(), {"--resume", checkpoint});
        const TToolResult r = Run(resume);
        SCOPED_TRACE("byte " + std::to_string(at));
        EXPECT_TRUE(r.Status == 0 || r.Status == 1 || r.Status == 2) << r.Status << r.Err;
        if (r.Status != 0) {
            EXPECT_TRUE(OneLineMessage(r.Err)) << r.Err;
        }
    }
}

} // namespace
