/*
 * Runs one growth simulation without a window and reports on it. RunGrowth builds a TGrowthRunner,
 * which holds the run's lock, creates the model, and then either begins fresh or resumes from a
 * checkpoint. Each tick steps the model and records the cells it grew and lost into a growth
 * history and, optionally, a tree, a log and a curve. Checkpoints are written on request or at an
 * interval. At the end the runner computes the result's figures and commits every output file at
 * once. Any error becomes the result's Error and discards the files. The remaining functions
 * format a result as summary text, one JSON line or a history CSV, draw a run's picture, and check
 * memory and progress totals.
 */
#include "GrowthRun.h"

#include "Conversions.h"

#include "BoxCounting.h"
#include "Checkpoint.h"
#include "Estimators.h"
#include "CellMask.h"
#include "MemoryCheck.h"
#include "PngFile.h"
#include "RunLock.h"
#include "Sandbox.h"
#include "ToolMessage.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <optional>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <deque>
#include <new>
#include <stdexcept>
#include <unistd.h>

namespace sorvanel {
namespace {

// One JSON object on one line, fields in the order given. Numbers are
// written in the shortest form that reads back to the same double.
class TJsonLine {
public:
    // JSON has no NaN or infinity, so a value that is not finite is written as null.
    void Number(const char* key, double value)
    {
        Key(key);
        if (!std::isfinite(value)) {
            FText += "null";
            return;
        }
        char buffer[32];
        const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
        // 32 characters hold the shortest form of any double.
        FText.append(buffer, error == std::errc() ? end : buffer);
    }
    // The value is written as a double, or as null when it is empty.
    template <class T> void Optional(const char* key, const std::optional<T>& value)
    {
        if (value)
            Number(key, static_cast<double>(*value));
        else
            Null(key);
    }
    void Bool(const char* key, bool value)
    {
        Key(key);
        FText += value ? "true" : "false";
    }
    void Null(const char* key)
    {
        Key(key);
        FText += "null";
    }
    void String(const char* key, const std::string& value)
    {
        Key(key);
        FText += '"';
        for (const char c : value) {
            if (c == '"' || c == '\\') {
                FText += '\\';
                FText += c;
            } else if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                FText += escape;
            } else {
                FText += c;
            }
        }
        FText += '"';
    }
    std::string Finish() { return FText + '}'; }

private:
    // A comma comes before each key except the first; before the first key the text is just the
    // opening brace.
    void Key(const char* key)
    {
        FText += FText.size() > 1 ? ",\"" : "\"";
        FText += key;
        FText += "\":";
    }
    std::string FText = "{";
};

std::string Fixed(double value, int decimals)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// The shortest text that reads back as the same double.
std::string Shortest(double value)
{
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

// Zero when no time was measured, so there is no division by zero.
double StepsPerSecond(const TRunResult& result)
{
    return result.Seconds > 0 ? result.StepsRun / result.Seconds : 0;
}

} // namespace

std::string TRunResult::DimensionDoubt() const
{
    return DoubtAbout(Dimension);
}

// Empty when there is no fit; otherwise the reasons are joined with "; ". An edge reached at step
// 400 of 1000 together with a dimension of 2.1 gives both.
std::string TRunResult::DoubtAbout(const std::optional<TDimensionFit>& fit) const
{
    if (!fit) return {};
    std::string doubt;
    // Reaching the edge only on the run's last step raises no doubt.
    if (EdgeStep && *EdgeStep < StepsRun)
        doubt = "the far field reached the border at step " + std::to_string(*EdgeStep) +
                ", before the end of the run";
    if (fit->Dimension < 1 || fit->Dimension > 2) {
        if (!doubt.empty()) doubt += "; ";
        doubt += "it lies outside 1..2";
    }
    return doubt;
}

// Without a stop rule, the steps. With one rule, its target. With both, a fixed scale of 1000000,
// onto which Progress maps the fraction done.
int64_t ProgressTotal(const TRunSettings& settings)
{
    if (!settings.HasStopRule()) return settings.Steps;
    if (settings.UntilRadius <= 0) return settings.UntilCells;
    if (settings.UntilCells <= 0) return settings.UntilRadius;
    return 1000000;
}

TProgressCount ProgressCountOf(const TRunSettings& settings)
{
    if (!settings.HasStopRule()) return {};
    TProgressCount count;
    // A model with no bound of its own on the cells alive (no ageing) grows
    // about a cell a step, a steady rate; one with a bound may lose cells
    // again, and a radius grows ever more slowly.
    const TModelInfo& model = settings.Info();
    // MostCells is optional on a model; without it the cells are taken as unbounded.
    const bool bounded = model.MostCells && model.MostCells(settings.Setup());
    count.Estimable = !bounded && settings.UntilRadius <= 0;
    // "cells" for a cell target alone, "cells out" for a radius alone, and no unit when both are
    // set.
    count.Unit = settings.UntilRadius <= 0 ? "cells" : settings.UntilCells <= 0 ? "cells out" : "";
    return count;
}

// Each cell becomes a cellPixels square of its grey.
void WriteRunPng(const TClusterModel& run, int32_t cellPixels, TAtomicFile& file)
{
    const int32_t side = run.FrameSide();
    std::vector<int32_t> greys(static_cast<size_t>(side));
    int32_t cached = -1;
    WriteGreyPng(side * cellPixels, side * cellPixels, [&](int32_t y, uint8_t* out) {
        // A cell row is fetched once for all its pixel rows: with cellPixels 3, image rows 0, 1
        // and 2 all use cell row 0.
        if (y / cellPixels != cached) {
            cached = y / cellPixels;
            run.GreyRow(cached, greys.data());
        }
        // The low eight bits of a grey are its colour, as the canvas paints it.
        for (int32_t x = 0; x < side; ++x)
            std::fill_n(out + static_cast<size_t>(x) * cellPixels, cellPixels, static_cast<uint8_t>(greys[x] & 0xFF));
    }, file);
}

// Each cell row fills its first pixel row, which is then copied into the cellPixels - 1 rows below
// it.
std::vector<uint8_t> RunPictureRgb(const TClusterModel& run, int32_t cellPixels)
{
    const size_t side = static_cast<size_t>(run.FrameSide());
    const size_t width = side * cellPixels;
    std::vector<uint8_t> rgb(3 * width * width);
    std::vector<int32_t> greys(side);
    for (size_t y = 0; y < side; ++y) {
        run.GreyRow(static_cast<int32_t>(y), greys.data());
        // Cell row y begins cellPixels pixel rows down per cell row, each 3 * width bytes long.
        uint8_t* row = &rgb[3 * width * cellPixels * y];
        for (size_t x = 0; x < width; ++x) std::fill_n(row + 3 * x, 3, static_cast<uint8_t>(greys[x / cellPixels] & 0xFF));
        for (int32_t k = 1; k < cellPixels; ++k) std::copy_n(row, 3 * width, row + 3 * width * k);
    }
    return rgb;
}

// The estimate covers one run's model at its stop radius, doubled when checkpoints are written,
// times the number of runs at once (at least one), compared with the memory available.
void CheckRunMemory(const TRunSettings& settings, int32_t concurrent, bool checkpointing)
{
    int64_t one = settings.Info().BytesNeeded(settings.Setup(), settings.UntilRadius);
    // The doubling stops at INT64_MAX instead of overflowing.
    if (checkpointing) one = one > INT64_MAX / 2 ? INT64_MAX : 2 * one;
    // The product is taken in long double, so many runs of a large grid cannot overflow it.
    const long double all = static_cast<long double>(one) * std::max(concurrent, 1);
    const int64_t available = AvailableMemory();
    if (all <= available) return;
    const std::string grid = settings.Grid == AutoGrid ? "auto" : std::to_string(settings.Grid);
    // Above about 9.2e18 the amount would not fit in int64_t, so it is named without a number.
    const std::string need = all >= 9.2e18L ? "more than 9 EB" : "about " + MemoryText(static_cast<int64_t>(all));
    const std::string who = concurrent > 1 ? std::to_string(concurrent) + " runs at once need " : "the run needs ";
    throw TUsageError("--grid " + grid + ": " + who + need + " of memory, and " + MemoryText(available) + " can be had");
}

namespace {

// The files a run writes, for the stale temporaries of a killed one.
std::vector<std::string> OutputPaths(const TRunJob& job)
{
    // Only files written under a temporary name can leave one behind; direct files are skipped.
    std::vector<std::string> paths;
    for (const TAtomicFile* file : {job.Png, job.Log, job.Curve, job.History, job.Svg})
        if (file && !file->Direct()) paths.push_back(file->Path());
    return paths;
}

// One run from its first tick, or its checkpoint, to its files. The
// history follows the cells from the model's own results: the cell each
// step grew and the cells it took away. No step looks at the grid. Cells
// are counted from the seed, so that the same run on any grid gives the
// same sums.
class TGrowthRunner {
public:
    // Members are set up in declaration order, so the lock is taken before the model is created.
    TGrowthRunner(const TRunJob& job, TRunResult& result, TRunPoll& poll)
        : FJob(job), FSettings(job.Settings), FResult(result), FPoll(poll),
          // Whoever holds the checkpoint owns its files, and clears what a
          // killed run of it left, before anything is read or written.
          FLock(job.Checkpoint, OutputPaths(job)), FModel(FSettings.Info().Create(FSettings.Setup())),
          FLog(job.Log ? job.Log->Stream() : nullptr), FCurve(job.Curve ? job.Curve->Stream() : nullptr)
    {
    }

