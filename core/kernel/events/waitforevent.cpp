/*
 * Picks one record out of a queue by comparing it with a template. WaitForEvent gives TakeFirst a
 * predicate, which calls EventMatchesTemplate for the records it is shown; that compares the types
 * first and then the fields chosen for the type, through Field and Text. A type needs its own case
 * in the switch before it can be waited for, since the default branch never matches. The known
 * flag carries that condition back to WaitForEvent.
 */
#include "kernel/events/waitforevent.h"

#include "base/loghelper.h"
#include "kernel/events/eventqueue.h"

namespace KELO {

namespace {

// The cast makes one rule serve signed and unsigned fields: -1 becomes 0xFFFF in 16 bits and
// 0xFFFFFFFF in 32. A wanted 0xFFFF therefore accepts scene 7, while a wanted 5 rejects it. A wait
// for exactly the all-ones value cannot be expressed.
template <class T> bool Field(T wanted, T value) { return wanted == static_cast<T>(-1) || wanted == value; }

bool Text(const wxString& wanted, const wxString& value) { return wanted.empty() || wanted == value; }

}  // namespace

bool EventMatchesTemplate(const Event& event, const Event& templ, bool& known)
{
    // Stays true when the types differ, so a false result with known set is an ordinary mismatch.
    known = true;
    if (event.type != templ.type) return false;
    switch (event.type) {
    case Event::PARAM_CHANGED: {
        const auto& e = PayloadOf<Event::PARAM_CHANGED>(event);
        const auto& t = PayloadOf<Event::PARAM_CHANGED>(templ);
        // The three parts of the parameter ID must be equal and have no wildcard; only the value
        // can be left open.
        return t.id.pool == e.id.pool && t.id.name == e.id.name && t.id.inst == e.id.inst && Text(t.value, e.value);
    }
    case Event::SCENE_IMPORT: {
        const auto& e = PayloadOf<Event::SCENE_IMPORT>(event);
        const auto& t = PayloadOf<Event::SCENE_IMPORT>(templ);
        return Field(t.sceneID, e.sceneID) && Field(t.nodeID, e.nodeID) && Text(t.fileName, e.fileName);
    }
    case Event::SCENE_IMAGE_ADDED: {
        const auto& e = PayloadOf<Event::SCENE_IMAGE_ADDED>(event);
        const auto& t = PayloadOf<Event::SCENE_IMAGE_ADDED>(templ);
        // A zero flag in the template sets no condition, and a nonzero one requires any nonzero
        // flag in the record.
        return (t.flag == 0 || e.flag != 0) && Text(t.name, e.name) && Field(t.index, e.index);
    }
    case Event::SCENE_NODE_REMOVE:
    case Event::SCENE_NODE_REMOVED: {
        // Both node types share one payload, so the cast names the payload instead of a single
        // event type. The type check above makes it valid for the template too.
        const auto& e = static_cast<const EventRecord<SceneNodePayload>&>(event).data;
        const auto& t = static_cast<const EventRecord<SceneNodePayload>&>(templ).data;
        return Field(t.sceneID, e.sceneID) && Field(t.nodeID, e.nodeID);
    }
    case Event::RENDER_FRAME_ACK: {
        const auto& e = PayloadOf<Event::RENDER_FRAME_ACK>(event);
        const auto& t = PayloadOf<Event::RENDER_FRAME_ACK>(templ);
        return Field(t.syncGroup, e.syncGroup) && Field(t.frame, e.frame);
    }
    case Event::RESERVED_102:
        return Field(PayloadOf<Event::RESERVED_102>(templ).a, PayloadOf<Event::RESERVED_102>(event).a);
    case Event::RENDER_STARTED: {
        const auto& e = PayloadOf<Event::RENDER_STARTED>(event);
        const auto& t = PayloadOf<Event::RENDER_STARTED>(templ);
        return Field(t.sceneID, e.sceneID) && Field(t.cameraID, e.cameraID) && Field(t.windowID, e.windowID);
    }
    case Event::SCENE_IMPORTED: {
        const auto& e = PayloadOf<Event::SCENE_IMPORTED>(event);
        const auto& t = PayloadOf<Event::SCENE_IMPORTED>(templ);
        return Field(t.sceneID, e.sceneID) && Field(t.rootNodeID, e.rootNodeID) && Text(t.fileName, e.fileName);
    }
    // Field is not used for the scene ID because it would compare the full width: a template of
    // 0x0000FFFF must still accept any scene.
    case Event::RENDER_IMAGE_DONE: {
        const auto& e = PayloadOf<Event::RENDER_IMAGE_DONE>(event);
        const auto& t = PayloadOf<Event::RENDER_IMAGE_DONE>(templ);
        // The scene ID is compared in its low 16 bits, as scene IDs are.
        const bool scene = (t.sceneID & 0xFFFFu) == 0xFFFFu || (t.sceneID & 0xFFFFu) == (e.sceneID & 0xFFFFu);
        return scene && Field(t.cameraID, e.cameraID) && Field(t.width, e.width) && Field(t.height, e.height) &&
               Text(t.fileName, e.fileName);
    }
    case Event::IMAGE_SAVED:
        return Text(PayloadOf<Event::IMAGE_SAVED>(templ).path, PayloadOf<Event::IMAGE_SAVED>(event).path);
    default:
        known = false;
        return false;
    }
}

EventPtr WaitForEvent(EventQueue& queue, EventPtr templ, unsigned long timeoutMs)
{
    if (!templ) return nullptr;
    // This refers into templ, which the function owns until it returns, so it stays valid for the
    // predicate and for the log call.
    const Event& pattern = *templ;
    bool unknown = false;
    EventPtr found = queue.TakeFirst(
        [&](const Event& event) {
            bool known = true;
            const bool match = EventMatchesTemplate(event, pattern, known);
            // Accumulated over all calls of the predicate, so several such records lead to one
            // message per wait.
            unknown = unknown || (!known && event.type == pattern.type);
            return match;
        },
        timeoutMs);
    // Logged once the queue's lock is left: the log may post into this very queue.
    if (unknown) LogHelper(wxString::Format("WaitForEvent: unknown event type %i", int(pattern.type)), LOG_ERROR);
    return found;
}

}  // namespace KELO
