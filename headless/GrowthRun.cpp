#include "GrowthRun.h"

#include "Conversions.h"
#include "FixedParameters.h"
#include "GrowthModel.h"

#include "BoxCounting.h"
#include "Checkpoint.h"
#include "CellMask.h"
#include "MemoryCheck.h"
#include "PngFile.h"
#include "Sandbox.h"
#include "ToolMessage.h"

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
    void Number(const char* key, double value)
    {
        Key(key);
        if (!std::isfinite(value)) {
            FText += "null";
            return;
        }
        char buffer[32];
        const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
        FText.append(buffer, error == std::errc() ? end : buffer);
    }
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

double StepsPerSecond(const TRunResult& result)
{
    return result.Seconds > 0 ? result.StepsRun / result.Seconds : 0;
}

} // namespace

namespace {

// The window's grid is measured from its fixed reference cell, which is its
// centre; any other grid from its centre cell.
TDistanceReference ReferenceOf(const TRunSettings& settings)
{
    return settings.Grid == WindowGrid ? TDistanceReference::FixedCell : TDistanceReference::CentreCell;
}

} // namespace

// As the window's creation handler: setup, then the counter and the start
// radius it sets afterwards.
TRunModel::TRunModel(const TRunSettings& settings)
    : Texts(RunTexts(settings)),
      Model(4 * settings.Grid, 4 * settings.Grid, Texts, Chart, ReferenceOf(settings))
{
    Model.StepCount = 0;
    Model.MaxRadius = 1;
    Model.Random.Seed(settings.Seed);
}

TRunValues CheckRunTexts(const TRunSettings& settings)
{
    const auto check = [](const char* option, const auto& convert) {
        try {
            convert();
        } catch (const EConvertError& e) {
            throw TUsageError(std::string(option) + ": " + e.what());
        }
    };
    // A run's noise text always has "." as its separator, whatever the locale.
    TRunValues values;
    check("--noise", [&] { values.Noise = ToDouble(StrToFloat(settings.Noise, TFixedParameters().DecimalSeparator())); });
    check("--sphere", [&] { values.Sphere = StrToInt(settings.Sphere); });
    check("--death", [&] { values.Death = StrToInt(settings.Death); });
    return values;
}

std::string TRunResult::DimensionDoubt() const
{
    return DoubtAbout(Dimension);
}

std::string TRunResult::DoubtAbout(const std::optional<TDimensionFit>& fit) const
{
    if (!fit) return {};
    std::string doubt;
    if (EdgeStep && *EdgeStep < StepsRun)
        doubt = "the far field reached the border at step " + std::to_string(*EdgeStep) +
                ", before the end of the run";
    if (fit->Dimension < 1 || fit->Dimension > 2) {
        if (!doubt.empty()) doubt += "; ";
        doubt += "it lies outside 1..2";
    }
    return doubt;
}

int64_t ProgressTotal(const TRunSettings& settings)
{
    return settings.HasStopRule() ? 1000000 : settings.Steps;
}

void WriteRunPng(const TRunDomain& run, int32_t cellPixels, TAtomicFile& file)
{
    const int32_t side = run.FrameSide();
    std::vector<int32_t> greys(static_cast<size_t>(side));
    int32_t cached = -1;
    WriteGreyPng(side * cellPixels, side * cellPixels, [&](int32_t y, uint8_t* out) {
        if (y / cellPixels != cached) {
            cached = y / cellPixels;
            run.GreyRow(cached, greys.data());
        }
        // The low eight bits of a grey are its colour, as the canvas paints it.
        for (int32_t x = 0; x < side; ++x)
            std::fill_n(out + static_cast<size_t>(x) * cellPixels, cellPixels, static_cast<uint8_t>(greys[x] & 0xFF));
    }, file);
}

std::vector<uint8_t> RunPictureRgb(const TRunDomain& run, int32_t cellPixels)
{
    const size_t side = static_cast<size_t>(run.FrameSide());
    const size_t width = side * cellPixels;
    std::vector<uint8_t> rgb(3 * width * width);
    std::vector<int32_t> greys(side);
    for (size_t y = 0; y < side; ++y) {
        run.GreyRow(static_cast<int32_t>(y), greys.data());
        uint8_t* row = &rgb[3 * width * cellPixels * y];
        for (size_t x = 0; x < width; ++x) std::fill_n(row + 3 * x, 3, static_cast<uint8_t>(greys[x / cellPixels] & 0xFF));
        for (int32_t k = 1; k < cellPixels; ++k) std::copy_n(row, 3 * width, row + 3 * width * k);
    }
    return rgb;
}

