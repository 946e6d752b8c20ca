// The read-write lock's cost, beside std::shared_mutex in the same run: read lock + unlock per second on
// 1 and 8 threads (the ray tracer reads the scene from every core), and how long one writer waits while
// 8 readers flood the lock. After the runs the ratios are printed: the read path's time per lock + unlock
// against std::shared_mutex's, and the writer's wait in units of one reader's critical section.
#include "base/rwlock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct KeloLock {
    static constexpr const char* NAME = "ReadWriteMutex";
    KELO::ReadWriteMutex mutex;
    void ReadLock() { mutex.ReadLock(); }
    void ReadUnlock() { mutex.ReadUnlock(); }
    void WriteLock() { mutex.WriteLock(); }
    void WriteUnlock() { mutex.WriteUnlock(); }
};

struct StdLock {
    static constexpr const char* NAME = "std::shared_mutex";
    std::shared_mutex mutex;
    void ReadLock() { mutex.lock_shared(); }
    void ReadUnlock() { mutex.unlock_shared(); }
    void WriteLock() { mutex.lock(); }
    void WriteUnlock() { mutex.unlock(); }
};

template <class Lock>
void BM_ReadLockUnlock(benchmark::State& state)
{
    // One lock for all threads of the run: thread 0 makes it before the others start timing.
    static std::unique_ptr<Lock> lock;
    if (state.thread_index() == 0) lock = std::make_unique<Lock>();
    for (auto _ : state) {
        lock->ReadLock();
        lock->ReadUnlock();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_ReadLockUnlock, KeloLock)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_ReadLockUnlock, StdLock)->Threads(1)->Threads(8)->UseRealTime();

// A reader's critical section: busy for this long, as a reader that walks part of the scene.
constexpr auto CRITICAL_SECTION = std::chrono::microseconds(20);
// A writer kept out longer than this stops the flood, so a lock that starves writers ends the run; its
// waits then read as at least this.
constexpr auto STARVATION_CAP = std::chrono::milliseconds(20);
constexpr int READERS = 8;

void Busy(Clock::duration span)
{
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
    }
}

template <class Lock>
void BM_WriterDelayUnderReaderFlood(benchmark::State& state)
{
    Lock lock;
    std::atomic<bool> stop{false};
    std::atomic<Clock::rep> requestedAt{0};   // when the writer asked; 0 while it does not wait
    std::atomic<bool> capped{false};          // the flood was stopped for the writer now waiting
    std::atomic<std::uint64_t> sections[READERS] = {};
    std::vector<std::thread> readers;
    for (int r = 0; r < READERS; ++r)
        readers.emplace_back([&, r] {
            while (!stop.load(std::memory_order_relaxed)) {
                const Clock::rep asked = requestedAt.load(std::memory_order_relaxed);
                if (asked != 0 && Clock::now().time_since_epoch().count() - asked > Clock::duration(STARVATION_CAP).count()) {
                    capped.store(true, std::memory_order_relaxed);
                    continue;   // the writer starves: let it in
                }
                lock.ReadLock();
                Busy(CRITICAL_SECTION);
                lock.ReadUnlock();
                sections[r].fetch_add(1, std::memory_order_relaxed);
            }
        });
    // Every reader is in its flood (two sections each since the last write) before the writer asks. The
    // writer sleeps meanwhile: a ninth busy thread would only take a core from a reader inside.
    const auto waitForFlood = [&] {
        std::uint64_t from[READERS];
        for (int r = 0; r < READERS; ++r) from[r] = sections[r].load();
        for (int r = 0; r < READERS; ++r)
            while (sections[r].load() < from[r] + 2) std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    double total = 0, worst = 0;
    std::vector<double> waits;
    int starved = 0;
    for (auto _ : state) {
        waitForFlood();
        const auto start = Clock::now();
        requestedAt.store(start.time_since_epoch().count());
        lock.WriteLock();
        const auto in = Clock::now();
        requestedAt.store(0);
        if (capped.exchange(false)) ++starved;
        lock.WriteUnlock();
        const double waited = std::chrono::duration<double>(in - start).count();
        state.SetIterationTime(waited);
        total += waited;
        worst = std::max(worst, waited);
        waits.push_back(waited);
    }
    stop = true;
    for (std::thread& reader : readers) reader.join();
    const double section = std::chrono::duration<double>(CRITICAL_SECTION).count();
    state.counters["mean_wait_us"] = 1e6 * total / static_cast<double>(state.iterations());
    state.counters["max_wait_us"] = 1e6 * worst;
    std::sort(waits.begin(), waits.end());
    state.counters["median_wait_us"] = waits.empty() ? 0.0 : 1e6 * waits[waits.size() / 2];
    state.counters["section_us"] = 1e6 * section;
    state.counters["starved"] = starved;
}
BENCHMARK_TEMPLATE(BM_WriterDelayUnderReaderFlood, KeloLock)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_WriterDelayUnderReaderFlood, StdLock)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Keeps what the ratios need while the console shows the runs as usual.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) results[run.benchmark_name()] = run;
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const
    {
        std::printf("\n");
        for (int threads : {1, 8}) {
            const std::string suffix = "/real_time/threads:" + std::to_string(threads);
            const Run* ours = Find("BM_ReadLockUnlock<KeloLock>" + suffix);
            const Run* theirs = Find("BM_ReadLockUnlock<StdLock>" + suffix);
            if (!ours || !theirs) continue;
            const double oursRate = ours->counters.at("items_per_second");
            const double theirsRate = theirs->counters.at("items_per_second");
            std::printf("read lock+unlock, %d thread%s: ReadWriteMutex %.1f M/s, std::shared_mutex %.1f M/s; "
                        "time ratio %.2fx (goal <= 1.5x)\n",
                        threads, threads == 1 ? "" : "s", oursRate / 1e6, theirsRate / 1e6, theirsRate / oursRate);
        }
        for (const char* name : {"KeloLock", "StdLock"}) {
            const Run* run = Find(std::string("BM_WriterDelayUnderReaderFlood<") + name + ">/iterations:200/manual_time");
            if (!run) continue;
            const double section = run->counters.at("section_us");
            std::printf("writer wait under an %d-reader flood, %s: median %.1f us, mean %.1f us, max %.1f us = "
                        "%.2f / %.2f / %.2f reader critical sections of %.0f us%s\n",
                        READERS, std::string(name) == "KeloLock" ? KeloLock::NAME : StdLock::NAME,
                        double(run->counters.at("median_wait_us")), double(run->counters.at("mean_wait_us")),
                        double(run->counters.at("max_wait_us")), run->counters.at("median_wait_us") / section,
                        run->counters.at("mean_wait_us") / section, run->counters.at("max_wait_us") / section, section,
                        run->counters.at("starved") > 0
                            ? (" (" + std::to_string(int(run->counters.at("starved"))) +
                               " waits ended only when the flood was stopped)").c_str()
                            : "");
        }
    }

private:
    const Run* Find(const std::string& name) const
    {
        const auto found = results.find(name);
        return found == results.end() ? nullptr : &found->second;
    }
    std::map<std::string, Run> results;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
