/*
 * Runs one seeded growth model for a fixed number of ticks and turns its end state into a result
 * that SummaryText formats. RunBatch writes optional CSV rows after each tick, measures the
 * cluster once the loop ends, then writes the PNG and commits the files. A thrown error becomes
 * the result's Error instead, and the job's files are discarded.
 */
#include "BatchRun.h"

#include "Conversions.h"

#include <QFile>
#include <QImage>

#include <chrono>
#include <cinttypes>
#include <cstdio>

namespace sorvanel {
namespace {

// Wraps the canvas memory in a QImage without copying and lets Qt encode straight into the atomic
// file's descriptor; DontCloseHandle leaves closing that descriptor to TAtomicFile.
void WritePng(const TRasterCanvas& canvas, TAtomicFile& file)
{
    // The canvas already holds 0xffRRGGBB words: RGB32 shows them unchanged.
    const QImage image(reinterpret_cast<const uchar*>(canvas.Bits()), canvas.Width(), canvas.Height(),
                       canvas.BytesPerLine(), QImage::Format_RGB32);
    QFile device;
    // The three failures share one message; flush is checked so that bytes still buffered in QFile
    // are known to have reached the descriptor.
    if (!device.open(file.Descriptor(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle) ||
        !image.save(&device, "PNG") || !device.flush())
        throw TFileError("cannot write '" + file.Path() + "': the PNG encoder failed");
}

// The count of decimals is given at run time, e.g. Fixed(1.23456, 3) gives "1.235".
std::string Fixed(double value, int decimals)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

} // namespace

TBatchRunResult RunBatch(const TBatchRunJob& job, const TFixedParameters& parameters,
                         std::atomic<int64_t>& ticksDone)
{
    TBatchRunResult result;
    result.Seed = job.Seed;
    try {
        // Texts and chart of its own: a run shares nothing with the others.
        const TFixedParameters texts = parameters;
        TNullChart chart;
        // As the window's creation handler: setup, then the counter and the
        // start radius it sets afterwards.
        TGrowthModel model(404, 404, texts, chart);
        model.StepCount = 0;
        model.MaxRadius = 1;
        model.Random.Seed(job.Seed);

        std::FILE* log = job.Log ? job.Log->Stream() : nullptr;
        std::FILE* curve = job.Curve ? job.Curve->Stream() : nullptr;
        if (log) std::fputs("step,x,y,developed\n", log);
        if (curve) std::fputs("step,developed\n", curve);

        const auto started = std::chrono::steady_clock::now();
        for (int32_t i = 0; i < job.Steps; ++i) {
            model.Tick();
            if (log) {
                // A negative GrownX writes the row with empty x and y fields, so each tick still
                // gets exactly one log row.
                if (model.GrownX >= 0)
                    std::fprintf(log, "%" PRId32 ",%" PRId32 ",%" PRId32 ",%" PRId32 "\n", model.StepCount,
                                 model.GrownX, model.GrownY, model.DevelopedCount);
                else
                    std::fprintf(log, "%" PRId32 ",,,%" PRId32 "\n", model.StepCount, model.DevelopedCount);
            }
            if (curve) std::fprintf(curve, "%" PRId32 ",%" PRId32 "\n", model.StepCount, model.DevelopedCount);
            // Steps is raised inside the loop so that, if Tick throws, the error message names the
            // last completed step; ticksDone only feeds a progress display, so no ordering with
            // other memory is needed.
            result.Steps = i + 1;
            ticksDone.store(i + 1, std::memory_order_relaxed);
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        // Requested steps over the loop's wall time, e.g. 10000 steps in 2.5 s gives 4000; a zero
        // duration gives 0 instead of dividing by zero.
        result.StepsPerSecond = elapsed.count() > 0 ? job.Steps / elapsed.count() : 0;

        result.Developed = model.DevelopedCount;
        result.MaxRadius = model.MaxRadius;
        const std::vector<TCellPoint> cells = DevelopedCells(model);
        result.Gyration = RadiusOfGyration(cells);
        result.Dimension = MassRadiusDimension(cells, {model.CentreX(), model.CentreY()});

        // Files are committed only after the picture is written, so a failing PNG throws before
        // any commit and all three are discarded below.
        if (job.Png) WritePng(model.DrawingImage, *job.Png);
        for (TAtomicFile* file : {job.Log, job.Curve, job.Png})
            if (file) file->Commit();
    } catch (const EConvertError& e) {
        // The texts were checked before the run and do not change, so this
        // cannot happen; if it does, the run ends and says where.
        result.Error = "the run with seed " + std::to_string(job.Seed) + " stopped after step " +
                       std::to_string(result.Steps) + ": " + e.what();
    } catch (const std::exception& e) {
        result.Error = e.what();
    }
    if (!result.Error.empty())
        for (TAtomicFile* file : {job.Log, job.Curve, job.Png})
            if (file) file->Discard();
    return result;
}

// One "key: value" line per field, e.g. "seed: 7"; missing statistics print as n/a, so every
// summary has the same keys in the same order.
std::string SummaryText(const TBatchRunResult& result)
{
    std::string text;
    const auto line = [&text](const char* key, const std::string& value) {
        text += key;
        text += ": ";
        text += value;
        text += '\n';
    };
    line("seed", std::to_string(result.Seed));
    line("steps", std::to_string(result.Steps));
    line("developed cells", std::to_string(result.Developed));
    line("MaxRadius", std::to_string(result.MaxRadius));
    line("radius of gyration", result.Gyration ? Fixed(*result.Gyration, 3) : "n/a");
    if (result.Dimension) {
        line("fractal dimension", Fixed(result.Dimension->Dimension, 4));
        line("fractal dimension radii",
             Fixed(result.Dimension->InnerRadius, 1) + " to " + Fixed(result.Dimension->OuterRadius, 1) + " (" +
                 std::to_string(result.Dimension->Radii) + " radii)");
    } else {
        line("fractal dimension", "n/a");
        line("fractal dimension radii", "n/a");
    }
    line("steps per second", Fixed(result.StepsPerSecond, 1));
    return text;
}

} // namespace sorvanel
