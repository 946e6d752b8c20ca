#pragma once
// Polls a condition that another thread brings about.

#include <chrono>
#include <functional>
#include <thread>

namespace KELO::Testing {

// Polls until the predicate holds; false after five seconds.
inline bool WaitUntil(const std::function<bool()>& predicate)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace KELO::Testing
