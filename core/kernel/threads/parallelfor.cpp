#include "kernel/threads/parallelfor.h"

#include "kernel/threads/threadpool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace KELO {

namespace {

// Shared by the caller and its helpers. A helper may run after the caller has returned: it then finds
// no task left, and never reaches the task, which lives only as long as the call.
struct Work {
    Work(std::size_t count, const std::function<void(std::size_t)>& task) : count(count), task(&task) {}

    // Takes tasks until none is left. Every task taken is counted as ended, also one that threw.
    void TakeTasks()
    {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            try {
                (*task)(i);
            } catch (...) {
                std::lock_guard<std::mutex> guard(lock);
                if (!failure) failure = std::current_exception();
            }
            if (ended.fetch_add(1) + 1 == count) {
                std::lock_guard<std::mutex> guard(lock);
                allEnded.notify_all();
            }
        }
    }

    const std::size_t count;
    const std::function<void(std::size_t)>* const task;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> ended{0};
    std::mutex lock;
    std::condition_variable allEnded;
    std::exception_ptr failure;
};

class Helper : public ThreadPoolJob {
public:
    explicit Helper(std::shared_ptr<Work> work) : work(std::move(work)) {}
    void Run() override { work->TakeTasks(); }

private:
    std::shared_ptr<Work> work;
};

}  // namespace

void ParallelFor(ThreadPool& pool, std::size_t count, const std::function<void(std::size_t)>& task)
{
    if (count == 0) return;
    if (count == 1) {
        task(0);
        return;
    }
    auto work = std::make_shared<Work>(count, task);
    const std::size_t helpers = std::min<std::size_t>(count - 1, pool.PoolSize());
    for (std::size_t h = 0; h < helpers; ++h) pool.AddJob(std::make_unique<Helper>(work));
    work->TakeTasks();
    {
        std::unique_lock<std::mutex> guard(work->lock);
        work->allEnded.wait(guard, [&] { return work->ended.load() == count; });
    }
    if (work->failure) std::rethrow_exception(work->failure);
}

}  // namespace KELO
