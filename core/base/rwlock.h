#pragma once
// The read-write lock of the scene model: every scene node is one, a scene holds one per table group,
// and the render manager guards its window list with one.
//
// The read path is one atomic operation while no writer waits: the ray tracer reads the scene from every
// core, and readers must not queue on one another. A writer that asks is let in next: readers that
// arrive after it wait until it is done, so a steady stream of readers cannot starve it; it waits for at
// most the readers already inside. Writers queue among themselves in arrival order of the system mutex.
//
// The write lock is recursive for its owning thread, and that thread may also read without blocking
// (such reads are not counted). A thread that already holds this lock or any other of these locks, to
// read or to write, passes a waiting writer: the writer may be waiting for it, so nested reads cannot
// deadlock against a writer.
//
// Limits callers respect: a thread holding a read lock never asks for the same lock's write lock (it
// would wait for its own read forever); read locks that the writing thread takes are released before its
// last write level; every lock is released by the thread that took it. A write unlock by another thread
// is refused and reported; a read unlock without a reader changes nothing.
//
// Lock order. A lock may carry a rank (LockRank, 0 for none). In builds with KELO_LOCK_CHECKS (Debug and
// sanitizer builds), every thread keeps a record of the locks it holds, and taking a ranked lock while
// holding another ranked lock of a higher rank, a second lock of the same rank, or the write lock of a
// lock it only reads, is a failure: reported through the lock-check failure handler, which by default
// prints the message and aborts the process, so the stress tests catch any order violation.

#include <atomic>
#include <cstdint>
#include <mutex>

namespace KELO {

// The place of a lock in a lock order: locks of lower rank are taken first. 0: no place, never checked.
using LockRank = std::uint8_t;
inline constexpr LockRank LOCK_RANK_NONE = 0;

#if defined(KELO_LOCK_CHECKS)
inline constexpr bool LOCK_CHECKS = true;
#else
inline constexpr bool LOCK_CHECKS = false;
#endif

// Called with the failure's message when a lock check fails; the default writes it to standard error
// and aborts. A handler that returns lets the lock operation go on, and one that throws ends it before
// anything changed. Returns the handler it replaces (null for the default).
using LockCheckFailureHandler = void (*)(const char* message);
LockCheckFailureHandler SetLockCheckFailureHandler(LockCheckFailureHandler handler);
LockCheckFailureHandler GetLockCheckFailureHandler();

class ReadWriteMutex {
public:
    explicit ReadWriteMutex(LockRank rank = LOCK_RANK_NONE) : rank(rank) {}
    // A copied object (a cloned node) gets a lock of its own, free, of the same rank; the source's
    // holders stay with the source. Assignment likewise leaves the target's lock as it is.
    ReadWriteMutex(const ReadWriteMutex& other) : rank(other.rank) {}
    ReadWriteMutex& operator=(const ReadWriteMutex&) { return *this; }
    // Does not wait for holders.
    virtual ~ReadWriteMutex() = default;

    void ReadLock();
    void ReadUnlock();
    void WriteLock();
    void WriteUnlock();

    LockRank GetRank() const { return rank; }
    // Snapshots, for diagnostics and tests: readers inside or waiting to get in, the writing thread
    // (0: none) and its recursion depth.
    std::int32_t GetReaders() const;
    std::uint32_t GetWriterThreadID() const { return writerThreadID.load(std::memory_order_relaxed); }
    std::uint32_t GetWriterCount() const { return writerCount.load(std::memory_order_relaxed); }

private:
    // state: the readers inside (low bits), and whether a writer waits for them or holds the lock.
    static constexpr std::uint32_t WRITER_WAITING = 1u << 30;
    static constexpr std::uint32_t WRITER_ACTIVE = 1u << 31;
    static constexpr std::uint32_t WRITER_BITS = WRITER_WAITING | WRITER_ACTIVE;
    static constexpr std::uint32_t READER_BITS = WRITER_WAITING - 1;

    // The read lock once the fast path met a writer; before is the state the fast path's increment saw.
    void ReadLockSlow(std::uint32_t before);

    std::atomic<std::uint32_t> state{0};
    std::atomic<std::int32_t> waitingReaders{0};      // diagnostics only
    std::atomic<std::uint32_t> writerThreadID{0};     // 0: no writer; written by the owner only
    std::atomic<std::uint32_t> writerCount{0};        // recursion depth; the owner's only
    std::mutex writerGate;                            // held by the writer from asking to its last unlock
    const LockRank rank;
};

// Holds a read lock for a block. May also live on the heap: deleting it releases the lock.
class ReadLockGuard {
public:
    explicit ReadLockGuard(ReadWriteMutex& mutex) : mutex(mutex) { mutex.ReadLock(); }
    ~ReadLockGuard() { mutex.ReadUnlock(); }
    ReadLockGuard(const ReadLockGuard&) = delete;
    ReadLockGuard& operator=(const ReadLockGuard&) = delete;

private:
    ReadWriteMutex& mutex;
};

// Holds a write lock for a block.
class WriteLockGuard {
public:
    explicit WriteLockGuard(ReadWriteMutex& mutex) : mutex(mutex) { mutex.WriteLock(); }
    ~WriteLockGuard() { mutex.WriteUnlock(); }
    WriteLockGuard(const WriteLockGuard&) = delete;
    WriteLockGuard& operator=(const WriteLockGuard&) = delete;

private:
    ReadWriteMutex& mutex;
};

}  // namespace KELO
