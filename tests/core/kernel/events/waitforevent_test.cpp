// Waiting for a particular record in a queue: which fields of a template must match, what stays in the
// queue, and waiting for a record that another thread pushes later.
#include "kernel/events/waitforevent.h"

#include "kernel/events/eventqueue.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <thread>

namespace KELO {
namespace {

// Used for pushed records and for templates alike; in a template, group 0xFFFF and frame
// 0xFFFFFFFF each stand for any value.
EventPtr Ack(std::uint16_t group, std::uint32_t frame) { return Event::CreateRenderFrameAck(group, frame); }

// Reads the queue through ForEach, which takes nothing off it, so a test can look at what is left
// and go on using it. Payloads are not compared, only the types and their order.
std::vector<std::int32_t> Types(EventQueue& queue)
{
    std::vector<std::int32_t> types;
    queue.ForEach([&](const Event& event) { types.push_back(event.type); });
    return types;
}

// The events are given as functions, so each record is created when a row runs and not while the
// static table is initialised. Lambdas without captures convert to these plain pointers.
struct MatchCase {
    const char* what;
    EventPtr (*event)();
    EventPtr (*templ)();
    bool match;
};

// The wildcard depends on the field: 0xFFFF for a group, 0xFFFFFFFF for a frame or node, -1 for an
// image index, a default-constructed wxString for a value. A flag is one-sided: 1 in the template
// demands it, 0 accepts either state. For a finished image only the low 16 bits name the scene, so
// 0x10002 & 0xFFFF = 2 matches a template with 2.
const MatchCase MATCHES[] = {
    {"ack, any frame", [] { return Ack(3, 7); }, [] { return Ack(3, 0xFFFFFFFFu); }, true},
    {"ack, other group", [] { return Ack(4, 7); }, [] { return Ack(3, 0xFFFFFFFFu); }, false},
    {"ack, exact", [] { return Ack(3, 7); }, [] { return Ack(3, 7); }, true},
    {"ack, other frame", [] { return Ack(3, 8); }, [] { return Ack(3, 7); }, false},
    {"ack, any group", [] { return Ack(9, 8); }, [] { return Ack(0xFFFF, 8); }, true},
    {"removed node", [] { return NewEvent<Event::SCENE_NODE_REMOVED>(std::uint16_t(2), std::uint32_t(5)); },
     [] { return NewEvent<Event::SCENE_NODE_REMOVED>(std::uint16_t(2), std::uint32_t(0xFFFFFFFFu)); }, true},
    {"param, any value",
     [] { return NewEvent<Event::PARAM_CHANGED>(ParameterID("RayTracer", "Stereo", "0"), wxString("Mono"), wxString()); },
     [] { return NewEvent<Event::PARAM_CHANGED>(ParameterID("RayTracer", "Stereo", "0"), wxString(), wxString()); }, true},
    {"param, other instance",
     [] { return NewEvent<Event::PARAM_CHANGED>(ParameterID("RayTracer", "Stereo", "1"), wxString("Mono"), wxString()); },
     [] { return NewEvent<Event::PARAM_CHANGED>(ParameterID("RayTracer", "Stereo", "0"), wxString(), wxString()); }, false},
    {"param, other value",
     [] { return NewEvent<Event::PARAM_CHANGED>(ParameterID("RayTracer", "Stereo", "0"), wxString("Mono"), wxString()); },
     [] { return NewEvent<Event::PARAM_CHANGED>(ParameterID("RayTracer", "Stereo", "0"), wxString("OpenVR"), wxString()); }, false},
    {"imported, any file", [] { return Event::CreateSceneImported(1, 2, "a.obj"); },
     [] { return Event::CreateSceneImported(1, 0xFFFFFFFFu, ""); }, true},
    {"imported, other file", [] { return Event::CreateSceneImported(1, 2, "a.obj"); },
     [] { return Event::CreateSceneImported(1, 2, "b.obj"); }, false},
    {"image added, flag wanted but unset",
     [] { return NewEvent<Event::SCENE_IMAGE_ADDED>(wxString("t.png"), std::uint8_t(0), std::int32_t(3)); },
     [] { return NewEvent<Event::SCENE_IMAGE_ADDED>(wxString("t.png"), std::uint8_t(1), std::int32_t(-1)); }, false},
    {"image added, flag not wanted",
     [] { return NewEvent<Event::SCENE_IMAGE_ADDED>(wxString("t.png"), std::uint8_t(1), std::int32_t(3)); },
     [] { return NewEvent<Event::SCENE_IMAGE_ADDED>(wxString("t.png"), std::uint8_t(0), std::int32_t(-1)); }, true},
    {"image done, scene in its low 16 bits",
     [] { return NewEvent<Event::RENDER_IMAGE_DONE>(std::uint32_t(0x10002), std::uint32_t(4), 640, 480, wxString("x.png")); },
     [] { return NewEvent<Event::RENDER_IMAGE_DONE>(std::uint32_t(2), std::uint32_t(4), -1, -1, wxString()); }, true},
    {"saved, other path", [] { return NewEvent<Event::IMAGE_SAVED>(wxString("a.png")); },
     [] { return NewEvent<Event::IMAGE_SAVED>(wxString("b.png")); }, false},
};

TEST(WaitForEvent, ComparesTheFieldsOfEachKnownType)
{
    for (const MatchCase& c : MATCHES) {
        // Declared anew for each row, so a true left by an earlier row cannot hide a type that is
        // not recognised.
        bool known = false;
        EXPECT_EQ(EventMatchesTemplate(*c.event(), *c.templ(), known), c.match) << c.what;
        // Without this check the rows that expect no match would also pass for a type the
        // comparison does not handle at all.
        EXPECT_TRUE(known) << c.what;
    }
}

TEST(WaitForEvent, TakesTheFirstMatchAndLeavesTheRestInOrder)
{
    EventQueue queue;
    queue.Push(Event::CreateCommandExecute("first"), true);   // a front record
    queue.Push(Ack(1, 5));
    queue.Push(Ack(2, 6));
    queue.Push(Ack(2, 7));
    queue.Push(Event::CreateCommandExecute("last"));
    // Group 2 with any frame fits both frame 6 and frame 7; the one nearer the head, frame 6, must
    // come out, and the group 1 record before it is passed over.
    EventPtr found = WaitForEvent(queue, Ack(2, 0xFFFFFFFFu), 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(PayloadOf<Event::RENDER_FRAME_ACK>(*found).frame, 6u);
    EXPECT_EQ(Types(queue), (std::vector<std::int32_t>{Event::COMMAND_EXECUTE, Event::RENDER_FRAME_ACK,
                                                       Event::RENDER_FRAME_ACK, Event::COMMAND_EXECUTE}));
    // The last record can be taken too, and the queue still appends behind what is left.
    EXPECT_TRUE(WaitForEvent(queue, Ack(2, 7), 0));
    // This record lands at the very end of the queue, so taking it removes the tail itself, which
    // the earlier takes did not do.
    queue.Push(Ack(3, 1));
    EXPECT_TRUE(WaitForEvent(queue, Ack(3, 1), 0));
    // Left are "first", the group 1 record and "last".
    EXPECT_EQ(queue.Count(), 3u);
    // A front record pushed now still goes behind the one front record left.
    queue.Push(Event::CreateCommandExecute("second"), true);
    EventPtr head = queue.Pop(0);
    EXPECT_EQ(PayloadOf<Event::COMMAND_EXECUTE>(*head).commandLine, "first");
    EXPECT_EQ(PayloadOf<Event::COMMAND_EXECUTE>(*queue.Pop(0)).commandLine, "second");
    queue.ReleaseAll();
}

TEST(WaitForEvent, WaitsForARecordPushedLaterAndGivesUpInTime)
{
    EventQueue queue;
    // Nothing was ever pushed, so the wait can only end by its time limit, with an empty pointer.
    EXPECT_FALSE(WaitForEvent(queue, Ack(1, 1), 20));
    std::thread pusher([&] {
        queue.Push(Ack(1, 2));   // does not match
        queue.Push(Ack(1, 1));
    });
    // The pusher may run before or during this wait, and both orders must give the same result.
    // The large limit is only a ceiling; a match ends the wait earlier.
    EventPtr found = WaitForEvent(queue, Ack(1, 1), 10000);
    // Joined before the assertion: a failing ASSERT returns from the test, and destroying a thread
    // that is still joinable terminates the program.
    pusher.join();
    ASSERT_TRUE(found);
    // The record left is frame 2, which was seen first but did not match.
    EXPECT_EQ(queue.Count(), 1u);
    queue.ReleaseAll();
}

TEST(WaitForEvent, AnUnknownTypeNeverMatchesAndIsReported)
{
    Testing::LogCapture log;
    EventQueue queue;
    queue.Push(Event::CreateCommandExecute("x"));
    // Even a template equal to the queued record finds nothing, because this type has no
    // comparison; the record stays queued.
    EXPECT_FALSE(WaitForEvent(queue, Event::CreateCommandExecute("x"), 0));
    EXPECT_EQ(queue.Count(), 1u);
    EXPECT_TRUE(log.Has(wxString::Format("WaitForEvent: unknown event type %i", int(Event::COMMAND_EXECUTE)).utf8_string(), 1));
    queue.ReleaseAll();
}

}  // namespace
}  // namespace KELO