    void Run()
    {
        // Resume returns the tick to continue from, and Begin returns 0.
        const int32_t first = FJob.Resume ? Resume() : Begin();
        const auto started = std::chrono::steady_clock::now();
        Ticks(first);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        FResult.Seconds = elapsed.count();
        if (FResult.Checkpointed) {
            // The run goes on from its checkpoint; its files would be partial.
            for (TAtomicFile* file : {FJob.Log, FJob.Curve, FJob.Png, FJob.History, FJob.Svg})
                if (file) file->Discard();
            return;
        }
        // A run that ends early has done all the work it will do.
        FPoll.Progress(ProgressTotal(FSettings));
        Finish();
    }

private:
    // Coordinates relative to the seed: with the seed at (50,50), the cell (53,48) becomes (3,-2).
    TGridPoint FromSeed(TGridPoint cell) const
    {
        const TGridPoint seed = FModel->Seed();
        return {cell.x - seed.x, cell.y - seed.y};
    }

    // The fraction done is the largest of ticks over Steps, cells over UntilCells, and radius over
    // 4 × UntilRadius (the same radius test Ticks stops at), scaled to the total and clamped.
    int64_t Progress(int32_t ticks) const
    {
        const int64_t total = ProgressTotal(FSettings);
        if (!FSettings.HasStopRule()) return ticks;
        long double part = static_cast<long double>(ticks) / FSettings.Steps;
        if (FSettings.UntilCells > 0)
            part = std::max(part, static_cast<long double>(FModel->Developed()) / FSettings.UntilCells);
        if (FSettings.UntilRadius > 0)
            part = std::max(part, static_cast<long double>(FModel->MaxRadius()) / (4 * FSettings.UntilRadius));
        return std::clamp<int64_t>(static_cast<int64_t>(part * total), 0, total);
    }

