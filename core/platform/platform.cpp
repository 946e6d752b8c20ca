/*
 * Thin wrappers over Linux system calls and CPU instructions, almost all without state of their
 * own. The exception is one atomic count of timer requests, which the begin call raises and the
 * end call lowers without going below zero. Failures come back as false, zero, -1 or a fallback
 * value, and nothing is logged. The two memory advice calls share a helper that trims a range to
 * whole pages, and CPU detection first asks whether the system saves the wide registers.
 */
#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <cpuid.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace KELO::Platform {

namespace {
std::atomic<int> timerResolutionRequests{0};

bool OsSavesYmmState()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    // The OSXSAVE bit must be tested first: where it is clear, xgetbv raises an
    // illegal-instruction fault.
    const bool osxsave = (ecx & (1u << 27)) != 0;
    if (!osxsave) return false;
    unsigned xcr0Low = 0, xcr0High = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    // Both bits are needed: an XCR0 of 7 gives 6 and passes, while 3 gives 2 (SSE state only) and
    // fails.
    return (xcr0Low & 0x6u) == 0x6u;   // SSE and AVX state enabled
}
}  // namespace

bool BeginTimerResolution(unsigned periodMs)
{
    if (periodMs == 0) return false;
    ++timerResolutionRequests;
    return true;
}

void EndTimerResolution(unsigned periodMs)
{
    if (periodMs == 0) return;
    int current = timerResolutionRequests.load();
    // A failed exchange reloads current, so the test against zero is repeated on the fresh value
    // and racing or surplus ends cannot push the count negative.
    while (current > 0 && !timerResolutionRequests.compare_exchange_weak(current, current - 1)) {
    }
}

int TimerResolutionRequests() { return timerResolutionRequests.load(); }

std::uint64_t PerformanceCounter()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000000000ull + std::uint64_t(ts.tv_nsec);
}

std::uint64_t PerformanceFrequency()
{
    timespec res{};
    // The resolution itself is not used; the call only tests that the clock exists. The frequency
    // is fixed because PerformanceCounter counts in nanoseconds.
    if (clock_getres(CLOCK_MONOTONIC, &res) != 0) return 0;
    return 1000000000ull;
}

std::uint32_t CurrentThreadID() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

bool SetCurrentThreadAffinity(std::uint64_t mask)
{
    if (mask == 0) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    // A mask of 5 selects CPUs 0 and 2. CPUs from 64 up cannot be expressed in the mask.
    for (unsigned cpu = 0; cpu < 64 && cpu < CPU_SETSIZE; ++cpu)
        if (mask & (1ull << cpu)) CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof(set), &set) == 0;
}

unsigned CPUCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity set comes first because it honours limits put on the process; the count of
    // online CPUs is only the fallback.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return unsigned(count);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? unsigned(online) : 1u;
}

CPUFeatures DetectCPUFeatures()
{
    CPUFeatures features;
    const unsigned maxLeaf = __get_cpuid_max(0, nullptr);
    // Leaf 7 may be read only if the processor reports it; otherwise both features stay false.
    if (maxLeaf < 7) return features;
    const bool ymm = OsSavesYmmState();
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    features.avx2 = ymm && (ebx & (1u << 5)) != 0;
    __cpuid(1, eax, ebx, ecx, edx);
    features.fma = ymm && (ecx & (1u << 12)) != 0;
    return features;
}

void SleepMs(unsigned milliseconds)
{
    // Split because tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
    timespec ts{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    // On a signal nanosleep writes the remaining time back into ts, so the retry sleeps only what
    // is left.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

std::string ComputerName()
{
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0) return "localhost";
    return name;
}

void ReleaseFreedMemory() { malloc_trim(0); }

namespace {

// Gives the whole pages within [begin, begin + bytes) the advice; false where there is no whole page or
// the system refuses it.
bool AdviseWholePages(void* begin, std::size_t bytes, int advice)
{
    static const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return false;
    const auto page = static_cast<std::uintptr_t>(pageSize);
    // The start is rounded up and the end down, so neighbouring data on partly covered pages is
    // not touched. With 4096-byte pages, begin 5000 and 10000 bytes give 8192 to 12288, a single
    // page.
    const auto from = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
    const auto to = (reinterpret_cast<std::uintptr_t>(begin) + bytes) / page * page;
    if (to <= from) return false;
    return madvise(reinterpret_cast<void*>(from), to - from, advice) == 0;
}

}  // namespace

bool PrepareMemory(void* begin, std::size_t bytes)
{
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;   // Linux 5.14; older kernels refuse it
#endif
    return AdviseWholePages(begin, bytes, MADV_POPULATE_WRITE);
}

bool AdviseLargePages(void* begin, std::size_t bytes) { return AdviseWholePages(begin, bytes, MADV_HUGEPAGE); }

std::int64_t ReadAt(int descriptor, std::uint64_t offset, void* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t got = pread(descriptor, buffer, size, static_cast<off_t>(offset));
        // Only an interrupted read is repeated; a short read is returned as it is, so the caller
        // must check the count.
        if (got >= 0 || errno != EINTR) return got;
    }
}

}  // namespace KELO::Platform
