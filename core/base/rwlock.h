#pragma once
// The read-write lock of the scene model: every scene node is one, a scene holds one per table group,
// and the render manager guards its window list with one.
//
// Readers have priority: a reader counts itself before it waits, and a writer waits while any reader
// reads or waits, so writers can starve under a steady stream of readers. The write lock is recursive
// for its owning thread, and that thread may also read without blocking.
//
// Limits callers respect: a thread holding a read lock never asks for the write lock (it would wait for
// its own read forever); read locks that the writing thread takes are released before its last write
// level; every lock is released by the thread that took it.

#include "base/condition.h"
#include "platform/platform.h"

#include <atomic>
#include <cstdint>

namespace KELO {

class ReadWriteMutex {
public:
    ReadWriteMutex();
    // A copied object (a cloned node) gets a lock of its own, free; the source's holders stay with the
    // source. Assignment likewise leaves the target's lock as it is.
    ReadWriteMutex(const ReadWriteMutex&);
    ReadWriteMutex& operator=(const ReadWriteMutex&) { return *this; }
    // Does not wait for holders.
    virtual ~ReadWriteMutex();

    void ReadLock();
    void ReadUnlock();
    void WriteLock();
    void WriteUnlock();

    // Snapshots, for diagnostics and tests.
    std::int32_t GetReaders() const { return readers.load(std::memory_order_relaxed); }
    std::uint32_t GetWriterThreadID() const { return writerThreadID.load(std::memory_order_relaxed); }
    std::uint32_t GetWriterCount() const { return writerCount.load(std::memory_order_relaxed); }

private:
    // Held only inside the operations above, never while the caller works under the lock.
    Platform::CriticalSection guard;
    Condition readersCondition{guard};   // readers wait here for the writer to finish
    Condition writersCondition{guard};   // writers wait here for readers and another writer
    // Changed only under guard; atomic so that the snapshots may be read from any thread.
    std::atomic<std::int32_t> readers{0};             // holding or waiting readers
    std::atomic<std::uint32_t> writerThreadID{0};     // 0: no writer
    std::atomic<std::uint32_t> writerCount{0};        // recursion depth of the write lock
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
