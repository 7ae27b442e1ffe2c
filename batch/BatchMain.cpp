// sorvanel-batch: the growth model without a window, for repeatable runs
// whose picture, curve and per-tick log are kept as files.

#include "AtomicFile.h"
#include "BatchOptions.h"
#include "Checkpoint.h"
#include "Estimators.h"
#include "GrowthRun.h"
#include "ClusterStats.h"
#include "Conversions.h"
#include "ProgressBar.h"
#include "RunLimits.h"
#include "RandomSource.h"
#include "RunPool.h"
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
    std::unique_ptr<TAtomicFile> Png, Log, Curve, History, Svg;
};

// The runs of one command line, checked, their files created.
struct TBatchPlan {
    TRunSettings Settings;
    uint32_t FirstSeed = 0;
    std::vector<std::string> Checkpoints;
    std::vector<char> Resumes;
    std::vector<TRunFiles> Files;
};

TCheckpoint ReadCheckpointOption(const std::string& path)
{
    try {
        return ReadCheckpoint(path);
    } catch (const TCheckpointError& e) {
        throw TUsageError(e.what());
    }
}

// The settings every run shares, and the runs going on at once checked
// against the memory there is.
TRunSettings RunSettingsOf(const TBatchOptions& options)
{
    TRunSettings settings = options.Run;
    const int32_t steps = options.Steps ? *options.Steps : DefaultSteps(settings);

    settings.Steps = steps;
    CheckStopRulesCanBeMet(settings);
    const size_t atOnce = RunsAtOnce(0, static_cast<size_t>(options.Runs));
    settings.Threads = options.Threads ? *options.Threads : DefaultThreads(static_cast<int64_t>(atOnce));
    CheckRunMemory(settings, static_cast<int32_t>(atOnce), !options.Checkpoint.empty());
    return settings;
}

uint32_t FirstSeedOf(const TBatchOptions& options)
{
    const uint32_t lastOffset = static_cast<uint32_t>(options.Runs - 1);
    if (options.Resume && !options.Seed) {
        // A resumed run is the checkpoint's; several need their first seed
        // to find their checkpoints.
        if (options.Runs > 1) throw TUsageError("--resume with --runs needs the --seed of the runs");
        return ReadCheckpointOption(options.Checkpoint).Settings.Seed;
    }
    if (options.Seed) {
        if (*options.Seed > UINT32_MAX - lastOffset)
            throw TUsageError("--seed " + std::to_string(*options.Seed) + " with --runs " +
                              std::to_string(options.Runs) + " goes past the largest seed 4294967295");
        return *options.Seed;
    }
    return std::min(TRandomSource::ClockSeed(), UINT32_MAX - lastOffset);
}

// Every checkpoint is checked before anything is written, so that a
// refused one leaves every file as it was.
void CheckCheckpoints(const TBatchOptions& options, TBatchPlan& plan)
{
    plan.Checkpoints.assign(static_cast<size_t>(options.Runs), std::string());
    plan.Resumes.assign(static_cast<size_t>(options.Runs), 0);
    if (options.Checkpoint.empty()) return;
    try {
        TAtomicFile::CheckNamesAFile(options.Checkpoint);
    } catch (const TFileError& e) {
        throw TUsageError(std::string(options.Resume ? "--resume: " : "--checkpoint: ") + e.what());
    }
    for (int32_t r = 0; r < options.Runs; ++r) {
        const uint32_t seed = plan.FirstSeed + static_cast<uint32_t>(r);
        plan.Checkpoints[r] = options.Runs > 1 ? SeededPath(options.Checkpoint, seed) : options.Checkpoint;
        std::error_code ec;
        // Under --runs a run that never wrote its checkpoint, or that
        // finished, starts from step 0.
        if (!options.Resume || (options.Runs > 1 && !std::filesystem::exists(plan.Checkpoints[r], ec))) continue;
        TRunSettings run = plan.Settings;
        run.Seed = seed;
        const std::string difference = SettingsDifference(ReadCheckpointOption(plan.Checkpoints[r]), run,
                                                          !options.Log.empty(), !options.Curve.empty());
        if (!difference.empty())
            throw TUsageError("cannot resume from '" + plan.Checkpoints[r] + "': it was made with " + difference);
        plan.Resumes[r] = 1;
    }
}

