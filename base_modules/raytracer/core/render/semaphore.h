#pragma once
// The counting semaphore the renderer and its workers meet on: a frame-done count that the module's
// thread consumes once per frame, a first-result flag, and each worker's wake-up.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace KELO {

class RenderSemaphore {
public:
    // maximum 0: no upper bound; otherwise a post that would pass it is refused.
    explicit RenderSemaphore(std::uint32_t initial = 0, std::uint32_t maximum = 0) : count(initial), maximum(maximum) {}
    RenderSemaphore(const RenderSemaphore&) = delete;
    RenderSemaphore& operator=(const RenderSemaphore&) = delete;

    // False when the count is already at its maximum.
    bool Post()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            if (maximum != 0 && count >= maximum) return false;
            ++count;
        }
        condition.notify_one();
        return true;
    }
    void Wait()
    {
        std::unique_lock<std::mutex> hold(lock);
        condition.wait(hold, [this] { return count > 0; });
        --count;
    }
    // True when it took a count within the time.
    bool WaitFor(std::chrono::milliseconds time)
    {
        std::unique_lock<std::mutex> hold(lock);
        if (!condition.wait_for(hold, time, [this] { return count > 0; })) return false;
        --count;
        return true;
    }
    bool TryWait()
    {
        std::lock_guard<std::mutex> hold(lock);
        if (count == 0) return false;
        --count;
        return true;
    }

private:
    std::mutex lock;
    std::condition_variable condition;
    std::uint32_t count;
    const std::uint32_t maximum;
};

}  // namespace KELO