    // A fresh run: the set-up's cells, born at step 0.
    int32_t Begin()
    {
        // A set-up that already touches the border counts as reaching the edge at step 0.
        if (!FModel->ClearOfBorder()) FResult.EdgeStep = 0;
        if (FLog) std::fputs("step,x,y,developed,parent_x,parent_y\n", FLog);
        if (FCurve) std::fputs("step,developed\n", FCurve);
        for (const TGridPoint& c : FModel->DevelopedCells()) {
            const TGridPoint p = FromSeed(c);
            FHistory.Develop(p.x, p.y);
            // The set-up's cells enter the tree at step 0 with no parent.
            if (FKeepTree) FTree.Develop(p.x, p.y, 0, std::nullopt);
        }
        // The first history row, taken before any tick.
        FHistory.Record(FModel->StepCount(), FModel->MaxRadius());
        return 0;
    }

    // Order matters: the settings must match before the model is restored, and the history and
    // tree are checked against the restored model. The saved log and curve are written first, so
    // the new lines follow them.
    int32_t Resume()
    {
        const std::string what = "cannot resume from '" + FJob.Checkpoint + "'";
        // ReadCheckpoint has already refused a file that is damaged or holds impossible values.
        TCheckpoint saved = ReadCheckpoint(FJob.Checkpoint);
        const std::string difference = SettingsDifference(saved, FSettings, FLog != nullptr, FCurve != nullptr);
        if (!difference.empty()) throw TCheckpointError(what + ": it was made with " + difference);
        RestoreModel(saved, *FModel, what);
        if (!FHistory.Restore(std::move(saved.History)))
            throw TCheckpointError(what + ": it holds a history off its grid");
        // A run that keeps no tree needs none; one that does needs it whole.
        if (FKeepTree && (!FTree.Restore(std::move(saved.Tree)) || FTree.Living() != FModel->Developed()))
            throw TCheckpointError(what + (saved.Tree.Cells.empty()
                                               ? ": it was made without its growth tree (--svg): give --svg from the start"
                                               : ": it holds a growth tree off its cells"));
        FResult.EdgeStep = saved.EdgeStep;
        FResult.StepsRun = saved.StepsRun;
        if (FLog) std::fwrite(saved.Log.data(), 1, saved.Log.size(), FLog);
        if (FCurve) std::fwrite(saved.Curve.data(), 1, saved.Curve.size(), FCurve);
        FPoll.Progress(Progress(saved.StepsRun));
        return saved.StepsRun;
    }

