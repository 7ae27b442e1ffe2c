/*
 * TStatusLine rate-limits one line on standard error and redraws it with a carriage return
 * followed by the ANSI erase-to-end-of-line sequence. TProgressBar owns such a line. Each Update
 * asks Due first and only then formats the text with Line, so a caller may call Update as often as
 * it likes. Clear wipes the line before other output is written.
 */
#include "ProgressBar.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace sorvanel {

TStatusLine::TStatusLine(bool enabled) : FEnabled(enabled), FStarted(std::chrono::steady_clock::now()) {}

double TStatusLine::Elapsed() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - FStarted).count();
}

bool TStatusLine::Due()
{
    using namespace std::chrono;
    if (!FEnabled || Elapsed() < 0.5) return false;
    const auto now = steady_clock::now();
    // FLastDrawn is compared only while a line is on screen, so the first redraw after the half
    // second, or after a Clear, is always due.
    if (FShown && now - FLastDrawn < milliseconds(100)) return false;
    FLastDrawn = now;
    return true;
}

void TStatusLine::Show(const std::string& line)
{
    if (!FEnabled) return;
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    FShown = true;
}

void TStatusLine::Clear()
{
    // Does nothing when nothing is drawn, so a disabled line never writes.
    if (!FShown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    FShown = false;
}

std::string DurationText(int64_t seconds)
{
    char text[48];
    // Lower units are zero-padded, and seconds are dropped from an hour on: 3725 gives "1 h 02
    // min" and 185 gives "3 min 05 s".
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%" PRId64 " h %02" PRId64 " min", seconds / 3600, seconds / 60 % 60);
    else if (seconds >= 60)
        std::snprintf(text, sizeof text, "%" PRId64 " min %02" PRId64 " s", seconds / 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%" PRId64 " s", seconds);
    return text;
}

// A total of zero or less disables the line, so Update never reaches Line with nothing to divide
// by.
TProgressBar::TProgressBar(bool enabled, int64_t total, TProgressCount count)
    : FLine(enabled && total > 0), FTotal(total), FCount(std::move(count))
{
}

std::string TProgressBar::Line(int64_t done, int64_t total, const TProgressCount& count, double seconds)
{
    constexpr int width = 30;
    // With done 45 of 100 after 9 s, the bar fills 30 × 45 / 100 = 13 places (integer division).
    // The rate is 5 a second, so the 55 left give "55 s left".
    done = std::clamp<int64_t>(done, 0, total);
    const int filled = total > 0 ? static_cast<int>(width * done / total) : 0;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(width, '.');
    const double rate = seconds > 0 ? done / seconds : 0;
    const std::string left = count.Estimable && rate > 0
                                 ? DurationText(static_cast<int64_t>((total - done) / rate + 0.5)) + " left"
                                 : std::string("time left unknown");
    char line[200];
    if (count.Unit.empty())
        std::snprintf(line, sizeof line, "[%s] %3d%%  %s", bar.c_str(), static_cast<int>(total > 0 ? 100 * done / total : 0),
                      left.c_str());
    else if (count.Unit == "ticks")
        std::snprintf(line, sizeof line, "[%s] %" PRId64 "/%" PRId64 " ticks  %.0f ticks/s  %s", bar.c_str(), done, total,
                      rate, left.c_str());
    else
        std::snprintf(line, sizeof line, "[%s] %" PRId64 "/%" PRId64 " %s  %s", bar.c_str(), done, total,
                      count.Unit.c_str(), left.c_str());
    return line;
}

void TProgressBar::Update(int64_t done)
{
    if (!FLine.Due()) return;
    FLine.Show(Line(done, FTotal, FCount, FLine.Elapsed()));
}

} // namespace sorvanel
