#include "kernel/processexit.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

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

void EndProcess(int exitCode)
{
    if (ending.exchange(true)) {
        // Another thread is ending the process already, with its own code.
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    RunProcessEndHook();
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

}  // namespace KELO
