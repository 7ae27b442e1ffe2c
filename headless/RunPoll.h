#pragma once
// What a run asks between two steps, and where it says how far it has got.
// The caller decides what the answers mean: a signal, Ctrl-C in a script,
// a sweep that gives up after a failure. A run knows only this object, so
// every way of stopping one reaches it by the same road.

#include <atomic>
#include <cstdint>

namespace sorvanel {

class TRunPoll {
public:
    virtual ~TRunPoll() = default;

    // Whether the run is to end before its next step; a run that does ends
    // as a failure, its files discarded. Cheap: asked before every step.
    virtual bool StopNow() { return false; }

    // Whether a run that keeps a checkpoint is to write it now and end, to
    // be taken up again later. By default: a signal asked for it (see
    // InstallCheckpointSignals).
    virtual bool CheckpointNow();

    // How far the run is, in the units of ProgressTotal; after every step.
    virtual void Progress(int64_t /*ticks*/) {}
};

// The poll of a run that nobody but the process's signals stops: it keeps
// the run's progress in a counter of the caller's.
class TCounterPoll : public TRunPoll {
public:
    explicit TCounterPoll(std::atomic<int64_t>& ticks) : FTicks(ticks) {}
    void Progress(int64_t ticks) override { FTicks.store(ticks, std::memory_order_relaxed); }

private:
    std::atomic<int64_t>& FTicks;
};

} // namespace sorvanel
