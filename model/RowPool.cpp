#include "RowPool.h"

namespace sorvanel {
namespace {

// How long a thread looks for work before it sleeps: some tens of
// microseconds.
constexpr int SpinRounds = 20000;

inline void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

TRowPool::TRowPool(int32_t parts)
{
    try {
        for (int32_t k = 1; k < parts; ++k) FThreads.emplace_back([this] { Work(); });
    } catch (...) {
        Stop();
        throw;
    }
}

TRowPool::~TRowPool() { Stop(); }

void TRowPool::Stop()
{
    {
        const std::lock_guard<std::mutex> guard(FLock);
        FStop.store(true);
    }
    FStart.notify_all();
    for (std::thread& t : FThreads) t.join();
}

void TRowPool::Run(const std::function<void(int32_t)>& task)
{
    FTask = &task;
    FError = nullptr;
    FLeft.store(Parts(), std::memory_order_relaxed);
    // Released with the task: a thread that takes a part sees the task.
    FNext.store(0, std::memory_order_release);
    {
        // Under the lock, so that a thread about to sleep sees the task.
        const std::lock_guard<std::mutex> guard(FLock);
        FGeneration.fetch_add(1, std::memory_order_release);
    }
    FStart.notify_all();
    TakeParts();
    for (int round = 0; round < SpinRounds && FLeft.load(std::memory_order_acquire) != 0; ++round) Pause();
    if (FLeft.load(std::memory_order_acquire) != 0) {
        std::unique_lock<std::mutex> lock(FLock);
        FDone.wait(lock, [this] { return FLeft.load(std::memory_order_acquire) == 0; });
    }
    FTask = nullptr;
    if (FError) std::rethrow_exception(FError);
}

void TRowPool::TakeParts()
{
    const int32_t parts = Parts();
    for (;;) {
        // A thread late for an earlier task may take a part of this one:
        // the task it then reads is this one's.
        const int32_t part = FNext.fetch_add(1, std::memory_order_acq_rel);
        if (part >= parts) return;
        try {
            (*FTask)(part);
        } catch (...) {
            const std::lock_guard<std::mutex> guard(FLock);
            if (!FError) FError = std::current_exception();
        }
        if (FLeft.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            // The caller may be asleep: wake it under the lock it sleeps on.
            const std::lock_guard<std::mutex> guard(FLock);
            FDone.notify_one();
        }
    }
}

void TRowPool::Work()
{
    uint64_t seen = 0;
    for (;;) {
        for (int round = 0; round < SpinRounds && FGeneration.load(std::memory_order_acquire) == seen &&
                            !FStop.load(std::memory_order_relaxed);
             ++round)
            Pause();
        if (FGeneration.load(std::memory_order_acquire) == seen) {
            std::unique_lock<std::mutex> lock(FLock);
            FStart.wait(lock, [&] { return FStop.load() || FGeneration.load(std::memory_order_acquire) != seen; });
        }
        if (FStop.load()) return;
        seen = FGeneration.load(std::memory_order_acquire);
        TakeParts();
    }
}

} // namespace sorvanel
