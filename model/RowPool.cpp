#include "RowPool.h"

#include <algorithm>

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

TRowPool::TRowPool(int32_t threads) : FRuns(std::make_unique<TRun[]>(static_cast<size_t>(std::max(threads, 1))))
{
    try {
        for (int32_t k = 1; k < threads; ++k) FThreads.emplace_back([this, k] { Work(k); });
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

void TRowPool::Run(const std::function<void(int32_t)>& task, int32_t parts)
{
    FTask = &task;
    FError = nullptr;
    FLeft.store(parts, std::memory_order_relaxed);
    // Released with the task: a thread that takes a part sees the task.
    const int64_t threads = Threads();
    for (int64_t k = 0; k < threads; ++k) {
        const auto first = static_cast<uint64_t>(parts * k / threads);
        const auto end = static_cast<uint64_t>(parts * (k + 1) / threads);
        FRuns[k].Next.store(end << 32 | first, std::memory_order_release);
    }
    {
        // Under the lock, so that a thread about to sleep sees the task.
        const std::lock_guard<std::mutex> guard(FLock);
        FGeneration.fetch_add(1, std::memory_order_release);
    }
    FStart.notify_all();
    TakeParts(0);
    for (int round = 0; round < SpinRounds && FLeft.load(std::memory_order_acquire) != 0; ++round) Pause();
    if (FLeft.load(std::memory_order_acquire) != 0) {
        std::unique_lock<std::mutex> lock(FLock);
        FDone.wait(lock, [this] { return FLeft.load(std::memory_order_acquire) == 0; });
    }
    FTask = nullptr;
    if (FError) std::rethrow_exception(FError);
}

void TRowPool::TakeParts(int32_t self)
{
    const int32_t threads = Threads();
    for (int32_t k = 0; k < threads; ++k) {
        std::atomic<uint64_t>& run = FRuns[(self + k) % threads].Next;
        for (;;) {
            // A thread late for an earlier task may take a part of this
            // one: the task it then reads is this one's.
            const uint64_t next = run.fetch_add(1, std::memory_order_acq_rel);
            const auto part = static_cast<int32_t>(next & 0xFFFFFFFFu);
            if (part >= static_cast<int32_t>(next >> 32)) break;
            RunPart(part);
        }
    }
}

void TRowPool::RunPart(int32_t part)
{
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

void TRowPool::Work(int32_t self)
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
        TakeParts(self);
    }
}

} // namespace sorvanel
