/*
 * Checks how scene, camera, render and I/O modules answer events that bind them to a scene, node,
 * camera or window, and when the frame rate counter yields a rate. Each fixture test gets a new
 * kernel with an emptied main queue. Deliver runs one event through processEvent on the test's own
 * thread, so no module loop is involved and each effect can be checked right after the call.
 * Results are read from getters, from the log, or from the GUI registrations in the main queue,
 * which Registrations drains as it reads.
 */
#include "kernel/event.h"
#include "kernel/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/modulekinds.h"
#include "scene/camera.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

// The instance 4095 is the last part of this module's parameter names, as in
// "Editor.sceneID.4095".
class TestSceneModule : public SceneModule {
public:
    TestSceneModule(const wxString& layout = wxString())
        : SceneModule(ModuleID(SERVER_GENERAL, 9, 4095), "Editor", 0, Kernel::Get(), layout) {}
};

class TestCameraModule : public CameraModule {
public:
    TestCameraModule() : CameraModule(ModuleID(SERVER_MANIPULATOR, 0, 0), "Nav", 0, Kernel::Get()) {}
};

class TestRenderModule : public RenderModule {
public:
    TestRenderModule() : RenderModule(ModuleID(SERVER_RENDER, 0, 0), "Tracer", 0, Kernel::Get()) {}
    void onWindowClose() override {}
};

// Notes the files whose import request got through to importFile, so a refused request leaves no
// entry.
class TestIOModule : public IOModule {
public:
    TestIOModule() : IOModule(ModuleID(SERVER_IO, 0, 0), "IOTest", Kernel::Get()) {}
    wxString getExtensions() override { return "TST"; }
    bool importFile(const wxString& file, std::uint16_t, std::uint32_t&) override
    {
        imported.push_back(file);
        return true;
    }
    bool exportFile(CountedPtr<Scene>, std::uint32_t, const wxString&) override { return true; }
    std::vector<wxString> imported;
};

class ModuleKindsTest : public testing::Test {
protected:
    void SetUp() override
    {
        Kernel::Create(nullptr, "");
        Kernel::Get()->Init(1);
        MainQueue().ReleaseAll();
    }
    void TearDown() override { Kernel::Destroy(); }
    EventQueue& MainQueue() { return Kernel::Get()->GetEventHandler()->MainQueue(); }
    SceneManager& Scenes() { return *Kernel::Get()->GetSceneManager(); }

    // Hands a record to the module as its loop would.
    static void Deliver(Module& module, Event* event)
    {
        module.processEvent(event);
        ReleaseEvent(event);
    }
    static Event* Change(const ParameterID& id, const char* value)
    {
        return NewEvent<Event::PARAM_CHANGED>(id, wxString(value), wxString());
    }
    // GUI_PARAM_REGISTER records in the main queue, as "name=value@scene".
    std::vector<wxString> Registrations()
    {
        std::vector<wxString> out;
        // Pop(0) gives null on an empty queue, which ends the loop. Records of other types are
        // released and lost, so anything else a test wants from the queue has to be popped first.
        while (Event* e = MainQueue().Pop(0)) {
            if (e->type == Event::GUI_PARAM_REGISTER) {
                const auto& reg = PayloadOf<Event::GUI_PARAM_REGISTER>(*e);
                out.push_back(reg.info.id.name + "=" + reg.value + wxString::Format("@%u", unsigned(reg.info.sceneID)));
            }
            ReleaseEvent(e);
        }
        return out;
    }
};

TEST_F(ModuleKindsTest, SceneModuleRegistersAheadOfQueuedRecords)
{
    // Stands in the queue before the module is built; the layout record must still come out ahead
    // of it.
    MainQueue().Push(NewEvent<Event::COMMAND_EXECUTE>(wxString("older")));
    TestSceneModule module("layout.xrc");
    Event* first = MainQueue().Pop(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->type, Event::GUI_LAYOUT_SET);
    EXPECT_EQ(PayloadOf<Event::GUI_LAYOUT_SET>(*first).text, "layout.xrc");
    ReleaseEvent(first);
    // The value 65535 is 0xFFFF, the ID of a module without a scene; it shows up both as the
    // parameter's value and as the scene the control belongs to.
    EXPECT_EQ(Registrations(), (std::vector<wxString>{"sceneID=65535@65535"}));
    EXPECT_EQ(Kernel::Get()->GetParameters().Get(ParameterID("Editor", "sceneID", "4095")), "65535");
    EXPECT_EQ(module.GetModuleType(), MODULE_SCENE);
}

