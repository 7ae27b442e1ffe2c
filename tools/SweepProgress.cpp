/*
 * Shows a sweep's progress as one rewritten line on standard error: the bar counts finished runs,
 * while the time left is estimated from ticks. Update keeps a half-second quiet start and a 100 ms
 * throttle and hands the numbers to Line, which only formats. Clear removes the line.
 */
#include "SweepProgress.h"

#include <cinttypes>
#include <cstdio>

namespace sorvanel {

// Disabled without runs; a zero tick total keeps it enabled but with no time estimate.
TSweepProgress::TSweepProgress(bool enabled, int64_t totalRuns, int64_t totalTicks)
    : FEnabled(enabled && totalRuns > 0), FTotalRuns(totalRuns), FTotalTicks(totalTicks),
      FStarted(std::chrono::steady_clock::now())
{
}

std::string TSweepProgress::Line(int64_t runsDone, int64_t totalRuns, double fraction, double secondsLeft)
{
    constexpr int width = 30;
    const int filled = static_cast<int>(width * (totalRuns > 0 ? static_cast<double>(runsDone) / totalRuns : 0));
    // Clamped to 0..30, so a runsDone above totalRuns cannot overrun the bar.
    std::string bar(static_cast<size_t>(filled < 0 ? 0 : filled > width ? width : filled), '#');
    bar.resize(width, '.');
    char left[48] = "time left unknown";
    // A negative secondsLeft means nothing is known yet, and the default text stays.
    if (fraction > 0 && secondsLeft >= 0) {
        const auto seconds = static_cast<int64_t>(secondsLeft + 0.5);
        if (seconds >= 3600)
            std::snprintf(left, sizeof left, "%" PRId64 " h %02" PRId64 " min left", seconds / 3600,
                          seconds / 60 % 60);
        else if (seconds >= 60)
            std::snprintf(left, sizeof left, "%" PRId64 " min %02" PRId64 " s left", seconds / 60, seconds % 60);
        else
            std::snprintf(left, sizeof left, "%" PRId64 " s left", seconds);
    }
    char line[160];
    std::snprintf(line, sizeof line, "[%s] %" PRId64 "/%" PRId64 " runs  %s", bar.c_str(), runsDone, totalRuns,
                  left);
    return line;
}

void TSweepProgress::Update(int64_t runsDone, int64_t ticksDone)
{
    if (!FEnabled) return;
    using namespace std::chrono;
    const auto now = steady_clock::now();
    const double elapsed = duration<double>(now - FStarted).count();
    if (elapsed < 0.5) return;
    if (FShown && now - FLastDrawn < milliseconds(100)) return;
    FLastDrawn = now;
    // Runs that end at the edge finish early, so the estimate errs long.
    const double fraction = FTotalTicks > 0 ? static_cast<double>(ticksDone) / FTotalTicks : 0;
    // Elapsed time per fraction done, times the fraction left: 60 s at a quarter of the ticks
    // gives 60 * 0.75 / 0.25 = 180 s, printed as "3 min 00 s left".
    const double left = fraction > 0 ? elapsed * (1 - fraction) / fraction : -1;
    std::fprintf(stderr, "\r%s\033[K", Line(runsDone, FTotalRuns, fraction, left).c_str());
    std::fflush(stderr);
    FShown = true;
}

void TSweepProgress::Clear()
{
    if (!FShown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    FShown = false;
}

} // namespace sorvanel
