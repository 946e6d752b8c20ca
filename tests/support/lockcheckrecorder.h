#pragma once
// Collects the lock-check failures of a scope instead of ending the process, and lets the lock
// operations go on, so a test can show both what a call does and that the lock checks report it.
// Builds without lock checks record nothing.

#include "base/rwlock.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace KELO::Testing {

class LockCheckRecorder {
public:
    LockCheckRecorder() : previous(SetLockCheckFailureHandler(&Record)) { Messages().clear(); }
    ~LockCheckRecorder() { SetLockCheckFailureHandler(previous); }
    LockCheckRecorder(const LockCheckRecorder&) = delete;
    LockCheckRecorder& operator=(const LockCheckRecorder&) = delete;

    std::vector<std::string> Failures() const
    {
        std::lock_guard<std::mutex> guard(Lock());
        return Messages();
    }
    bool Has(const std::string& message) const
    {
        const std::vector<std::string> failures = Failures();
        return std::find(failures.begin(), failures.end(), message) != failures.end();
    }

private:
    static void Record(const char* message)
    {
        std::lock_guard<std::mutex> guard(Lock());
        Messages().emplace_back(message);
    }
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static std::vector<std::string>& Messages()
    {
        static std::vector<std::string> messages;
        return messages;
    }

    LockCheckFailureHandler previous;
};

}  // namespace KELO::Testing
