#pragma once
// The operating-system services that wxWidgets does not cover: timer resolution, the
// high-resolution counter, thread IDs and affinity, CPU features, sleeping, the host name, reading a
// file at an offset, and memory: backing it ahead of its first write, large-page advice and giving
// freed memory back.
// Everything else goes through wxWidgets or the standard library.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace KELO::Platform {

// Raises the scheduler's timer resolution to the given period in milliseconds for the life of the
// process. Linux timers already have sub-millisecond resolution, so both calls only keep count.
bool BeginTimerResolution(unsigned periodMs);
void EndTimerResolution(unsigned periodMs);
int TimerResolutionRequests();   // begins not yet ended, for tests

// A monotonic counter and its frequency in ticks per second. Frequency 0 means no counter.
std::uint64_t PerformanceCounter();
std::uint64_t PerformanceFrequency();

// The calling thread's system-wide ID (as shown by the debugger and in log lines).
std::uint32_t CurrentThreadID();

// Pins the calling thread to the CPUs set in the mask (bit n = CPU n). False when refused.
bool SetCurrentThreadAffinity(std::uint64_t mask);

// Number of CPUs this process may run on (at least 1).
unsigned CPUCount();

struct CPUFeatures {
    bool avx2 = false;
    bool fma = false;
};
// Read with CPUID; AVX2 also needs the operating system to save the YMM registers.
CPUFeatures DetectCPUFeatures();

void SleepMs(unsigned milliseconds);

// The computer's name as the operating system reports it (the log file carries it).
std::string ComputerName();

// Reads up to size bytes of an open file (a C runtime descriptor, as wxFile::fd() gives) from the given
// offset, leaving the descriptor's own position alone, so that several threads can read one file at
// once. Returns the bytes read, 0 at the file's end, -1 on an error.
std::int64_t ReadAt(int descriptor, std::uint64_t offset, void* buffer, std::size_t size);

// Hands the memory the process has freed but the allocator still holds back to the operating system:
// after a large import its working arrays would otherwise stay counted against the process.
void ReleaseFreedMemory();

// Backs the whole pages within [begin, begin + bytes) of the process's own writable memory with memory
// now, as writing them would, so that their first writes take no page faults. Several threads may do
// so for parts of a large array side by side. False, with nothing changed, where the system cannot.
bool PrepareMemory(void* begin, std::size_t bytes);

// The size, and the alignment, of a large page on the processors we run on.
inline constexpr std::size_t LARGE_PAGE_BYTES = std::size_t(2) << 20;

// Asks the system to back the whole pages within [begin, begin + bytes) with large pages where it can,
// before they are first written: a large array then takes far fewer page faults and address-translation
// misses. Only a hint: the contents stay as they are. False where the system does not take it.
bool AdviseLargePages(void* begin, std::size_t bytes);

// A lock that its owner may take again, as the program's shared tables expect.
class CriticalSection {
public:
    void Enter() { mutex.lock(); }
    void Leave() { mutex.unlock(); }
    bool TryEnter() { return mutex.try_lock(); }
    // Lockable, so std::lock_guard and std::unique_lock work on it.
    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

private:
    std::recursive_mutex mutex;
};

using CriticalSectionLocker = std::lock_guard<CriticalSection>;

}  // namespace KELO::Platform