    // The state between two ticks, taken before tick i.
    void Checkpoint(int32_t i)
    {
        // The state as it stands before tick i, so i ticks have run.
        TCheckpoint c;
        c.Settings = FSettings;
        c.HasLog = FLog != nullptr;
        c.HasCurve = FCurve != nullptr;
        c.StepsRun = i;
        c.EdgeStep = FResult.EdgeStep;
        c.History = FHistory.State();
        c.Tree = FTree.State();
        // Everything the log and curve hold so far, so that a resumed run can write them out
        // again.
        if (FLog) c.Log = FJob.Log->Contents();
        if (FCurve) c.Curve = FJob.Curve->Contents();
        if (FJob.MakeFile)
            WriteCheckpoint(c, *FModel, *FJob.MakeFile(FJob.Checkpoint));
        else
            WriteCheckpoint(c, *FModel, FJob.Checkpoint);
        FLock.RemoveStale({});
    }

    // False when the run stops before tick i: at the edge, or for its
    // checkpoint. Throws when the poll asks it to stop.
    bool BeforeTick(int32_t i, int32_t first)
    {
        if (FSettings.StopAtEdge && FResult.EdgeStep) {
            FResult.StoppedBy = TStopRule::Edge;
            return false;
        }
        // With no checkpoint path, no checkpoint is ever written.
        if (!FJob.Checkpoint.empty()) {
            // A requested checkpoint is written and ends the run; if it fails, the error ends the
            // run too.
            if (FPoll.CheckpointNow()) {
                Checkpoint(i);
                FResult.Checkpointed = true;
                return false;
            }
            // Never before the first tick of this session, so a resumed run does not rewrite its
            // checkpoint at once. With CheckpointEvery at zero or below, one is written before
            // every later tick.
            if (i > first && TClock::now() - FLastCheckpoint >= FEvery) {
                try {
                    Checkpoint(i);
                } catch (const TFileError& e) {
                    // The earlier checkpoint is whole; the next may find room.
                    PrintError(std::string(e.what()) + "; the earlier checkpoint stays, and the run goes on");
                }
                // The timer restarts even after a failure, so a full disk is not retried on every
                // tick.
                FLastCheckpoint = TClock::now();
            }
        }
        // The exception becomes the result's Error in RunGrowth, and the files are discarded
        // there.
        if (FPoll.StopNow())
            throw std::runtime_error("the run with seed " + std::to_string(FSettings.Seed) +
                                     " was stopped before step " + std::to_string(i + 1));
        return true;
    }

