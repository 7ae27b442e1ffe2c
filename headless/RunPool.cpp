/*
 * Runs indexed tasks on a fixed number of worker threads. Each worker takes the next index from a
 * shared atomic counter and hands the task a TWorkerPoll bound to its own progress slot. Stop and
 * Drain set flags that workers read between runs, and that runs read through the poll between
 * steps. An outer poll's stop is turned into a pool-wide Stop. Per-slot progress is folded into a
 * running total as each run ends. Start must come before Wait or Join, and Join rethrows the first
 * failure.
 */
#include "RunPool.h"

#include "Checkpoint.h"
#include "RunSettings.h"

#include <algorithm>
#include <system_error>

namespace sorvanel {

// By default, a checkpoint is due once a signal has asked for one.
bool TRunPoll::CheckpointNow() { return CheckpointRequested(); }

// The poll a worker hands to each run it does: the pool's own stop, the
// outer poll's requests, and the worker's slot for the progress.
class TRunPool::TWorkerPoll : public TRunPoll {
public:
    TWorkerPoll(TRunPool& pool, size_t slot) : FPool(pool), FSlot(slot) {}

    bool StopNow() override
    {
        // Once the pool has stopped, the answer comes without asking the outer poll again.
        if (FPool.FStop.load(std::memory_order_relaxed)) return true;
        if (!FPool.FOuter || !FPool.FOuter->StopNow()) return false;
        // An outer stop seen by one run stops every run in the pool.
        FPool.Stop();
        return true;
    }

    // Without an outer poll, the default signal-driven answer applies.
    bool CheckpointNow() override { return FPool.FOuter ? FPool.FOuter->CheckpointNow() : TRunPoll::CheckpointNow(); }

    void Progress(int64_t ticks) override { FPool.FSlotTicks[FSlot].store(ticks, std::memory_order_relaxed); }

private:
    TRunPool& FPool;
    const size_t FSlot;
};

TRunPool::TRunPool(size_t runs, int64_t jobs, TRunPoll* outer)
    : FRuns(runs), FWorkers(RunsAtOnce(jobs, runs)), FOuter(outer),
      FSlotTicks(std::make_unique<std::atomic<int64_t>[]>(std::max<size_t>(FWorkers, 1)))
{
    // At least one slot exists even when zero runs leave no workers.
    for (size_t s = 0; s < std::max<size_t>(FWorkers, 1); ++s) FSlotTicks[s].store(0);
}

TRunPool::~TRunPool()
{
    // Stop is called only when some thread is still joinable; an already joined pool is left as it
    // is.
    bool running = false;
    for (const std::thread& t : FThreads) running = running || t.joinable();
    if (running) Stop();
    for (std::thread& t : FThreads)
        if (t.joinable()) t.join();
}

int32_t TRunPool::ThreadsPerRun() const { return DefaultThreads(static_cast<int64_t>(FWorkers)); }

void TRunPool::Work(size_t slot)
{
    TWorkerPoll poll(*this, slot);
    // Drain is checked before an index is taken, so a drained pool starts no new run; each index
    // is handed out once, and the counter may pass FRuns harmlessly.
    for (size_t index; !FDrain.load() && (index = FNext.fetch_add(1)) < FRuns;) {
        try {
            FTask(index, poll);
        } catch (...) {
            {
                const std::lock_guard<std::mutex> guard(FLock);
                // Only the first failure is kept, and any failure stops the whole pool.
                if (!FFailure) FFailure = std::current_exception();
            }
            Stop();
        }
        // Counted as ended before the slot is cleared: a display may count
        // a run twice for a moment, never lose it.
        FTicksEnded.fetch_add(FSlotTicks[slot].load(std::memory_order_relaxed));
        FSlotTicks[slot].store(0, std::memory_order_relaxed);
    }
}

void TRunPool::Start(TTask task, THooks hooks)
{
    FTask = std::move(task);
    FHooks = std::move(hooks);
    // Set before any thread starts, so a thread that ends at once cannot bring the count down
    // before the others are counted.
    FWorking = FWorkers;
    try {
        for (size_t t = 0; t < FWorkers; ++t)
            FThreads.emplace_back([this, t] {
                Work(t);
                {
                    const std::lock_guard<std::mutex> guard(FLock);
                    --FWorking;
                }
                FChanged.notify_all();
                if (FHooks.WorkerEnded) FHooks.WorkerEnded();
            });
    } catch (const std::system_error&) {
        // The system gives no more threads (a process limit, say): the runs
        // go on in the threads there are, or in this one.
        const std::lock_guard<std::mutex> guard(FLock);
        // Threads that were never made never decrement FWorking, so their share is taken off here;
        // otherwise Wait would never see zero.
        FWorking -= FWorkers - FThreads.size();
    }
    // With no thread at all, the calling thread works slot 0 itself, so Start returns only after
    // every run.
    if (FThreads.empty() && FWorkers > 0) {
        if (FHooks.RunsHere) FHooks.RunsHere();
        Work(0);
    }
}

bool TRunPool::Wait(std::chrono::milliseconds time)
{
    bool done = false;
    {
        std::unique_lock<std::mutex> guard(FLock);
        // The predicate also covers workers that ended before the wait began.
        done = FChanged.wait_for(guard, time, [this] { return FWorking == 0; });
    }
    // The outer poll is asked here as well, since some outer polls can answer only in this thread.
    if (!done && FOuter && !FStop.load() && FOuter->StopNow()) Stop();
    return done;
}

void TRunPool::Join()
{
    for (std::thread& t : FThreads)
        if (t.joinable()) t.join();
    std::exception_ptr failure;
    {
        const std::lock_guard<std::mutex> guard(FLock);
        failure = FFailure;
        FFailure = nullptr;
    }
    // The failure is cleared first, so a second Join does not rethrow it.
    if (failure) std::rethrow_exception(failure);
}

void TRunPool::Stop()
{
    // Drain is set together with Stop, so workers take no further index.
    FDrain.store(true);
    FStop.store(true);
}

int64_t TRunPool::TicksDone() const
{
    int64_t sum = FTicksEnded.load(std::memory_order_relaxed);
    // The loads are relaxed, so the sum is a snapshot that may lag the workers slightly.
    for (size_t s = 0; s < FWorkers; ++s) sum += FSlotTicks[s].load(std::memory_order_relaxed);
    return sum;
}

} // namespace sorvanel
