#pragma once
// Threads that share the rows of a step's passes. A task comes in parts;
// the caller's thread and the pool's take the parts one at a time as they
// come free, so that a thread the system keeps waiting (a busy machine)
// leaves its parts to the others instead of holding the step up. A task
// returns when every part is done, so a step's passes keep their order.
// A step hands out several tasks a few milliseconds apart or less, so the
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
    // Calls task(part) once for each part, on whichever thread takes it
    // (this one among them), and returns when all have returned. The first
    // exception thrown by a part is thrown here once every part is done.
    void Run(const std::function<void(int32_t part)>& task);

private:
    void Work();
    // Takes parts of the task until none is left.
    void TakeParts();
    void Stop();

    std::vector<std::thread> FThreads;
    std::mutex FLock;
    std::condition_variable FStart;
    std::condition_variable FDone;
    const std::function<void(int32_t)>* FTask = nullptr;
    std::atomic<uint64_t> FGeneration{0};
    // The next part to take, and the parts not yet done.
    std::atomic<int32_t> FNext{0};
    std::atomic<int32_t> FLeft{0};
    std::atomic<bool> FStop{false};
    std::exception_ptr FError;
};

} // namespace sorvanel