void CheckRunMemory(const TRunSettings& settings, int32_t concurrent)
{
    const TRunValues values = CheckRunTexts(settings);
    const int64_t one = TRunDomain::BytesNeeded(settings, values.Sphere, settings.UntilRadius);
    const long double all = static_cast<long double>(one) * std::max(concurrent, 1);
    const int64_t available = AvailableMemory();
    if (all <= available) return;
    const std::string grid = settings.Grid == AutoGrid ? "auto" : std::to_string(settings.Grid);
    const std::string need = all >= 9.2e18L ? "more than 9 EB" : "about " + MemoryText(static_cast<int64_t>(all));
    const std::string who = concurrent > 1 ? std::to_string(concurrent) + " runs at once need " : "the run needs ";
    throw TUsageError("--grid " + grid + ": " + who + need + " of memory, and " + MemoryText(available) + " can be had");
}

TRunResult RunGrowth(const TRunJob& job, std::atomic<int64_t>& ticksDone)
{
    TRunResult result;
    result.Settings = job.Settings;
    const TRunSettings& settings = job.Settings;
    try {
        result.Values = CheckRunTexts(settings);
        // Texts and chart of its own: a run shares nothing with the others.
        TRunDomain run(settings);
        const TGrowthModel& model = run.Model();
        if (!run.FarFieldCoversBorder()) result.EdgeStep = 0;

        std::FILE* log = job.Log ? job.Log->Stream() : nullptr;
        std::FILE* curve = job.Curve ? job.Curve->Stream() : nullptr;

        const int64_t total = ProgressTotal(settings);
        const int64_t radiusPixels = 4 * settings.UntilRadius;
        const auto progress = [&](int32_t ticks) -> int64_t {
            if (!settings.HasStopRule()) return ticks;
            long double part = static_cast<long double>(ticks) / settings.Steps;
            if (settings.UntilCells > 0)
                part = std::max(part, static_cast<long double>(model.DevelopedCount) / settings.UntilCells);
            if (settings.UntilRadius > 0) part = std::max(part, static_cast<long double>(model.MaxRadius) / radiusPixels);
            return std::min<int64_t>(total, static_cast<int64_t>(part * total));
        };

        // The history follows the cells from the model's own results: the
        // cell each step grew, and under ageing the deaths, which come in
        // the order of birth because every cell dies at the same age. No
        // step looks at the grid. Cells are counted from the seed, so that
        // the same run on any grid gives the same sums.
        TGrowthHistory history;
        std::deque<TLivingCell> living;
        int32_t first = 0;
        if (job.Resume) {
            TCheckpoint saved = ReadCheckpoint(job.Checkpoint);
            const std::string difference = SettingsDifference(saved, settings, log != nullptr, curve != nullptr);
            if (!difference.empty())
                throw TCheckpointError("cannot resume from '" + job.Checkpoint + "': it was made with " + difference);
            try {
                run.Restore(std::move(saved.Model), saved.FrameCentre, saved.Growths);
            } catch (const std::invalid_argument& e) {
                throw TCheckpointError("cannot resume from '" + job.Checkpoint + "': it holds " + e.what());
            }
            if (!history.Restore(std::move(saved.History)))
                throw TCheckpointError("cannot resume from '" + job.Checkpoint + "': it holds a history off its grid");
            living.assign(saved.Living.begin(), saved.Living.end());
            result.EdgeStep = saved.EdgeStep;
            first = saved.StepsRun;
            result.StepsRun = first;
            if (log) std::fwrite(saved.Log.data(), 1, saved.Log.size(), log);
            if (curve) std::fwrite(saved.Curve.data(), 1, saved.Curve.size(), curve);
            ticksDone.store(progress(first), std::memory_order_relaxed);
        } else {
            if (!run.FarFieldCoversBorder()) result.EdgeStep = 0;
            if (log) std::fputs("step,x,y,developed\n", log);
            if (curve) std::fputs("step,developed\n", curve);
            const TCellPoint seed = run.Seed();
            // The set-up's cells were born at step 0.
            for (const TCellPoint& c : run.DevelopedCells()) {
                history.Develop(c.x - seed.x, c.y - seed.y);
                if (settings.Aging) living.push_back({c.x - seed.x, c.y - seed.y, 0});
            }
            history.Record(model.StepCount, model.MaxRadius);
        }

        // The state between two ticks, taken before tick i.
        const auto checkpoint = [&](int32_t i) {
            TCheckpoint c;
            c.Settings = settings;
            c.HasLog = log != nullptr;
            c.HasCurve = curve != nullptr;
            c.StepsRun = i;
            c.EdgeStep = result.EdgeStep;
            c.Model = SaveModelState(model);
            c.FrameCentre = run.FrameCentre();
            c.Growths = run.Growths();
            c.History = history.State();
            c.Living.assign(living.begin(), living.end());
            if (log) c.Log = job.Log->Contents();
            if (curve) c.Curve = job.Curve->Contents();
            if (job.MakeFile)
                WriteCheckpoint(c, *job.MakeFile(job.Checkpoint));
            else
                WriteCheckpoint(c, job.Checkpoint);
        };
        const bool checkpointing = !job.Checkpoint.empty();
        using TClock = std::chrono::steady_clock;
        const auto every = std::chrono::duration_cast<TClock::duration>(
            std::chrono::duration<double>(std::max(job.CheckpointEvery, 0.0)));
        auto lastCheckpoint = TClock::now();

        const auto started = std::chrono::steady_clock::now();
        for (int32_t i = first; i < settings.Steps; ++i) {
            if (settings.StopAtEdge && result.EdgeStep) {
                result.StoppedBy = TStopRule::Edge;
                break;
            }
            if (checkpointing) {
                if (CheckpointRequested()) {
                    checkpoint(i);
                    result.Checkpointed = true;
                    break;
                }
                if (i > first && TClock::now() - lastCheckpoint >= every) {
                    checkpoint(i);
                    lastCheckpoint = TClock::now();
                }
            }
            // The ageing pass of this tick kills what is older than the
            // death age at the count before the tick.
            const int32_t before = model.StepCount;
            while (!living.empty() &&
                   static_cast<int64_t>(before) - living.front().Birth > result.Values.Death) {
                history.Die(living.front().X, living.front().Y);
                living.pop_front();
            }
            run.Tick();
            if (run.Grew()) {
                const int32_t x = model.GrownX - model.CentreX(), y = model.GrownY - model.CentreY();
                history.Develop(x, y);
                if (settings.Aging) living.push_back({x, y, before});
            }
            if (history.Developed() != model.DevelopedCount)
                throw std::logic_error("the growth history lost count of the cells at step " +
                                       std::to_string(model.StepCount));
            history.Record(model.StepCount, model.MaxRadius);
            if (log) {
                if (run.Grew())
                    std::fprintf(log, "%" PRId32 ",%" PRId32 ",%" PRId32 ",%" PRId32 "\n", model.StepCount, run.LogX(),
                                 run.LogY(), model.DevelopedCount);
                else
                    std::fprintf(log, "%" PRId32 ",,,%" PRId32 "\n", model.StepCount, model.DevelopedCount);
            }
            if (curve) std::fprintf(curve, "%" PRId32 ",%" PRId32 "\n", model.StepCount, model.DevelopedCount);
            if (job.Observer) job.Observer->Ticked(run);
            if (!result.EdgeStep && !run.FarFieldCoversBorder()) result.EdgeStep = model.StepCount;
            result.StepsRun = i + 1;
            ticksDone.store(progress(i + 1), std::memory_order_relaxed);
            if (settings.UntilCells > 0 && model.DevelopedCount >= settings.UntilCells) {
                result.StoppedBy = TStopRule::Cells;
                break;
            }
            if (settings.UntilRadius > 0 && model.MaxRadius >= radiusPixels) {
                result.StoppedBy = TStopRule::Radius;
                break;
            }
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        result.Seconds = elapsed.count();
        if (result.Checkpointed) {
            // The run goes on from its checkpoint; its files would be partial.
            for (TAtomicFile* file : {job.Log, job.Curve, job.Png, job.History})
                if (file) file->Discard();
            return result;
        }
        // A run that ends early has done all the work it will do.
        ticksDone.store(total, std::memory_order_relaxed);

        result.Developed = model.DevelopedCount;
        result.MaxRadius = model.MaxRadius;
        result.Domain = run.FrameSide();
        const std::vector<TCellPoint> cells = run.DevelopedCells();
        result.Gyration = RadiusOfGyration(cells);
        result.Dimension = MassRadiusDimension(cells, run.Seed());
        history.Finish(model.StepCount, model.MaxRadius);
        result.History = history.Rows();
        result.Growth = GrowthDimension(result.History);
        const TCellMask mask = TCellMask::FromCells(cells);
        result.Sandbox = SandboxDimension(mask);
        result.Box = BoxCountingDimension(mask);
        if (job.Observer) job.Observer->Finished(run);

        if (job.Png) WriteRunPng(run, CellPixelsFor(settings.CellPixels, run.FrameSide()), *job.Png);
        if (job.History) std::fputs(HistoryCsv(result.History).c_str(), job.History->Stream());
        TAtomicFile::CommitAll({job.Log, job.Curve, job.Png, job.History});
        // Its files are in place: nothing is left to resume.
        if (checkpointing && job.RemoveCheckpoint && ::unlink(job.Checkpoint.c_str()) != 0 && errno != ENOENT)
            throw TFileError("cannot remove the checkpoint '" + job.Checkpoint + "': " + TAtomicFile::ErrorText(errno));
    } catch (const std::bad_alloc&) {
        ExitOutOfMemory();
    } catch (const TUsageError& e) {
        result.Error = e.what();
    } catch (const EConvertError& e) {
        // The texts were checked before the run and do not change, so this
        // cannot happen; if it does, the run ends and says where.
        result.Error = "the run with seed " + std::to_string(settings.Seed) + " stopped after step " +
                       std::to_string(result.StepsRun) + ": " + e.what();
    } catch (const std::exception& e) {
        result.Error = e.what();
    }
    if (!result.Error.empty())
        for (TAtomicFile* file : {job.Log, job.Curve, job.Png, job.History})
            if (file) file->Discard();
    return result;
}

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

namespace {

// The estimates beside the mass-radius figure, under the names the summary
// and the JSON give them.
struct TEstimate {
    const char* Text;
    const char* Json;
    std::optional<TDimensionFit> TRunResult::*Fit;
};
constexpr TEstimate Estimates[] = {{"growth history", "dimension_growth", &TRunResult::Growth},
                                   {"sandbox", "dimension_sandbox", &TRunResult::Sandbox},
                                   {"box counting", "dimension_box", &TRunResult::Box}};

} // namespace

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
    line("noise", Shortest(result.Values.Noise));
    line("sphere", std::to_string(result.Values.Sphere));
    line("death age", std::to_string(result.Values.Death));
    line("ageing", s.Aging ? "on" : "off");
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
        for (const char* key : {"fractal dimension", "fractal dimension standard error", "fractal dimension fit",
                                "fractal dimension doubtful"})
            line(key, "n/a");
    }
    line("edge reached at step", result.EdgeStep ? std::to_string(*result.EdgeStep) : "never");
    line("stopped by", StopRuleName(result.StoppedBy));
    line("domain", std::to_string(result.Domain) + " x " + std::to_string(result.Domain));
    line("steps per second", Fixed(StepsPerSecond(result), 1));
    for (const TEstimate& e : Estimates) {
        const auto& fit = result.*e.Fit;
        const std::string name = std::string("dimension by ") + e.Text;
        line(name.c_str(), fit ? Fixed(fit->Dimension, 4) : "n/a");
        line((name + " standard error").c_str(), fit ? Fixed(fit->StandardError, 4) : "n/a");
    }
    return text;
}

std::string SummaryJson(const TRunResult& result)
{
    const TRunSettings& s = result.Settings;
    const auto& fit = result.Dimension;
    const std::string doubt = result.DimensionDoubt();
    TJsonLine o;
    o.Number("seed", static_cast<double>(s.Seed));
    o.Number("noise", result.Values.Noise);
    o.Number("sphere", result.Values.Sphere);
    o.Number("death_age", result.Values.Death);
    o.Bool("aging", s.Aging);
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
    if (doubt.empty())
        o.Null("doubt");
    else
        o.String("doubt", doubt);
    o.Optional("edge_step", result.EdgeStep);
    o.String("stopped_by", StopRuleName(result.StoppedBy));
    o.Number("domain", result.Domain);
    o.Number("steps_per_second", StepsPerSecond(result));
    for (const TEstimate& e : Estimates) {
        const auto& fit = result.*e.Fit;
        const std::string se = std::string(e.Json) + "_se";
        if (fit) {
            o.Number(e.Json, fit->Dimension);
            o.Number(se.c_str(), fit->StandardError);
        } else {
            o.Null(e.Json);
            o.Null(se.c_str());
        }
    }
    return o.Finish();
}

} // namespace sorvanel
