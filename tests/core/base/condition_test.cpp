/*
 * Tests a condition variable tied to a critical section: waits time out, wake-ups are not stored,
 * and a signal frees one waiter while a broadcast frees all. Waits and wake-ups are made while
 * holding the guard, which a wait gives up while it blocks. The waiter count tells a test when its
 * threads are waiting, so wake-ups can be sent without guessing at delays.
 */
#include "base/condition.h"

#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace KELO {
namespace {

using Testing::WaitUntil;

class ConditionTest : public ::testing::Test {
protected:
    int WaitUnderGuard(unsigned long milliseconds)
    {
        Platform::CriticalSectionLocker lock(guard);
        return condition.WaitTimeout(milliseconds);
    }

    Platform::CriticalSection guard;
    Condition condition{guard};
};

TEST_F(ConditionTest, WaitWithoutWakeUpTimesOut)
{
    for (unsigned long milliseconds : {0ul, 20ul}) {
        EXPECT_EQ(WaitUnderGuard(milliseconds), Condition::TIMED_OUT) << milliseconds << " ms";
        EXPECT_EQ(condition.GetWaiters(), 0);
    }
}

TEST_F(ConditionTest, AWakeUpWithoutWaiterIsLost)
{
    {
        Platform::CriticalSectionLocker lock(guard);
        EXPECT_EQ(condition.Signal(), Condition::WOKEN);
        EXPECT_EQ(condition.Broadcast(), Condition::WOKEN);
    }
    EXPECT_EQ(WaitUnderGuard(30), Condition::TIMED_OUT);
}

struct WakeCase {
    int waiters;
    bool broadcast;
    int woken;
    bool unlimited;   // Wait instead of WaitTimeout
};

TEST_F(ConditionTest, SignalWakesOneWaiterAndBroadcastWakesAll)
{
    const WakeCase cases[] = {
        {1, false, 1, true}, {3, false, 1, false}, {3, true, 3, true}, {2, true, 2, false}, {0, true, 0, false},
    };
    for (const WakeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.waiters << " waiters, " << (c.broadcast ? "broadcast" : "signal"));
        std::atomic<int> returned{0};
        // -1 marks a thread that never stored its result.
        std::vector<int> results(c.waiters, -1);
        std::vector<std::thread> threads;
        for (int i = 0; i < c.waiters; ++i)
            threads.emplace_back([&, i] {
                Platform::CriticalSectionLocker lock(guard);
                results[i] = c.unlimited ? condition.Wait() : condition.WaitTimeout(60000);
                ++returned;
            });
        // A wake-up sent before all the threads wait would be lost to the late ones.
        ASSERT_TRUE(WaitUntil([&] { return condition.GetWaiters() == c.waiters; }));
        {
            Platform::CriticalSectionLocker lock(guard);   // the waiters have left it while they wait
            EXPECT_EQ(c.broadcast ? condition.Broadcast() : condition.Signal(), Condition::WOKEN);
        }
        // Checked without a pause, so the wake-up itself must lower the count: 3 waiters and one
        // signal leave 2.
        EXPECT_EQ(condition.GetWaiters(), c.waiters - c.woken);
        EXPECT_TRUE(WaitUntil([&] { return returned == c.woken; }));
        // Gives a thread woken by mistake time to return and spoil the count.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(returned, c.woken);

        {
            // Frees those a single signal left behind; otherwise join would block until their 60 s
            // limit and their results would be TIMED_OUT.
            Platform::CriticalSectionLocker lock(guard);
            condition.Broadcast();
        }
        for (std::thread& t : threads) t.join();
        for (int result : results) EXPECT_EQ(result, Condition::WOKEN);
        EXPECT_EQ(condition.GetWaiters(), 0);
        // One post per waiter, no more: nothing is left over for a later wait.
        EXPECT_EQ(WaitUnderGuard(0), Condition::TIMED_OUT);
    }
}

}  // namespace
}  // namespace KELO
