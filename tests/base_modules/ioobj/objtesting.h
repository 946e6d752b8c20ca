#pragma once
// What the OBJ reader's tests and soaks share: tasks run side by side, and arrays compared bit for bit.

#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace KELO::Testing {

// Four threads take the tasks in turn, so that chunks really run side by side.
inline void OnFourThreads(std::size_t count, const std::function<void(std::size_t)>& task)
{
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t k; (k = next.fetch_add(1)) < count;) task(k);
    };
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k) threads.emplace_back(work);
    for (std::thread& thread : threads) thread.join();
}

// Bitwise, so that 0 and -0, and values that are not numbers, are told apart.
template <typename T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

}  // namespace KELO::Testing
