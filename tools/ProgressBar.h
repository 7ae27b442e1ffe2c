#pragma once
// A one-line progress display on standard error for long batches. It shows
// nothing for the first half second (short runs stay quiet) and nothing at
// all when it is disabled, as it is when standard error is not a terminal.

#include <chrono>
#include <cstdint>

namespace sorvanel {

class TProgressBar {
public:
    TProgressBar(bool enabled, int64_t total);

    // Redraws at most ten times a second.
    void Update(int64_t done);
    // Removes the line, so that other output starts on a clean line; the
    // next Update draws it again.
    void Clear();

private:
    bool FEnabled;
    bool FShown = false;
    int64_t FTotal;
    std::chrono::steady_clock::time_point FStarted;
    std::chrono::steady_clock::time_point FLastDrawn;
};

} // namespace sorvanel
