/*
 * Tests the event handler from record entry to delivery. The fixture holds a registry, a handler
 * and a map of modules, and the handler finds a module through a resolver that looks into this
 * map. Records enter by direct distribution, by the main queue, which the test thread drains
 * itself with ProcessMainQueue, or by the second queue, which the handler serves on its own
 * thread, so those tests have to wait. Delivered records stay in a module's queue until the test
 * pops them, which lets it check identity, order and count.
 */
#include "image/imagepixellimit.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/modules/module.h"
#include "kernel/params/parameterregistry.h"
#include "support/logcapture.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace KELO {
namespace {

// A module that is never run: tests look into its queue.
class QueueModule : public Module {
public:
    // syncAnswer is the fixed reply to every synchronous offer: 0 declines, anything else accepts.
    QueueModule(std::uint32_t instance, int syncAnswer = 0)
        : Module(ModuleID(SERVER_GENERAL, 1, instance), "QueueModule", 0, nullptr), syncAnswer(syncAnswer) {}
    // Notes the type before answering, so a test can tell a module that was asked and declined
    // from one that was not asked.
    int processEventSync(int type, void*) override
    {
        offers.push_back(type);
        return syncAnswer;
    }
    int syncAnswer;
    std::vector<int> offers;
};

class HandlerTest : public testing::Test {
protected:
    // Building the handler already queues registration records for its kernel parameters. They are
    // released here so that tests counting main queue records start from zero.
    HandlerTest() : handler(registry, 2)
    {
        handler.MainQueue().ReleaseAll();
        // The second queue's thread resolves modules too, so the map is read under the lock.
        // Handing out a shared_ptr keeps the module alive while the caller holds it, even if the
        // map entry goes meanwhile. An unknown id yields null, which the handler treats as a
        // listener that is gone.
        handler.SetModuleResolver([this](ModuleID id) -> std::shared_ptr<Module> {
            std::lock_guard<std::mutex> guard(modulesLock);
            auto found = modules.find(id.value);
            return found == modules.end() ? nullptr : found->second;
        });
    }
    // The resolver uses modules and modulesLock, which are declared after the handler and so are
    // destroyed before it. Shutting down in the destructor body ends the handler's threads while
    // both still exist.
    ~HandlerTest() override { handler.Shutdown(); }

    // Makes the module resolvable but registers it for nothing; each test does that itself. A
    // second call with the same instance replaces the earlier module in the map.
    std::shared_ptr<QueueModule> Add(std::uint32_t instance, int syncAnswer = 0)
    {
        auto module = std::make_shared<QueueModule>(instance, syncAnswer);
        std::lock_guard<std::mutex> guard(modulesLock);
        modules[module->GetModuleID().value] = module;
        return module;
    }

