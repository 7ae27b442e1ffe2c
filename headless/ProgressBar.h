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

// What a progress line counts: ticks, or what a stop rule waits for.
struct TProgressCount {
    // "ticks", "cells", "cells out" (a radius); empty: percent of the way.
    std::string Unit = "ticks";
    // Whether the count grows steadily enough for a time left to follow
    // from its rate so far; a count that may fall again (cells dying) or
    // slows as it goes (a radius) gives none.
    bool Estimable = true;
};

// The work of a batch: done of total, the rate and the time left.
class TProgressBar {
public:
    TProgressBar(bool enabled, int64_t total, TProgressCount count = {});

    void Update(int64_t done);
    void Clear() { FLine.Clear(); }

    // The line as it is drawn; for the tests.
    static std::string Line(int64_t done, int64_t total, const TProgressCount& count, double seconds);

private:
    TStatusLine FLine;
    int64_t FTotal;
    TProgressCount FCount;
};

} // namespace sorvanel
