// sorvanel-batch: the growth model without a window, for repeatable runs
// whose picture, curve and per-tick log are kept as files.

#include "AtomicFile.h"
#include "BatchOptions.h"
#include "Checkpoint.h"
#include "GrowthRun.h"
#include "ClusterStats.h"
#include "Conversions.h"
#include "ProgressBar.h"
#include "RandomSource.h"
#include "ToolMessage.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace sorvanel;

namespace {

constexpr int ExitRunFailed = 1;
constexpr int ExitBadInput = 2;

std::string Fixed(double value, int decimals)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

struct TRunFiles {
    std::unique_ptr<TAtomicFile> Png, Log, Curve, History;
};

int RunMain(const std::vector<std::string>& arguments)
{
    const TBatchOptions options = ParseBatchOptions(arguments);
    if (options.Help) {
        std::fputs(BatchUsage().c_str(), stdout);
        return 0;
    }
    if (options.Version) {
        std::printf("sorvanel-batch %s\n%s\n", SORVANEL_VERSION, SORVANEL_LICENCE);
        return 0;
    }

    TRunSettings settings = options.Run;
    const int32_t steps = options.Steps ? *options.Steps : DefaultSteps(settings);

    settings.Steps = steps;
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    settings.Threads = options.Threads ? *options.Threads
                                       : DefaultThreads(static_cast<int64_t>(std::min<size_t>(cores, options.Runs)));
    CheckRunMemory(settings, static_cast<int32_t>(std::min<size_t>(cores, static_cast<size_t>(options.Runs))));

    const uint32_t lastOffset = static_cast<uint32_t>(options.Runs - 1);
    uint32_t firstSeed;
    const auto readCheckpoint = [](const std::string& path) {
        try {
            return ReadCheckpoint(path);
        } catch (const TCheckpointError& e) {
            throw TUsageError(e.what());
        }
    };
    if (options.Resume && !options.Seed) {
        // A resumed run is the checkpoint's; several need their first seed
        // to find their checkpoints.
        if (options.Runs > 1) throw TUsageError("--resume with --runs needs the --seed of the runs");
        firstSeed = readCheckpoint(options.Checkpoint).Settings.Seed;
    } else if (options.Seed) {
        firstSeed = *options.Seed;
        if (firstSeed > UINT32_MAX - lastOffset)
            throw TUsageError("--seed " + std::to_string(firstSeed) + " with --runs " + std::to_string(options.Runs) +
                              " goes past the largest seed 4294967295");
    } else {
        firstSeed = std::min(TRandomSource::ClockSeed(), UINT32_MAX - lastOffset);
    }

    // Every checkpoint is checked before anything is written, so that a
    // refused one leaves every file as it was.
    std::vector<std::string> checkpoints(static_cast<size_t>(options.Runs));
    std::vector<char> resumes(static_cast<size_t>(options.Runs), 0);
    if (!options.Checkpoint.empty()) {
        try {
            TAtomicFile::CheckNamesAFile(options.Checkpoint);
        } catch (const TFileError& e) {
            throw TUsageError(std::string(options.Resume ? "--resume: " : "--checkpoint: ") + e.what());
        }
        for (int32_t r = 0; r < options.Runs; ++r) {
            const uint32_t seed = firstSeed + static_cast<uint32_t>(r);
            checkpoints[r] = options.Runs > 1 ? SeededPath(options.Checkpoint, seed) : options.Checkpoint;
            std::error_code ec;
            // Under --runs a run that never wrote its checkpoint, or that
            // finished, starts from step 0.
            if (!options.Resume || (options.Runs > 1 && !std::filesystem::exists(checkpoints[r], ec))) continue;
            TRunSettings run = settings;
            run.Seed = seed;
            const std::string difference =
                SettingsDifference(readCheckpoint(checkpoints[r]), run, !options.Log.empty(), !options.Curve.empty());
            if (!difference.empty())
                throw TUsageError("cannot resume from '" + checkpoints[r] + "': it was made with " + difference);
            resumes[r] = 1;
        }
    }

    // Every output file is created (under a temporary name) before the first
    // step, so that a bad path fails at once and not after a long run.
    std::vector<TRunFiles> files(static_cast<size_t>(options.Runs));
    std::map<std::string, std::string> claimed; // normalised path -> option
    const auto open = [&](const char* option, const std::string& given, uint32_t seed,
                          std::unique_ptr<TAtomicFile>& target) {
        if (given.empty()) return;
        try {
            // Before the seed goes in: "out/" must not become "out/-7".
            TAtomicFile::CheckNamesAFile(given);
        } catch (const TFileError& e) {
            throw TUsageError(std::string(option) + ": " + e.what());
        }
        const std::string path = options.Runs > 1 ? SeededPath(given, seed) : given;
        std::error_code ec;
        std::string key = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec).string();
        if (key.empty()) key = path;
        const auto [at, inserted] = claimed.emplace(key, option);
        if (!inserted)
            throw TUsageError(at->second + " and " + option + " name the same file '" + path + "'");
        try {
            target = std::make_unique<TAtomicFile>(path);
        } catch (const TFileError& e) {
            throw TUsageError(std::string(option) + ": " + e.what());
        }
    };
    for (int32_t r = 0; r < options.Runs; ++r) {
        const uint32_t seed = firstSeed + static_cast<uint32_t>(r);
        open("--png", options.Png, seed, files[r].Png);
        open("--log", options.Log, seed, files[r].Log);
        open("--curve", options.Curve, seed, files[r].Curve);
        open("--history", options.History, seed, files[r].History);
        if (options.Checkpoint.empty()) continue;
        // Claimed like the outputs, so that no output overwrites it.
        std::unique_ptr<TAtomicFile> probe;
        open(options.Resume ? "--resume" : "--checkpoint", options.Checkpoint, seed, probe);
        if (probe->Direct()) throw TUsageError("--checkpoint: '" + probe->Path() + "' is not a regular file");
        // A checkpoint carries the log and the curve so far, read back from their files.
        for (const auto& [option, file] : {std::pair{"--log", files[r].Log.get()}, std::pair{"--curve", files[r].Curve.get()}})
            if (file && file->Direct())
                throw TUsageError(std::string(option) + ": '" + file->Path() +
                                  "' is written directly and cannot be carried by a checkpoint");
    }
    if (!options.Checkpoint.empty()) InstallCheckpointSignals();

