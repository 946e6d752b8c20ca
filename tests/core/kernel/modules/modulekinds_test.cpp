/*
 * Drives small subclasses of the scene, camera, render and IO module kinds by handing them event
 * records on the test's own thread, without starting their loops. A module's reaction is read from
 * its getters, from the parameter registry, from the captured log and from the registration
 * records it leaves in the main queue. Reading that queue empties it, so tests drain it before the
 * step they want to observe. The last test feeds a frame rate counter with made-up times and needs
 * no kernel.
 */
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/modules/modulekinds.h"
#include "scene/nodes/camera.h"
#include "scene/materials/rendertarget.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace KELO {
namespace {

// Instance number 4095 is part of the parameter's name, which is why the tests look for
// "Editor.sceneID.4095".
class TestSceneModule : public SceneModule {
public:
    explicit TestSceneModule(Kernel& kernel, const wxString& layout = wxString())
        : SceneModule(ModuleID(SERVER_GENERAL, 9, 4095), "Editor", 0, &kernel, layout) {}
};

class TestCameraModule : public CameraModule {
public:
    explicit TestCameraModule(Kernel& kernel) : CameraModule(ModuleID(SERVER_MANIPULATOR, 0, 0), "Nav", 0, &kernel) {}
};

class TestRenderModule : public RenderModule {
public:
    explicit TestRenderModule(Kernel& kernel, std::uint32_t defaultCamera = NODE_ID_NONE)
        : RenderModule(ModuleID(SERVER_RENDER, 0, 0), "Tracer", 0, &kernel)
    {
        // The base constructor has already run with its own default, so assigning the member is
        // not enough: the second registration carries the new value to the registry.
        if (defaultCamera != NODE_ID_NONE) {
            cameraID = defaultCamera;   // a subclass's own default, registered again
            RegisterCameraID();
        }
    }
    void onWindowClose() override {}
};

// Counts the resizes that reach the graphics side.
class ResizeRecorder : public RenderTargetBackend {
public:
    void Bind(RenderTarget&) override {}
    void Unbind() override {}
    std::uint32_t AddTexture(RenderTarget&, const TextureAttachmentDesc&, int) override { return 0; }
    std::uint32_t AddRenderbuffer(RenderTarget&, const RenderbufferAttachmentDesc&, int) override { return 0; }
    void RemoveTexture(RenderTarget&, TextureAttachment*) override {}
    void RemoveRenderbuffer(RenderTarget&, RenderbufferAttachment*) override {}
    void Resize(RenderTarget&, std::int32_t width, std::int32_t height) override { sizes.emplace_back(width, height); }
    void DeleteFramebuffer(RenderTarget&) override {}
    // One width and height pair per call, in call order, so a test sees both the sizes and how
    // often a resize came through.
    std::vector<std::pair<std::int32_t, std::int32_t>> sizes;
};

class TestIOModule : public IOModule {
public:
    explicit TestIOModule(Kernel& kernel) : IOModule(ModuleID(SERVER_IO, 0, 0), "IOTest", &kernel) {}
    wxString getExtensions() override { return "TST"; }
    bool importFile(const wxString& file, std::uint16_t, std::uint32_t&) override
    {
        // Noted on entry, so the list shows which requests passed the module's checks and got as
        // far as an import.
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
        kernel = &Kernel::Create(nullptr, "");
        kernel->Init(1);
        // Drops the records that kernel start-up left behind, so that a test finds just what its
        // own modules queue.
        MainQueue().ReleaseAll();
    }
    void TearDown() override { Kernel::Destroy(); }
    EventQueue& MainQueue() { return kernel->GetEventHandler()->MainQueue(); }
    SceneManager& Scenes() { return *kernel->GetSceneManager(); }

