#pragma once
// Runs side by side in worker threads: the batch runner's --runs, a sweep's
// runs, Python's sweeps. Each run is a task by its index; the pool hands it
// a poll of its own (see RunPoll.h) through which it is asked to stop and
// reports its progress. The tasks keep their results where the caller
// wants them, by index, so that their order is the caller's and not the
// order the runs happen to finish in.

#include "RunPoll.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sorvanel {

class TRunPool {
public:
    using TTask = std::function<void(size_t index, TRunPoll& poll)>;

    // What the caller hears of the pool's threads.
    struct THooks {
        // In each worker thread as it ends, after its last run: to wake a
        // caller that waits on something of its own.
        std::function<void()> WorkerEnded;
        // In the calling thread, when the system gave no thread at all,
        // before the calling thread does the runs itself.
        std::function<void()> RunsHere;
    };

    // runs tasks, at most jobs at once (0 or less: one per core). outer,
    // when given, is asked by every run between its steps as well as by
    // the calling thread while it waits (see Wait), and must outlive the
    // pool; its answer to StopNow stops the whole pool.
    TRunPool(size_t runs, int64_t jobs, TRunPoll* outer = nullptr);
    TRunPool(const TRunPool&) = delete;
    TRunPool& operator=(const TRunPool&) = delete;
    // Stops what still goes on and waits for it.
    ~TRunPool();

    // The runs that go on at once, and the threads each run's steps share
    // so that together they use the machine's cores.
    size_t Workers() const { return FWorkers; }
    int32_t ThreadsPerRun() const;

    // Starts the workers, each taking the next run by index until none is
    // left or the pool stops. A thread the system refuses is done without;
    // with none at all the calling thread does every run before Start
    // returns.
    void Start(TTask task, THooks hooks = {});

    // In the calling thread: waits up to the given time for the workers,
    // then asks the outer poll, which may answer only in this thread (a
    // script's Ctrl-C). True once every worker has ended.
    bool Wait(std::chrono::milliseconds time);

    // Waits for every worker; rethrows the first exception a task threw.
    void Join();

    // No further run starts; the runs going on run to their end.
    void Drain() { FDrain.store(true); }
    // No further run starts, and the runs going on end before their next
    // step.
    void Stop();
    bool Stopped() const { return FStop.load(); }

    // The progress the runs have reported: the last of every run that
    // ended, and the latest of every run going on.
    int64_t TicksDone() const;

private:
    class TWorkerPoll;
    void Work(size_t slot);

    const size_t FRuns;
    const size_t FWorkers;
    TRunPoll* const FOuter;
    TTask FTask;
    THooks FHooks;
    std::vector<std::thread> FThreads;
    std::unique_ptr<std::atomic<int64_t>[]> FSlotTicks;
    std::atomic<int64_t> FTicksEnded{0};
    std::atomic<size_t> FNext{0};
    std::atomic<bool> FDrain{false};
    std::atomic<bool> FStop{false};
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    size_t FWorking = 0;
    std::exception_ptr FFailure;
};

} // namespace sorvanel
