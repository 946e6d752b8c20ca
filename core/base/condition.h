#pragma once
// A condition variable over a critical section that its callers already hold (a queue's lock, the
// read-write lock's guard), built from a counting semaphore and a waiter count.

#include "platform/platform.h"

#include <wx/thread.h>

#include <atomic>
#include <cstdint>

namespace KELO {

class Condition {
public:
    // Results of the waits and wake-ups.
    static constexpr int WOKEN = 0;
    static constexpr int TIMED_OUT = 2;
    static constexpr int SEMAPHORE_ERROR = 3;

    // Binds the condition to the lock its waiters hold. The condition does not own the lock.
    explicit Condition(Platform::CriticalSection& guard);
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    // The caller holds the guard (entered once): it is left while waiting and held again on return.
    // A woken waiter tests its own condition again; a wake-up is not a promise that it still holds.
    int Wait();
    int WaitTimeout(unsigned long milliseconds);

    // Wake one counted waiter, or every counted waiter. Every caller holds the guard, so no waiter can
    // be between its test and its wait. A wake-up that finds no waiter is lost.
    int Signal();
    int Broadcast();

    // Threads that announced a wait and were not yet counted off by a wake-up (a snapshot).
    std::int32_t GetWaiters() const { return waiters.load(std::memory_order_relaxed); }

private:
    int WaitFor(bool limited, unsigned long milliseconds);

    // Changed only under waitersLock; atomic so that GetWaiters may look at it from any thread.
    std::atomic<std::int32_t> waiters{0};
    Platform::CriticalSection waitersLock;
    Platform::CriticalSection* guard;
    wxSemaphore semaphore;
};

}  // namespace KELO