// Every output file is created (under a temporary name) before the first
// step, so that a bad path fails at once and not after a long run.
void CreateFiles(const TBatchOptions& options, TBatchPlan& plan)
{
    plan.Files.resize(static_cast<size_t>(options.Runs));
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
        const uint32_t seed = plan.FirstSeed + static_cast<uint32_t>(r);
        TRunFiles& files = plan.Files[r];
        open("--png", options.Png, seed, files.Png);
        open("--log", options.Log, seed, files.Log);
        open("--curve", options.Curve, seed, files.Curve);
        open("--history", options.History, seed, files.History);
        open("--svg", options.Svg, seed, files.Svg);
        if (options.Checkpoint.empty()) continue;
        // Claimed like the outputs, so that no output overwrites it.
        std::unique_ptr<TAtomicFile> probe;
        open(options.Resume ? "--resume" : "--checkpoint", options.Checkpoint, seed, probe);
        if (probe->Direct()) throw TUsageError("--checkpoint: '" + probe->Path() + "' is not a regular file");
        // A checkpoint carries the log and the curve so far, read back from their files.
        for (const auto& [option, file] : {std::pair{"--log", files.Log.get()}, std::pair{"--curve", files.Curve.get()}})
            if (file && file->Direct())
                throw TUsageError(std::string(option) + ": '" + file->Path() +
                                  "' is written directly and cannot be carried by a checkpoint");
    }
}

// The dimensions of the runs that finished, for the figures over all runs.
struct TDimensionTally {
    void Add(const TRunResult& result)
    {
        if (result.Dimension) Dimensions.push_back(result.Dimension->Dimension);
        for (size_t e = 0; e < EstimatorCount; ++e)
            if (const auto& fit = result.*Estimators[e].Fit) OtherValues[e].push_back(fit->Dimension);
    }

    void Print(size_t runs) const
    {
        const TMeanDeviation spread = MeanAndDeviation(Dimensions);
        std::printf("\nruns: %zu\n", runs);
        std::printf("fractal dimension mean: %s\n", spread.Mean ? Fixed(*spread.Mean, 4).c_str() : "n/a");
        std::printf("fractal dimension standard deviation: %s\n",
                    spread.Deviation ? Fixed(*spread.Deviation, 4).c_str() : "n/a");
        for (size_t e = 0; e < EstimatorCount; ++e) {
            const TMeanDeviation m = MeanAndDeviation(OtherValues[e]);
            // As the runs' summaries name them.
            const char* name = Estimators[e].Summary;
            std::printf("dimension by %s mean: %s\n", name, m.Mean ? Fixed(*m.Mean, 4).c_str() : "n/a");
            std::printf("dimension by %s standard deviation: %s\n", name,
                        m.Deviation ? Fixed(*m.Deviation, 4).c_str() : "n/a");
        }
    }

    std::vector<double> Dimensions;
    std::vector<double> OtherValues[EstimatorCount];
};

// Does the runs in a pool, one model each, and prints their summaries in
// run order, whatever order the runs finish in.
int RunAll(const TBatchOptions& options, TBatchPlan& plan)
{
    if (!options.Checkpoint.empty()) InstallCheckpointSignals();
    const size_t runs = static_cast<size_t>(options.Runs);
    std::vector<std::promise<TRunResult>> promises(runs);
    std::vector<std::future<TRunResult>> futures;
    for (auto& p : promises) futures.push_back(p.get_future());
    TRunPool pool(runs, 0);
    pool.Start([&](size_t r, TRunPoll& poll) {
        TRunJob job;
        job.Settings = plan.Settings;
        job.Settings.Seed = plan.FirstSeed + static_cast<uint32_t>(r);
        job.Png = plan.Files[r].Png.get();
        job.Log = plan.Files[r].Log.get();
        job.Curve = plan.Files[r].Curve.get();
        job.History = plan.Files[r].History.get();
        job.Svg = plan.Files[r].Svg.get();
        job.SvgStyle = options.SvgStyle;
        job.Checkpoint = plan.Checkpoints[r];
        job.CheckpointEvery = options.CheckpointEvery;
        job.Resume = plan.Resumes[r] != 0;
        try {
            promises[r].set_value(RunGrowth(job, poll));
        } catch (...) {
            // Seen by the summaries' loop, which would wait for it forever.
            promises[r].set_exception(std::current_exception());
        }
    });

    TProgressBar progress(!options.Quiet && ::isatty(STDERR_FILENO), ProgressTotal(plan.Settings) * options.Runs,
                          ProgressCountOf(plan.Settings));
    TDimensionTally tally;
    int failures = 0;
    int stopped = 0;
    bool printed = false;
    for (size_t r = 0; r < runs; ++r) {
        while (futures[r].wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
            progress.Update(pool.TicksDone());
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
        tally.Add(result);
    }
    pool.Join();

    if (runs > 1 && !options.Json && !stopped) tally.Print(runs);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        PrintError("cannot write the summary: " + TAtomicFile::ErrorText(errno));
        return ExitRunFailed;
    }
    return failures ? ExitRunFailed : stopped ? ExitCheckpointed : 0;
}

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
    TBatchPlan plan;
    plan.Settings = RunSettingsOf(options);
    plan.FirstSeed = FirstSeedOf(options);
    CheckCheckpoints(options, plan);
    CreateFiles(options, plan);
    return RunAll(options, plan);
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