// The cases run in order on one module, so a refused value is judged together with the ID left by
// the case before it.
struct SceneIDCase {
    const char* value;
    std::uint16_t want;
    bool refused;
};

TEST_F(ModuleKindsTest, SceneIDChanges)
{
    // "-1" ends up as 0xFFFF without a complaint, and "12abc" counts by its leading digits. Cut to
    // 16 bits, 70000 would become 4464 and bind the module to a wrong scene, hence the refusal.
    const SceneIDCase cases[] = {
        {"3", 3, false}, {"-1", 0xFFFF, false}, {"letters", 0xFFFF, true}, {"   ", 0xFFFF, false},
        {"70000", 0xFFFF, true},   // beyond a scene ID: refused, not wrapped
        {"12abc", 12, false},
    };
    TestSceneModule module;
    for (const SceneIDCase& c : cases) {
        // A new capture for each case, so a message from an earlier case cannot satisfy the check.
        Testing::LogCapture log;
        Deliver(module, Change(module.GetSceneParamID(), c.value));
        EXPECT_EQ(module.GetSceneID(), c.want) << c.value;
        EXPECT_EQ(log.Has("<Param>Invalid parameter type (ID)Editor.sceneID.4095", 1), c.refused) << c.value;
    }
}

TEST_F(ModuleKindsTest, SceneModuleFollowsItsScene)
{
    TestSceneModule module;
    Deliver(module, Change(module.GetSceneParamID(), "2"));
    EXPECT_FALSE(module.GetScene());   // bound before the scene exists
    Scenes().CreateScene("two", 2);
    // Creating the scene does not reach the module by itself here, since its loop is not running;
    // the event has to be delivered by hand.
    Deliver(module, NewEvent<Event::SCENE_CREATED>(std::uint16_t(2)));
    EXPECT_TRUE(module.GetScene());
    Scenes().RemoveScene(2);
    Deliver(module, NewEvent<Event::SCENE_REMOVED>(std::uint16_t(2)));
    EXPECT_FALSE(module.GetScene());
    // Losing the scene empties the pointer but keeps the ID.
    EXPECT_EQ(module.GetSceneID(), 2);
}

TEST_F(ModuleKindsTest, AutoModesRebindOnlyWhenOn)
{
    TestSceneModule module;
    // The event carries window 1 and scene 5. With the auto mode off, the module must not follow
    // it.
    Deliver(module, NewEvent<Event::RENDER_WINDOW_ACTIVATED>(std::uint16_t(1), std::uint16_t(5)));
    EXPECT_EQ(module.GetSceneID(), 0xFFFF);
    // The mode is switched through the sceneID parameter itself, by a text in place of a number.
    Deliver(module, Change(module.GetSceneParamID(), "AutoMode 1"));
    EXPECT_TRUE(module.GetAutoMode());
    EXPECT_EQ(module.GetSceneID(), 0xFFFF);   // the switch is no scene ID
    Deliver(module, NewEvent<Event::RENDER_WINDOW_ACTIVATED>(std::uint16_t(1), std::uint16_t(0xFFFF)));
    EXPECT_EQ(module.GetSceneID(), 0xFFFF);
    Deliver(module, NewEvent<Event::RENDER_WINDOW_ACTIVATED>(std::uint16_t(1), std::uint16_t(5)));
    EXPECT_EQ(module.GetSceneID(), 5);
    Deliver(module, Change(module.GetSceneParamID(), "AutoMode 2"));
    EXPECT_FALSE(module.GetAutoMode());

    RayHit hit;
    // Picking a node in scene 2 changes nothing yet: this mode has a switch of its own, turned on
    // two lines further down.
    Deliver(module, NewEvent<Event::SCENE_NODE_PICKED>(std::uint16_t(2), hit));
    EXPECT_EQ(module.GetSceneID(), 5);
    Deliver(module, Change(module.GetSceneParamID(), "AutoFromNodeMode 1"));
    Deliver(module, NewEvent<Event::SCENE_NODE_PICKED>(std::uint16_t(2), hit));
    EXPECT_EQ(module.GetSceneID(), 2);
}

