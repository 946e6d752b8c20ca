#pragma once
// Texts that another thread records (a dispatcher hook on the event thread, say), read by the test once
// enough of them have arrived.

#include "support/waituntil.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace KELO::Testing {

class RecordedTexts {
public:
    void Add(std::string text)
    {
        std::lock_guard<std::mutex> guard(lock);
        texts.push_back(std::move(text));
    }

    // Every text so far, once there are at least count of them or after about two seconds.
    std::vector<std::string> WaitFor(std::size_t count)
    {
        WaitUntil(
            [&] {
                std::lock_guard<std::mutex> guard(lock);
                return texts.size() >= count;
            },
            std::chrono::seconds(2));
        std::lock_guard<std::mutex> guard(lock);
        return texts;
    }

private:
    std::mutex lock;
    std::vector<std::string> texts;
};

}  // namespace KELO::Testing
