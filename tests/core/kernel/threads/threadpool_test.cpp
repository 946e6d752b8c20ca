#include "kernel/threads/threadpool.h"
#include "support/logcapture.h"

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

// Runs until released (or until told to stop, when it honours stop requests).
class BlockingJob : public ThreadPoolJob {
public:
    BlockingJob(std::atomic<bool>& release, bool honourStop) : release(release), honourStop(honourStop) {}
    void Run() override
    {
        while (!release.load() && !(honourStop && StopRequested())) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    std::atomic<bool>& release;
    bool honourStop;
};

void WaitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(ThreadPool, RunsJobsInTheOrderAdded)
{
    std::vector<int> order;
    std::mutex lock;
    std::atomic<int> deleted{0};
    ThreadPool pool(1);
    for (int i = 0; i < 20; ++i) pool.AddJob(new RecordingJob(i, order, lock, deleted));
    WaitFor([&] { return deleted.load() == 20; });
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(order[std::size_t(i)], i);
}

TEST(ThreadPool, AtLeastOneThread)
{
    ThreadPool pool(0);
    EXPECT_EQ(pool.PoolSize(), 1u);
    WaitFor([&] { return pool.RunningPoolThreads() == 1; });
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
    pool.AddJob(new RecordingJob(1, order, lock, deleted));
    EXPECT_FALSE(pool.StartJobThread(new RecordingJob(2, order, lock, deleted)));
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
    ASSERT_TRUE(pool.StartJobThread(new RecordingJob(7, order, lock, deleted)));
    WaitFor([&] { return deleted.load() == 1 && pool.RunningJobThreads() == 0; });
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
    ThreadPool::FailNextJobThreadForTesting();
    EXPECT_FALSE(pool.StartJobThread(new RecordingJob(1, order, lock, deleted)));
    EXPECT_EQ(deleted.load(), 1);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(pool.RunningJobThreads(), 0u);
    EXPECT_TRUE(log.Has("<EventHandler>Job thread could not be created: " + std::generic_category().message(EAGAIN), 1));
    // The next one starts as usual.
    ASSERT_TRUE(pool.StartJobThread(new RecordingJob(2, order, lock, deleted)));
    WaitFor([&] { return deleted.load() == 2; });
    EXPECT_EQ(order, std::vector<int>{2});
}

TEST(ThreadPool, ShutdownAsksLongJobsToStop)
{
    std::atomic<bool> release{false};
    ThreadPool pool(1);
    ASSERT_TRUE(pool.StartJobThread(new BlockingJob(release, true)));
    pool.AddJob(new BlockingJob(release, true));
    WaitFor([&] { return pool.QueuedJobs() == 0; });
    const auto start = std::chrono::steady_clock::now();
    pool.Stop(std::chrono::seconds(10));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(pool.RunningJobThreads(), 0u);
    EXPECT_EQ(pool.RunningPoolThreads(), 0);
}

TEST(ThreadPool, ShutdownDoesNotHangOnAJobThatNeverEnds)
{
    Testing::LogCapture log;
    std::atomic<bool> release{false};
    {
        ThreadPool pool(1);
        ASSERT_TRUE(pool.StartJobThread(new BlockingJob(release, false)));
        pool.Stop(std::chrono::milliseconds(100));
        EXPECT_TRUE(log.Contains("still running after 100 ms"));
    }
    // The pool object is gone; the abandoned thread still finishes safely on what it shares.
    release = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace KELO
