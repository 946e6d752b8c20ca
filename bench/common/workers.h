// Threads that live as long as the benchmark and run one job after another, as a renderer's workers do
// from frame to frame. A pass timed with threads started for it times their start too (on a virtual
// machine some 0.3 ms each, one after the other) and, in every new thread, the first touch of its stack:
// a thread's exit gives the stack's used pages back, and the next thread faults them in again.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace KELO::Bench {

class Workers {
public:
    // count threads in all, this one included.
    explicit Workers(unsigned count)
    {
        for (unsigned t = 1; t < count; ++t) threads.emplace_back([this, t] { Loop(t); });
    }

    ~Workers()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread& t : threads) t.join();
    }

    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    unsigned Count() const { return unsigned(threads.size()) + 1; }

    // job(0) on this thread and job(1) ... job(count - 1) on the workers (count at most Count()); returns
    // when every one has returned.
    void Run(unsigned count, const std::function<void(unsigned)>& job)
    {
        count = count < 1 ? 1 : (count > Count() ? Count() : count);
        {
            std::lock_guard<std::mutex> guard(lock);
            current = &job;
            active = count;
            pending = count - 1;
            ++generation;
        }
        if (count > 1) wake.notify_all();
        job(0);
        std::unique_lock<std::mutex> guard(lock);
        finished.wait(guard, [this] { return pending == 0; });
        current = nullptr;
    }

private:
    void Loop(unsigned index)
    {
        std::uint64_t seen = 0;
        for (;;) {
            const std::function<void(unsigned)>* job = nullptr;
            {
                std::unique_lock<std::mutex> guard(lock);
                wake.wait(guard, [&] { return stopping || generation != seen; });
                if (stopping) return;
                seen = generation;
                if (index >= active) continue;
                job = current;
            }
            (*job)(index);
            std::lock_guard<std::mutex> guard(lock);
            if (--pending == 0) finished.notify_one();
        }
    }

    std::mutex lock;
    std::condition_variable wake, finished;
    const std::function<void(unsigned)>* current = nullptr;
    std::uint64_t generation = 0;
    unsigned active = 0, pending = 0;
    bool stopping = false;
    std::vector<std::thread> threads;
};

}  // namespace KELO::Bench
