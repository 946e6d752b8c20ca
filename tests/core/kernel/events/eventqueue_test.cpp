/*
 * Tests the queue on its own, without a handler. Records are named by their command text, so a
 * sequence of pushes and pops can be checked by draining the queue into one string. Further tests
 * cover the waiting time of Pop and the treatment of null records.
 */
#include "kernel/events/event.h"
#include "kernel/events/eventqueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace KELO {
namespace {

EventPtr Named(const char* name) { return NewEvent<Event::COMMAND_EXECUTE>(wxString(name)); }

// Empties the queue without waiting: Pop(0) returns null as soon as nothing is left, which ends
// the loop.
std::string Drain(EventQueue& queue)
{
    std::string order;
    while (EventPtr event = queue.Pop(0)) {
        order += PayloadOf<Event::COMMAND_EXECUTE>(*event).commandLine.utf8_string();
        event.reset();
    }
    return order;
}

struct Step {
    char op;          // 'b' push back, 'f' push front, 'p' pop (expect name)
    const char* name;
};

struct OrderCase {
    std::vector<Step> steps;
    const char* rest;   // what drains afterwards
};

TEST(EventQueue, FrontInsertionsKeepTheirOrderAheadOfAppends)
{
    // Front pushes line up behind earlier front pushes still waiting, not before them. In the
    // second row A, B and C stand ahead of X and Y; once A is popped, D goes behind C, giving
    // BCDXY.
    const OrderCase cases[] = {
        {{{'b', "X"}, {'b', "Y"}, {'f', "A"}, {'f', "B"}, {'f', "C"}}, "ABCXY"},
        {{{'b', "X"}, {'b', "Y"}, {'f', "A"}, {'f', "B"}, {'f', "C"}, {'p', "A"}, {'f', "D"}}, "BCDXY"},
        {{{'f', "A"}, {'b', "X"}}, "AX"},
        {{{'f', "A"}, {'p', "A"}, {'b', "X"}, {'f', "B"}}, "BX"},
        {{{'b', "X"}, {'p', "X"}, {'f', "A"}, {'f', "B"}}, "AB"},
    };
    for (const OrderCase& c : cases) {
        EventQueue queue;
        for (const Step& s : c.steps) {
            if (s.op == 'p') {
                EventPtr event = queue.Pop(0);
                ASSERT_NE(event, nullptr);
                EXPECT_EQ(PayloadOf<Event::COMMAND_EXECUTE>(*event).commandLine, s.name);
                event.reset();
            } else {
                queue.Push(Named(s.name), s.op == 'f');
            }
        }
        EXPECT_EQ(Drain(queue), c.rest);
    }
}

TEST(EventQueue, PopWaitsAtMostItsTimeOut)
{
    EventQueue queue;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(queue.Pop(0), nullptr);
    EXPECT_EQ(queue.Pop(30), nullptr);
    // Asks for slightly less than the 30 ms waited, to leave room for timer granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));

    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queue.Push(Named("late"));
    });
    // 5000 ms is just an upper bound: the push after about 20 ms must wake the waiting Pop.
    EventPtr event = queue.Pop(5000);
    producer.join();
    ASSERT_NE(event, nullptr);
    event.reset();
}

TEST(EventQueue, IgnoresNullAndReleasesAll)
{
    EventQueue queue;
    queue.Push(nullptr);   // a factory out of memory
    EXPECT_TRUE(queue.IsEmpty());
    queue.Push(Named("a"));
    queue.Push(Named("b"), true);
    EXPECT_EQ(queue.Count(), 2u);
    queue.ReleaseAll();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.Pop(0), nullptr);
}

}  // namespace
}  // namespace KELO