    // Hands a record to the module as its loop would.
    static void Deliver(Module& module, EventPtr event) { module.processEvent(event.get()); }
    // Builds the record alone and does not write the registry, so what a test sees afterwards
    // comes from the module's handling of the record.
    static EventPtr Change(const ParameterID& id, const char* value)
    {
        return NewEvent<Event::PARAM_CHANGED>(id, wxString(value), wxString());
    }
    // GUI_PARAM_REGISTER records in the main queue, as "name=value@scene".
    std::vector<wxString> Registrations()
    {
        // Pops until the queue is empty and drops records of other types. A call whose result is
        // ignored therefore serves to clear the queue before the next step.
        std::vector<wxString> out;
        while (EventPtr e = MainQueue().Pop(0)) {
            if (e->type == Event::GUI_PARAM_REGISTER) {
                const auto& reg = PayloadOf<Event::GUI_PARAM_REGISTER>(*e);
                out.push_back(reg.info.id.name + "=" + reg.value + wxString::Format("@%u", unsigned(reg.info.sceneID)));
            }
            e.reset();
        }
        return out;
    }

    Kernel* kernel = nullptr;
};

TEST_F(ModuleKindsTest, SceneModuleRegistersAheadOfQueuedRecords)
{
    // Queued before the module exists, yet the module's layout record is popped first: its
    // registrations go to the front of the queue.
    MainQueue().Push(NewEvent<Event::COMMAND_EXECUTE>(wxString("older")));
    TestSceneModule module(*kernel, "layout.xrc");
    EventPtr first = MainQueue().Pop(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->type, Event::GUI_LAYOUT_SET);
    EXPECT_EQ(PayloadOf<Event::GUI_LAYOUT_SET>(*first).text, "layout.xrc");
    first.reset();
    // The "older" record is still in the queue here and is filtered out by its type. 65535 is
    // 0xFFFF, the value for no scene, and appears both as the parameter's value and as the scene
    // it belongs to.
    EXPECT_EQ(Registrations(), (std::vector<wxString>{"sceneID=65535@65535"}));
    EXPECT_EQ(kernel->GetParameters().Get(ParameterID("Editor", "sceneID", "4095")), "65535");
    EXPECT_EQ(module.GetModuleType(), MODULE_SCENE);
}

struct SceneIDCase {
    const char* value;
    std::uint16_t want;
    bool refused;
};

TEST_F(ModuleKindsTest, SceneIDChanges)
{
    // The rows share one module, so each starts from the ID that the row before left: "letters"
    // and "70000" arrive at 0xFFFF and leave it so. Wrapped to 16 bits, 70000 would have become
    // 4464. "12abc" is accepted for its leading digits, and a blank value means no scene without a
    // complaint.
    const SceneIDCase cases[] = {
        {"3", 3, false}, {"-1", 0xFFFF, false}, {"letters", 0xFFFF, true}, {"   ", 0xFFFF, false},
        {"70000", 0xFFFF, true},   // beyond a scene ID: refused, not wrapped
        {"12abc", 12, false},
    };
    TestSceneModule module(*kernel);
    for (const SceneIDCase& c : cases) {
        // A new capture for each row, so that an error logged for an earlier value does not count
        // for this one.
        Testing::LogCapture log;
        Deliver(module, Change(module.GetSceneParamID(), c.value));
        EXPECT_EQ(module.GetSceneID(), c.want) << c.value;
        EXPECT_EQ(log.Has("<Param>Invalid parameter type (ID)Editor.sceneID.4095", 1), c.refused) << c.value;
    }
}

TEST_F(ModuleKindsTest, SceneModuleFollowsItsScene)
{
    TestSceneModule module(*kernel);
    Deliver(module, Change(module.GetSceneParamID(), "2"));
    EXPECT_FALSE(module.GetScene());   // bound before the scene exists
    Scenes().CreateScene("two", 2);
    Deliver(module, NewEvent<Event::SCENE_CREATED>(std::uint16_t(2)));
    EXPECT_TRUE(module.GetScene());
    // The manager changes first and the record follows by hand, since no loop runs here to deliver
    // it. The module then lets go of the scene but keeps the number 2.
    Scenes().RemoveScene(2);
    Deliver(module, NewEvent<Event::SCENE_REMOVED>(std::uint16_t(2)));
    EXPECT_FALSE(module.GetScene());
    EXPECT_EQ(module.GetSceneID(), 2);
}

TEST_F(ModuleKindsTest, AutoModesRebindOnlyWhenOn)
{
    TestSceneModule module(*kernel);
    Deliver(module, NewEvent<Event::RENDER_WINDOW_ACTIVATED>(std::uint16_t(1), std::uint16_t(5)));
    EXPECT_EQ(module.GetSceneID(), 0xFFFF);
    // The scene parameter also carries the mode switches as text: "AutoMode 1" turns following the
    // active window on and "AutoMode 2" turns it off. "AutoFromNodeMode 1" below does the same for
    // picked nodes.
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
    // Picking a node in scene 2 changes nothing yet, as the node mode is off; the same record
    // delivered again after the switch binds the module to scene 2.
    Deliver(module, NewEvent<Event::SCENE_NODE_PICKED>(std::uint16_t(2), hit));
    EXPECT_EQ(module.GetSceneID(), 5);
    Deliver(module, Change(module.GetSceneParamID(), "AutoFromNodeMode 1"));
    Deliver(module, NewEvent<Event::SCENE_NODE_PICKED>(std::uint16_t(2), hit));
    EXPECT_EQ(module.GetSceneID(), 2);
}

TEST_F(ModuleKindsTest, ManipulatorAndRenderResendTheirNodeControls)
{
    TestCameraModule camera(*kernel);
    EXPECT_EQ(camera.GetModuleType(), MODULE_SCENE | MODULE_MANIPULATOR | MODULE_CAMERA);
    EXPECT_EQ(camera.GetNodeID(), 0xFFFFFFFFu);
    EXPECT_EQ(camera.GetWindowID(), 0xFFFF);
    // Clears the registrations made by the constructor, so that the list below holds what the
    // scene change alone sends.
    Registrations();
    Deliver(camera, Change(camera.GetSceneParamID(), "3"));
    // The node control is registered again with its unchanged value, 0xFFFFFFFF for no node, but
    // now tagged with scene 3. The render module does the same with its cameraID.
    EXPECT_EQ(Registrations(), (std::vector<wxString>{"nodeID=4294967295@3"}));
    Deliver(camera, Change(camera.GetNodeParamID(), "17"));
    EXPECT_EQ(camera.GetNodeID(), 17u);
    Deliver(camera, Change(ParameterID("Nav", "windowID", "0"), "2"));
    EXPECT_EQ(camera.GetWindowID(), 2);

    TestRenderModule render(*kernel);
    EXPECT_EQ(render.GetModuleType(), MODULE_SCENE | MODULE_RENDER);
    Registrations();
    Deliver(render, Change(render.GetSceneParamID(), "3"));
    EXPECT_EQ(Registrations(), (std::vector<wxString>{"cameraID=4294967295@3"}));
}

TEST_F(ModuleKindsTest, RenderModuleMarksItsOwnCameraForResizing)
{
    Scenes().CreateScene("s", 0);
    CountedPtr<Scene> scene = Scenes().GetScene(0);
    scene->Insert(CountedPtr<SceneNode>(new SceneNode("root", SceneNode::ROOT)), NODE_ID_NONE);
    const std::uint32_t cam = scene->Insert(CountedPtr<SceneNode>(new Camera("cam")), scene->GetRootID());
    const std::uint32_t other = scene->Insert(CountedPtr<SceneNode>(new Camera("other")), scene->GetRootID());
    TestRenderModule render(*kernel);
    Deliver(render, Change(render.GetSceneParamID(), "0"));
    Deliver(render, Change(ParameterID("Tracer", "cameraID", "0"), wxString::Format("%u", cam).utf8_str()));
    // A change to a camera other than the module's own must not mark a resize.
    Deliver(render, NewEvent<Event::SCENE_CAMERA_CHANGED>(std::uint16_t(0), other));
    EXPECT_FALSE(render.IsResizePending());
    // The module takes its new size from the camera's last width and height, so these are set
    // before the record arrives.
    static_cast<Camera*>(scene->GetNode(cam).Get())->lastWidth = 320;
    static_cast<Camera*>(scene->GetNode(cam).Get())->lastHeight = 200;
    Deliver(render, NewEvent<Event::SCENE_CAMERA_CHANGED>(std::uint16_t(0), cam));
    EXPECT_TRUE(render.IsResizePending());
    ResizeRecorder recorder;
    // The backend is shared by render targets and points at a local object here, so the previous
    // one is put back before the recorder goes out of scope.
    RenderTargetBackend* previous = RenderTarget::SetBackend(&recorder);
    render.resizeTarget();
    render.resizeTarget();   // once per mark
    RenderTarget::SetBackend(previous);
    EXPECT_FALSE(render.IsResizePending());
    EXPECT_EQ(recorder.sizes, (std::vector<std::pair<std::int32_t, std::int32_t>>{{320, 200}}));
}

TEST_F(ModuleKindsTest, EachKindListensForItsEvents)
{
    TestSceneModule scene(*kernel);
    TestCameraModule camera(*kernel);
    TestRenderModule render(*kernel);
    TestIOModule io(*kernel);
    struct KindCase {
        Module* module;
        std::int32_t type;
        std::vector<std::int32_t> events;
    };
    // What even the plain IO module listens for, so it is checked for every kind in the table.
    const std::vector<std::int32_t> base = {Event::QUIT, Event::LOG_LEVEL_SET, Event::PARAM_CHANGED};
    const std::vector<std::int32_t> sceneEvents = {Event::SCENE_CREATED, Event::SCENE_REMOVED, Event::SCENE_NODE_PICKED,
                                                   Event::RENDER_WINDOW_ACTIVATED};
    // The event lists are samples of what a kind listens for, not full sets. That a kind stays
    // away from an event is checked separately after the loop.
    const KindCase cases[] = {
        {&scene, MODULE_SCENE, sceneEvents},
        {&camera, MODULE_SCENE | MODULE_MANIPULATOR | MODULE_CAMERA,
         {Event::SCENE_CREATED, Event::INPUT_KEY, Event::INPUT_MOUSE, Event::RENDER_WINDOW_CLOSED}},
        {&render, MODULE_SCENE | MODULE_RENDER, {Event::SCENE_NODE_PICKED, Event::SCENE_CAMERA_CHANGED, Event::RENDER_WINDOW_RESIZED}},
        {&io, MODULE_IO, {Event::IO_IMPORT}},
    };
    EventHandler& handler = *kernel->GetEventHandler();
    // Listeners are compared by module ID, which works because the four modules carry IDs of
    // different servers.
    const auto listens = [&](Module* module, std::int32_t type) {
        const auto listeners = handler.GetListeners(type);
        return std::find(listeners.begin(), listeners.end(), module->GetModuleID()) != listeners.end();
    };
    for (const KindCase& c : cases) {
        EXPECT_EQ(c.module->GetModuleType(), c.type) << c.module->GetName();
        for (std::int32_t type : base) EXPECT_TRUE(listens(c.module, type)) << c.module->GetName() << " " << type;
        for (std::int32_t type : c.events) EXPECT_TRUE(listens(c.module, type)) << c.module->GetName() << " " << type;
    }
    EXPECT_FALSE(listens(&io, Event::SCENE_CREATED));
    EXPECT_FALSE(listens(&scene, Event::INPUT_KEY));
}

TEST_F(ModuleKindsTest, AnEmptyIDDefaultReadsBackAsZero)
{
    // 0xFFFFFFFE is one below NODE_ID_NONE, so the constructor takes it as a default and registers
    // it. The registry then holds empty text, and the camera ID reads back as 0.
    TestRenderModule render(*kernel, 0xFFFFFFFEu);
    EXPECT_EQ(kernel->GetParameters().Get(ParameterID("Tracer", "cameraID", "0")), "");
    EXPECT_EQ(render.GetCameraID(), 0u);
}

TEST_F(ModuleKindsTest, ImportRequestsNeedTheirSceneAndRoot)
{
    Testing::LogCapture log;
    TestIOModule io(*kernel);
    // The three requests pass one check more each time: scene 7 is missing, then it exists but has
    // no root node, then both are there and the import runs.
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

TEST(FrameRateCounter, RateOverHalfSeconds)
{
    FrameRateCounter counter;
    // Updates come every 20 ms. At 500 ms the rate is still 0, so the span has to exceed half a
    // second; the update at 520 ms closes it with 26 updates in 0.52 s, which is 50 a second.
    for (int i = 1; i <= 25; ++i) {
        counter.Update(20 * i);
        EXPECT_EQ(counter.rate, 0.0f) << i;
    }
    counter.Update(520);
    EXPECT_FLOAT_EQ(counter.rate, 50.0f);
}

}  // namespace
}  // namespace KELO
