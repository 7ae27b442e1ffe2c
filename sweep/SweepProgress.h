#pragma once
// The progress of a sweep on standard error: runs done of the runs this
// process has to do, and the time left, estimated from the ticks done so
// far. Silent for the first half second and when disabled.

#include "ProgressBar.h"

#include <cstdint>
#include <string>

namespace sorvanel {

class TSweepProgress {
public:
    // totalRuns counts the runs already done before; totalTicks only the
    // ticks of the runs still to do.
    TSweepProgress(bool enabled, int64_t totalRuns, int64_t totalTicks);

    // Redraws at most ten times a second.
    void Update(int64_t runsDone, int64_t ticksDone);
    void Clear() { FLine.Clear(); }

    // The line as it is drawn; for the tests.
    static std::string Line(int64_t runsDone, int64_t totalRuns, double fraction, double secondsLeft);

private:
    TStatusLine FLine;
    int64_t FTotalRuns;
    int64_t FTotalTicks;
};

} // namespace sorvanel