TEST_F(ModuleKindsTest, ManipulatorAndRenderResendTheirNodeControls)
{
    TestCameraModule camera;
    EXPECT_EQ(camera.GetModuleType(), MODULE_SCENE | MODULE_MANIPULATOR | MODULE_CAMERA);
    EXPECT_EQ(camera.GetNodeID(), 0xFFFFFFFFu);
    EXPECT_EQ(camera.GetWindowID(), 0xFFFF);
    // Throws away the registrations from the constructor, so the next call returns only what the
    // scene change adds.
    Registrations();
    Deliver(camera, Change(camera.GetSceneParamID(), "3"));
    // 4294967295 is 0xFFFFFFFF, no node. The control is registered anew because it belongs to a
    // scene, now 3.
    EXPECT_EQ(Registrations(), (std::vector<wxString>{"nodeID=4294967295@3"}));
    Deliver(camera, Change(camera.GetNodeParamID(), "17"));
    EXPECT_EQ(camera.GetNodeID(), 17u);
    Deliver(camera, Change(ParameterID("Nav", "windowID", "0"), "2"));
    EXPECT_EQ(camera.GetWindowID(), 2);

    TestRenderModule render;
    EXPECT_EQ(render.GetModuleType(), MODULE_SCENE | MODULE_RENDER);
    // Drops the render module's own start records for the same reason as with the camera above.
    Registrations();
    Deliver(render, Change(render.GetSceneParamID(), "3"));
    EXPECT_EQ(Registrations(), (std::vector<wxString>{"cameraID=4294967295@3"}));
}

TEST_F(ModuleKindsTest, RenderModuleMarksItsOwnCameraForResizing)
{
    Scenes().CreateScene("s", 0);
    CountedPtr<Scene> scene = Scenes().GetScene(0);
    // The root goes in first, because both cameras are inserted beneath it by its ID.
    scene->Insert(CountedPtr<SceneNode>(new SceneNode("root", SceneNode::ROOT)), NODE_ID_NONE);
    const std::uint32_t cam = scene->Insert(CountedPtr<SceneNode>(new Camera("cam")), scene->GetRootID());
    const std::uint32_t other = scene->Insert(CountedPtr<SceneNode>(new Camera("other")), scene->GetRootID());
    TestRenderModule render;
    Deliver(render, Change(render.GetSceneParamID(), "0"));
    Deliver(render, Change(ParameterID("Tracer", "cameraID", "0"), wxString::Format("%u", cam).utf8_str()));
    // A change to another camera of the same scene must not ask for a resize; only the one bound
    // through "cameraID" counts.
    Deliver(render, NewEvent<Event::SCENE_CAMERA_CHANGED>(std::uint16_t(0), other));
    EXPECT_FALSE(render.IsResizePending());
    Deliver(render, NewEvent<Event::SCENE_CAMERA_CHANGED>(std::uint16_t(0), cam));
    EXPECT_TRUE(render.IsResizePending());
    // Carrying out the resize clears the mark, so one camera change leads to one resize.
    render.resizeTarget();
    EXPECT_FALSE(render.IsResizePending());
}

TEST_F(ModuleKindsTest, ImportRequestsNeedTheirSceneAndRoot)
{
    Testing::LogCapture log;
    TestIOModule io;
    // The three requests differ in what exists at the time: no scene 7, then a scene without a
    // root, then both. The final list holds a single file, which proves that the first two never
    // reached importFile.
    Deliver(io, NewEvent<Event::IO_IMPORT>(wxString("a.tst"), std::uint16_t(7), 0u));
    EXPECT_TRUE(log.Has("<IOModule>Invalid scene defined to start import", 1));
    Scenes().CreateScene("s", 7);
    Deliver(io, NewEvent<Event::IO_IMPORT>(wxString("a.tst"), std::uint16_t(7), 0u));
    EXPECT_TRUE(log.Has("<IOModule>Invalid root node to start import", 1));
    CountedPtr<Scene> scene = Scenes().GetScene(7);
    const std::uint32_t root = scene->Insert(CountedPtr<SceneNode>(new SceneNode("a.tst", SceneNode::ROOT)), NODE_ID_NONE);
    Deliver(io, NewEvent<Event::IO_IMPORT>(wxString("a.tst"), std::uint16_t(7), root));
    EXPECT_EQ(io.imported, std::vector<wxString>{"a.tst"});
}

// Updates 20 ms apart make 50 per second. The rate stays 0 up to and including 500 ms and appears
// at 520, the first update past the half second.
TEST(FrameRateCounter, RateOverHalfSeconds)
{
    FrameRateCounter counter;
    for (int i = 1; i <= 25; ++i) {
        counter.Update(20 * i);
        EXPECT_EQ(counter.rate, 0.0f) << i;
    }
    counter.Update(520);
    EXPECT_FLOAT_EQ(counter.rate, 50.0f);
}

}  // namespace
}  // namespace KELO
