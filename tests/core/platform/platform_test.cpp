/*
 * Compares the platform layer with what Linux itself reports: processor flags, thread IDs,
 * affinity, host name and file position, and also checks its clock, timer requests, page advice,
 * lock and library loading. Where a check would change the calling thread or needs a second one,
 * the test starts a thread, stores the result in a local and joins before reading it. Those locals
 * start with a value that would fail the test, so a step that did not run is noticed.
 */
#include "kernel/kernel.h"
#include "platform/dynamiclibrary.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <set>
#include <sstream>
#include <sys/mman.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace KELO {
namespace {

// The feature flags the operating system reports for the first processor: it lists avx2 only when it
// also saves the YMM registers, which is the answer CPUID and XGETBV together must give.
std::set<std::string> CpuInfoFlags()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        // rfind with position 0 tests only the start of the line, so it works as a prefix check.
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        std::set<std::string> flags;
        for (std::string word; words >> word;) flags.insert(word);
        return flags;
    }
    // An empty set means that no flags line was found, and the caller skips the test.
    return {};
}

TEST(Platform, DetectsAVX2AndFMALikeTheOperatingSystem)
{
    const std::set<std::string> flags = CpuInfoFlags();
    if (flags.empty()) GTEST_SKIP() << "no /proc/cpuinfo flags here";
    const Platform::CPUFeatures features = Platform::DetectCPUFeatures();
    EXPECT_EQ(features.avx2, flags.count("avx2") == 1);
    EXPECT_EQ(features.fma, flags.count("fma") == 1);
    // A second opinion that does not depend on /proc: the compiler's own run-time check of the
    // processor.
    EXPECT_EQ(features.avx2, bool(__builtin_cpu_supports("avx2")));
    EXPECT_EQ(features.fma, bool(__builtin_cpu_supports("fma")));
    EXPECT_EQ(HasAVX2(), features.avx2);
}

TEST(Platform, ThreadIDsAreTheSystemsAndDifferPerThread)
{
    EXPECT_EQ(Platform::CurrentThreadID(), std::uint32_t(getpid()));   // the main thread's ID is the process's
    std::uint32_t other = 0;
    std::thread([&] { other = Platform::CurrentThreadID(); }).join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, Platform::CurrentThreadID());
}

TEST(Platform, PerformanceCounterRunsInNanoseconds)
{
    EXPECT_EQ(Platform::PerformanceFrequency(), 1000000000u);
    const std::uint64_t before = Platform::PerformanceCounter();
    Platform::SleepMs(5);
    const std::uint64_t after = Platform::PerformanceCounter();
    // 5 ms are 5,000,000 ns; the bound leaves one millisecond of slack.
    EXPECT_GE(after - before, 4000000u);
    std::uint64_t last = after;
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t now = Platform::PerformanceCounter();
        // Equal readings are allowed, as two calls may fall on the same tick, but the counter must
        // not go back.
        ASSERT_GE(now, last);
        last = now;
    }
}

TEST(Platform, TimerResolutionRequestsAreCounted)
{
    // The count belongs to the whole process and may not be zero here, so the test compares with
    // this value. The refused request for 0 adds nothing: two good ones give start + 2.
    const int start = Platform::TimerResolutionRequests();
    EXPECT_FALSE(Platform::BeginTimerResolution(0));
    EXPECT_TRUE(Platform::BeginTimerResolution(1));
    EXPECT_TRUE(Platform::BeginTimerResolution(1));
    EXPECT_EQ(Platform::TimerResolutionRequests(), start + 2);
    Platform::EndTimerResolution(1);
    Platform::EndTimerResolution(1);
    EXPECT_EQ(Platform::TimerResolutionRequests(), start);
    // With other requests open, an extra end would take one of them away, so this part runs only
    // from zero.
    if (start == 0) {
        Platform::EndTimerResolution(1);   // an end without a begin does not count below zero
        EXPECT_EQ(Platform::TimerResolutionRequests(), 0);
    }
}

TEST(Platform, PinsAThreadToOneProcessor)
{
    EXPECT_GE(Platform::CPUCount(), 1u);
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    int cpu = -1;
    // The affinity mask has 64 bits, so only processors 0 to 63 can be named. The loop keeps the
    // highest allowed one; for processor 5 the mask is 1 << 5, or 32.
    for (int i = 0; i < 64; ++i)
        if (CPU_ISSET(i, &allowed)) cpu = i;
    if (cpu < 0) GTEST_SKIP() << "no processor below 64 is allowed";
    // The count is of the processors this process may use, which can be fewer than the machine
    // has.
    EXPECT_EQ(Platform::CPUCount(), unsigned(CPU_COUNT(&allowed)));

    bool pinned = false, refused = true;
    int ranOn = -1;
    // Pinning lasts as long as the thread, so a short-lived one is used and the test's own thread
    // keeps its processors.
    std::thread([&] {
        refused = !Platform::SetCurrentThreadAffinity(0);   // an empty mask is refused
        pinned = Platform::SetCurrentThreadAffinity(std::uint64_t(1) << cpu);
        ranOn = sched_getcpu();
    }).join();
    EXPECT_TRUE(refused);
    EXPECT_TRUE(pinned);
    EXPECT_EQ(ranOn, cpu);
}

