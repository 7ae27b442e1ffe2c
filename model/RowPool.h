#pragma once
// Threads that share the rows of a step's passes. A task comes in parts,
// and each thread (the caller's among them) has its own run of them, the
// same rows step after step, so that they stay in its caches; a thread
// done with its own takes those the others have not begun, so that a
// thread the system keeps waiting (a busy machine) does not hold the step
// up. A task returns when every part is done, so a step's passes keep
// their order.
// A step hands out several tasks microseconds apart, so the threads wait
// for the next without sleeping: a thread woken from sleep takes longer to
// start than such a task takes to run. Only a thread left without a task
// for a millisecond, as in a run that waits, sleeps.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sorvanel {

class TRowPool {
public:
    // threads - 1 threads beside the caller's; threads at least 2. Throws
    // std::system_error when the system gives no thread.
    explicit TRowPool(int32_t threads);
    ~TRowPool();
    TRowPool(const TRowPool&) = delete;
    TRowPool& operator=(const TRowPool&) = delete;

    int32_t Threads() const { return static_cast<int32_t>(FThreads.size()) + 1; }
    // Calls task(part) once for each part in [0, parts), on whichever
    // thread takes it (this one among them), and returns when all have
    // returned. The first exception thrown by a part is thrown here once
    // every part is done. More parts than threads let the threads that
    // run freely take the parts of one that the system holds back.
    void Run(const std::function<void(int32_t part)>& task, int32_t parts);
    void Run(const std::function<void(int32_t part)>& task) { Run(task, Threads()); }
    // Threads beside the caller's asleep until the next task.
    int32_t Sleeping() const;

private:
    void Work(int32_t self);
    // Takes parts of the task until none is left, its own first.
    void TakeParts(int32_t self);
    void RunPart(int32_t part);
    void Stop();

    std::vector<std::thread> FThreads;
    std::mutex FLock;
    std::condition_variable FStart;
    std::condition_variable FDone;
    const std::function<void(int32_t)>* FTask = nullptr;
    std::atomic<uint64_t> FGeneration{0};
    // Each thread's run of parts: one past its last (high half) and the
    // next to take (low half), in one word so that a thread late for the
    // last task never takes a part of this one for one of that one.
    struct alignas(64) TRun {
        std::atomic<uint64_t> Next{0};
    };
    std::unique_ptr<TRun[]> FRuns;
    // The parts not yet done.
    std::atomic<int32_t> FLeft{0};
    // Threads whose runs hold parts of the task: no more than its parts.
    std::atomic<int32_t> FActive{1};
    std::atomic<int32_t> FSleeping{0};
    std::atomic<bool> FStop{false};
    std::exception_ptr FError;
};

} // namespace sorvanel
