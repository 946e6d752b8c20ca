#include "base/check.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace KELO {

namespace {
std::atomic<CheckFailureHandler> failureHandler{nullptr};
}  // namespace

CheckFailureHandler SetCheckFailureHandler(CheckFailureHandler handler) { return failureHandler.exchange(handler); }

CheckFailureHandler GetCheckFailureHandler() { return failureHandler.load(); }

void CheckFailed(const char* file, int line, const char* condition, const char* message)
{
    // Plain C formatting into a fixed buffer: the failure may come from anywhere, memory and locks included.
    char text[1024];
    std::snprintf(text, sizeof text, "<Check> %s:%d: %s (%s)", file, line, message, condition);
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    // A handler that fails a check itself ends here, on its second way through.
    thread_local bool handling = false;
    if (!handling) {
        handling = true;
        if (const CheckFailureHandler handler = failureHandler.load()) handler(text);
    }
    std::fflush(nullptr);
    std::abort();
}

}  // namespace KELO