    // Cells lost are applied before the cell grown, and afterwards the history, tree and model
    // must agree on the count.
    void Record()
    {
        for (const TGridPoint& c : FModel->Died()) {
            const TGridPoint p = FromSeed(c);
            FHistory.Die(p.x, p.y);
            if (FKeepTree) FTree.Die(p.x, p.y);
        }
        const std::optional<TGridPoint> grown = FModel->Grown();
        const int32_t step = FModel->StepCount(), developed = FModel->Developed();
        // The cell it grew from, in the frame.
        TGridPoint parent{};
        if (grown) {
            const TGridPoint p = FromSeed(*grown);
            FHistory.Develop(p.x, p.y);
            const int32_t side = FModel->FrameSide();
            // The parent is the first developed neighbour of the grown cell that
            // FirstDevelopedNeighbour finds on the frame.
            const auto from = FirstDevelopedNeighbour(side, side, grown->x, grown->y, [&](int32_t x, int32_t y) {
                return FModel->IsDeveloped({x, y});
            });
            if (!from)
                throw std::logic_error("the cell grown at step " + std::to_string(step) + " has no developed neighbour");
            parent = {from->first, from->second};
            const TGridPoint q = FromSeed(parent);
            if (FKeepTree) FTree.Develop(p.x, p.y, step, std::pair{q.x, q.y});
        }
        // A mismatch means the history or tree no longer follows the model; the run stops with an
        // error rather than report wrong sums.
        if (FHistory.Developed() != developed || (FKeepTree && FTree.Living() != developed))
            throw std::logic_error("the growth history lost count of the cells at step " + std::to_string(step));
        FHistory.Record(step, FModel->MaxRadius());
        if (FLog) {
            // A fixed grid's cells by column and row, a grown grid's from the seed.
            if (grown) {
                const bool fromSeed = FSettings.Grid == AutoGrid;
                const TGridPoint p = fromSeed ? FromSeed(*grown) : *grown, q = fromSeed ? FromSeed(parent) : parent;
                std::fprintf(FLog, "%" PRId32 ",%" PRId32 ",%" PRId32 ",%" PRId32 ",%" PRId32 ",%" PRId32 "\n", step,
                             p.x, p.y, developed, q.x, q.y);
            } else {
                // A step that grew nothing leaves the coordinate and parent columns empty.
                std::fprintf(FLog, "%" PRId32 ",,,%" PRId32 ",,\n", step, developed);
            }
        }
        if (FCurve) std::fprintf(FCurve, "%" PRId32 ",%" PRId32 "\n", step, developed);
    }

