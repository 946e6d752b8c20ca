#include "base/rwlock.h"

#include "base/loghelper.h"

namespace KELO {

namespace {

// Every lock operation asks for the thread's ID; the system call is made once per thread.
std::uint32_t ThisThreadID()
{
    thread_local const std::uint32_t id = Platform::CurrentThreadID();
    return id;
}

template <class Int>
void AddTo(std::atomic<Int>& value, Int delta)
{
    value.store(value.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

}  // namespace

ReadWriteMutex::ReadWriteMutex() = default;

ReadWriteMutex::ReadWriteMutex(const ReadWriteMutex&) : ReadWriteMutex() {}

ReadWriteMutex::~ReadWriteMutex() = default;

void ReadWriteMutex::ReadLock()
{
    Platform::CriticalSectionLocker lock(guard);
    // The writer reads under its own write lock, uncounted.
    if (writerThreadID.load(std::memory_order_relaxed) == ThisThreadID()) return;
    // Counted before waiting: a waiting reader already holds back arriving writers.
    AddTo(readers, 1);
    while (writerCount.load(std::memory_order_relaxed) != 0) readersCondition.Wait();
}

void ReadWriteMutex::ReadUnlock()
{
    Platform::CriticalSectionLocker lock(guard);
    if (writerThreadID.load(std::memory_order_relaxed) == ThisThreadID()) return;
    const std::int32_t before = readers.load(std::memory_order_relaxed);
    // A release without a read lock would take the count below zero and let a writer in beside the
    // next reader; it changes nothing.
    if (before <= 0) return;
    readers.store(before - 1, std::memory_order_relaxed);
    if (before == 1) writersCondition.Signal();
}

void ReadWriteMutex::WriteLock()
{
    Platform::CriticalSectionLocker lock(guard);
    const std::uint32_t self = ThisThreadID();
    if (writerCount.load(std::memory_order_relaxed) != 0 && writerThreadID.load(std::memory_order_relaxed) == self) {
        AddTo(writerCount, 1u);
        return;
    }
    while (readers.load(std::memory_order_relaxed) > 0 || writerCount.load(std::memory_order_relaxed) != 0)
        writersCondition.Wait();
    writerThreadID.store(self, std::memory_order_relaxed);
    writerCount.store(1, std::memory_order_relaxed);
}

void ReadWriteMutex::WriteUnlock()
{
    bool foreign = false;
    {
        Platform::CriticalSectionLocker lock(guard);
        foreign = writerThreadID.load(std::memory_order_relaxed) != ThisThreadID();
        const std::uint32_t before = writerCount.load(std::memory_order_relaxed);
        // A release by another thread still takes effect; a release of a lock nobody holds would wrap
        // the depth and shut every later reader and writer out, so it changes nothing.
        if (before != 0) {
            writerCount.store(before - 1, std::memory_order_relaxed);
            if (before == 1) {
                writerThreadID.store(0, std::memory_order_relaxed);
                // One writer and every reader wake together; if any reader waited, the readers win and
                // the writer waits again for the last of them.
                writersCondition.Signal();
                readersCondition.Broadcast();
            }
        }
    }
    // Reported outside the guard, so that writing the log never holds up the lock's other users.
    if (foreign) LogHelper("<ReadWriteMutex>Unlocking write lock locked by different thread", LOG_ERROR);
}

}  // namespace KELO
