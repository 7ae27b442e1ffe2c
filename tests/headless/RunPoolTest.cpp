// The pool of runs: every run once, its result where its index says, and
// every way of stopping reaching the runs going on between two steps.

#include "Checkpoint.h"
#include "GrowthRun.h"
#include "RunPool.h"
#include "RunSettings.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace sorvanel;

namespace {

struct TPoolCase {
    size_t Runs;
    int64_t Jobs;
};

void PrintTo(const TPoolCase& c, std::ostream* os) { *os << c.Runs << " runs, " << c.Jobs << " jobs"; }

class PoolSizes : public testing::TestWithParam<TPoolCase> {};

TEST_P(PoolSizes, DoEveryRunOnceWithItsResultAtItsIndex)
{
    const TPoolCase c = GetParam();
    std::vector<size_t> results(c.Runs, 0);
    std::vector<std::atomic<int>> times(c.Runs);
    std::mutex lock;
    std::set<std::thread::id> threads;
    // Workers is expected to be the smaller of the jobs asked for and the runs, with Jobs of 0
    // falling back to MachineCores(): {3, 8} gives 3, {0, 3} gives 0, and {6, 0} gives the
    // machine's cores or 6, whichever is smaller.
    TRunPool pool(c.Runs, c.Jobs);
    EXPECT_EQ(pool.Workers(), std::min<size_t>(c.Jobs > 0 ? c.Jobs : MachineCores(), c.Runs));
    pool.Start([&](size_t index, TRunPoll& poll) {
        // Each index counts how often it ran, so a run done twice shows as 2 below. The counter is
        // atomic because runs of different indices go on in different worker threads at once.
        times[index].fetch_add(1);
        results[index] = index * index;
        // Progress is index + 1, so every run reports a positive tick that the total at the end
        // can sum. For 5 runs that is 1+2+3+4+5 = 15 = 5*6/2; an index 0 reporting 0 would vanish
        // from the sum.
        poll.Progress(static_cast<int64_t>(index) + 1);
        const std::lock_guard<std::mutex> guard(lock);
        threads.insert(std::this_thread::get_id());
    });
    // Wait returns false while runs remain, so this polls every 20 ms until all are done; Join
    // follows to end the workers.
    while (!pool.Wait(std::chrono::milliseconds(20))) {
    }
    pool.Join();
    for (size_t i = 0; i < c.Runs; ++i) {
        EXPECT_EQ(times[i].load(), 1) << i;
        EXPECT_EQ(results[i], i * i) << i;
    }
    // The floor of 1 allows a single thread even when Workers reports none; with 0 runs the set is
    // simply empty.
    EXPECT_LE(threads.size(), std::max<size_t>(pool.Workers(), 1));
    // The last progress of every run that ended.
    EXPECT_EQ(pool.TicksDone(), static_cast<int64_t>(c.Runs * (c.Runs + 1) / 2));
}

// The cases cover no runs at all, Jobs of 0 taking the machine's cores, one job doing runs in
// turn, more jobs than runs, and many more runs than jobs.
INSTANTIATE_TEST_SUITE_P(Pool, PoolSizes,
                         testing::Values(TPoolCase{0, 3}, TPoolCase{1, 0}, TPoolCase{5, 1}, TPoolCase{7, 2},
                                         TPoolCase{3, 8}, TPoolCase{40, 4}, TPoolCase{6, 0}));

// A run that goes on until it is stopped: a fixed grid never fills in the
// time a test takes.
TRunJob EndlessJob(uint32_t seed)
{
    TRunJob job;
    job.Settings.Grid = 51;
    job.Settings.Seed = seed;
    job.Settings.Steps = UnboundedSteps;
    // One thread per run keeps a run's own work inside the pool worker that runs it.
    job.Settings.Threads = 1;
    return job;
}

// The runs of a pool, each with the poll it was handed and what it ended
// with; a run counts as under way once it has reported a step.
class TEndlessRuns {
public:
    explicit TEndlessRuns(size_t runs) : FResults(runs), FStarted(runs) {}

    TRunPool::TTask Task(const std::string& checkpoints = {})
    {
        // The task holds this, so the TEndlessRuns must outlive every run of the pool; checkpoints
        // is held by value.
        return [this, checkpoints](size_t index, TRunPoll& poll) {
            TRunJob job = EndlessJob(static_cast<uint32_t>(index) + 1);
            if (!checkpoints.empty()) {
                job.Checkpoint = checkpoints + "/" + std::to_string(index) + ".ckpt";
                // Each run writes its own file named by its index. The interval is large, so a
                // checkpoint in these tests comes from a request.
                job.CheckpointEvery = 1e9;
            }
            TSeen seen(poll, FStarted[index]);
            TRunResult result = RunGrowth(job, seen);
            // Runs end on different workers; the results are read only after Join.
            const std::lock_guard<std::mutex> guard(FLock);
            FResults[index] = std::move(result);
        };
    }

