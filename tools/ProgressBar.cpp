/*
 * Draws a throttled text progress bar for tick counts on standard error, rewriting one line with a
 * carriage return and the erase-to-end-of-line escape; Clear wipes that line and resets FShown.
 */
#include "ProgressBar.h"

#include <cinttypes>
#include <cstdio>
#include <string>

namespace sorvanel {

// A total of zero or less disables the bar, so Update never divides by a zero FTotal.
TProgressBar::TProgressBar(bool enabled, int64_t total)
    : FEnabled(enabled && total > 0), FTotal(total), FStarted(std::chrono::steady_clock::now())
{
}

void TProgressBar::Update(int64_t done)
{
    if (!FEnabled) return;
    using namespace std::chrono;
    const auto now = steady_clock::now();
    const double elapsed = duration<double>(now - FStarted).count();
    if (elapsed < 0.5) return;
    // The first draw after the quiet half second is never throttled.
    if (FShown && now - FLastDrawn < milliseconds(100)) return;
    FLastDrawn = now;

    constexpr int width = 30;
    // Integer scaling: 500 of 2000 ticks fills 30 * 500 / 2000 = 7 cells.
    const int filled = static_cast<int>(width * done / FTotal);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(width, '.');
    const double rate = done / elapsed;
    char left[32] = "?";
    if (rate > 0) {
        // Remaining ticks over the average rate, rounded to whole seconds; e.g. 3725 s prints "1 h
        // 02 min".
        const int64_t seconds = static_cast<int64_t>((FTotal - done) / rate + 0.5);
        if (seconds >= 3600)
            std::snprintf(left, sizeof left, "%" PRId64 " h %02" PRId64 " min", seconds / 3600, seconds / 60 % 60);
        else if (seconds >= 60)
            std::snprintf(left, sizeof left, "%" PRId64 " min %02" PRId64 " s", seconds / 60, seconds % 60);
        else
            std::snprintf(left, sizeof left, "%" PRId64 " s", seconds);
    }
    std::fprintf(stderr, "\r[%s] %" PRId64 "/%" PRId64 " ticks  %.0f ticks/s  %s left\033[K", bar.c_str(), done,
                 FTotal, rate, left);
    std::fflush(stderr);
    FShown = true;
}

void TProgressBar::Clear()
{
    if (!FShown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    FShown = false;
}

} // namespace sorvanel
