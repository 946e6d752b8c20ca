#pragma once
// The thread-safe queue of event records that the kernel and every module instance own. Records
// pushed at the front keep their own order ahead of the appended ones.

#include "base/condition.h"
#include "platform/platform.h"

#include <cstdint>

namespace KELO {

struct Event;

class EventQueue {
public:
    EventQueue();
    ~EventQueue();   // leaves records alone: owners drain first (ReleaseAll)
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Takes ownership of the record and wakes one waiting taker. A front record goes behind the front
    // records still waiting. A null record is ignored.
    void Push(Event* event, bool front = false);
    // The head record, waiting at most timeoutMs for one; null when none arrived. The caller owns it.
    Event* Pop(unsigned long timeoutMs);
    // Waits until a record is waiting (without taking it), at most timeoutMs; true when one is.
    bool WaitForRecord(unsigned long timeoutMs);
    // Wakes every waiting taker without a record (they return null).
    void WakeAll();
    // Releases every waiting record.
    void ReleaseAll();

    bool IsEmpty() const;
    std::size_t Count() const;

private:
    mutable Platform::CriticalSection lock;
    Condition condition;
    Event* head = nullptr;
    Event* tail = nullptr;
    std::uint32_t frontCount = 0;
};

}  // namespace KELO
