#pragma once
// The thread-safe queue of event records that the kernel and every module instance own. Records
// pushed at the front keep their own order ahead of the appended ones.

#include "base/condition.h"
#include "kernel/events/event.h"
#include "platform/platform.h"

#include <cstdint>
#include <functional>

namespace KELO {

class EventQueue {
public:
    EventQueue();
    ~EventQueue();   // leaves records alone: owners drain first (ReleaseAll)
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Takes the record and wakes one waiting taker. A front record goes behind the front records still
    // waiting. A null record is ignored.
    void Push(EventPtr event, bool front = false);
    // The head record (its link cleared), waiting at most timeoutMs for one; null when none arrived.
    EventPtr Pop(unsigned long timeoutMs);
    // The first waiting record, head first, that match accepts, taken out of the queue; waits for more
    // records while none matches, in all at most timeoutMs. match runs under the queue's lock and must
    // not touch the queue. Null when none matched in time.
    EventPtr TakeFirst(const std::function<bool(const Event&)>& match, unsigned long timeoutMs);
    // Waits until a record is waiting (without taking it), at most timeoutMs; true when one is.
    bool WaitForRecord(unsigned long timeoutMs);
    // Wakes every waiting taker without a record (they return null).
    void WakeAll();
    // Releases every waiting record.
    void ReleaseAll();

    bool IsEmpty() const;
    std::size_t Count() const;
    // Looks at every waiting record, head first, under the queue's lock: visit must not touch the queue.
    void ForEach(const std::function<void(const Event&)>& visit) const;

private:
    mutable Platform::CriticalSection lock;
    Condition condition;
    Event* head = nullptr;
    Event* tail = nullptr;
    std::uint32_t frontCount = 0;
};

}  // namespace KELO
