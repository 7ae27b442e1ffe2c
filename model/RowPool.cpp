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
        for (int32_t part = 1; part < parts; ++part) FThreads.emplace_back([this, part] { Work(part); });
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
    FBusy.store(static_cast<int32_t>(FThreads.size()), std::memory_order_relaxed);
    {
        // Under the lock, so that a thread about to sleep sees the task.
        const std::lock_guard<std::mutex> guard(FLock);
        FGeneration.fetch_add(1, std::memory_order_release);
    }
    FStart.notify_all();
    std::exception_ptr mine;
    try {
        task(0);
    } catch (...) {
        mine = std::current_exception();
    }
    for (int round = 0; round < SpinRounds && FBusy.load(std::memory_order_acquire) != 0; ++round) Pause();
    if (FBusy.load(std::memory_order_acquire) != 0) {
        std::unique_lock<std::mutex> lock(FLock);
        FDone.wait(lock, [this] { return FBusy.load(std::memory_order_acquire) == 0; });
    }
    FTask = nullptr;
    if (mine) std::rethrow_exception(mine);
    if (FError) std::rethrow_exception(FError);
}

void TRowPool::Work(int32_t part)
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
        std::exception_ptr error;
        try {
            (*FTask)(part);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            const std::lock_guard<std::mutex> guard(FLock);
            if (!FError) FError = error;
        }
        if (FBusy.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            // The caller may be asleep: wake it under the lock it sleeps on.
            const std::lock_guard<std::mutex> guard(FLock);
            FDone.notify_one();
        }
    }
}

} // namespace sorvanel