    // One model per run; the threads share only the queue position and the
    // tick counters that the progress display reads.
    const size_t runs = static_cast<size_t>(options.Runs);
    std::vector<std::promise<TRunResult>> promises(runs);
    std::vector<std::future<TRunResult>> futures;
    for (auto& p : promises) futures.push_back(p.get_future());
    const auto ticks = std::make_unique<std::atomic<int64_t>[]>(runs);
    for (size_t r = 0; r < runs; ++r) ticks[r].store(0);
    std::atomic<size_t> nextRun{0};
    const auto work = [&] {
        for (size_t r; (r = nextRun.fetch_add(1)) < runs;) {
            TRunJob job;
            job.Settings = settings;
            job.Settings.Seed = firstSeed + static_cast<uint32_t>(r);
            job.Png = files[r].Png.get();
            job.Log = files[r].Log.get();
            job.Curve = files[r].Curve.get();
            job.History = files[r].History.get();
            job.Checkpoint = checkpoints[r];
            job.CheckpointEvery = options.CheckpointEvery;
            job.Resume = resumes[r] != 0;
            promises[r].set_value(RunGrowth(job, ticks[r]));
        }
    };
    std::vector<std::thread> workers;
    try {
        for (size_t t = 0; t < std::min(cores, runs); ++t) workers.emplace_back(work);
    } catch (const std::system_error&) {
        // The system gives no more threads (a process limit, say): the runs
        // go on in the threads there are, or in this one.
    }
    if (workers.empty()) work();

