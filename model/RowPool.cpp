#include "RowPool.h"

namespace sorvanel {

TRowPool::TRowPool(int32_t parts)
{
    try {
        for (int32_t part = 1; part < parts; ++part) FThreads.emplace_back([this, part] { Work(part); });
    } catch (...) {
        {
            const std::lock_guard<std::mutex> guard(FLock);
            FStop = true;
        }
        FStart.notify_all();
        for (std::thread& t : FThreads) t.join();
        throw;
    }
}

TRowPool::~TRowPool()
{
    {
        const std::lock_guard<std::mutex> guard(FLock);
        FStop = true;
    }
    FStart.notify_all();
    for (std::thread& t : FThreads) t.join();
}

void TRowPool::Run(const std::function<void(int32_t)>& task)
{
    {
        const std::lock_guard<std::mutex> guard(FLock);
        FTask = &task;
        FBusy = static_cast<int32_t>(FThreads.size());
        FError = nullptr;
        ++FGeneration;
    }
    FStart.notify_all();
    std::exception_ptr mine;
    try {
        task(0);
    } catch (...) {
        mine = std::current_exception();
    }
    std::unique_lock<std::mutex> lock(FLock);
    FDone.wait(lock, [this] { return FBusy == 0; });
    FTask = nullptr;
    if (mine) std::rethrow_exception(mine);
    if (FError) std::rethrow_exception(FError);
}

void TRowPool::Work(int32_t part)
{
    uint64_t seen = 0;
    for (;;) {
        const std::function<void(int32_t)>* task = nullptr;
        {
            std::unique_lock<std::mutex> lock(FLock);
            FStart.wait(lock, [&] { return FStop || FGeneration != seen; });
            if (FStop) return;
            seen = FGeneration;
            task = FTask;
        }
        std::exception_ptr error;
        try {
            (*task)(part);
        } catch (...) {
            error = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> guard(FLock);
            if (error && !FError) FError = error;
            --FBusy;
        }
        FDone.notify_one();
    }
}

} // namespace sorvanel