    void Ticks(int32_t first)
    {
        // A negative interval counts as zero.
        FEvery = std::chrono::duration_cast<TClock::duration>(
            std::chrono::duration<double>(std::max(FJob.CheckpointEvery, 0.0)));
        FLastCheckpoint = TClock::now();
        for (int32_t i = first; i < FSettings.Steps; ++i) {
            if (!BeforeTick(i, first)) break;
            FModel->Step();
            Record();
            if (FJob.Observer) FJob.Observer->Ticked(*FModel);
            // EdgeStep is set once, at the first step the model is no longer clear of the border.
            if (!FResult.EdgeStep && !FModel->ClearOfBorder()) FResult.EdgeStep = FModel->StepCount();
            // StepsRun counts completed ticks; the stop rules below break only after it is
            // updated.
            FResult.StepsRun = i + 1;
            FPoll.Progress(Progress(i + 1));
            if (FSettings.UntilCells > 0 && FModel->Developed() >= FSettings.UntilCells) {
                FResult.StoppedBy = TStopRule::Cells;
                break;
            }
            if (FSettings.UntilRadius > 0 && FModel->MaxRadius() >= 4 * FSettings.UntilRadius) {
                FResult.StoppedBy = TStopRule::Radius;
                break;
            }
            // A run that only its stop rule ends would never end once no
            // cell can grow; one given steps runs them all, as the window
            // would.
            if (FSettings.HasStopRule() && FSettings.Steps == UnboundedSteps && !FModel->CanGrow()) {
                FResult.StoppedBy = TStopRule::Stalled;
                break;
            }
        }
    }

    // The figures, then the files.
    void Finish()
    {
        FResult.Developed = FModel->Developed();
        FResult.MaxRadius = FModel->MaxRadius();
        FResult.Domain = FModel->FrameSide();
        std::vector<TCellPoint> cells;
        {
            // The list of cells is freed at the end of this scope.
            const std::vector<TGridPoint> developed = FModel->DevelopedCells();
            cells.reserve(developed.size());
            for (const TGridPoint& c : developed) cells.push_back({c.x, c.y});
        }
        const TGridPoint seed = FModel->Seed();
        FResult.Gyration = RadiusOfGyration(cells);
        FResult.Dimension = MassRadiusDimension(cells, {seed.x, seed.y});
        // Closes the history at the final step and radius before its rows are read.
        FHistory.Finish(FModel->StepCount(), FModel->MaxRadius());
        FResult.History = FHistory.Rows();
        FResult.Growth = GrowthDimension(FResult.History);
        {
            const TCellMask mask = TCellMask::FromCells(cells);
            // From here the mask holds the cells, at a bit a cell of their
            // box; the list, eight bytes a cell, would only add to the peak.
            std::vector<TCellPoint>().swap(cells);
            FResult.Sandbox = SandboxDimension(mask);
            FResult.Box = BoxCountingDimension(mask);
        }
        if (FJob.Observer) FJob.Observer->Finished(*FModel);

        if (FJob.Png) WriteRunPng(*FModel, CellPixelsFor(FSettings.CellPixels, FModel->FrameSide()), *FJob.Png);
        if (FJob.History) std::fputs(HistoryCsv(FResult.History).c_str(), FJob.History->Stream());
        if (FKeepTree) FResult.Tree = FTree.Cells();
        if (FJob.Svg) std::fputs(TreeSvg(FResult.Tree, FJob.SvgStyle).c_str(), FJob.Svg->Stream());
        // All files are committed together, only once every one of them has been written.
        TAtomicFile::CommitAll({FJob.Log, FJob.Curve, FJob.Png, FJob.History, FJob.Svg});
        // Its files are in place: nothing is left to resume.
        if (!FJob.Checkpoint.empty() && FJob.RemoveCheckpoint && ::unlink(FJob.Checkpoint.c_str()) != 0 &&
            errno != ENOENT)
            throw TFileError("cannot remove the checkpoint '" + FJob.Checkpoint + "': " + TAtomicFile::ErrorText(errno));
    }

