#include "ProgressBar.h"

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
    if (!FShown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    FShown = false;
}

std::string DurationText(int64_t seconds)
{
    char text[48];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%" PRId64 " h %02" PRId64 " min", seconds / 3600, seconds / 60 % 60);
    else if (seconds >= 60)
        std::snprintf(text, sizeof text, "%" PRId64 " min %02" PRId64 " s", seconds / 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%" PRId64 " s", seconds);
    return text;
}

TProgressBar::TProgressBar(bool enabled, int64_t total, bool percent)
    : FLine(enabled && total > 0), FTotal(total), FPercent(percent)
{
}

void TProgressBar::Update(int64_t done)
{
    if (!FLine.Due()) return;
    constexpr int width = 30;
    const int filled = static_cast<int>(width * done / FTotal);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(width, '.');
    const double rate = done / FLine.Elapsed();
    const std::string left =
        rate > 0 ? DurationText(static_cast<int64_t>((FTotal - done) / rate + 0.5)) : std::string("?");
    char line[160];
    if (FPercent)
        std::snprintf(line, sizeof line, "[%s] %3d%%  %s left", bar.c_str(), static_cast<int>(100 * done / FTotal),
                      left.c_str());
    else
        std::snprintf(line, sizeof line, "[%s] %" PRId64 "/%" PRId64 " ticks  %.0f ticks/s  %s left", bar.c_str(), done,
                  FTotal, rate, left.c_str());
    FLine.Show(line);
}

} // namespace sorvanel
