#include "base/rwlock.h"

#include "base/loghelper.h"
#include "platform/platform.h"
#include "support/logcapture.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace KELO {
namespace {

using Testing::WaitUntil;

const char* const FOREIGN_UNLOCK = "<ReadWriteMutex>Unlocking write lock locked by different thread";

// Gives a thread that should stay blocked the time to misbehave if it can.
void Linger() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

// A thread that takes a lock, says so, holds it until released, and lets it go.
class Holder {
public:
    Holder(ReadWriteMutex& mutex, bool write) : mutex(mutex), write(write), thread([this] { Run(); }) {}
    ~Holder()
    {
        Release();
        thread.join();
    }
    bool In() const { return in; }
    void Release() { release = true; }
    bool Done() const { return done; }
    // Released: it may be leaving already, and is no longer counted as inside.
    bool Inside() const { return in && !release; }

private:
    void Run()
    {
        write ? mutex.WriteLock() : mutex.ReadLock();
        in = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        write ? mutex.WriteUnlock() : mutex.ReadUnlock();
        done = true;
    }

    ReadWriteMutex& mutex;
    const bool write;
    std::atomic<bool> in{false}, release{false}, done{false};
    std::thread thread;
};

TEST(ReadWriteMutex, TheWriterReadsWithoutBlockingOrCounting)
{
    ReadWriteMutex mutex;
    mutex.WriteLock();
    for (int i = 0; i < 5; ++i) mutex.ReadLock();
    EXPECT_EQ(mutex.GetReaders(), 0);
    for (int i = 0; i < 5; ++i) mutex.ReadUnlock();
    EXPECT_EQ(mutex.GetReaders(), 0);
    EXPECT_EQ(mutex.GetWriterCount(), 1u);
    EXPECT_EQ(mutex.GetWriterThreadID(), Platform::CurrentThreadID());
    mutex.WriteUnlock();
    EXPECT_EQ(mutex.GetWriterCount(), 0u);
    EXPECT_EQ(mutex.GetWriterThreadID(), 0u);
}

TEST(ReadWriteMutex, RecursiveWriteLockIsFreeOnlyAfterTheLastRelease)
{
    ReadWriteMutex mutex;
    for (int i = 0; i < 3; ++i) mutex.WriteLock();
    EXPECT_EQ(mutex.GetWriterCount(), 3u);
    Holder reader(mutex, false);
    EXPECT_TRUE(WaitUntil([&] { return mutex.GetReaders() == 1; }));   // counted, and waiting
    for (unsigned left = 2; left > 0; --left) {
        mutex.WriteUnlock();
        EXPECT_EQ(mutex.GetWriterCount(), left);
        EXPECT_EQ(mutex.GetWriterThreadID(), Platform::CurrentThreadID());
        Linger();
        EXPECT_FALSE(reader.In()) << "reader admitted with " << left << " write levels held";
    }
    mutex.WriteUnlock();
    EXPECT_TRUE(WaitUntil([&] { return reader.In(); }));
}

TEST(ReadWriteMutex, AWaitingWriterHoldsBackNewReaders)
{
    // Otherwise a steady stream of readers would keep the writer out for ever.
    ReadWriteMutex mutex;
    Holder first(mutex, false), second(mutex, false);
    ASSERT_TRUE(WaitUntil([&] { return first.In() && second.In(); }));
    Holder writer(mutex, true);
    Linger();
    EXPECT_FALSE(writer.In());
    Holder third(mutex, false);
    EXPECT_TRUE(WaitUntil([&] { return mutex.GetReaders() == 3; }));   // two inside, one waiting
    Linger();
    EXPECT_FALSE(third.In()) << "reader admitted although a writer waits";
    first.Release();
    second.Release();
    EXPECT_TRUE(WaitUntil([&] { return writer.In(); }));   // the readers inside were all it waited for
    Linger();
    EXPECT_FALSE(third.In()) << "reader admitted beside the writer";
    writer.Release();
    EXPECT_TRUE(WaitUntil([&] { return third.In(); }));
}

TEST(ReadWriteMutex, AThreadThatAlreadyReadsPassesAWaitingWriter)
{
    // Holding its read back would deadlock: the writer may be waiting for this thread's first read, or
    // the writer's thread for a lock this thread reads.
    {
        ReadWriteMutex mutex;
        mutex.ReadLock();
        Holder writer(mutex, true);
        Linger();
        ASSERT_FALSE(writer.In());
        mutex.ReadLock();   // would never return if it waited behind the writer
        EXPECT_EQ(mutex.GetReaders(), 2);
        mutex.ReadUnlock();
        mutex.ReadUnlock();
        EXPECT_TRUE(WaitUntil([&] { return writer.In(); }));
    }
    {
        ReadWriteMutex mutex, other;
        other.ReadLock();
        Holder reader(mutex, false);
        ASSERT_TRUE(WaitUntil([&] { return reader.In(); }));
        Holder writer(mutex, true);
        Linger();
        mutex.ReadLock();
        EXPECT_EQ(mutex.GetReaders(), 2);
        mutex.ReadUnlock();
        other.ReadUnlock();
        reader.Release();
        EXPECT_TRUE(WaitUntil([&] { return writer.In(); }));
    }
}

TEST(ReadWriteMutex, AReleasedWriteLockLetsEveryWaiterInAndTheWriterAlone)
{
    ReadWriteMutex mutex;
    mutex.WriteLock();
    Holder first(mutex, false), second(mutex, false);
    EXPECT_TRUE(WaitUntil([&] { return mutex.GetReaders() == 2; }));
    Holder writer(mutex, true);
    Linger();
    EXPECT_FALSE(first.In() || second.In() || writer.In());
    mutex.WriteUnlock();
    // They follow in some order: never the writer beside a reader, and each of them in the end.
    EXPECT_TRUE(WaitUntil([&] {
        const bool writing = writer.Inside(), reading = first.Inside() || second.Inside();
        EXPECT_FALSE(writing && reading) << "the writer beside a reader";
        for (Holder* h : {&first, &second, &writer})
            if (h->Inside()) h->Release();
        return first.Done() && second.Done() && writer.Done();
    }));
}

TEST(ReadWriteMutex, AnotherThreadsReleaseIsReportedAndRefused)
{
    // Releasing it would let readers in while its owner still writes.
    for (const unsigned depth : {1u, 2u}) {
        Testing::LogCapture capture;
        ReadWriteMutex mutex;
        std::atomic<bool> locked{false}, finish{false};
        std::atomic<std::uint32_t> ownerID{0};
        std::thread owner([&] {
            ownerID = Platform::CurrentThreadID();
            for (unsigned i = 0; i < depth; ++i) mutex.WriteLock();
            locked = true;
            while (!finish) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            for (unsigned i = 0; i < depth; ++i) mutex.WriteUnlock();
        });
        ASSERT_TRUE(WaitUntil([&] { return locked.load(); }));
        mutex.WriteUnlock();
        EXPECT_EQ(capture.Count(), 1u);
        EXPECT_TRUE(capture.Has(FOREIGN_UNLOCK, LOG_ERROR)) << "depth " << depth;
        EXPECT_EQ(mutex.GetWriterCount(), depth);
        EXPECT_EQ(mutex.GetWriterThreadID(), ownerID.load());
        {
            Holder reader(mutex, false);
            Linger();
            EXPECT_FALSE(reader.In()) << "depth " << depth;
            finish = true;
            owner.join();
            EXPECT_TRUE(WaitUntil([&] { return reader.In(); })) << "depth " << depth;
        }
        EXPECT_EQ(capture.Count(), 1u);
    }
}

TEST(ReadWriteMutex, ReleasingAFreeLockLeavesItWorking)
{
    Testing::LogCapture capture;
    ReadWriteMutex mutex;
    mutex.WriteUnlock();
    EXPECT_TRUE(capture.Has(FOREIGN_UNLOCK, LOG_ERROR));
    mutex.ReadUnlock();
    ASSERT_EQ(mutex.GetWriterCount(), 0u);
    ASSERT_EQ(mutex.GetReaders(), 0);

    // Still exclusive: a writer waits for a reader, and then gets in.
    mutex.ReadLock();
    Holder writer(mutex, true);
    Linger();
    EXPECT_FALSE(writer.In());
    mutex.ReadUnlock();
    EXPECT_TRUE(WaitUntil([&] { return writer.In(); }));
}

TEST(ReadWriteMutex, GuardsReleaseOnLeavingTheirScope)
{
    ReadWriteMutex mutex;
    {
        WriteLockGuard write(mutex);
        WriteLockGuard again(mutex);
        ReadLockGuard read(mutex);   // the writer's own read
        EXPECT_EQ(mutex.GetWriterCount(), 2u);
        EXPECT_EQ(mutex.GetReaders(), 0);
    }
    EXPECT_EQ(mutex.GetWriterCount(), 0u);
    auto* read = new ReadLockGuard(mutex);
    {
        ReadLockGuard second(mutex);
        EXPECT_EQ(mutex.GetReaders(), 2);
    }
    EXPECT_EQ(mutex.GetReaders(), 1);
    delete read;
    EXPECT_EQ(mutex.GetReaders(), 0);
}

TEST(ReadWriteMutex, ACopiedObjectGetsAFreeLockOfItsOwn)
{
    struct Node : ReadWriteMutex {
        int value = 0;
    };
    Node source;
    source.value = 5;
    source.WriteLock();
    Node copy(source);
    EXPECT_EQ(copy.value, 5);
    EXPECT_EQ(copy.GetWriterCount(), 0u);
    Holder reader(copy, false);
    EXPECT_TRUE(WaitUntil([&] { return reader.In(); }));
    reader.Release();
    ASSERT_TRUE(WaitUntil([&] { return reader.Done(); }));
    Node assigned;
    assigned = source;
    EXPECT_EQ(assigned.GetWriterCount(), 0u);
    EXPECT_EQ(source.GetWriterCount(), 1u);
    source.WriteUnlock();
}

// Lock checks report through the handler; this one throws, so the refused operation ends before it
// changes anything and the test goes on.
struct LockCheckFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ThrowingLockChecks {
public:
    ThrowingLockChecks() : previous(SetLockCheckFailureHandler([](const char* message) { throw LockCheckFailure(message); })) {}
    ~ThrowingLockChecks() { SetLockCheckFailureHandler(previous); }
    ThrowingLockChecks(const ThrowingLockChecks&) = delete;
    ThrowingLockChecks& operator=(const ThrowingLockChecks&) = delete;

private:
    LockCheckFailureHandler previous;
};

TEST(ReadWriteMutexChecks, OrderAndUpgradeAreCheckedPerThread)
{
    if (!LOCK_CHECKS) GTEST_SKIP() << "lock checks are built into Debug and sanitizer builds only";
    ThrowingLockChecks checks;
    ReadWriteMutex low(1), high(2), highToo(2), unranked;
    struct Step {
        ReadWriteMutex* mutex;
        bool write;
    };
    struct Case {
        std::vector<Step> steps;   // taken in this order; only the last may be refused
        const char* refusal;       // the refusal's message, or null
    };
    const Case cases[] = {
        {{{&low, false}, {&high, false}}, nullptr},
        {{{&low, true}, {&high, true}, {&unranked, true}}, nullptr},   // an unranked lock has no place
        {{{&high, false}, {&high, false}}, nullptr},                   // read locks nest
        {{{&high, true}, {&high, false}, {&high, true}}, nullptr},     // the writer reads and writes again
        {{{&unranked, false}, {&low, false}}, nullptr},
        {{{&high, false}, {&low, false}}, "<ReadWriteMutex>Lock order violated: rank 1 taken while holding rank 2"},
        {{{&high, true}, {&low, true}}, "<ReadWriteMutex>Lock order violated: rank 1 taken while holding rank 2"},
        {{{&high, false}, {&highToo, false}}, "<ReadWriteMutex>Lock order violated: rank 2 taken while holding rank 2"},
        {{{&high, false}, {&high, true}}, "<ReadWriteMutex>Write lock asked by a thread that holds a read lock on it (rank 2)"},
        {{{&unranked, false}, {&unranked, true}}, "<ReadWriteMutex>Write lock asked by a thread that holds a read lock on it (rank 0)"},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        std::vector<Step> taken;
        std::string refusal;
        try {
            for (const Step& step : c.steps) {
                step.write ? step.mutex->WriteLock() : step.mutex->ReadLock();
                taken.push_back(step);
            }
        } catch (const LockCheckFailure& failure) {
            refusal = failure.what();
        }
        EXPECT_EQ(refusal, c.refusal ? c.refusal : "") << "case " << k;
        EXPECT_EQ(taken.size(), c.steps.size() - (c.refusal ? 1 : 0)) << "case " << k;
        for (auto step = taken.rbegin(); step != taken.rend(); ++step)
            step->write ? step->mutex->WriteUnlock() : step->mutex->ReadUnlock();
        // Everything released: the thread's record is empty again, so any order starts afresh.
        EXPECT_NO_THROW({
            low.WriteLock();
            low.WriteUnlock();
        }) << "case " << k;
    }
    // The record is per thread: another thread's locks do not count.
    high.ReadLock();
    std::thread other([&] { EXPECT_NO_THROW(ReadLockGuard guard(low)); });
    other.join();
    high.ReadUnlock();
}

TEST(ReadWriteMutexChecksDeathTest, AViolationEndsTheProcessWithItsMessage)
{
    if (!LOCK_CHECKS) GTEST_SKIP() << "lock checks are built into Debug and sanitizer builds only";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto violate = [] {
        ReadWriteMutex low(1), high(2);
        high.ReadLock();
        low.ReadLock();
    };
    EXPECT_DEATH(violate(), "Lock order violated: rank 1 taken while holding rank 2");
}

}  // namespace
}  // namespace KELO
