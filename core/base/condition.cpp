#include "base/condition.h"

namespace KELO {

namespace {

// One post per thread to be woken; the count never comes near the limit, as posts follow waiters.
constexpr int SEMAPHORE_MAX = 0x7FFFFFFF;

void AddTo(std::atomic<std::int32_t>& value, std::int32_t delta)
{
    value.store(value.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

}  // namespace

Condition::Condition(Platform::CriticalSection& guard) : guard(&guard), semaphore(0, SEMAPHORE_MAX) {}

int Condition::Wait() { return WaitFor(false, 0); }

int Condition::WaitTimeout(unsigned long milliseconds) { return WaitFor(true, milliseconds); }

int Condition::WaitFor(bool limited, unsigned long milliseconds)
{
    // Counted while the caller still holds the guard, so a waker that takes the guard after the
    // caller's test sees this waiter and posts for it.
    {
        Platform::CriticalSectionLocker lock(waitersLock);
        AddTo(waiters, 1);
    }
    guard->Leave();
    const wxSemaError result = limited ? semaphore.WaitTimeout(milliseconds) : semaphore.Wait();
    guard->Enter();
    if (result == wxSEMA_NO_ERROR) return WOKEN;   // the waker has counted this thread off

    Platform::CriticalSectionLocker lock(waitersLock);
    if (result == wxSEMA_TIMEOUT) {
        // A waker may have posted for this thread between the time-out and now; that post is ours.
        const wxSemaError retry = semaphore.WaitTimeout(0);
        if (retry == wxSEMA_NO_ERROR) return WOKEN;
        AddTo(waiters, -1);
        return retry == wxSEMA_TIMEOUT || retry == wxSEMA_BUSY ? TIMED_OUT : SEMAPHORE_ERROR;
    }
    AddTo(waiters, -1);
    return SEMAPHORE_ERROR;
}

int Condition::Signal()
{
    Platform::CriticalSectionLocker lock(waitersLock);
    if (waiters.load(std::memory_order_relaxed) <= 0) return WOKEN;
    if (semaphore.Post() != wxSEMA_NO_ERROR) return SEMAPHORE_ERROR;
    AddTo(waiters, -1);
    return WOKEN;
}

int Condition::Broadcast()
{
    Platform::CriticalSectionLocker lock(waitersLock);
    // One post per counted waiter, no more: a surplus post would let a later waiter through unwoken.
    while (waiters.load(std::memory_order_relaxed) > 0) {
        if (semaphore.Post() != wxSEMA_NO_ERROR) return SEMAPHORE_ERROR;
        AddTo(waiters, -1);
    }
    return WOKEN;
}

}  // namespace KELO
