#pragma once
// Waiting for one particular record among the ones a queue holds: the first whose type is the
// template's and whose fields match it, taken out of the queue and handed over. The other records stay
// where they are. A template field of -1 (all ones) or an empty text matches anything.

#include "kernel/events/event.h"

namespace KELO {

class EventQueue;

// Takes the template; waits at most timeoutMs in all. Null when no record matched in time. Records of a
// type whose fields are not known here never match; meeting one is logged ("WaitForEvent: unknown event
// type %i") once the wait is over.
EventPtr WaitForEvent(EventQueue& queue, EventPtr templ, unsigned long timeoutMs);

// Whether the record matches the template by the rules above (types equal). known is cleared for a
// type whose fields are not compared here.
bool EventMatchesTemplate(const Event& event, const Event& templ, bool& known);

}  // namespace KELO
