/*
 * Checks a Module's event timeout, its loop, its log level events and its registration with the
 * event handler, using a new kernel for each test. CountingModule fetches that kernel through
 * Kernel::Get(), so it can only be built after SetUp, and as a local of the test body it is gone
 * before TearDown destroys the kernel. Two tests hand events straight to processEvent and release
 * them afterwards; the quit test alone runs the loop on a thread.
 */
#include "kernel/event.h"
#include "kernel/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/loghelper.h"
#include "kernel/module.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <thread>

namespace KELO {
namespace {

// The counters are atomic because loop() may raise them on another thread than the one that reads
// them.
class CountingModule : public Module {
public:
    CountingModule(std::uint32_t instance)
        : Module(ModuleID(SERVER_GENERAL, 4, instance), "Counting", 0, Kernel::Get()) {}
    void onStart() override { ++starts; }
    void onStop() override { ++stops; }
    void onDone() override { ++dones; }
    void run() override { ++runs; }
    std::atomic<int> starts{0}, stops{0}, dones{0}, runs{0};
};

class ModuleTest : public testing::Test {
protected:
    void SetUp() override
    {
        Kernel::Create(nullptr, "");
        Kernel::Get()->Init(1);
        // Drops whatever the kernel's start left in the main queue.
        Kernel::Get()->GetEventHandler()->MainQueue().ReleaseAll();
    }
    void TearDown() override { Kernel::Destroy(); }
    ParameterRegistry& Params() { return Kernel::Get()->GetParameters(); }
    // The caller owns the event and has to pass it to ReleaseEvent after processing.
    Event* Changed(const ParameterID& id, const char* value)
    {
        return NewEvent<Event::PARAM_CHANGED>(id, wxString(value), wxString());
    }
};

struct TimeoutCase {
    const char* predef;   // null: none
    std::uint32_t start;
};

TEST_F(ModuleTest, StartsWithTheEffectiveTimeout)
{
    const TimeoutCase cases[] = {
        {nullptr, 1000}, {" +250", 250}, {"letters", 1000}, {"0", 1000},   // never a spinning loop
    };
    for (const TimeoutCase& c : cases) {
        // The preset must be there before the module is built, since the constructor settles the
        // timeout; the instance "*" makes it apply to instance 0.
        if (c.predef) Params().Set(ParameterID("Counting", "eventTimeout", "*"), c.predef, "");
        CountingModule module(0);
        EXPECT_EQ(module.GetEventTimeout(), c.start) << (c.predef ? c.predef : "default");
        EXPECT_EQ(module.GetEventTimeoutID().ToString(), "Counting.eventTimeout.0");
        EXPECT_EQ(module.GetEventTimeoutID().description, "Timeout for waiting on new event");
        // Wipes the Counting parameters by wildcard, so no value of this case reaches the next
        // construction.
        Params().Remove(ParameterID("Counting", "*", "*"));
    }
}

// The cases share one module and build on each other: "-5" expects 500 because "500ms" was
// accepted just before it.
struct ChangeCase {
    const char* text;
    std::uint32_t after;
    bool refused;
};

TEST_F(ModuleTest, TimeoutChanges)
{
    const ChangeCase cases[] = {
        {"500ms", 500, false}, {"-5", 500, true}, {"", 500, true}, {"4294967297", 500, true},   // refused, not wrapped
        {"0", 1000, false}, {"+20", 20, false},
    };
    CountingModule module(3);
    for (const ChangeCase& c : cases) {
        Testing::LogCapture log;
        Event* event = Changed(module.GetEventTimeoutID(), c.text);
        module.processEvent(event);
        ReleaseEvent(event);
        EXPECT_EQ(module.GetEventTimeout(), c.after) << c.text;
        EXPECT_EQ(log.Has("<Param>Invalid parameter type (ULONG)Counting.eventTimeout.3", 1), c.refused) << c.text;
    }
    // The parameter of instance 4 must not touch instance 3, which keeps the 20 of the last case.
    Event* other = Changed(ParameterID("Counting", "eventTimeout", "4"), "7");
    module.processEvent(other);
    ReleaseEvent(other);
    EXPECT_EQ(module.GetEventTimeout(), 20u);
}

TEST_F(ModuleTest, QuitEndsTheLoopAfterItsPass)
{
    CountingModule module(0);
    module.stop();   // before the thread runs: undone by the loop's start
    // Queued before the thread exists, so the loop finds it without waiting; run() must still be
    // called at least once.
    module.GetQueue().Push(Event::CreateQuit());
    std::thread thread([&] { module.loop(); });
    thread.join();
    EXPECT_EQ(module.starts, 1);
    EXPECT_EQ(module.stops, 1);
    EXPECT_EQ(module.dones, 1);
    EXPECT_GE(module.runs, 1);
    EXPECT_FALSE(module.IsRunning());
}

TEST_F(ModuleTest, LogLevelEvents)
{
    // The level outlives the module, so it is put back at the end for later tests.
    const unsigned long saved = GetLogLevel();
    CountingModule module(0);
    for (const auto& [index, want] : {std::pair{4, 10000ul}, std::pair{1, 1ul}, std::pair{7, 1ul}}) {
        Event* event = Event::CreateLogLevelSet(index);
        module.processEvent(event);
        ReleaseEvent(event);
        EXPECT_EQ(GetLogLevel(), want) << index;
    }
    SetLogLevel(saved);
}

TEST_F(ModuleTest, DestructionLeavesNoTrace)
{
    EventHandler& handler = *Kernel::Get()->GetEventHandler();
    ModuleID id;
    {
        CountingModule module(5);
        id = module.GetModuleID();
        for (int type : {Event::QUIT, Event::LOG_LEVEL_SET, Event::PARAM_CHANGED}) {
            const auto listeners = handler.GetListeners(type);
            EXPECT_NE(std::find(listeners.begin(), listeners.end(), id), listeners.end()) << type;
        }
        module.GetQueue().Push(NewEvent<Event::COMMAND_EXECUTE>(wxString("left behind")));
    }
    // Looks through all the type numbers from 0 to 138, not just the three seen above, for a
    // listener left behind.
    for (int type = 0; type < 139; ++type) {
        const auto listeners = handler.GetListeners(type);
        EXPECT_EQ(std::find(listeners.begin(), listeners.end(), id), listeners.end()) << type;
    }
}

}  // namespace
}  // namespace KELO