    // Summaries in run order, whatever order the runs finish in.
    TProgressBar progress(!options.Quiet && ::isatty(STDERR_FILENO), ProgressTotal(settings) * options.Runs,
                          settings.HasStopRule());
    const auto ticksDone = [&] {
        int64_t sum = 0;
        for (size_t r = 0; r < runs; ++r) sum += ticks[r].load(std::memory_order_relaxed);
        return sum;
    };
    std::vector<double> dimensions;
    // The other estimates, as the summaries name them.
    const std::pair<const char*, std::optional<TDimensionFit> TRunResult::*> others[] = {
        {"dimension by growth history", &TRunResult::Growth},
        {"dimension by sandbox", &TRunResult::Sandbox},
        {"dimension by box counting", &TRunResult::Box}};
    std::vector<double> otherValues[std::size(others)];
    int failures = 0;
    int stopped = 0;
    bool printed = false;
    for (size_t r = 0; r < runs; ++r) {
        while (futures[r].wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
            progress.Update(ticksDone());
        const TRunResult result = futures[r].get();
        progress.Clear();
        if (result.Checkpointed) {
            PrintError("the run with seed " + std::to_string(result.Settings.Seed) + " stopped before step " +
                       std::to_string(result.StepsRun + 1) + "; it goes on with --resume '" + options.Checkpoint + "'");
            ++stopped;
            continue;
        }
        if (!result.Error.empty()) {
            PrintError(result.Error);
            ++failures;
            continue;
        }
        if (options.Json) {
            std::fputs(SummaryJson(result).c_str(), stdout);
            std::fputc('\n', stdout);
        } else {
            if (printed) std::fputc('\n', stdout);
            std::fputs(SummaryText(result).c_str(), stdout);
        }
        printed = true;
        std::fflush(stdout);
        if (result.Dimension) dimensions.push_back(result.Dimension->Dimension);
        for (size_t e = 0; e < std::size(others); ++e)
            if (const auto& fit = result.*others[e].second) otherValues[e].push_back(fit->Dimension);
    }
    for (std::thread& t : workers) t.join();

    if (runs > 1 && !options.Json && !stopped) {
        const TMeanDeviation spread = MeanAndDeviation(dimensions);
        std::printf("\nruns: %zu\n", runs);
        std::printf("fractal dimension mean: %s\n", spread.Mean ? Fixed(*spread.Mean, 4).c_str() : "n/a");
        std::printf("fractal dimension standard deviation: %s\n",
                    spread.Deviation ? Fixed(*spread.Deviation, 4).c_str() : "n/a");
        for (size_t e = 0; e < std::size(others); ++e) {
            const TMeanDeviation m = MeanAndDeviation(otherValues[e]);
            std::printf("%s mean: %s\n", others[e].first, m.Mean ? Fixed(*m.Mean, 4).c_str() : "n/a");
            std::printf("%s standard deviation: %s\n", others[e].first,
                        m.Deviation ? Fixed(*m.Deviation, 4).c_str() : "n/a");
        }
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        PrintError("cannot write the summary: " + TAtomicFile::ErrorText(errno));
        return ExitRunFailed;
    }
    return failures ? ExitRunFailed : stopped ? ExitCheckpointed : 0;
}

} // namespace

int main(int argc, char** argv)
{
    EnsureStandardStreams();
    SetProgramName("sorvanel-batch");
    TAtomicFile::InstallSignalCleanup();
    // Out of memory anywhere is the end of every run, before anything unwinds.
    std::set_new_handler([] { ExitOutOfMemory(); });
    try {
        return RunMain(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const TUsageError& e) {
        PrintError(e.what());
        return ExitBadInput;
    } catch (const std::bad_alloc&) {
        ExitOutOfMemory();
    } catch (const std::exception& e) {
        PrintError(e.what());
        return ExitRunFailed;
    }
}
