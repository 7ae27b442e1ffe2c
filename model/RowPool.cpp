#include "RowPool.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace sorvanel {
namespace {

// How long a thread looks for work before it sleeps. A run hands out its
// tasks some microseconds apart, several to a step and a step after
// another, so a thread that waits this long is in a run that waits (on a
// file, on its caller): then it sleeps rather than hold a core another
// program could use.
constexpr std::chrono::microseconds SpinTime{1000};
// Past this a thread still looks, but yields its core between looks: on a
// busy machine the thread the others wait for (the caller between tasks, or
// one the system has held back with a part) may be waiting for that core.
// On an idle one a yield returns at once. Twice as fast on 8 threads with
// twenty programs at work on 8 cores.
constexpr std::chrono::microseconds YieldAfter{20};
// Pauses between looks at the clock.
constexpr int PausesPerLook = 64;

inline void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Pauses until done() or the spin time is over; done()'s last answer.
template <class TDone>
bool SpinUntil(TDone&& done)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        for (int k = 0; k < PausesPerLook; ++k) {
            if (done()) return true;
            Pause();
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited >= SpinTime) return done();
        if (waited >= YieldAfter) std::this_thread::yield();
    }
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
    // No more threads at work than parts: the others keep off the runs'
    // cache lines. Released with the task: a thread that takes a part sees
    // the task.
    const int64_t threads = Threads();
    const int64_t active = std::clamp<int64_t>(parts, 1, threads);
    for (int64_t k = 0; k < threads; ++k) {
        const auto first = static_cast<uint64_t>(k < active ? parts * k / active : parts);
        const auto end = static_cast<uint64_t>(k < active ? parts * (k + 1) / active : parts);
        FRuns[k].Next.store(end << 32 | first, std::memory_order_release);
    }
    FActive.store(static_cast<int32_t>(active), std::memory_order_release);
    {
        // Under the lock, so that a thread about to sleep sees the task.
        const std::lock_guard<std::mutex> guard(FLock);
        FGeneration.fetch_add(1, std::memory_order_release);
    }
    if (FSleeping.load(std::memory_order_acquire) > 0) FStart.notify_all();
    TakeParts(0);
    const auto done = [this] { return FLeft.load(std::memory_order_acquire) == 0; };
    if (!SpinUntil(done)) {
        std::unique_lock<std::mutex> lock(FLock);
        FDone.wait(lock, done);
    }
    FTask = nullptr;
    if (FError) std::rethrow_exception(FError);
}

void TRowPool::TakeParts(int32_t self)
{
    // A thread late for an earlier task may read this one's count: the
    // runs beyond it are empty either way.
    const int32_t active = FActive.load(std::memory_order_acquire);
    if (self >= active) return;
    for (int32_t k = 0; k < active; ++k) {
        std::atomic<uint64_t>& run = FRuns[(self + k) % active].Next;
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
        const auto woken = [&] {
            return FGeneration.load(std::memory_order_acquire) != seen || FStop.load(std::memory_order_relaxed);
        };
        if (!SpinUntil(woken)) {
            std::unique_lock<std::mutex> lock(FLock);
            FSleeping.fetch_add(1, std::memory_order_acq_rel);
            FStart.wait(lock, woken);
            FSleeping.fetch_sub(1, std::memory_order_acq_rel);
        }
        if (FStop.load()) return;
        seen = FGeneration.load(std::memory_order_acquire);
        TakeParts(self);
    }
}

int32_t TRowPool::Sleeping() const { return FSleeping.load(std::memory_order_acquire); }

} // namespace sorvanel
