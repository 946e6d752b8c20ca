#pragma once
// Polls a condition that another thread (or another process) brings about.

#include <chrono>
#include <functional>
#include <thread>

namespace KELO::Testing {

// Polls until the predicate holds; false after the limit (five seconds unless given).
inline bool WaitUntil(const std::function<bool()>& predicate,
                      std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace KELO::Testing
