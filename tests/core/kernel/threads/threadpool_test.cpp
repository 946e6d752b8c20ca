/*
 * Checks the life of a job in the pool: queued jobs run in order, a job can have a thread of its
 * own, and a job is deleted whether it ran, was refused or could not be started. RecordingJob
 * notes its number and counts its deletion, so a test can wait for the count and then read the
 * list. BlockingJob holds a thread for the shutdown tests. The pool is declared after the locals
 * its jobs refer to, so it is destroyed before them.
 */
#include "kernel/threads/threadpool.h"
#include "support/logcapture.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace KELO {
namespace {

// Records its number when it runs and counts its deletion.
class RecordingJob : public ThreadPoolJob {
public:
    RecordingJob(int number, std::vector<int>& log, std::mutex& lock, std::atomic<int>& deleted)
        : number(number), log(log), lock(lock), deleted(deleted) {}
    // Deletion comes after Run, so a count that reaches the number of jobs run also means that
    // their numbers are in the list.
    ~RecordingJob() override { ++deleted; }
    void Run() override
    {
        std::lock_guard<std::mutex> guard(lock);
        log.push_back(number);
    }

private:
    int number;
    std::vector<int>& log;
    std::mutex& lock;
    std::atomic<int>& deleted;
};

// Runs until released (or until told to stop, when it honours stop requests). It shares the release
// flag by count, so that a job that outlives its test still reads a flag that exists.
class BlockingJob : public ThreadPoolJob {
public:
    BlockingJob(std::shared_ptr<std::atomic<bool>> release, bool honourStop)
        : release(std::move(release)), honourStop(honourStop) {}
    void Run() override
    {
        // A job made with honourStop false ignores the stop request and ends by the flag, or after
        // a minute so that a failed test cannot hang for good.
        Testing::WaitUntil([this] { return release->load() || (honourStop && StopRequested()); }, std::chrono::minutes(1));
    }
    wxString Describe() const override { return "blocking job"; }

private:
    std::shared_ptr<std::atomic<bool>> release;
    bool honourStop;
};

using Testing::WaitUntil;

TEST(ThreadPool, RunsJobsInTheOrderAdded)
{
    std::vector<int> order;
    std::mutex lock;
    std::atomic<int> deleted{0};
    // One thread makes the order certain; with two, a later job could record its number first.
    ThreadPool pool(1);
    for (int i = 0; i < 20; ++i) pool.AddJob(std::make_unique<RecordingJob>(i, order, lock, deleted));
    EXPECT_TRUE(WaitUntil([&] { return deleted.load() == 20; }));
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(order[std::size_t(i)], i);
}

TEST(ThreadPool, AtLeastOneThread)
{
    ThreadPool pool(0);
    EXPECT_EQ(pool.PoolSize(), 1u);
    // The size is known at once, but the thread counts as running only when it has started, hence
    // the wait.
    EXPECT_TRUE(WaitUntil([&] { return pool.RunningPoolThreads() == 1; }));
    EXPECT_EQ(pool.RunningPoolThreads(), 1);
}

TEST(ThreadPool, JobsAfterStopAreDeletedWithoutRunning)
{
    std::vector<int> order;
    std::mutex lock;
    std::atomic<int> deleted{0};
    ThreadPool pool(2);
    pool.Stop();
    EXPECT_EQ(pool.RunningPoolThreads(), 0);
    pool.AddJob(std::make_unique<RecordingJob>(1, order, lock, deleted));
    EXPECT_FALSE(pool.StartJobThread(std::make_unique<RecordingJob>(2, order, lock, deleted)));
    // Read without waiting: both calls must have deleted their job by the time they return.
    EXPECT_EQ(deleted.load(), 2);
    EXPECT_TRUE(order.empty());
}

TEST(ThreadPool, JobThreadsLeaveTheListWhenDone)
{
    std::vector<int> order;
    std::mutex lock;
    std::atomic<int> deleted{0};
    ThreadPool pool(1);
    EXPECT_FALSE(pool.StartJobThread(nullptr));
    ASSERT_TRUE(pool.StartJobThread(std::make_unique<RecordingJob>(7, order, lock, deleted)));
    // Waits for both conditions, as the job's deletion and its thread's leaving the list are
    // separate events.
    EXPECT_TRUE(WaitUntil([&] { return deleted.load() == 1 && pool.RunningJobThreads() == 0; }));
    EXPECT_EQ(pool.RunningJobThreads(), 0u);
    EXPECT_EQ(order, std::vector<int>{7});
}

TEST(ThreadPool, AJobWhoseThreadCannotStartIsLoggedAndFreed)
{
    Testing::LogCapture log;
    std::vector<int> order;
    std::mutex lock;
    std::atomic<int> deleted{0};
    ThreadPool pool(1);
    // Arms a single failure, which the next StartJobThread uses up; the call after that succeeds.
    ThreadPool::FailNextJobThreadForTesting();
    EXPECT_FALSE(pool.StartJobThread(std::make_unique<RecordingJob>(1, order, lock, deleted)));
    EXPECT_EQ(deleted.load(), 1);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(pool.RunningJobThreads(), 0u);
    EXPECT_TRUE(log.Has("<EventHandler>Job thread could not be created: " + std::generic_category().message(EAGAIN), 1));
    // The next one starts as usual.
    ASSERT_TRUE(pool.StartJobThread(std::make_unique<RecordingJob>(2, order, lock, deleted)));
    EXPECT_TRUE(WaitUntil([&] { return deleted.load() == 2; }));
    EXPECT_EQ(order, std::vector<int>{2});
}

TEST(ThreadPool, ShutdownAsksLongJobsToStop)
{
    auto release = std::make_shared<std::atomic<bool>>(false);
    ThreadPool pool(1);
    ASSERT_TRUE(pool.StartJobThread(std::make_unique<BlockingJob>(release, true)));
    pool.AddJob(std::make_unique<BlockingJob>(release, true));
    // An empty queue means the pool thread has taken its job, so the stop request has to reach a
    // running job and not one that still waits.
    EXPECT_TRUE(WaitUntil([&] { return pool.QueuedJobs() == 0; }));
    const auto start = std::chrono::steady_clock::now();
    pool.Stop(std::chrono::seconds(10));
    // The flag is never set, so returning well before the 10 second limit shows that the jobs
    // ended because they were asked to.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(pool.RunningJobThreads(), 0u);
    EXPECT_EQ(pool.RunningPoolThreads(), 0);
}

TEST(ThreadPool, ShutdownDoesNotHangOnAJobThatNeverEnds)
{
    Testing::LogCapture log;
    auto release = std::make_shared<std::atomic<bool>>(false);
    ThreadPool pool(1);
    ASSERT_TRUE(pool.StartJobThread(std::make_unique<BlockingJob>(release, false)));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(pool.Stop(std::chrono::milliseconds(100)));   // gives up waiting, and says what still runs
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(log.Contains("still running after 100 ms"));
    EXPECT_TRUE(log.Has("<EventHandler>Still running: blocking job", 1));
    EXPECT_EQ(pool.RunningJobThreads(), 1u);
    // The thread is still the pool's: once its job ends it is joined, and the pool can go.
    *release = true;
    EXPECT_TRUE(WaitUntil([&] { return pool.RunningJobThreads() == 0; }));
}

}  // namespace
}  // namespace KELO