    using TClock = std::chrono::steady_clock;
    const TRunJob& FJob;
    const TRunSettings& FSettings;
    TRunResult& FResult;
    TRunPoll& FPoll;
    const TRunLock FLock;
    std::unique_ptr<TClusterModel> FModel;
    std::FILE* FLog;
    std::FILE* FCurve;
    TGrowthHistory FHistory;
    // Declared after FJob, so FJob is set before this initializer reads it.
    const bool FKeepTree = FJob.KeepTree || FJob.Svg;
    TGrowthTree FTree;
    TClock::duration FEvery{};
    TClock::time_point FLastCheckpoint;
};

} // namespace

// Only running out of memory ends the process; every other exception becomes the result's Error.
TRunResult RunGrowth(const TRunJob& job, TRunPoll& poll)
{
    TRunResult result;
    result.Settings = job.Settings;
    try {
        TGrowthRunner(job, result, poll).Run();
    } catch (const std::bad_alloc&) {
        ExitOutOfMemory();
    } catch (const EConvertError& e) {
        // The parameters were converted before the run and do not change,
        // so this cannot happen; if it does, the run ends and says where.
        result.Error = "the run with seed " + std::to_string(job.Settings.Seed) + " stopped after step " +
                       std::to_string(result.StepsRun) + ": " + e.Message();
    } catch (const std::exception& e) {
        result.Error = e.what();
    }
    // A failed run leaves none of its files behind.
    if (!result.Error.empty())
        for (TAtomicFile* file : {job.Log, job.Curve, job.Png, job.History, job.Svg})
            if (file) file->Discard();
    return result;
}

// The counter poll reports progress into ticksDone.
TRunResult RunGrowth(const TRunJob& job, std::atomic<int64_t>& ticksDone)
{
    TCounterPoll poll(ticksDone);
    return RunGrowth(job, poll);
}

// A row without a gyration leaves its last column empty.
std::string HistoryCsv(const std::vector<TGrowthRow>& rows)
{
    std::string text = "developed,step,max_radius_px,radius_of_gyration\n";
    for (const TGrowthRow& row : rows) {
        text += std::to_string(row.Developed) + "," + std::to_string(row.Step) + "," + std::to_string(row.MaxRadius) + ",";
        if (row.Gyration) text += Shortest(*row.Gyration);
        text += '\n';
    }
    return text;
}

std::string SummaryText(const TRunResult& result)
{
    std::string text;
    const auto line = [&text](const char* key, const std::string& value) {
        text += key;
        text += ": ";
        text += value;
        text += '\n';
    };
    const TRunSettings& s = result.Settings;
    line("seed", std::to_string(s.Seed));
    const TModelInfo& model = s.Info();
    // The model line appears only for a model other than the default, compared by address.
    if (&model != &DefaultModel()) line("model", model.Name);
    for (size_t i = 0; i < model.Parameters.size(); ++i) {
        const TModelParameter& p = model.Parameters[i];
        // A parameter's SummaryKey, when set, replaces its name as the key.
        const std::string key = p.SummaryKey.empty() ? p.Name : p.SummaryKey;
        line(key.c_str(), p.Kind == TParameterKind::Flag ? (s.Values[i] != 0 ? "on" : "off") : Shortest(s.Values[i]));
    }
    line("grid", s.Grid == AutoGrid ? std::string("auto") : std::to_string(s.Grid));
    line("steps run", std::to_string(result.StepsRun));
    line("developed cells", std::to_string(result.Developed));
    line("max radius (pixels)", std::to_string(result.MaxRadius));
    line("radius of gyration", result.Gyration ? Fixed(*result.Gyration, 3) : "n/a");
    if (const auto& fit = result.Dimension) {
        line("fractal dimension", Fixed(fit->Dimension, 4));
        line("fractal dimension standard error", Fixed(fit->StandardError, 4));
        line("fractal dimension fit", Fixed(fit->InnerRadius, 1) + " to " + Fixed(fit->OuterRadius, 1) +
                                          " cells (" + std::to_string(fit->Radii) + " radii)");
        const std::string doubt = result.DimensionDoubt();
        line("fractal dimension doubtful", doubt.empty() ? "no" : "yes: " + doubt);
    } else {
        // Without a fit the same four lines appear, each reading "n/a".
        for (const char* key : {"fractal dimension", "fractal dimension standard error", "fractal dimension fit",
                                "fractal dimension doubtful"})
            line(key, "n/a");
    }
    line("edge reached at step", result.EdgeStep ? std::to_string(*result.EdgeStep) : "never");
    line("stopped by", StopRuleName(result.StoppedBy));
    line("domain", std::to_string(result.Domain) + " x " + std::to_string(result.Domain));
    line("steps per second", Fixed(StepsPerSecond(result), 1));
    // One value line and one standard-error line for each estimator, in the table's order.
    for (const TEstimator& e : Estimators) {
        const auto& fit = result.*e.Fit;
        const std::string name = std::string("dimension by ") + e.Summary;
        line(name.c_str(), fit ? Fixed(fit->Dimension, 4) : "n/a");
        line((name + " standard error").c_str(), fit ? Fixed(fit->StandardError, 4) : "n/a");
    }
    return text;
}

// Apart from "model", which appears only for a model other than the default, and the parameter
// keys, which follow the model, the keys come in the same order whether or not a fit exists; a
// missing figure is written as null.
std::string SummaryJson(const TRunResult& result)
{
    const TRunSettings& s = result.Settings;
    const auto& fit = result.Dimension;
    const std::string doubt = result.DimensionDoubt();
    TJsonLine o;
    o.Number("seed", static_cast<double>(s.Seed));
    const TModelInfo& model = s.Info();
    if (&model != &DefaultModel()) o.String("model", model.Name);
    for (size_t i = 0; i < model.Parameters.size(); ++i) {
        const TModelParameter& p = model.Parameters[i];
        const std::string key = p.JsonKey.empty() ? p.Name : p.JsonKey;
        if (p.Kind == TParameterKind::Flag)
            o.Bool(key.c_str(), s.Values[i] != 0);
        else
            o.Number(key.c_str(), s.Values[i]);
    }
    if (s.Grid == AutoGrid)
        o.String("grid", "auto");
    else
        o.Number("grid", s.Grid);
    o.Number("steps", static_cast<double>(result.StepsRun));
    o.Number("developed", result.Developed);
    o.Number("max_radius_px", result.MaxRadius);
    o.Optional("radius_of_gyration", result.Gyration);
    if (fit) {
        o.Number("fractal_dimension", fit->Dimension);
        o.Number("fractal_dimension_se", fit->StandardError);
        o.Number("fit_inner_radius", fit->InnerRadius);
        o.Number("fit_outer_radius", fit->OuterRadius);
        o.Number("fit_radii", fit->Radii);
        o.Bool("fractal_dimension_doubtful", !doubt.empty());
    } else {
        for (const char* key : {"fractal_dimension", "fractal_dimension_se", "fit_inner_radius", "fit_outer_radius",
                                "fit_radii", "fractal_dimension_doubtful"})
            o.Null(key);
    }
    // A fit with no doubt, and a run with no fit, both give a null doubt.
    if (doubt.empty())
        o.Null("doubt");
    else
        o.String("doubt", doubt);
    o.Optional("edge_step", result.EdgeStep);
    o.String("stopped_by", StopRuleName(result.StoppedBy));
    o.Number("domain", result.Domain);
    o.Number("steps_per_second", StepsPerSecond(result));
    // For each estimator, its key and key_se, both null when it has no fit.
    for (const TEstimator& e : Estimators) {
        const auto& fit = result.*e.Fit;
        const std::string se = std::string(e.Key) + "_se";
        if (fit) {
            o.Number(e.Key, fit->Dimension);
            o.Number(se.c_str(), fit->StandardError);
        } else {
            o.Null(e.Key);
            o.Null(se.c_str());
        }
    }
    return o.Finish();
}

} // namespace sorvanel
