// Many threads on one read-write lock, on counted pointers shared through a locked table, and on a
// queue woken through a Condition. Run in the normal build and under ThreadSanitizer.
#include "base/condition.h"
#include "base/countedptr.h"
#include "base/rwlock.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

namespace KELO {
namespace {

// Starts the threads together, so that they meet on the lock instead of running one after another.
void RunThreads(int count, const std::function<void(int)>& body)
{
    std::latch start(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            body(i);
        });
    for (std::thread& t : threads) t.join();
}

// Every writer sets all values to a new generation; a reader must never see two generations at once,
// nor a writer beside it.
struct GenerationTable : ReadWriteMutex {
    std::array<std::uint64_t, 32> values{};
    std::uint64_t total = 0;
    std::atomic<int> activeReaders{0}, activeWriters{0};
};

TEST(ReadWriteMutexStress, ReadersNeverSeeAHalfWrittenTable)
{
    GenerationTable table;
    std::atomic<int> faults{0};
    std::atomic<std::uint64_t> generation{0};
    constexpr int WRITERS = 3, READERS = 5, WRITES = 4000, READS = 12000;

    RunThreads(WRITERS + READERS, [&](int index) {
        if (index < WRITERS) {
            for (int n = 0; n < WRITES; ++n) {
                WriteLockGuard write(table);
                if (table.activeWriters++ != 0 || table.activeReaders != 0) ++faults;
                {
                    // The owner may lock again and read its own data while writing.
                    WriteLockGuard again(table);
                    ReadLockGuard ownRead(table);
                    if (table.total != table.values[0] * table.values.size()) ++faults;
                }
                const std::uint64_t next = ++generation;
                for (std::uint64_t& v : table.values) v = next;
                table.total = next * table.values.size();
                --table.activeWriters;
            }
        } else {
            for (int n = 0; n < READS; ++n) {
                ReadLockGuard read(table);
                ++table.activeReaders;
                if (table.activeWriters != 0) ++faults;
                std::uint64_t sum = 0;
                for (std::uint64_t v : table.values) {
                    if (v != table.values[0]) ++faults;
                    sum += v;
                }
                if (sum != table.total) ++faults;
                --table.activeReaders;
            }
        }
    });
    EXPECT_EQ(faults, 0);
    EXPECT_EQ(table.GetReaders(), 0);
    EXPECT_EQ(table.GetWriterCount(), 0u);
    EXPECT_EQ(table.total, std::uint64_t(WRITERS) * WRITES * table.values.size());
}

struct Item : CountableCounterTemplate<wxAtomicReferenceCounter> {
    Item(int slot, int serial, std::atomic<int>& live) : slot(slot), serial(serial), live(live) { ++live; }
    ~Item() override { --live; }
    const int slot;
    const int serial;
    std::atomic<int>& live;
};

// Readers copy pointers out of the table under the read lock and keep them past the lock, while
// writers replace the slots: every object lives exactly as long as its last holder.
TEST(CountedPtrStress, CopiesOutOfALockedTableOutliveTheirSlots)
{
    std::atomic<int> live{0}, faults{0};
    struct Table : ReadWriteMutex {
        std::vector<CountedPtr<Item>> slots;
    } table;
    constexpr int SLOTS = 16, WRITERS = 3, READERS = 5, ROUNDS = 5000;
    for (int i = 0; i < SLOTS; ++i) table.slots.emplace_back(new Item(i, 0, live));

    RunThreads(WRITERS + READERS, [&](int index) {
        std::vector<CountedPtr<Item>> kept;
        for (int n = 0; n < ROUNDS; ++n) {
            const int slot = (index * 7 + n) % SLOTS;
            if (index < WRITERS) {
                CountedPtr<Item> fresh(new Item(slot, n + 1, live));
                WriteLockGuard write(table);
                table.slots[slot] = fresh;
            } else {
                CountedPtr<Item> copy;
                {
                    ReadLockGuard read(table);
                    copy = table.slots[slot];
                }
                if (!copy || copy->slot != slot || copy->GetReferenceCount() < 1) ++faults;
                kept.push_back(std::move(copy));
                if (kept.size() > 8) kept.erase(kept.begin());
            }
        }
    });
    EXPECT_EQ(faults, 0);
    EXPECT_EQ(live, SLOTS);
    for (const CountedPtr<Item>& p : table.slots) EXPECT_EQ(p->GetReferenceCount(), 1);
    table.slots.clear();
    EXPECT_EQ(live, 0);
}

TEST(CountedPtrStress, ConcurrentCopiesOfOneObjectBalance)
{
    std::atomic<int> live{0};
    const CountedPtr<Item> shared(new Item(0, 0, live));
    RunThreads(8, [&](int) {
        std::vector<CountedPtr<Item>> copies;
        for (int n = 0; n < 20000; ++n) {
            copies.push_back(shared);
            if (copies.size() > 16) copies.erase(copies.begin(), copies.begin() + 8);
        }
    });
    EXPECT_EQ(shared->GetReferenceCount(), 1);
    EXPECT_EQ(live, 1);
}

TEST(CountedPtrStress, ReleasingTheLastReferencesOnManyThreadsDeletesOnce)
{
    std::atomic<int> live{0};
    constexpr int HOLDERS = 4;
    for (int round = 0; round < 300; ++round) {
        std::array<CountedPtr<Item>, HOLDERS> holders;
        holders[0] = new Item(0, round, live);
        for (int i = 1; i < HOLDERS; ++i) holders[i] = holders[0];
        RunThreads(HOLDERS, [&](int index) { holders[index].Reset(); });
        ASSERT_EQ(live, 0) << "round " << round;
    }
}

// A queue as the event queues build it: a critical section, a Condition over it, waits with a time-out.
TEST(ConditionStress, EveryQueuedItemIsTakenOnce)
{
    Platform::CriticalSection lock;
    Condition nonEmpty(lock);
    std::deque<int> queue;
    bool closed = false;
    std::atomic<std::int64_t> takenSum{0};
    std::atomic<int> taken{0};
    constexpr int PRODUCERS = 3, CONSUMERS = 4, ITEMS = 3000;

    std::vector<std::thread> consumers;
    for (int c = 0; c < CONSUMERS; ++c)
        consumers.emplace_back([&] {
            for (;;) {
                Platform::CriticalSectionLocker hold(lock);
                while (queue.empty() && !closed) nonEmpty.WaitTimeout(100);
                if (queue.empty()) return;
                takenSum += queue.front();
                ++taken;
                queue.pop_front();
            }
        });
    RunThreads(PRODUCERS, [&](int p) {
        for (int n = 1; n <= ITEMS; ++n) {
            Platform::CriticalSectionLocker hold(lock);
            queue.push_back(p * ITEMS + n);
            nonEmpty.Signal();
        }
    });
    {
        Platform::CriticalSectionLocker hold(lock);
        closed = true;
        nonEmpty.Broadcast();
    }
    for (std::thread& t : consumers) t.join();
    const std::int64_t count = std::int64_t(PRODUCERS) * ITEMS;
    EXPECT_EQ(taken, count);
    EXPECT_EQ(takenSum, count * (count + 1) / 2);
    EXPECT_EQ(nonEmpty.GetWaiters(), 0);
}

}  // namespace
}  // namespace KELO
