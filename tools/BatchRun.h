#pragma once
// One run of the growth model as the window makes it after start-up, with
// its optional outputs. Each run owns its model; runs share nothing, so they
// may go on side by side in threads of their own.

#include "AtomicFile.h"
#include "ClusterStats.h"
#include "GrowthModel.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace sorvanel {

// Fixed parameter texts, with "." as the decimal separator whatever the
// locale, so that a script means the same everywhere.
class TBatchParameters : public TParameterSource {
public:
    std::string Noise = "5";
    std::string Sphere = "20";
    std::string Death = "500";
    bool Aging = false;

    std::string NoiseText() const override { return Noise; }
    std::string SphereText() const override { return Sphere; }
    std::string DeathText() const override { return Death; }
    bool AgingChecked() const override { return Aging; }
    char DecimalSeparator() const override { return '.'; }
};

// The runner draws no chart; the curve file takes its counts from the model
// after each tick instead (the chart stops at step 1000, the file does not).
class TNullChart : public TGrowthChartPort {
public:
    void ClearGrowthChart() override {}
    void SetGrowthStepRange(double) override {}
    void DrawGrowthSegment(double, double, double, double) override {}
};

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
TBatchRunResult RunBatch(const TBatchRunJob& job, const TBatchParameters& parameters,
                         std::atomic<int64_t>& ticksDone);

// The summary block of a run: one "key: value" a line.
std::string SummaryText(const TBatchRunResult& result);

} // namespace sorvanel
