#pragma once
// One-line progress displays on standard error for long work. They show
// nothing for the first half second (short work stays quiet) and nothing at
// all when disabled, as they are when standard error is not a terminal.

#include <chrono>
#include <cstdint>
#include <string>

namespace sorvanel {

// A line on standard error redrawn in place, at most ten times a second.
class TStatusLine {
public:
    explicit TStatusLine(bool enabled);

    // Seconds since the line was made.
    double Elapsed() const;
    // True when a redraw is due: enabled, past the first half second, and
    // not redrawn in the last tenth of a second.
    bool Due();
    void Show(const std::string& line);
    // Removes the line, so that other output starts on a clean line; the
    // next Show draws it again.
    void Clear();

private:
    bool FEnabled;
    bool FShown = false;
    std::chrono::steady_clock::time_point FStarted;
    std::chrono::steady_clock::time_point FLastDrawn;
};

// "12 s", "3 min 05 s", "1 h 02 min".
std::string DurationText(int64_t seconds);

// The ticks of a batch: done of total, the rate and the time left.
class TProgressBar {
public:
    // In percent rather than ticks when a run's end is not a tick count.
    TProgressBar(bool enabled, int64_t total, bool percent = false);

    void Update(int64_t done);
    void Clear() { FLine.Clear(); }

private:
    TStatusLine FLine;
    int64_t FTotal;
    bool FPercent;
};

} // namespace sorvanel
