#pragma once
// One run of the growth model as the window makes it after start-up, with
// its optional outputs and the figures that describe its cluster. Each run
// owns its model; runs share nothing, so they may go on side by side in
// threads of their own.

#include "AtomicFile.h"
#include "ClusterModel.h"
#include "ClusterStats.h"
#include "GrowthHistory.h"
#include "ProgressBar.h"
#include "RunPoll.h"
#include "RunSettings.h"
#include "TreeSvg.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanel {

// Sees a run from inside: after every tick, and once after the last with
// the figures taken, before any file is committed. An exception thrown here
// ends the run as a failure with its message.
class TRunObserver {
public:
    virtual ~TRunObserver() = default;
    virtual void Ticked(const TClusterModel& model) = 0;
    virtual void Finished(const TClusterModel& model) = 0;
};

struct TRunJob {
    TRunSettings Settings;
    // Null for a run nobody watches.
    TRunObserver* Observer = nullptr;
    // Already created, so that every path is known to be writable before
    // the first step; null for an output not asked for.
    TAtomicFile* Png = nullptr;
    TAtomicFile* Log = nullptr;
    TAtomicFile* Curve = nullptr;
    TAtomicFile* History = nullptr;
    TAtomicFile* Svg = nullptr;
    TSvgStyle SvgStyle;
    // Whether the run keeps its growth tree (every living cell and the cell
    // it grew from, about 50 bytes a cell) for a drawing or a caller that
    // reads it (TRunResult::Tree); always with Svg.
    bool KeepTree = false;
    // The run's checkpoint, written every CheckpointEvery seconds and when
    // a signal asks for it (see InstallCheckpointSignals), then removed
    // once the run's files are in place; empty for none. With Resume the
    // run goes on from it.
    std::string Checkpoint;
    double CheckpointEvery = 600;
    bool Resume = false;
    // Makes the checkpoint's file, for a caller whose threads may not make
    // files; null: made by the run. And whether the finished run removes
    // its checkpoint, or its caller, once it has kept the result.
    std::function<std::unique_ptr<TAtomicFile>(const std::string&)> MakeFile;
    bool RemoveCheckpoint = true;
};

struct TRunResult {
    TRunSettings Settings;
    int32_t StepsRun = 0;
    int32_t Developed = 0;
    int32_t MaxRadius = 0; // pixels
    std::optional<double> Gyration;
    std::optional<TDimensionFit> Dimension;
    // The other estimates of the dimension: from the growth history, by
    // sandboxes about the cluster's own cells, by box counting.
    std::optional<TDimensionFit> Growth;
    std::optional<TDimensionFit> Sandbox;
    std::optional<TDimensionFit> Box;
    // Size and radius of gyration as the cluster grew, on the log-spaced
    // grid of N; the last row is the last step's.
    std::vector<TGrowthRow> History;
    // The cells alive at the end, each joined to the one it grew from.
    std::vector<TTreeCell> Tree;
    // The first step after whose tick the far field no longer covered the
    // border (0: not even before the first tick); empty for never.
    std::optional<int32_t> EdgeStep;
    TStopRule StoppedBy = TStopRule::Steps;
    // The side of the grid the run ended on: its fixed grid, or the grid
    // it grew to.
    int32_t Domain = 0;
    double Seconds = 0; // the ticks alone
    // Empty when the run and its files succeeded.
    std::string Error;
    // Stopped on a signal's request once its checkpoint was written.
    bool Checkpointed = false;

    // Why the dimension should not be trusted; empty when nothing speaks
    // against it (or there is none).
    std::string DimensionDoubt() const;
    // The same for any of the estimates.
    std::string DoubtAbout(const std::optional<TDimensionFit>& fit) const;
};

// How much work a run is, for a progress display: its ticks, or the count
// its one stop rule waits for (cells, or the radius in cells), or with both
// rules a million parts of the way.
int64_t ProgressTotal(const TRunSettings& settings);
// What that count is (ticks, cells, a radius, or percent with both rules)
// and whether a time left can follow from it.
TProgressCount ProgressCountOf(const TRunSettings& settings);

// Runs the ticks, writes and commits the files. Never throws: a failure is
// reported in Error, and that run's files are then discarded. Before every
// tick the run asks poll whether to stop, or to write its checkpoint and
// stop; after every tick it tells poll its progress, up to ProgressTotal.
TRunResult RunGrowth(const TRunJob& job, TRunPoll& poll);
// The same with ticksDone raised for a progress display, stopped only by a
// checkpoint's signal.
TRunResult RunGrowth(const TRunJob& job, std::atomic<int64_t>& ticksDone);

// The picture of a run's grid: cellPixels x cellPixels pixels a cell, its
// grey, row by row.
void WriteRunPng(const TClusterModel& model, int32_t cellPixels, TAtomicFile& file);
// The same picture as red-green-blue bytes, row after row.
std::vector<uint8_t> RunPictureRgb(const TClusterModel& model, int32_t cellPixels);

// Refuses (TUsageError, naming the grid and the memory) runs that cannot
// have the memory they need, concurrent of them at once.
// A checkpointing run counts its model's memory once more: what taking a
// checkpoint up again holds at once beside the model (the file's state and
// the state read from it), or for models that copy their state as they
// write it, that copy. The window's model writes its own without one.
void CheckRunMemory(const TRunSettings& settings, int32_t concurrent, bool checkpointing = false);

// The history as CSV developed,step,max_radius_px,radius_of_gyration.
std::string HistoryCsv(const std::vector<TGrowthRow>& rows);

// The summary of a run: one "key: value" a line.
std::string SummaryText(const TRunResult& result);
// The same fields as one line of JSON, numbers as numbers, null for n/a.
std::string SummaryJson(const TRunResult& result);

} // namespace sorvanel
