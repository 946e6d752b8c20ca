#include "base/rwlock.h"

#include "base/loghelper.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace KELO {

namespace {

// Only the slow paths and the write lock ask for the thread's ID; the system call is made once per thread.
std::uint32_t ThisThreadID()
{
    thread_local const std::uint32_t id = Platform::CurrentThreadID();
    return id;
}

// How many locks (of any ReadWriteMutex, read or write) this thread holds: such a thread passes a
// waiting writer.
thread_local std::int32_t threadLocksHeld = 0;

std::atomic<LockCheckFailureHandler> failureHandler{nullptr};

[[maybe_unused]] void LockCheckFailed(const std::string& message)
{
    if (const LockCheckFailureHandler handler = failureHandler.load()) {
        handler(message.c_str());
        return;
    }
    std::fprintf(stderr, "%s\n", message.c_str());
    std::abort();
}

#if defined(KELO_LOCK_CHECKS)
// The locks this thread holds, with how it holds them; the writer's own uncounted reads are not kept.
struct HeldLock {
    const ReadWriteMutex* mutex;
    LockRank rank;
    std::int32_t reads;
    std::int32_t writes;
};
thread_local std::vector<HeldLock> heldLocks;

HeldLock* FindHeld(const ReadWriteMutex* mutex)
{
    for (HeldLock& held : heldLocks)
        if (held.mutex == mutex) return &held;
    return nullptr;
}

// Before a lock the thread does not hold yet (or, for write, holds only for reading) is taken.
void CheckBeforeLock(const ReadWriteMutex* mutex, bool write)
{
    const HeldLock* self = FindHeld(mutex);
    if (self && write && self->writes == 0) {
        LockCheckFailed("<ReadWriteMutex>Write lock asked by a thread that holds a read lock on it (rank " +
                        std::to_string(int(mutex->GetRank())) + ")");
        return;
    }
    if (self || mutex->GetRank() == LOCK_RANK_NONE) return;
    for (const HeldLock& held : heldLocks)
        if (held.rank != LOCK_RANK_NONE && held.rank >= mutex->GetRank()) {
            LockCheckFailed("<ReadWriteMutex>Lock order violated: rank " + std::to_string(int(mutex->GetRank())) +
                            " taken while holding rank " + std::to_string(int(held.rank)));
            return;
        }
}

void RecordLock(const ReadWriteMutex* mutex, bool write)
{
    HeldLock* held = FindHeld(mutex);
    if (!held) held = &heldLocks.emplace_back(HeldLock{mutex, mutex->GetRank(), 0, 0});
    ++(write ? held->writes : held->reads);
}

void RecordUnlock(const ReadWriteMutex* mutex, bool write)
{
    HeldLock* held = FindHeld(mutex);
    if (!held) return;   // released on another thread than it was taken: nothing of ours to drop
    std::int32_t& count = write ? held->writes : held->reads;
    if (count > 0) --count;
    if (held->reads == 0 && held->writes == 0) heldLocks.erase(heldLocks.begin() + (held - heldLocks.data()));
}
#else
void CheckBeforeLock(const ReadWriteMutex*, bool) {}
void RecordLock(const ReadWriteMutex*, bool) {}
void RecordUnlock(const ReadWriteMutex*, bool) {}
#endif

}  // namespace

LockCheckFailureHandler SetLockCheckFailureHandler(LockCheckFailureHandler handler)
{
    return failureHandler.exchange(handler);
}

LockCheckFailureHandler GetLockCheckFailureHandler() { return failureHandler.load(); }

std::int32_t ReadWriteMutex::GetReaders() const
{
    // The writer's own reads pass through the count for a moment; a snapshot taken then can show them.
    return static_cast<std::int32_t>(state.load(std::memory_order_relaxed) & READER_BITS) +
           waitingReaders.load(std::memory_order_relaxed);
}

void ReadWriteMutex::ReadLock()
{
    if constexpr (LOCK_CHECKS) {
        if (writerThreadID.load(std::memory_order_relaxed) != ThisThreadID()) CheckBeforeLock(this, false);
    }
    const std::uint32_t before = state.fetch_add(1, std::memory_order_acquire);
    if (before & WRITER_BITS) [[unlikely]] {
        ReadLockSlow(before);
        return;
    }
    ++threadLocksHeld;
    RecordLock(this, false);
}

