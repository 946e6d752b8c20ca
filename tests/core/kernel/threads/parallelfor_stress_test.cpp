// Many splits at once, from outside the pool and from pool jobs themselves (as merge jobs split their
// work): every task runs once and no call waits for ever. Run under ThreadSanitizer.
#include "kernel/threads/parallelfor.h"

#include "kernel/threads/threadpool.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace KELO {
namespace {

// Sums 0 .. count-1 through a split of its own, on whatever thread runs it.
void SplitSum(ThreadPool& pool, std::size_t count, std::atomic<std::uint64_t>& total)
{
    std::vector<std::uint64_t> parts(count, 0);
    ParallelFor(pool, count, [&](std::size_t i) { parts[i] = i; });
    std::uint64_t sum = 0;
    for (std::uint64_t part : parts) sum += part;
    total += sum;
}

class SplittingJob : public ThreadPoolJob {
public:
    SplittingJob(ThreadPool& pool, std::size_t count, std::atomic<std::uint64_t>& total, std::atomic<int>& done)
        : pool(pool), count(count), total(total), done(done) {}
    void Run() override
    {
        SplitSum(pool, count, total);
        ++done;
    }

private:
    ThreadPool& pool;
    std::size_t count;
    std::atomic<std::uint64_t>& total;
    std::atomic<int>& done;
};

TEST(ParallelForStress, SplitsFromPoolJobsAndOtherThreadsAtOnce)
{
    ThreadPool pool(4);
    std::atomic<std::uint64_t> total{0};
    std::atomic<int> jobsDone{0};
    constexpr int JOBS = 200;
    constexpr std::size_t COUNT = 64;
    for (int j = 0; j < JOBS; ++j) pool.AddJob(std::make_unique<SplittingJob>(pool, COUNT, total, jobsDone));
    std::vector<std::thread> outside;
    for (int t = 0; t < 4; ++t)
        outside.emplace_back([&] {
            for (int r = 0; r < 50; ++r) SplitSum(pool, COUNT, total);
        });
    for (std::thread& thread : outside) thread.join();
    Testing::WaitUntil([&] { return jobsDone.load() >= JOBS; }, std::chrono::seconds(60));
    ASSERT_EQ(jobsDone.load(), JOBS);
    const std::uint64_t perSplit = COUNT * (COUNT - 1) / 2;
    EXPECT_EQ(total.load(), perSplit * (JOBS + 4 * 50));
}

}  // namespace
}  // namespace KELO
