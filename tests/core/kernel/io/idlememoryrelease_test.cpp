#include "kernel/io/idlememoryrelease.h"

#include "kernel/io/runningimports.h"
#include "kernel/threads/threadpool.h"
#include "support/logcapture.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace KELO {
namespace {

using namespace std::chrono_literals;
using Clock = IdleMemoryRelease::Clock;
using Testing::WaitUntil;

constexpr std::chrono::milliseconds IDLE{60};

// Counts the releases and notes when each came.
struct Releases {
    std::mutex lock;
    std::vector<Clock::time_point> at;

    std::function<void()> Counter()
    {
        return [this] {
            std::lock_guard<std::mutex> guard(lock);
            at.push_back(Clock::now());
        };
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return at.size();
    }
    Clock::time_point First()
    {
        std::lock_guard<std::mutex> guard(lock);
        return at.front();
    }
};

// Requests while one waits join it, and each pushes the release back to the idle time after it.
TEST(IdleMemoryRelease, GivesBackOnceAfterTheLastRequest)
{
    ThreadPool pool(1);
    Releases releases;
    const auto release = std::make_shared<IdleMemoryRelease>(std::make_shared<RunningImports>(), IDLE, releases.Counter());
    const Clock::time_point first = Clock::now();
    release->Request(&pool);
    EXPECT_TRUE(release->Waiting());
    std::this_thread::sleep_for(IDLE / 2);
    const Clock::time_point last = Clock::now();
    release->Request(&pool);
    release->Request(&pool);
    ASSERT_TRUE(WaitUntil([&] { return releases.Count() > 0 && !release->Waiting(); }));
    EXPECT_GE(releases.First() - last, IDLE);
    EXPECT_GE(releases.First() - first, IDLE + IDLE / 2);
    std::this_thread::sleep_for(2 * IDLE);
    EXPECT_EQ(releases.Count(), 1u);
    EXPECT_TRUE(WaitUntil([&] { return pool.RunningJobThreads() == 0; }));

    // A request after the release waits anew.
    release->Request(&pool);
    EXPECT_TRUE(WaitUntil([&] { return releases.Count() == 2; }));
}

// Nothing goes back while an import runs, however long: it would fault the memory in again.
TEST(IdleMemoryRelease, WaitsForTheRunningImports)
{
    ThreadPool pool(1);
    Releases releases;
    const auto imports = std::make_shared<RunningImports>();
    const auto release = std::make_shared<IdleMemoryRelease>(imports, IDLE, releases.Counter());
    imports->Begin(1, 10, "large.obj", true);
    release->Request(&pool);
    std::this_thread::sleep_for(4 * IDLE);
    EXPECT_EQ(releases.Count(), 0u);
    EXPECT_TRUE(release->Waiting());
    const Clock::time_point ended = Clock::now();
    imports->End(1, 10);
    ASSERT_TRUE(WaitUntil([&] { return releases.Count() == 1; }));
    EXPECT_GE(releases.First() - ended, IDLE);
}

// Where no thread can wait, the memory goes back at once: kept, it would never go back.
TEST(IdleMemoryRelease, WithoutAWaitingThreadGivesBackAtOnce)
{
    Testing::LogCapture log;
    Releases releases;
    const auto release = std::make_shared<IdleMemoryRelease>(nullptr, IDLE, releases.Counter());
    release->Request(nullptr);
    EXPECT_EQ(releases.Count(), 1u);
    EXPECT_FALSE(release->Waiting());

    ThreadPool pool(1);
    ThreadPool::FailNextJobThreadForTesting();
    release->Request(&pool);
    EXPECT_EQ(releases.Count(), 2u);
    EXPECT_FALSE(release->Waiting());
    EXPECT_TRUE(log.Has("<EventHandler>Job thread could not be created: " + std::generic_category().message(EAGAIN), 1));
}

// The program's end does not wait out the idle time, and gives nothing back on its way out.
TEST(IdleMemoryRelease, TheEndOfTheProgramEndsTheWait)
{
    Releases releases;
    const auto release = std::make_shared<IdleMemoryRelease>(nullptr, 1h, releases.Counter());
    ThreadPool pool(1);
    release->Request(&pool);
    ASSERT_EQ(pool.RunningJobThreads(), 1u);
    const Clock::time_point stop = Clock::now();
    EXPECT_TRUE(pool.Stop(5s));
    EXPECT_LT(Clock::now() - stop, 5s);
    EXPECT_EQ(releases.Count(), 0u);
    EXPECT_FALSE(release->Waiting());
}

}  // namespace
}  // namespace KELO
