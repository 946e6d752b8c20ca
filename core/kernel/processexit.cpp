#include "kernel/processexit.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace KELO {

namespace {
std::mutex hookLock;
std::function<void()>& Hook()
{
    static std::function<void()>* hook = new std::function<void()>;   // never destroyed: used at the very end
    return *hook;
}
std::atomic<bool> ending{false};
}  // namespace

void SetProcessEndHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> guard(hookLock);
    Hook() = std::move(hook);
}

void RunProcessEndHook()
{
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> guard(hookLock);
        hook = Hook();
    }
    if (hook) hook();
}

void RunProcessEndHookOnCheckFailure(const char*) { RunProcessEndHook(); }

void EndProcess(int exitCode)
{
    if (ending.exchange(true)) {
        // Another thread is ending the process already, with its own code: this one stays blocked on a
        // condition that nobody signals until the process ends under it. Never destroyed, as the hook.
        static std::mutex* parkLock = new std::mutex;
        static std::condition_variable* parked = new std::condition_variable;
        std::unique_lock<std::mutex> guard(*parkLock);
        for (;;) parked->wait(guard);   // a spurious wake-up waits again
    }
    RunProcessEndHook();
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

}  // namespace KELO