TEST(Platform, ComputerNameIsTheHostName)
{
    char name[256] = {};
    // The last byte is left out of the size and stays zero, so the name is terminated even if it
    // was cut.
    ASSERT_EQ(gethostname(name, sizeof(name) - 1), 0);
    EXPECT_EQ(Platform::ComputerName(), name);
}

// The advice is only a hint: it must take a large anonymous range, refuse one without a whole page, and
// leave what the range holds as it was.
TEST(Platform, LargePageAdviceKeepsContentsAndNeedsAWholePage)
{
    constexpr std::size_t bytes = std::size_t(8) << 20;
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* words = static_cast<std::uint32_t*>(mapped);
    for (std::size_t i = 0; i < 1024; ++i) words[i] = std::uint32_t(i * 2654435761u);
    // The expected answer depends on the kernel: without support for transparent huge pages the
    // advice must report false.
    const bool systemHasLargePages = access("/sys/kernel/mm/transparent_hugepage/enabled", F_OK) == 0;
    EXPECT_EQ(Platform::AdviseLargePages(mapped, bytes), systemHasLargePages);
    EXPECT_FALSE(Platform::AdviseLargePages(static_cast<char*>(mapped) + 1, 100));
    for (std::size_t i = 0; i < 1024; ++i) ASSERT_EQ(words[i], std::uint32_t(i * 2654435761u)) << i;
    words[bytes / sizeof(std::uint32_t) - 1] = 7;   // the advised range stays writable to its end
    EXPECT_EQ(words[bytes / sizeof(std::uint32_t) - 1], 7u);
    munmap(mapped, bytes);
}

TEST(Platform, CriticalSectionMayBeEnteredAgainByItsOwner)
{
    Platform::CriticalSection section;
    section.Enter();
    EXPECT_TRUE(section.TryEnter());
    bool otherGotIt = true;
    std::thread([&] { otherGotIt = section.TryEnter(); }).join();
    EXPECT_FALSE(otherGotIt);
    section.Leave();
    section.Leave();
    // Two entries took two Leave calls, and only now can another thread get in. The thread that
    // entered also leaves, since the section belongs to a thread.
    std::thread([&] {
        otherGotIt = section.TryEnter();
        if (otherGotIt) section.Leave();
    }).join();
    EXPECT_TRUE(otherGotIt);
}

TEST(Platform, ReadsAFileAtAnOffsetWithoutMovingItsPosition)
{
    char name[] = "/tmp/kelo-readat-XXXXXX";
    const int descriptor = mkstemp(name);
    ASSERT_GE(descriptor, 0);
    // The file stays usable through the descriptor and vanishes when that is closed, even if an
    // ASSERT ends the test early.
    unlink(name);
    const std::string bytes = "0123456789abcdef";
    ASSERT_EQ(write(descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(lseek(descriptor, 3, SEEK_SET), 3);
    char buffer[32] = {};
    // Offset 10 is the letter a. The position was set to 3 above and must still be 3 after all the
    // reads.
    EXPECT_EQ(Platform::ReadAt(descriptor, 10, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(Platform::ReadAt(descriptor, 12, buffer, sizeof buffer), 4);   // up to the end
    EXPECT_EQ(std::string(buffer, 4), "cdef");
    // Reading at or past the end gives 0 bytes, which is not an error; a bad descriptor gives -1.
    EXPECT_EQ(Platform::ReadAt(descriptor, 16, buffer, sizeof buffer), 0);
    EXPECT_EQ(Platform::ReadAt(descriptor, 1000, buffer, sizeof buffer), 0);
    EXPECT_EQ(lseek(descriptor, 0, SEEK_CUR), 3);
    close(descriptor);
    EXPECT_EQ(Platform::ReadAt(-1, 0, buffer, 4), -1);
}

TEST(DynamicLibrary, LoadsByNameAndFindsSymbols)
{
    Platform::DynamicLibrary library;
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.GetSymbol("cos"), nullptr);
    EXPECT_EQ(library.LastError(), "library not loaded");

    ASSERT_TRUE(library.Load("libm.so.6")) << library.LastError();
    using Cosine = double (*)(double);
    const Cosine cosine = library.GetFunction<Cosine>("cos");
    ASSERT_NE(cosine, nullptr);
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(library.GetSymbol("no_such_symbol_here"), nullptr);
    EXPECT_FALSE(library.LastError().empty());

    // The handle goes to the new object, and the old one must report that it holds nothing.
    Platform::DynamicLibrary moved(std::move(library));
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_TRUE(moved.IsLoaded());
    moved.Unload();
    EXPECT_FALSE(moved.IsLoaded());

    EXPECT_FALSE(moved.Load("/no/such/library.so"));
    EXPECT_NE(moved.LastError().find("/no/such/library.so"), std::string::npos) << moved.LastError();
    EXPECT_STREQ(Platform::DynamicLibrary::Extension(), ".so");
}

}  // namespace
}  // namespace KELO
