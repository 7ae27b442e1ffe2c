#pragma once
// Threads that share the rows of a step's passes. The caller's thread takes
// part 0 and the pool's threads the others, all of a task at once; a task
// returns when every part is done, so a step's passes keep their order. A
// step hands out several tasks a few milliseconds apart or less, so the
// threads first wait a little without sleeping: a thread woken from sleep
// takes longer to start than such a task takes to run.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sorvanel {

class TRowPool {
public:
    // parts - 1 threads beside the caller's; parts at least 2. Throws
    // std::system_error when the system gives no thread.
    explicit TRowPool(int32_t parts);
    ~TRowPool();
    TRowPool(const TRowPool&) = delete;
    TRowPool& operator=(const TRowPool&) = delete;

    int32_t Parts() const { return static_cast<int32_t>(FThreads.size()) + 1; }
    // Calls task(part) once for each part, part 0 on this thread, and
    // returns when all have returned. An exception thrown by a part is
    // thrown here once every part is done.
    void Run(const std::function<void(int32_t part)>& task);

private:
    void Work(int32_t part);
    void Stop();

    std::vector<std::thread> FThreads;
    std::mutex FLock;
    std::condition_variable FStart;
    std::condition_variable FDone;
    const std::function<void(int32_t)>* FTask = nullptr;
    std::atomic<uint64_t> FGeneration{0};
    std::atomic<int32_t> FBusy{0};
    std::atomic<bool> FStop{false};
    std::exception_ptr FError;
};

} // namespace sorvanel
