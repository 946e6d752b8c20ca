/*
 * Checks that ParallelFor calls the task once for each index, spreads a large run over several
 * threads, completes a run on the caller's thread when the pool is fully occupied, and passes on a
 * task's exception only after the other tasks have run. The tasks write into locals of the test,
 * and the results are read straight after the call without a wait, so the tests also rely on
 * ParallelFor not returning before its last task is done.
 */
#include "kernel/threads/parallelfor.h"

#include "kernel/threads/threadpool.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace KELO {
namespace {

// Keeps a pool thread until released.
class Blocker : public ThreadPoolJob {
public:
    Blocker(std::atomic<bool>& release, std::atomic<int>& started) : release(release), started(started) {}
    void Run() override
    {
        ++started;
        Testing::WaitUntil([this] { return release.load(); }, std::chrono::minutes(1));
    }

private:
    std::atomic<bool>& release;
    std::atomic<int>& started;
};

TEST(ParallelFor, RunsEveryTaskOnceAndSpreadsOverThePool)
{
    ThreadPool pool(4);
    for (std::size_t count : {0, 1, 2, 7, 1000}) {
        std::vector<std::atomic<int>> runs(count);
        std::mutex lock;
        std::set<std::thread::id> threads;
        // Takes the lock for one reading only. Task 0 polls this while it waits, and holding the
        // lock across the wait would keep other threads from entering their IDs.
        const auto threadCount = [&] {
            std::lock_guard<std::mutex> guard(lock);
            return threads.size();
        };
        ParallelFor(pool, count, [&](std::size_t i) {
            ++runs[i];
            {
                std::lock_guard<std::mutex> guard(lock);
                threads.insert(std::this_thread::get_id());
            }
            // A large run holds its first task until another thread has taken one: the work is shared.
            if (count == 1000 && i == 0) Testing::WaitUntil([&] { return threadCount() > 1; });
        });
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << "task " << i << " of " << count;
        if (count == 1000) {
            EXPECT_GT(threads.size(), 1u);
        }
    }
}

TEST(ParallelFor, FinishesOnTheCallingThreadWhenThePoolIsBusy)
{
    ThreadPool pool(2);
    std::atomic<bool> release{false};
    std::atomic<int> started{0};
    pool.AddJob(std::make_unique<Blocker>(release, started));
    pool.AddJob(std::make_unique<Blocker>(release, started));
    // Both pool threads must sit in a blocker before the run starts; otherwise a free one could
    // take a task.
    ASSERT_TRUE(Testing::WaitUntil([&] { return started.load() >= 2; }));

    std::set<std::thread::id> threads;
    // The set needs no lock here because the calling thread alone runs the tasks.
    ParallelFor(pool, 50, [&](std::size_t) { threads.insert(std::this_thread::get_id()); });
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    // The helpers queued behind the blockers find nothing left when they run.
    release = true;
}

TEST(ParallelFor, AFailingTaskIsReportedAfterTheOthersHaveRun)
{
    ThreadPool pool(3);
    std::atomic<int> ran{0};
    EXPECT_THROW(ParallelFor(pool, 100,
                             [&](std::size_t i) {
                                 ++ran;
                                 if (i == 17) throw std::runtime_error("task 17");
                             }),
                 std::runtime_error);
    // The count includes task 17 itself, which adds one before it throws.
    EXPECT_EQ(ran.load(), 100);
}

}  // namespace
}  // namespace KELO