    // Must stay ahead of handler: members are built in declaration order and the handler's
    // constructor takes the registry.
    ParameterRegistry registry;
    EventHandler handler;
    // Guards modules against the handler's threads.
    std::mutex modulesLock;
    std::map<std::uint32_t, std::shared_ptr<Module>> modules;
};

// Registration order decides who counts as first: a gets the posted record itself, b and c get
// copies with the same payload.
TEST_F(HandlerTest, FirstListenerGetsTheRecordOthersClones)
{
    auto a = Add(0), b = Add(1), c = Add(2);
    for (auto& m : {a, b, c}) handler.RegisterListener(m->GetModuleID(), Event::SCENE_MATERIAL_ADDED);
    handler.RegisterListener(a->GetModuleID(), Event::SCENE_MATERIAL_ADDED);   // once only
    EXPECT_EQ(handler.GetListeners(Event::SCENE_MATERIAL_ADDED).size(), 3u);

    EventPtr record = NewEvent<Event::SCENE_MATERIAL_ADDED>(std::uint16_t(2), 7u);
    // The address is kept before ownership moves away. It is compared later, not dereferenced.
    const Event* sent = record.get();
    handler.DistributeEvent(std::move(record));
    EventPtr first = a->GetQueue().Pop(0);
    EXPECT_EQ(first.get(), sent);
    for (auto& m : {b, c}) {
        EventPtr clone = m->GetQueue().Pop(0);
        ASSERT_NE(clone, nullptr);
        EXPECT_NE(clone.get(), sent);
        EXPECT_EQ(PayloadOf<Event::SCENE_MATERIAL_ADDED>(*clone).objectID, 7u);
    }
}

// One record already waits in the module's queue. The parameter change is appended behind it,
// while the quit record, although sent last, overtakes both.
TEST_F(HandlerTest, QuitGoesToTheFrontOtherTypesToTheBack)
{
    auto a = Add(0);
    handler.RegisterListener(a->GetModuleID(), Event::QUIT);
    handler.RegisterListener(a->GetModuleID(), Event::PARAM_CHANGED);
    // Pushed straight into the module's queue, past the handler, so that there is something for
    // the next two records to go before or behind.
    a->GetQueue().Push(NewEvent<Event::COMMAND_EXECUTE>(wxString("waiting")));
    handler.DistributeEvent(NewEvent<Event::PARAM_CHANGED>(ParameterID("a", "b", "c"), wxString("1"), wxString()));
    handler.DistributeEvent(Event::CreateQuit());
    std::vector<std::int32_t> types;
    while (EventPtr e = a->GetQueue().Pop(0)) {
        types.push_back(e->type);
        e.reset();
    }
    EXPECT_EQ(types, (std::vector<std::int32_t>{Event::QUIT, Event::COMMAND_EXECUTE, Event::PARAM_CHANGED}));
}

TEST_F(HandlerTest, RecordsNobodyWantsAreReleased)
{
    // A released record lets go of the object it carries: its count is back where it was. A gone
    // first listener counts as nobody.
    CountedPtr<Material> material(new Material("carried"));
    // Nobody listens yet. The record holds a second reference while it lives, so a count of 1
    // afterwards shows that it was destroyed.
    handler.DistributeEvent(NewEvent<Event::SCENE_MATERIAL_ADD>(std::uint16_t(0), material));
    EXPECT_EQ(material->GetReferenceCount(), 1);
    // Instance 9 is not in the map, so the resolver answers null for this listener although it is
    // registered.
    handler.RegisterListener(ModuleID(SERVER_GENERAL, 9, 9), Event::SCENE_MATERIAL_ADD);
    handler.DistributeEvent(NewEvent<Event::SCENE_MATERIAL_ADD>(std::uint16_t(0), material));
    EXPECT_EQ(material->GetReferenceCount(), 1);
    // A null record must be tolerated; returning without a crash is the whole check.
    handler.DistributeEvent(nullptr);
}

// Scene renders and changes of a scene or camera count as on their way until the main queue has handled
// them and handed them to the modules, or dropped them.
TEST_F(HandlerTest, RenderBindingsCountUntilTheyHaveReachedTheModules)
{
    auto module = Add(1);
    handler.RegisterListener(module->GetModuleID(), Event::PARAM_CHANGED);
    auto changed = [](const char* pool, const char* name) {
        return NewEvent<Event::PARAM_CHANGED>(ParameterID(pool, name, "0"), wxString("1"), wxString());
    };
    // Three of the four posts count: the two parameter changes naming a scene or camera, and the
    // scene render. The maxLights change is an ordinary parameter and leaves the number alone.
    handler.PostToMainThread(changed("RayTracer", "sceneID"));
    handler.PostToMainThread(changed("RayTracer", "maxLights"));
    handler.PostToMainThread(Event::CreateSceneRender(0, NODE_ID_NONE, 0xFFFF, 0));
    // Setting the second argument does not exempt the record from the count.
    handler.PostToMainThread(changed("Navigation", "cameraID"), true);
    EXPECT_EQ(handler.GetRenderBindingsOnTheirWay(), 3u);
    // ProcessMainQueue returns true while records remain, so the loop ends with an empty queue.
    while (handler.ProcessMainQueue()) {
    }
    EXPECT_EQ(handler.GetRenderBindingsOnTheirWay(), 0u);
    // The module listens to parameter changes alone, so it gets sceneID, maxLights and cameraID
    // but not the scene render.
    EXPECT_EQ(module->GetQueue().Count(), 3u);
    handler.PostToMainThread(changed("RayTracer", "cameraID"));
    EXPECT_EQ(handler.GetRenderBindingsOnTheirWay(), 1u);
    // This record is dropped rather than delivered, and the count must still come back to zero.
    handler.Shutdown();
    EXPECT_EQ(handler.GetRenderBindingsOnTheirWay(), 0u);
}

TEST_F(HandlerTest, ListenerRegistrationChecksAndRemoval)
{
    Testing::LogCapture log;
    auto a = Add(0);
    // EVENT_TYPE_COUNT is one past the last valid type, the smallest value that has to be refused.
    handler.RegisterListener(a->GetModuleID(), Event::EVENT_TYPE_COUNT);
    EXPECT_TRUE(log.Has("<EventHandler>Error registering listener, invalid event type", 1));
    constexpr int LAST = Event::EVENT_TYPE_COUNT - 1;
    // 0 and LAST are the two ends of the valid range; 4 and 66 lie between them and show that
    // removing one type leaves another in place.
    for (int type : {0, 4, 66, LAST}) handler.RegisterListener(a->GetModuleID(), type);
    handler.UnregisterListener(a->GetModuleID(), 4);
    EXPECT_TRUE(handler.GetListeners(4).empty());
    EXPECT_EQ(handler.GetListeners(66).size(), 1u);
    // ALL_TYPES takes the module off every type it is still registered for, here 0, 66 and LAST.
    handler.UnregisterListener(a->GetModuleID(), EventHandler::ALL_TYPES);
    for (int type : {0, 66, LAST}) EXPECT_TRUE(handler.GetListeners(type).empty());
}

TEST_F(HandlerTest, MainQueueDrainsInSlices)
{
    std::vector<int> handled;
    handler.SetDispatcher([&](const Event& e) { handled.push_back(e.type); });
    registry.Set(ParameterID("kernel", "evtsPerIteration", "0"), "2", "");
    handler.ApplyKernelParameter(ParameterID("kernel", "evtsPerIteration", "0"), "2");
    // Starts from an empty queue so that the slices below consist of the five posted records
    // alone.
    handler.MainQueue().ReleaseAll();
    for (int i = 0; i < 5; ++i) handler.PostToMainThread(NewEvent<Event::COMMAND_EXECUTE>(wxString("x")));
    // Five records in slices of two: the calls bring the total to 2, 4 and 5. The result says
    // whether records are left, hence true, true, false.
    EXPECT_TRUE(handler.ProcessMainQueue());
    EXPECT_EQ(handled.size(), 2u);
    EXPECT_TRUE(handler.ProcessMainQueue());
    EXPECT_EQ(handled.size(), 4u);
    EXPECT_FALSE(handler.ProcessMainQueue());
    EXPECT_EQ(handled.size(), 5u);
}

// A slice of zero or fewer records would leave the queue standing for good, so such values are
// raised to 1.
TEST_F(HandlerTest, EvtsPerIterationBelowOneStillDrains)
{
    int handled = 0;
    handler.SetDispatcher([&](const Event&) { ++handled; });
    for (const char* text : {"0", "-5"}) {
        handler.ApplyKernelParameter(ParameterID("kernel", "evtsPerIteration", "0"), text);
        EXPECT_EQ(handler.GetEvtsPerIteration(), 1) << text;
    }
    handler.PostToMainThread(NewEvent<Event::COMMAND_EXECUTE>(wxString("x")));
    handler.PostToMainThread(NewEvent<Event::COMMAND_EXECUTE>(wxString("y")));
    // With one record per call, the first call leaves "y" behind and returns true, the second
    // empties the queue and returns false.
    EXPECT_TRUE(handler.ProcessMainQueue());
    EXPECT_FALSE(handler.ProcessMainQueue());
    EXPECT_EQ(handled, 2);
}

// want is the slice size after text has been applied on top of 32; refused tells whether an error
// must be logged.
struct KernelIntCase {
    const char* text;
    int want;
    bool refused;
};

TEST_F(HandlerTest, IntegerKernelParametersRefuseWhatDoesNotFit)
{
    // Leading blanks, a plus sign and trailing words are accepted, so " +32 events" reads as 32.
    // That equals the value set beforehand, so for this row it is the missing error that shows the
    // text was taken and not refused.
    const KernelIntCase cases[] = {
        {"64", 64, false},
        {" +32 events", 32, false},
        {"2147483648", 32, true},          // one past the field: refused, not wrapped to a negative count
        {"99999999999999999999", 32, true},
        {"many", 32, true},
        {"-2147483648", 1, false},         // fits, and every count below one drains one record
    };
    for (const KernelIntCase& c : cases) {
        // A fresh capture for each row keeps the error of an earlier row from satisfying a later
        // one.
        Testing::LogCapture log;
        // Sets a known valid value first, so a refused text shows up as an unchanged 32.
        handler.ApplyKernelParameter(ParameterID("kernel", "evtsPerIteration", "0"), "32");
        handler.ApplyKernelParameter(ParameterID("kernel", "evtsPerIteration", "0"), c.text);
        EXPECT_EQ(handler.GetEvtsPerIteration(), c.want) << c.text;
        EXPECT_EQ(log.Has("<Param>Invalid parameter type (INT)kernel.evtsPerIteration.0", 1), c.refused) << c.text;
    }
}

// The second queue's thread writes a log record through the dispatcher and keeps it from the
// listeners; from the main queue the record is distributed like any other.
TEST_F(HandlerTest, LogMessagesFromTheSecondQueueAreNotDistributed)
{
    // Atomic because the dispatcher runs on the second queue's thread as well as on the test
    // thread.
    std::atomic<int> dispatched{0};
    // This dispatcher returns nothing, and the main queue's record below still reaches the module:
    // giving no answer does not hold a record back.
    handler.SetDispatcher([&](const Event& e) {
        if (e.type == Event::LOG_MESSAGE) ++dispatched;
    });
    auto m = Add(0);
    handler.RegisterListener(m->GetModuleID(), Event::LOG_MESSAGE);
    handler.PostToSecondQueue(NewEvent<Event::LOG_MESSAGE>(wxString("second"), 3));
    EXPECT_TRUE(Testing::WaitUntil([&] { return dispatched == 1; }));
    // Once its handling is over (the next record is taken only then), it went to nobody.
    handler.PostToSecondQueue(NewEvent<Event::COMMAND_EXECUTE>(wxString("after")));
    // An empty queue means that "after" has been taken, so the handling of "second" is complete
    // and the module's queue can be checked without a race.
    EXPECT_TRUE(Testing::WaitUntil([&] { return handler.SecondQueue().IsEmpty(); }));
    EXPECT_TRUE(m->GetQueue().IsEmpty());

    handler.PostToMainThread(NewEvent<Event::LOG_MESSAGE>(wxString("main"), 3));
    handler.ProcessMainQueue();
    // One from each queue; "after" has another type and is not counted.
    EXPECT_EQ(dispatched.load(), 2);
    EventPtr delivered(m->GetQueue().Pop(0));
    ASSERT_NE(delivered, nullptr);
    EXPECT_EQ(PayloadOf<Event::LOG_MESSAGE>(*delivered).text, "main");
}

// A record the dispatcher has answered itself (it returns false) goes to no listener, from either queue.
TEST_F(HandlerTest, ARecordTheDispatcherAnsweredReachesNoModule)
{
    std::atomic<int> dispatched{0};
    handler.SetDispatcher([&](const Event& e) {
        ++dispatched;
        return PayloadOf<Event::COMMAND_EXECUTE>(e).commandLine != "answered";
    });
    auto m = Add(0);
    handler.RegisterListener(m->GetModuleID(), Event::COMMAND_EXECUTE);
    handler.MainQueue().ReleaseAll();
    handler.PostToMainThread(NewEvent<Event::COMMAND_EXECUTE>(wxString("answered")));
    handler.PostToMainThread(NewEvent<Event::COMMAND_EXECUTE>(wxString("main")));
    handler.ProcessMainQueue();
    handler.PostToSecondQueue(NewEvent<Event::COMMAND_EXECUTE>(wxString("answered")));
    handler.PostToSecondQueue(NewEvent<Event::COMMAND_EXECUTE>(wxString("second")));
    // Counts all four records, the answered ones included. The last count is raised before
    // "second" is distributed, so this wait alone does not prove delivery.
    ASSERT_TRUE(Testing::WaitUntil([&] { return dispatched == 4 && handler.SecondQueue().IsEmpty(); }));
    std::vector<wxString> delivered;
    // Collects until both expected records have arrived, popping without blocking on each try.
    ASSERT_TRUE(Testing::WaitUntil([&] {
        while (EventPtr e = m->GetQueue().Pop(0)) delivered.push_back(PayloadOf<Event::COMMAND_EXECUTE>(*e).commandLine);
        return delivered.size() >= 2;
    }));
    // The order is fixed because the main queue was drained on this thread before anything was
    // posted to the second queue.
    EXPECT_EQ(delivered, (std::vector<wxString>{"main", "second"}));
    EXPECT_TRUE(m->GetQueue().IsEmpty());
}

// What is still queued at shut-down is released without effect; only log records are still written,
// straight into the log (the dispatcher serves nothing any more).
TEST_F(HandlerTest, ShutdownReleasesWhatIsLeftAndWritesLogRecords)
{
    Testing::LogCapture log;
    std::vector<std::int32_t> dispatched;
    std::mutex lock;
    handler.SetDispatcher([&](const Event& e) {
        std::lock_guard<std::mutex> guard(lock);
        dispatched.push_back(e.type);
    });
    handler.StopThreads();   // nothing serves the second queue from here on
    auto m = Add(0);
    // The module listens to the leftover type, so its empty queue at the end proves that the
    // records were released and not merely unwanted.
    handler.RegisterListener(m->GetModuleID(), Event::SCENE_NODE_ADD);
    handler.PostToMainThread(NewEvent<Event::SCENE_NODE_ADD>(std::uint16_t(0), CountedPtr<SceneNode>(), 0u));
    handler.PostToMainThread(NewEvent<Event::LOG_MESSAGE>(wxString("last words"), 2));
    handler.PostToSecondQueue(NewEvent<Event::SCENE_NODE_ADD>(std::uint16_t(0), CountedPtr<SceneNode>(), 0u));
    handler.PostToSecondQueue(NewEvent<Event::LOG_MESSAGE>(wxString("later words"), 2));
    handler.Shutdown();
    EXPECT_TRUE(handler.MainQueue().IsEmpty());
    EXPECT_TRUE(handler.SecondQueue().IsEmpty());
    EXPECT_TRUE(dispatched.empty());
    // Exactly the two log records, one from each queue; releasing the node records must not write
    // anything.
    ASSERT_EQ(log.Records().size(), 2u);
    EXPECT_TRUE(log.Has("last words", 2));
    EXPECT_TRUE(log.Has("later words", 2));
    EXPECT_TRUE(m->GetQueue().IsEmpty());
    EXPECT_FALSE(handler.IsThreadRunning());
    EXPECT_EQ(handler.Pool().RunningPoolThreads(), 0);
}

TEST_F(HandlerTest, SecondQueueIsServedOnItsOwnThread)
{
    // Guards seenOn, which the handler's thread writes and the test thread reads.
    std::mutex lock;
    std::uint32_t seenOn = 0;
    std::atomic<bool> done{false};
    handler.SetDispatcher([&](const Event&) {
        std::lock_guard<std::mutex> guard(lock);
        seenOn = Platform::CurrentThreadID();
        done = true;
    });
    handler.PostToSecondQueue(NewEvent<Event::COMMAND_EXECUTE>(wxString("x")));
    // The result is not looked at here: after a time-out the check of done below fails instead.
    Testing::WaitUntil([&] { return done.load(); });
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_TRUE(done);
    // The dispatcher must have run on the handler's own thread and, by the next check, not on the
    // one that posted.
    EXPECT_EQ(seenOn, handler.GetThreadID());
    EXPECT_NE(seenOn, Platform::CurrentThreadID());
}

TEST_F(HandlerTest, SynchronousOfferStopsAtTheFirstYes)
{
    // The third module would accept too, but it is registered behind the one that says yes, so the
    // offer must end before reaching it.
    auto no = Add(0, 0), yes = Add(1, 1), never = Add(2, 1);
    for (auto& m : {no, yes, never}) handler.RegisterListener(m->GetModuleID(), Event::SCENE_NODE_MATRIX_QUERY);
    SceneNodeMatrixQueryPayload query;
    // The result is the accepting module's answer. The offers lists can be read straight away
    // because the modules are asked during the call.
    EXPECT_EQ(handler.OfferSync(Event::SCENE_NODE_MATRIX_QUERY, &query), 1);
    EXPECT_EQ(no->offers.size(), 1u);
    EXPECT_EQ(yes->offers.size(), 1u);
    EXPECT_TRUE(never->offers.empty());
    SceneVariantStateQueryPayload variantQuery;
    EXPECT_EQ(handler.OfferSync(Event::SCENE_VARIANT_STATE_QUERY, &variantQuery), 0);   // nobody listens
}

// OnKey returns true for the release of 'C' with Alt, Control and Shift all held. Without Shift,
// or on the press, it returns false.
TEST_F(HandlerTest, KeyAndMouseBecomeEvents)
{
    auto m = Add(0);
    handler.RegisterListener(m->GetModuleID(), Event::INPUT_KEY);
    handler.RegisterListener(m->GetModuleID(), Event::INPUT_MOUSE);
    KeyInput key;
    key.kind = KeyInput::KEY_UP;
    key.keyCode = 'C';
    key.id = 3;
    key.modifiers = MODIFIER_ALT | MODIFIER_CONTROL | MODIFIER_SHIFT;
    EXPECT_TRUE(handler.OnKey(key));
    key.modifiers = MODIFIER_ALT | MODIFIER_CONTROL;
    EXPECT_FALSE(handler.OnKey(key));
    key.kind = KeyInput::KEY_DOWN;
    key.modifiers = MODIFIER_ALT | MODIFIER_CONTROL | MODIFIER_SHIFT;
    EXPECT_FALSE(handler.OnKey(key));
    MouseInput mouse;
    mouse.id = 3;
    mouse.x = 10;
    handler.OnMouse(mouse);
    int keys = 0, mice = 0;
    while (EventPtr e = m->GetQueue().Pop(0)) {
        if (e->type == Event::INPUT_KEY) {
            ++keys;
            EXPECT_EQ(PayloadOf<Event::INPUT_KEY>(*e).input.id, 3);
        }
        if (e->type == Event::INPUT_MOUSE) {
            ++mice;
            EXPECT_EQ(PayloadOf<Event::INPUT_MOUSE>(*e).input.x, 10);
        }
        e.reset();
    }
    // All three key inputs become events, including the one for which OnKey returned true.
    EXPECT_EQ(keys, 3);
    EXPECT_EQ(mice, 1);
}

TEST_F(HandlerTest, KernelParametersAreRegisteredWithTheirDefaults)
{
    // Uses its own registry and handler, because the fixture has already thrown away the
    // registration records of the shared one.
    ParameterRegistry fresh;
    // Set before the handler exists, under the wildcard instance. The handler must take over this
    // value, and its registration record must show it too.
    fresh.Set(ParameterID("kernel", "fastExit", "*"), "0", "");   // a "-Dkernel.fastExit=0" before start-up
    EventHandler other(fresh, 1);
    EXPECT_FALSE(other.GetFastExit());
    EXPECT_EQ(other.GetEvtsPerIteration(), 128);
    EXPECT_EQ(other.GetIconsSize(), 32);
    // The default is also written into the registry, under instance "0".
    EXPECT_EQ(fresh.Get(ParameterID("kernel", "evtsPerIteration", "0")), "128");
    std::vector<wxString> registered;
    while (EventPtr e = other.MainQueue().Pop(0)) {
        if (e->type == Event::GUI_PARAM_REGISTER) {
            // A reference into the record, so it must not be used after e is reset.
            const auto& reg = PayloadOf<Event::GUI_PARAM_REGISTER>(*e);
            registered.push_back(reg.info.id.name + "=" + reg.value);
            if (reg.info.id.name == "evtsPerIteration") {
                EXPECT_EQ(reg.info.type, CONTROL_SPIN);
                EXPECT_EQ(reg.info.min, 1.0);
                EXPECT_EQ(reg.info.max, 10000.0);
            }
            if (reg.info.id.name == "fastExit") {
                EXPECT_EQ(reg.info.id.description, "Use exit(0) for end of application.\n(It is not \"correct\" but it is fast.)");
            }
        }
        e.reset();
    }
    // Compares order as well as values: the parameters have to be registered in exactly this
    // sequence.
    EXPECT_EQ(registered, (std::vector<wxString>{"cloneSceneData=0", "evtsPerIteration=128", "logSyncEveryMsg=0",
                                                 "fastExit=0", "presentationMode=0", "iconsSize=32",
                                                 "maxImagePixels=268435456"}));
    // Too large a size is cut to the upper bound: 1000 becomes 256.
    other.ApplyKernelParameter(ParameterID("kernel", "iconsSize", "0"), "1000");
    EXPECT_EQ(other.GetIconsSize(), 256);
    // The pixel limit is read through a free function, not from the handler, so applying the
    // parameter changes state that outlives this test.
    EXPECT_EQ(ImagePixelLimit(), IMAGE_PIXEL_LIMIT_DEFAULT);
    other.ApplyKernelParameter(ParameterID("kernel", "maxImagePixels", "0"), "1000000000");
    EXPECT_EQ(ImagePixelLimit(), 1000000000u);
    other.ApplyKernelParameter(ParameterID("kernel", "maxImagePixels", "0"), "many");   // refused: the value stays
    EXPECT_EQ(ImagePixelLimit(), 1000000000u);
    // Puts the process-wide limit back so that later tests see the default again.
    SetImagePixelLimit(IMAGE_PIXEL_LIMIT_DEFAULT);
    // The fixture's destructor shuts down its own handler, not this one.
    other.Shutdown();
}

}  // namespace
}  // namespace KELO