    // Waits, boundedly, until count runs are under way.
    bool UnderWay(size_t count)
    {
        // Gives up after 6000 tries of 10 ms, about 60 s, so a pool that never starts fails the
        // assert instead of hanging.
        for (int i = 0; i < 6000; ++i) {
            size_t started = 0;
            for (const auto& s : FStarted) started += s.load() ? 1 : 0;
            if (started >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    const std::vector<std::optional<TRunResult>>& Results() const { return FResults; }

private:
    class TSeen : public TRunPoll {
    public:
        TSeen(TRunPoll& inner, std::atomic<bool>& started) : FInner(inner), FStarted(started) {}
        bool StopNow() override { return FInner.StopNow(); }
        bool CheckpointNow() override { return FInner.CheckpointNow(); }
        void Progress(int64_t ticks) override
        {
            // Only a positive tick marks a run as under way, so a progress of 0 sent before any
            // step does not count.
            if (ticks > 0) FStarted.store(true);
            FInner.Progress(ticks);
        }

    private:
        TRunPoll& FInner;
        std::atomic<bool>& FStarted;
    };

    std::mutex FLock;
    std::vector<std::optional<TRunResult>> FResults;
    std::vector<std::atomic<bool>> FStarted;
};

TEST(RunPool, AStopReachesEveryRunGoingOnAndStartsNoOther)
{
    TEndlessRuns runs(5);
    TRunPool pool(5, 3);
    pool.Start(runs.Task());
    // With 3 workers, 3 runs under way means every worker is busy and runs 3 and 4 are still
    // queued.
    ASSERT_TRUE(runs.UnderWay(3));
    pool.Stop();
    pool.Join();
    EXPECT_GT(pool.TicksDone(), 0);
    int stopped = 0;
    for (const auto& r : runs.Results()) {
        if (!r) continue;
        ++stopped;
        // A run stopped after 12 steps must say it was stopped before step 13.
        EXPECT_NE(r->Error.find("was stopped before step " + std::to_string(r->StepsRun + 1)), std::string::npos)
            << r->Error;
        EXPECT_GT(r->StepsRun, 0);
    }
    // Exactly the three runs going on left a result; the two queued ones never began.
    EXPECT_EQ(stopped, 3);
}

TEST(RunPool, DrainedRunsGoOnToTheirEnd)
{
    std::atomic<int> ran{0};
    std::vector<std::optional<TRunResult>> results(6);
    TRunPool pool(6, 2);
    pool.Start([&](size_t index, TRunPoll& poll) {
        // Run 0 drains the pool from inside itself: the runs already begun go on to their end, and
        // none other starts.
        if (index == 0) pool.Drain();
        ran.fetch_add(1);
        TRunJob job = EndlessJob(7);
        job.Settings.Steps = 300;
        results[index] = RunGrowth(job, poll);
    });
    pool.Join();
    EXPECT_GE(ran.load(), 1);
    // With 2 workers, at most run 0 and the one begun beside it can have run.
    EXPECT_LE(ran.load(), 2);
    for (const auto& r : results)
        if (r) {
            EXPECT_EQ(r->Error, "");
            EXPECT_EQ(r->StepsRun, 300);
        }
}

// A caller's own way of stopping, as a script's Ctrl-C is: asked by the runs
// and by the calling thread while it waits.
class TCallerPoll : public TRunPoll {
public:
    bool StopNow() override { return Stop.load(); }
    bool CheckpointNow() override { return Checkpoint.load(); }
    // Both are atomic because the test thread sets them while pool workers and the waiting thread
    // read them.
    std::atomic<bool> Stop{false}, Checkpoint{false};
};

TEST(RunPool, ACallersStopEndsTheRunGoingOnAndStartsNoOther)
{
    TCallerPoll caller;
    TEndlessRuns runs(3);
    TRunPool pool(3, 1, &caller);
    pool.Start(runs.Task());
    ASSERT_TRUE(runs.UnderWay(1));
    caller.Stop.store(true);
    // Bounded to about 60 s. The caller's poll is asked while waiting, so a Stop set here ends the
    // pool.
    for (int i = 0; i < 6000 && !pool.Wait(std::chrono::milliseconds(10)); ++i) {
    }
    pool.Join();
    EXPECT_TRUE(pool.Stopped());
    ASSERT_TRUE(runs.Results()[0]);
    EXPECT_NE(runs.Results()[0]->Error.find("was stopped"), std::string::npos);
    // One worker, so only run 0 was under way; runs 1 and 2 never began.
    EXPECT_FALSE(runs.Results()[1]);
    EXPECT_FALSE(runs.Results()[2]);
}

TEST(RunPool, ACheckpointRequestReachesEveryRunAndTheRunsNotYetBegun)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("sorvanel-pool-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    TCallerPoll caller;
    TEndlessRuns runs(4);
    TRunPool pool(4, 2, &caller);
    pool.Start(runs.Task(folder.string()));
    ASSERT_TRUE(runs.UnderWay(2));
    caller.Checkpoint.store(true);
    // Join without Wait: a checkpoint request ends each run with a checkpoint rather than marking
    // the pool stopped.
    pool.Join();
    EXPECT_FALSE(pool.Stopped());
    for (size_t i = 0; i < 4; ++i) {
        const auto& r = runs.Results()[i];
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->Error, "") << i;
        EXPECT_TRUE(r->Checkpointed) << i;
        // Each stopped where its checkpoint says; those begun after the
        // request at their first step.
        const TCheckpoint saved = ReadCheckpoint((folder / (std::to_string(i) + ".ckpt")).string());
        EXPECT_EQ(saved.StepsRun, r->StepsRun) << i;
        // EndlessJob seeds run i with i + 1, so the seed shows each file belongs to its own run.
        EXPECT_EQ(saved.Settings.Seed, i + 1);
    }
    std::filesystem::remove_all(folder);
}

TEST(RunPool, FewerThreadsThanAskedStillDoEveryRun)
{
#ifdef SORVANEL_SANITIZED
    GTEST_SKIP() << "a thread limit, left to the plain build";
#endif
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a process limit of another user";
    // Allowed threads of a user that has none: 1 is the process itself, so
    // no worker; 2, one worker at most.
    for (const rlim_t allowed : {1, 2}) {
        SCOPED_TRACE(allowed);
        // Forks so that the user change and the process limit bind only the child. The child
        // reports by exit code through _exit, skipping the forked copy's test framework teardown;
        // 77 means it could not set itself up, and the parent skips.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit limit{allowed, allowed};
            // Changes to the user the skip message calls nobody, so the thread limit counts that
            // user's processes alone.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::setrlimit(RLIMIT_NPROC, &limit) != 0) ::_exit(77);
            const std::thread::id caller = std::this_thread::get_id();
            std::vector<std::thread::id> ranIn(8);
            std::vector<int> times(8, 0);
            bool here = false;
            TRunPool pool(8, 4);
            TRunPool::THooks hooks;
            hooks.RunsHere = [&here] { here = true; };
            pool.Start(
                [&](size_t index, TRunPoll&) {
                    ++times[index];
                    ranIn[index] = std::this_thread::get_id();
                },
                hooks);
            pool.Join();
            for (int t : times)
                if (t != 1) ::_exit(1);
            const std::set<std::thread::id> threads(ranIn.begin(), ranIn.end());
            // Whatever threads could be had, every run must have gone on in one single thread.
            if (threads.size() != 1) ::_exit(2);
            // With a limit of 1, no worker can be made, so the runs must go on in the calling
            // thread and the RunsHere hook must have fired.
            if (allowed == 1 && (!here || *threads.begin() != caller)) ::_exit(3);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no user nobody to limit";
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// A process held to fewer cores than the machine has shares those among
// its runs, not the machine's: more threads than cores only wait for one
// another.
TEST(RunPool, ThreadsShareTheCoresTheProcessMayUse)
{
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    // Counts the cores this process may use, which MachineCores() is expected to report rather
    // than the machine's total.
    const int cores = CPU_COUNT(&all);
    if (cores < 2) GTEST_SKIP() << "one core only";
    EXPECT_EQ(MachineCores(), cores);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The first two allowed cores.
        cpu_set_t two;
        CPU_ZERO(&two);
        // Keeps the first two cores set in the allowed mask, skipping the ones the process may not
        // use.
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &two);
                ++kept;
            }
        if (::sched_setaffinity(0, sizeof two, &two) != 0) ::_exit(77);
        if (MachineCores() != 2) ::_exit(1);
        // Held to two cores, these expect DefaultThreads of 1, 2 and 5 to give 2, 1 and 1, and
        // RunsAtOnce(0, 10) to give 2.
        if (DefaultThreads(1) != 2 || DefaultThreads(2) != 1 || DefaultThreads(5) != 1) ::_exit(2);
        if (RunsAtOnce(0, 10) != 2) ::_exit(3);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot hold a process to two cores";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
