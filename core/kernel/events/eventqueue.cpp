/*
 * Keeps event records in a singly linked chain threaded through their own next pointers, so
 * queuing needs no extra allocation. Push turns an EventPtr into a raw link the chain owns, and
 * Pop and TakeFirst unlink a record and wrap it in an EventPtr again. The chain, its tail and
 * frontCount change only under the lock, on which the condition is built too. The first frontCount
 * records from the head are those pushed at the front, and whatever adds or removes a record must
 * keep that count right.
 */
#include "kernel/events/eventqueue.h"

#include "kernel/events/event.h"

#include <algorithm>
#include <chrono>

namespace KELO {

EventQueue::EventQueue() : condition(lock) {}

EventQueue::~EventQueue() = default;

void EventQueue::Push(EventPtr record, bool front)
{
    if (!record) return;   // a factory that ran out of memory: nothing to queue
    Event* event = record.release();   // the chain owns it until Pop hands it out again
    Platform::CriticalSectionLocker guard(lock);
    if (front) {
        if (frontCount > 0) {
            // Behind the latest front insertion that is still waiting.
            Event* last = head;
            // With chain F1, F2, A and frontCount 2, the loop steps once to F2; the new record
            // lands between F2 and A.
            for (std::uint32_t i = 1; i < frontCount; ++i) last = last->next;
            event->next = last->next;
            last->next = event;
            if (last == tail) tail = event;
        } else {
            event->next = head;
            head = event;
            if (!tail) tail = event;
        }
        ++frontCount;
    } else {
        event->next = nullptr;
        if (tail) tail->next = event;
        else head = event;
        tail = event;
    }
    condition.Signal();
}

EventPtr EventQueue::Pop(unsigned long timeoutMs)
{
    Platform::CriticalSectionLocker guard(lock);
    if (!head) {
        if (timeoutMs == 0) return nullptr;
        // Waits only once: a wake-up that finds the chain empty gives null, even before the time
        // is up.
        if (condition.WaitTimeout(timeoutMs) != Condition::WOKEN || !head) return nullptr;
    }
    Event* event = head;
    head = event->next;
    if (!head) tail = nullptr;
    // Front records lead the chain, so while the count is above zero the head was one of them.
    if (frontCount > 0) --frontCount;
    event->next = nullptr;
    return EventPtr(event);
}

EventPtr EventQueue::TakeFirst(const std::function<bool(const Event&)>& match, unsigned long timeoutMs)
{
    // Fixed once, so that wake-ups by records that don't match can't extend the total wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Platform::CriticalSectionLocker guard(lock);
    for (;;) {
        Event* previous = nullptr;
        std::uint32_t position = 0;
        for (Event* event = head; event; previous = event, event = event->next, ++position) {
            if (!match(*event)) continue;
            (previous ? previous->next : head) = event->next;
            if (tail == event) tail = previous;
            // With frontCount 2, taking position 1 leaves 1, while taking position 2, an appended
            // record, leaves 2.
            if (position < frontCount) --frontCount;
            event->next = nullptr;
            return EventPtr(event);
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return nullptr;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // The cast cuts 0.4 ms down to 0; at least 1 is passed so that the loop waits instead of
        // spinning.
        condition.WaitTimeout(static_cast<unsigned long>(std::max<long long>(left, 1)));
    }
}

bool EventQueue::WaitForRecord(unsigned long timeoutMs)
{
    Platform::CriticalSectionLocker guard(lock);
    if (head) return true;
    if (timeoutMs == 0) return false;
    condition.WaitTimeout(timeoutMs);
    // Another taker may remove the record once the lock is released, so a later Pop can still give
    // null.
    return head != nullptr;
}

void EventQueue::WakeAll()
{
    Platform::CriticalSectionLocker guard(lock);
    condition.Broadcast();
}

void EventQueue::ReleaseAll()
{
    Event* chain = nullptr;
    {
        Platform::CriticalSectionLocker guard(lock);
        // Detaching the whole chain at once means that records pushed during the release start a
        // new chain and stay queued.
        chain = head;
        head = tail = nullptr;
        frontCount = 0;
    }
    // Released outside the lock: a record's payload may hold the last reference to a scene object.
    while (chain) {
        // Read first, because the record must not be touched after its release.
        Event* next = chain->next;
        ReleaseEvent(chain);
        chain = next;
    }
}

bool EventQueue::IsEmpty() const
{
    Platform::CriticalSectionLocker guard(lock);
    return head == nullptr;
}

void EventQueue::ForEach(const std::function<void(const Event&)>& visit) const
{
    Platform::CriticalSectionLocker guard(lock);
    for (const Event* e = head; e; e = e->next) visit(*e);
}

std::size_t EventQueue::Count() const
{
    Platform::CriticalSectionLocker guard(lock);
    std::size_t count = 0;
    // Counts by walking the chain, so the lock is held longer the more records wait.
    for (const Event* e = head; e; e = e->next) ++count;
    return count;
}

}  // namespace KELO
