#include "base/rwlock.h"

#include "base/loghelper.h"
#include "support/logcapture.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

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

TEST(ReadWriteMutex, AWaitingWriterDoesNotHoldBackNewReaders)
{
    ReadWriteMutex mutex;
    Holder first(mutex, false), second(mutex, false);
    ASSERT_TRUE(WaitUntil([&] { return first.In() && second.In(); }));
    Holder writer(mutex, true);
    Linger();
    EXPECT_FALSE(writer.In());
    Holder third(mutex, false);
    EXPECT_TRUE(WaitUntil([&] { return third.In(); }));   // admitted at once although a writer waits
    first.Release();
    second.Release();
    ASSERT_TRUE(WaitUntil([&] { return first.Done() && second.Done(); }));
    Linger();
    EXPECT_FALSE(writer.In()) << "writer admitted beside the third reader";
    third.Release();
    EXPECT_TRUE(WaitUntil([&] { return writer.In(); }));
}

TEST(ReadWriteMutex, ReleasingTheWriteLockLetsWaitingReadersGoFirst)
{
    ReadWriteMutex mutex;
    mutex.WriteLock();
    Holder first(mutex, false), second(mutex, false);
    EXPECT_TRUE(WaitUntil([&] { return mutex.GetReaders() == 2; }));
    Holder writer(mutex, true);
    Linger();
    mutex.WriteUnlock();
    EXPECT_TRUE(WaitUntil([&] { return first.In() && second.In(); }));   // every waiting reader
    Linger();
    EXPECT_FALSE(writer.In());
    first.Release();
    ASSERT_TRUE(WaitUntil([&] { return first.Done(); }));
    Linger();
    EXPECT_FALSE(writer.In());
    second.Release();
    EXPECT_TRUE(WaitUntil([&] { return writer.In(); }));
}

TEST(ReadWriteMutex, AnotherThreadsReleaseIsReportedAndTakesEffect)
{
    struct Case {
        unsigned depth;         // write levels the owner holds
        unsigned depthAfter;    // after one release by another thread
    };
    for (const Case c : {Case{1, 0}, Case{2, 1}}) {
        Testing::LogCapture capture;
        ReadWriteMutex mutex;
        std::atomic<bool> locked{false}, finish{false};
        std::atomic<std::uint32_t> ownerID{0};
        std::thread owner([&] {
            ownerID = Platform::CurrentThreadID();
            for (unsigned i = 0; i < c.depth; ++i) mutex.WriteLock();
            locked = true;
            while (!finish) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        ASSERT_TRUE(WaitUntil([&] { return locked.load(); }));
        mutex.WriteUnlock();
        EXPECT_EQ(capture.Count(), 1u);
        EXPECT_TRUE(capture.Has(FOREIGN_UNLOCK, LOG_ERROR)) << "depth " << c.depth;
        EXPECT_EQ(mutex.GetWriterCount(), c.depthAfter);
        EXPECT_EQ(mutex.GetWriterThreadID(), c.depthAfter ? ownerID.load() : 0u);
        if (c.depthAfter == 0 && mutex.GetWriterCount() == 0) {
            Holder reader(mutex, false);   // the lock really is free
            EXPECT_TRUE(WaitUntil([&] { return reader.In(); }));
        }
        finish = true;
        owner.join();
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

}  // namespace
}  // namespace KELO
