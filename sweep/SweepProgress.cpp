/*
 * Turns run and tick counts into a status line: a 30-character bar from the runs done, and a
 * time-left estimate from the fraction of ticks done and the status line's elapsed time. Update
 * formats a line only when the status line says a redraw is due.
 */
#include "SweepProgress.h"

#include <cinttypes>
#include <cstdio>

namespace sorvanel {

TSweepProgress::TSweepProgress(bool enabled, int64_t totalRuns, int64_t totalTicks)
    : FLine(enabled && totalRuns > 0), FTotalRuns(totalRuns), FTotalTicks(totalTicks)
{
}

std::string TSweepProgress::Line(int64_t runsDone, int64_t totalRuns, double fraction, double secondsLeft)
{
    constexpr int width = 30;
    // For 7 of 20 runs, 30 * 0.35 = 10.5 truncates to 10 '#'s; the next line pads with 20 '.'s.
    // The count is clamped to 0..30.
    const int filled = static_cast<int>(width * (totalRuns > 0 ? static_cast<double>(runsDone) / totalRuns : 0));
    std::string bar(static_cast<size_t>(filled < 0 ? 0 : filled > width ? width : filled), '#');
    bar.resize(width, '.');
    const std::string left = fraction > 0 && secondsLeft >= 0
                                 ? DurationText(static_cast<int64_t>(secondsLeft + 0.5)) + " left"
                                 : std::string("time left unknown");
    char line[160];
    std::snprintf(line, sizeof line, "[%s] %" PRId64 "/%" PRId64 " runs  %s", bar.c_str(), runsDone, totalRuns,
                  left.c_str());
    return line;
}

void TSweepProgress::Update(int64_t runsDone, int64_t ticksDone)
{
    if (!FLine.Due()) return;
    // Runs that end at the edge finish early, so the estimate errs long.
    const double fraction = FTotalTicks > 0 ? static_cast<double>(ticksDone) / FTotalTicks : 0;
    // Linear extrapolation: 25% of ticks after 60 s leaves 60 * 0.75 / 0.25 = 180 s; -1 makes Line
    // say the time is unknown.
    const double left = fraction > 0 ? FLine.Elapsed() * (1 - fraction) / fraction : -1;
    FLine.Show(Line(runsDone, FTotalRuns, fraction, left));
}

} // namespace sorvanel