void ReadWriteMutex::ReadLockSlow(std::uint32_t before)
{
    if (before & WRITER_ACTIVE) {
        if (writerThreadID.load(std::memory_order_relaxed) == ThisThreadID()) {
            // The writer reads under its own write lock, uncounted. No writer waits on this count now.
            state.fetch_sub(1, std::memory_order_relaxed);
            return;
        }
    } else if (threadLocksHeld > 0) {
        // A writer waits for the readers inside, and this thread may be one of them, or hold a lock that
        // one of them waits for: its read goes in, as the increment already made it.
        ++threadLocksHeld;
        RecordLock(this, false);
        return;
    }
    for (;;) {
        // Out again, and wait for the writer to finish.
        const std::uint32_t after = state.fetch_sub(1, std::memory_order_release) - 1;
        if ((after & READER_BITS) == 0 && (after & WRITER_WAITING)) state.notify_all();
        waitingReaders.fetch_add(1, std::memory_order_relaxed);
        for (std::uint32_t s = state.load(std::memory_order_acquire); s & WRITER_BITS;
             s = state.load(std::memory_order_acquire))
            state.wait(s, std::memory_order_acquire);
        waitingReaders.fetch_sub(1, std::memory_order_relaxed);
        if ((state.fetch_add(1, std::memory_order_acquire) & WRITER_BITS) == 0) break;
    }
    ++threadLocksHeld;
    RecordLock(this, false);
}

void ReadWriteMutex::ReadUnlock()
{
    std::uint32_t s = state.load(std::memory_order_relaxed);
    for (;;) {
        // While a writer holds the lock no reader is inside: this is the writer's own uncounted read, or
        // a release without a read lock, which changes nothing either.
        if (s & WRITER_ACTIVE) return;
        // A release without a read lock would take the count below zero and into the writer bits.
        if ((s & READER_BITS) == 0) return;
        if (state.compare_exchange_weak(s, s - 1, std::memory_order_release, std::memory_order_relaxed)) break;
    }
    // The last reader out lets the waiting writer in.
    if ((s & READER_BITS) == 1 && (s & WRITER_WAITING)) state.notify_all();
    --threadLocksHeld;
    RecordUnlock(this, false);
}

void ReadWriteMutex::WriteLock()
{
    const std::uint32_t self = ThisThreadID();
    if (writerThreadID.load(std::memory_order_relaxed) == self) {
        writerCount.store(writerCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        RecordLock(this, true);
        return;
    }
    CheckBeforeLock(this, true);
    writerGate.lock();
    // From here on arriving readers wait; the lock is ours once the readers inside have left.
    std::uint32_t s = state.fetch_or(WRITER_WAITING, std::memory_order_acq_rel) | WRITER_WAITING;
    for (;;) {
        if ((s & READER_BITS) == 0) {
            if (state.compare_exchange_weak(s, WRITER_ACTIVE, std::memory_order_acquire, std::memory_order_relaxed))
                break;
            continue;
        }
        state.wait(s, std::memory_order_acquire);
        s = state.load(std::memory_order_acquire);
    }
    writerThreadID.store(self, std::memory_order_relaxed);
    writerCount.store(1, std::memory_order_relaxed);
    ++threadLocksHeld;
    RecordLock(this, true);
}

void ReadWriteMutex::WriteUnlock()
{
    const std::uint32_t depth = writerCount.load(std::memory_order_relaxed);
    if (writerThreadID.load(std::memory_order_relaxed) != ThisThreadID() || depth == 0) {
        // Releasing another thread's write lock would let others in while it still writes; releasing a
        // free lock would wrap the depth. Either is refused.
        LogHelper("<ReadWriteMutex>Unlocking write lock locked by different thread", LOG_ERROR);
        return;
    }
    RecordUnlock(this, true);
    writerCount.store(depth - 1, std::memory_order_relaxed);
    if (depth > 1) return;
    writerThreadID.store(0, std::memory_order_relaxed);
    --threadLocksHeld;
    state.fetch_and(~WRITER_ACTIVE, std::memory_order_release);
    writerGate.unlock();
    state.notify_all();
}

}  // namespace KELO
