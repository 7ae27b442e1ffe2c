#pragma once
// One run of the growth model as the window makes it after start-up, with
// its optional outputs. Each run owns its model; runs share nothing, so they
// may go on side by side in threads of their own.

#include "AtomicFile.h"
#include "ClusterStats.h"
#include "FixedParameters.h"
#include "GrowthModel.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace sorvanel {

struct TBatchRunJob {
    uint32_t Seed = 0;
    int32_t Steps = 0;
    // Already created, so that every path is known to be writable before
    // the first step; null for an output not asked for.
    TAtomicFile* Png = nullptr;
    TAtomicFile* Log = nullptr;
    TAtomicFile* Curve = nullptr;
};

struct TBatchRunResult {
    uint32_t Seed = 0;
    int32_t Steps = 0;
    int32_t Developed = 0;
    int32_t MaxRadius = 0;
    std::optional<double> Gyration;
    std::optional<TDimensionFit> Dimension;
    double StepsPerSecond = 0;
    // Empty when the run and its files succeeded.
    std::string Error;
};

// Runs the ticks, writes and commits the files. Never throws: a failure is
// reported in Error, and that run's files are then discarded. ticksDone is
// raised after every tick for a progress display.
TBatchRunResult RunBatch(const TBatchRunJob& job, const TFixedParameters& parameters,
                         std::atomic<int64_t>& ticksDone);

// The summary block of a run: one "key: value" a line.
std::string SummaryText(const TBatchRunResult& result);

} // namespace sorvanel
