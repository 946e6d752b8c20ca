#include "base/loghelper.h"
#include "core/kernel/recordinggui.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/io/iomanager.h"
#include "kernel/kernel.h"
#include "kernel/kerneldispatch.h"
#include "kernel/modules/modulekinds.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/nodes/camera.h"
#include "scene/nodes/geometrynode.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"
#include "scene/nodes/soundsourcenode.h"
#include "support/logcapture.h"
#include "support/recordedtexts.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace KELO {
namespace {

using Testing::LogCapture;
using Testing::RecordingGui;

// A kernel whose second queue the test reads (a recording hook replaces the dispatcher on the event
// thread); the test calls the real dispatcher itself, on its own thread, which is the GUI thread.
class DispatchTest : public testing::Test {
protected:
    void SetUp() override
    {
        kernel = &Kernel::Create(&gui, "", &gui);
        ASSERT_TRUE(kernel->Init(1));
        kernel->GetEventHandler()->SetDispatcher([this](const Event& e) {
            if (e.type == Event::PRESENTATION_MODE_CHANGED)
                second.Add("PRESENTATION_MODE_CHANGED " + std::to_string(PayloadOf<Event::PRESENTATION_MODE_CHANGED>(e).on));
            else if (e.type == Event::RENDER_STARTED) {
                const auto& p = PayloadOf<Event::RENDER_STARTED>(e);
                second.Add("RENDER_STARTED " + std::to_string(p.sceneID) + " " + std::to_string(p.cameraID) + " " +
                           std::to_string(p.windowID));
            }
        });
        kernel->GetEventHandler()->MainQueue().ReleaseAll();
        gui.ClearCalls();
    }
    void TearDown() override { Kernel::Destroy(); }

    // Runs the dispatcher on a record and releases it, as a drain loop does (without the listeners).
    // True when the drain loop would hand the record to the modules afterwards.
    bool Dispatch(EventPtr record) const { return KernelEventDispatch(*kernel, *record); }
    std::vector<std::string> GuiCalls() const
    {
        std::vector<std::string> out;
        for (const auto& call : gui.Calls()) out.push_back(call.what);
        return out;
    }
    std::vector<std::string> WaitForSecond(std::size_t count) { return second.WaitFor(count); }
    CountedPtr<Scene> NewScene(std::uint16_t sceneID)
    {
        kernel->GetSceneManager()->CreateScene("test", sceneID);
        CountedPtr<Scene> scene = kernel->GetSceneManager()->GetScene(sceneID);
        if (scene) scene->Insert(CountedPtr<SceneNode>(new SceneNode("root", SceneNode::ASSEMBLY)), NODE_ID_NONE);
        return scene;
    }
    static std::vector<wxString> CameraNames(const Scene& scene)
    {
        std::vector<CountedPtr<SceneNode>> cameras;
        scene.GetNodesByType(SceneNode::CAMERA, cameras);
        std::vector<wxString> names;
        for (const auto& camera : cameras) names.push_back(camera->name);
        return names;
    }

    RecordingGui gui;
    Kernel* kernel = nullptr;
    int deletedNodes = 0;   // counted by the tracked nodes, which a scene may hold until TearDown
    Testing::RecordedTexts second;
};

const ParameterID ICONS("kernel", "iconsSize", "0");

struct GuiCase {
    const char* what;
    EventPtr (*make)();
    std::vector<std::string> calls;
};

const GuiCase GUI_CASES[] = {
    {"QUIT", [] { return Event::CreateQuit(); }, {"close"}},
    {"LOG_LEVEL_SET", [] { return Event::CreateLogLevelSet(2); }, {"log level 2"}},
    {"GUI_PARAM_REGISTER",
     [] { return NewEvent<Event::GUI_PARAM_REGISTER>(GUIParamInfo(ParameterID("Nav", "speed", "0"), CONTROL_TEXT), wxString("2")); },
     {"register Nav.speed.0 = 2"}},
    {"GUI_PARAMS_REMOVE", [] { return NewEvent<Event::GUI_PARAMS_REMOVE>(ParameterID("Nav", "*", "0")); }, {"remove page Nav.*.0"}},
    {"GUI_PARAM_SHOW",
     [] { return NewEvent<Event::GUI_PARAM_SHOW>(GUIParamInfo(ParameterID("Nav", "speed", "0"), CONTROL_TEXT), std::uint8_t(0)); },
     {"show Nav.speed.0 0"}},
    {"GUI_PARAM_ENABLE",
     [] { return NewEvent<Event::GUI_PARAM_ENABLE>(GUIParamInfo(ParameterID("Nav", "speed", "0"), CONTROL_TEXT), std::uint8_t(1)); },
     {"enable Nav.speed.0 1"}},
    {"GUI_GROUP_ADD", [] { return NewEvent<Event::GUI_GROUP_ADD>(wxString("Motion"), wxString("Nav"), wxString("0")); },
     {"group Motion Nav 0"}},
    {"GUI_LAYOUT_SET", [] { return NewEvent<Event::GUI_LAYOUT_SET>(ParameterID("Nav", "*", "0"), wxString("nav.xrc")); },
     {"layout Nav.*.0 nav.xrc"}},
    {"GUI_PARAMS_SHOW on", [] { return NewEvent<Event::GUI_PARAMS_SHOW>(ParameterID("Nav", "*", "0"), std::uint8_t(1)); },
     {"show page Nav.*.0"}},
    {"GUI_PARAMS_SHOW off", [] { return NewEvent<Event::GUI_PARAMS_SHOW>(ParameterID("Nav", "*", "0"), std::uint8_t(0)); },
     {"hide page Nav.*.0"}},
    {"MODULE_USE", [] { return Event::CreateModuleUse("RayTracer"); }, {"icons -1"}},
    {"MODULE_FORBID", [] { return Event::CreateModuleForbid("RayTracer"); }, {"icons -1"}},
    {"MODULE_CREATED", [] { return NewEvent<Event::MODULE_CREATED>(wxString("Nav"), ModuleID(1, 2, 3)); }, {"tool 1:2:3"}},
    {"MODULE_RELEASED", [] { return NewEvent<Event::MODULE_RELEASED>(wxString("Nav"), ModuleID(1, 2, 3)); }, {"tool 1:2:3"}},
    {"PARAM_CHANGED", [] { return NewEvent<Event::PARAM_CHANGED>(ParameterID("Nav", "speed", "0"), wxString("3"), wxString("x")); },
     {"value Nav.speed.0 = 3"}},
    // A change the parameter pane made itself is not echoed back to it.
    {"PARAM_CHANGED by the pane",
     [] { return NewEvent<Event::PARAM_CHANGED>(ParameterID("Nav", "speed", "0"), wxString("3"), wxString("core.GUIEnvironment")); },
     {}},
    {"PARAM_CHANGED iconsSize 1000", [] { return NewEvent<Event::PARAM_CHANGED>(ICONS, wxString("1000"), wxString()); },
     {"icons 256", "value kernel.iconsSize.0 = 1000"}},
    {"PARAM_CHANGED iconsSize 8", [] { return NewEvent<Event::PARAM_CHANGED>(ICONS, wxString("8"), wxString()); },
     {"icons 16", "value kernel.iconsSize.0 = 8"}},
    // Render windows arrive with the GUI shell; requests for one reach nobody yet.
    {"WINDOW_FULLSCREEN_SET", [] { return Event::CreateWindowFullscreenSet(1, 3, -1, -1, -1, -1, 0); }, {}},
    {"WINDOW_ACTIVATE", [] { return NewEvent<Event::WINDOW_ACTIVATE>(std::uint16_t(1)); }, {}},
};

TEST_F(DispatchTest, GuiRequestsReachTheWindow)
{
    const unsigned long level = GetLogLevel();
    for (const GuiCase& c : GUI_CASES) {
        gui.ClearCalls();
        Dispatch(c.make());
        EXPECT_EQ(GuiCalls(), c.calls) << c.what;
        for (const auto& call : gui.Calls()) EXPECT_EQ(call.thread, kernel->GetMainThreadID()) << c.what;
    }
    EXPECT_EQ(GetLogLevel(), 2u);   // the level index 2 is the level 2
    SetLogLevel(level);
}

TEST_F(DispatchTest, GuiRequestsFromAnotherThreadAreHandedToTheGuiThread)
{
    std::thread other([this] {
        Dispatch(Event::CreatePaneShow(PANE_LOG, 0));
        Dispatch(NewEvent<Event::GUI_PARAM_REGISTER>(GUIParamInfo(ParameterID("Nav", "speed", "0"), CONTROL_TEXT), wxString("2")));
        Dispatch(NewEvent<Event::PARAM_CHANGED>(ICONS, wxString("48"), wxString()));
        Dispatch(Event::CreateQuit());
    });
    other.join();
    EXPECT_TRUE(gui.Calls().empty());
    EXPECT_TRUE(gui.Panes().empty());
    // The records are gone by now: what the GUI needs travelled with the hand-over.
    EXPECT_EQ(gui.RunHandedOver(), 5u);
    EXPECT_EQ(GuiCalls(), (std::vector<std::string>{"register Nav.speed.0 = 2", "icons 48", "value kernel.iconsSize.0 = 48", "close"}));
    for (const auto& call : gui.Calls()) EXPECT_EQ(call.thread, kernel->GetMainThreadID()) << call.what;
    ASSERT_EQ(gui.Panes().size(), 1u);
    EXPECT_EQ(gui.Panes()[0].thread, kernel->GetMainThreadID());
    // The kernel's own parameter took its value at once, on the dispatching thread.
    EXPECT_EQ(kernel->GetEventHandler()->GetIconsSize(), 48);
}

// The GUI thread may run handed-over work only after the kernel has gone: the work must not reach it.
TEST_F(DispatchTest, GuiWorkHandedOverDoesNothingOnceTheKernelHasGone)
{
    std::thread other([this] {
        Dispatch(Event::CreatePaneShow(PANE_LOG, 0));
        Dispatch(NewEvent<Event::GUI_PARAM_REGISTER>(GUIParamInfo(ParameterID("Nav", "speed", "0"), CONTROL_TEXT), wxString("2")));
        Dispatch(NewEvent<Event::WINDOW_ACTIVATE>(std::uint16_t(0)));
    });
    other.join();
    Kernel::Destroy();
    EXPECT_GE(gui.RunHandedOver(), 3u);
    EXPECT_TRUE(gui.Calls().empty());
    EXPECT_TRUE(gui.Panes().empty());
}

TEST_F(DispatchTest, IconSizeThatIsNoNumberKeepsThePreviousSize)
{
    Dispatch(NewEvent<Event::PARAM_CHANGED>(ICONS, wxString("64"), wxString()));
    gui.ClearCalls();
    LogCapture log;
    Dispatch(NewEvent<Event::PARAM_CHANGED>(ICONS, wxString("abc"), wxString()));
    EXPECT_TRUE(log.Has("<Param>Invalid parameter type (INT)kernel.iconsSize.0", 1));
    EXPECT_EQ(GuiCalls(), (std::vector<std::string>{"icons 64", "value kernel.iconsSize.0 = abc"}));
    // Too large for the field: refused, not wrapped.
    log.Clear();
    Dispatch(NewEvent<Event::PARAM_CHANGED>(ICONS, wxString("4294967344"), wxString()));
    EXPECT_TRUE(log.Has("<Param>Invalid parameter type (INT)kernel.iconsSize.0", 1));
    EXPECT_EQ(kernel->GetEventHandler()->GetIconsSize(), 64);
}

TEST_F(DispatchTest, PresentationModeIsAnnouncedOnTheSecondQueue)
{
    Dispatch(NewEvent<Event::PARAM_CHANGED>(ParameterID("kernel", "presentationMode", "0"), wxString("yes"), wxString()));
    EXPECT_TRUE(kernel->GetEventHandler()->GetPresentationMode());
    EXPECT_EQ(WaitForSecond(1), (std::vector<std::string>{"PRESENTATION_MODE_CHANGED 1"}));
    // Another instance of the name is not the kernel's parameter.
    Dispatch(NewEvent<Event::PARAM_CHANGED>(ParameterID("kernel", "presentationMode", "1"), wxString("no"), wxString()));
    EXPECT_TRUE(kernel->GetEventHandler()->GetPresentationMode());
}

TEST_F(DispatchTest, RenderingWithTheDefaultCameraPicksAFreeName)
{
    CountedPtr<Scene> scene = NewScene(0);
    ASSERT_TRUE(scene);
    scene->Insert(CountedPtr<SceneNode>(new Camera("default_camera")), scene->GetRootID());
    scene->Insert(CountedPtr<SceneNode>(new Camera("default_camera_0")), scene->GetRootID());
    LogCapture log;
    Dispatch(Event::CreateSceneRender(0, NODE_ID_NONE, 0xFFFF, 0));
    const auto names = CameraNames(*scene);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[2], "default_camera_1");
    std::vector<std::uint32_t> found;
    scene->FindNodesByName("default_camera_1", false, found);
    ASSERT_EQ(found.size(), 1u);
    // No render window can open yet: that is logged, and no navigation starts for it.
    EXPECT_TRUE(log.Contains("<RenderManager>"));
    EXPECT_EQ(WaitForSecond(1), (std::vector<std::string>{"RENDER_STARTED 0 " + std::to_string(found[0]) + " 65535"}));
}

// A model still being imported when its window is asked for (a large file) is not in the scene's bounds
// when the new camera is fitted: the camera is fitted again when the scene's last import has ended, and
// an import into another scene leaves it alone.
TEST_F(DispatchTest, TheDefaultCameraIsFittedWhenTheImportsIntoItsSceneHaveEnded)
{
    CountedPtr<Scene> scene = NewScene(0);
    ASSERT_TRUE(scene && NewScene(1));
    const std::uint32_t first = scene->Insert(CountedPtr<SceneNode>(new SceneNode("a.stl", SceneNode::ROOT)), scene->GetRootID());
    const std::uint32_t second = scene->Insert(CountedPtr<SceneNode>(new SceneNode("b.stl", SceneNode::ROOT)), scene->GetRootID());
    RunningImports& imports = kernel->GetIOManager()->Imports();
    imports.Begin(0, first, "a.stl", false);
    imports.Begin(0, second, "b.stl", false);
    imports.Begin(1, 1, "c.stl", false);
    Dispatch(Event::CreateSceneRender(0, NODE_ID_NONE, 0xFFFF, 0));
    std::vector<std::uint32_t> found;
    scene->FindNodesByName("default_camera", false, found);
    ASSERT_EQ(found.size(), 1u);
    const std::uint32_t camera = found[0];
    auto position = [&] {
        const Matrix4 world = scene->GetNodeWorldMatrix(camera);
        return Vector3{world[12], world[13], world[14]};
    };
    const Vector3 unfitted = position();

    // The model arrives: a box from (99, -1, -1) to (101, 1, 1), far from where the empty scene put the camera.
    CountedPtr<GeometryTriangles> box(new GeometryTriangles(NODE_ID_NONE));
    box->vertices = {{99, -1, -1}, {101, 1, 1}, {101, -1, 1}};
    box->indices = {0, 1, 2};
    box->primitives = {{0, GeometryTriangles::TRI_LIST}};
    CountedPtr<GeometryNode> node(new GeometryNode("box"));
    node->geometryID = scene->AddGeometry(box);
    scene->Insert(node, first);

    Dispatch(Event::CreateSceneImported(1, 1, "c.stl"));
    Dispatch(Event::CreateSceneImported(0, first, "a.stl"));
    EXPECT_EQ(position().x, unfitted.x) << "fitted while an import into the scene still ran";
    Dispatch(Event::CreateSceneImported(0, second, "b.stl"));
    const float diagonal = std::sqrt(12.0f);
    const Vector3 fitted = position();
    EXPECT_NEAR(fitted.x, 100, 1e-3f);
    EXPECT_NEAR(fitted.y, 0, 1e-3f);
    EXPECT_NEAR(fitted.z, diagonal, 1e-3f);

    // Once fitted, a later import's end moves the camera no more.
    imports.Begin(0, first, "a.stl", false);
    scene->SetTranslation(camera, {5, 5, 5});
    Dispatch(Event::CreateSceneImported(0, first, "a.stl"));
    EXPECT_NEAR(position().x, 5, 1e-6f);
}

TEST_F(DispatchTest, RenderingWithAGivenCameraAddsNone)
{
    CountedPtr<Scene> scene = NewScene(0);
    const std::uint32_t camera = scene->Insert(CountedPtr<SceneNode>(new Camera("mine")), scene->GetRootID());
    Dispatch(Event::CreateSceneRender(0, camera, 0xFFFF, 0));
    EXPECT_EQ(CameraNames(*scene), (std::vector<wxString>{"mine"}));
    EXPECT_EQ(WaitForSecond(1), (std::vector<std::string>{"RENDER_STARTED 0 " + std::to_string(camera) + " 65535"}));

    LogCapture log;
    Dispatch(Event::CreateSceneRender(7, NODE_ID_NONE, 0xFFFF, 0));
    Dispatch(NewEvent<Event::SCENE_EXPORT>(wxString("x.lns"), std::uint16_t(7), NODE_ID_NONE));
    EXPECT_EQ(log.Count(), 2u);
    EXPECT_TRUE(log.Has("<EventHandler>Invalid scene ID in event", 1));
}

// An image that no render module can render is said so in one line, instead of vanishing, and counts
// as finished for whoever waits for it; with a render module of that scene and camera listening, the
// request is its alone.
TEST_F(DispatchTest, AnImageThatNothingRendersIsOneLine)
{
    class ImageModule : public RenderModule {
    public:
        explicit ImageModule(Kernel* kernel) : RenderModule(ModuleID(SERVER_RENDER, 0, 0), "Images", 0, kernel)
        {
            // Bound as the render manager binds a module: its parameters, and the IDs it starts with.
            kernel->GetParameters().Set(ParameterID("Images", "sceneID", "0"), "0", "");
            kernel->GetParameters().Set(ParameterID("Images", "cameraID", "0"), "1", "");
            PresetBinding(0, 1);
        }
        void onWindowClose() override {}
    };
    EventHandler& handler = *kernel->GetEventHandler();
    LogCapture log;
    // Answered here, it reaches no module: one that is bound later must not render it after all.
    EXPECT_FALSE(Dispatch(NewRenderImageEvent(0, 1, 640, 480, "shot.png", 1, 0, -1, "")));
    EXPECT_EQ(log.Count(), 1u);
    EXPECT_TRUE(log.Has("<EventHandler>No render module is running to render scene 0 into 'shot.png'", 1));
    EXPECT_EQ(handler.GetRenderImagesFinished("shot.png"), 1u);
    // A listener that is no module, or a module of another camera, renders nothing either.
    handler.RegisterListener(ModuleID(SERVER_RENDER, 0, 0), Event::RENDER_IMAGE);
    auto module = std::make_shared<ImageModule>(kernel);
    handler.SetModuleResolver([&](ModuleID id) -> std::shared_ptr<Module> {
        return id == module->GetModuleID() ? module : nullptr;
    });
    log.Clear();
    EXPECT_FALSE(Dispatch(NewRenderImageEvent(0, 2, 640, 480, "shot.png", 1, 0, -1, "")));
    EXPECT_EQ(log.Count(), 1u);
    EXPECT_EQ(handler.GetRenderImagesFinished("shot.png"), 2u);
    log.Clear();
    EXPECT_TRUE(Dispatch(NewRenderImageEvent(0, 1, 640, 480, "shot.png", 1, 0, -1, "")));
    EXPECT_EQ(log.Count(), 0u);
    EXPECT_EQ(handler.GetRenderImagesFinished("shot.png"), 2u);
    // The module's done record ends the wait.
    Dispatch(NewEvent<Event::RENDER_IMAGE_DONE>(0u, 1u, 640, 480, wxString("shot.png")));
    EXPECT_EQ(handler.GetRenderImagesFinished("shot.png"), 3u);
    handler.SetModuleResolver(nullptr);
}

// A render module may not have taken the changes of its scene and camera yet when an image is asked
// for, although they will reach it before the request: its parameters tell what it will render.
TEST_F(DispatchTest, AnImageGoesToTheModuleThatItsParametersBindToTheScene)
{
    class ImageModule : public RenderModule {
    public:
        explicit ImageModule(Kernel* kernel) : RenderModule(ModuleID(SERVER_RENDER, 0, 0), "Images", 0, kernel)
        {
            PresetBinding(0, 1);
        }
        void onWindowClose() override {}
    };
    EventHandler& handler = *kernel->GetEventHandler();
    auto module = std::make_shared<ImageModule>(kernel);
    handler.RegisterListener(module->GetModuleID(), Event::RENDER_IMAGE);
    handler.SetModuleResolver([&](ModuleID id) -> std::shared_ptr<Module> {
        return id == module->GetModuleID() ? module : nullptr;
    });
    kernel->GetParameters().Set(ParameterID("Images", "sceneID", "0"), "3", "");
    kernel->GetParameters().Set(ParameterID("Images", "cameraID", "0"), "5", "");
    LogCapture log;
    Dispatch(NewRenderImageEvent(3, 5, 64, 48, "next.png", 1, 0, -1, ""));
    EXPECT_EQ(log.Count(), 0u);
    Dispatch(NewRenderImageEvent(0, 1, 64, 48, "before.png", 1, 0, -1, ""));
    EXPECT_TRUE(log.Has("<EventHandler>No render module is running to render scene 0 into 'before.png'", 1));
    // A scene ID beyond 16 bits is no scene of the module's, whatever it wraps to.
    log.Clear();
    Dispatch(NewRenderImageEvent(3 + 0x10000, 5, 64, 48, "wrapped.png", 1, 0, -1, ""));
    EXPECT_EQ(log.Count(), 1u);
    handler.SetModuleResolver(nullptr);
}

TEST_F(DispatchTest, ObjectRequestsWithoutAnObjectAreRefused)
{
    CountedPtr<Scene> scene = NewScene(0);
    LogCapture log;
    Dispatch(NewEvent<Event::SCENE_MATERIAL_ADD>(std::uint16_t(0), CountedPtr<Material>()));
    Dispatch(NewEvent<Event::SCENE_GEOMETRY_ADD>(std::uint16_t(0), CountedPtr<Geometry>()));
    Dispatch(NewEvent<Event::SCENE_VARIANT_ADD>(std::uint16_t(0), CountedPtr<Variant>()));
    Dispatch(NewEvent<Event::SCENE_ENVIRONMENT_PROBE_ADD>(std::uint16_t(0), CountedPtr<EnvironmentProbe>()));
    Dispatch(NewEvent<Event::SCENE_NODE_ADD>(std::uint16_t(0), CountedPtr<SceneNode>(), scene->GetRootID()));
    for (const char* text : {"<EventHandler>No material defined in scene event", "<EventHandler>No geometry defined in scene event",
                             "<EventHandler>No variant defined in scene event",
                             "<EventHandler>No environmentProbe defined in scene event", "<EventHandler>No node defined in scene event"})
        EXPECT_TRUE(log.Has(text, 1)) << text;
    std::vector<CountedPtr<Material>> materials;
    scene->GetMaterials(materials);
    EXPECT_TRUE(materials.empty());
    std::vector<std::uint32_t> children;
    scene->GetChildIDs(scene->GetRootID(), children);
    EXPECT_TRUE(children.empty());
}

// Counts its own deletion.
struct TrackedNode : SceneNode {
    TrackedNode(const wxString& name, int& deleted) : SceneNode(name, SceneNode::ASSEMBLY), deleted(deleted) {}
    TrackedNode(const TrackedNode& other) = default;
    ~TrackedNode() override { ++deleted; }
    TrackedNode* Clone() const override { return new TrackedNode(*this); }
    int& deleted;
};

TEST_F(DispatchTest, CloneSceneDataGivesTheSceneACopy)
{
    CountedPtr<Scene> scene = NewScene(0);
    int& deleted = deletedNodes;
    SceneNode* carried = nullptr;

    // Off: the scene takes the very object.
    {
        CountedPtr<SceneNode> node(new TrackedNode("own", deleted));
        carried = node.Get();
        Dispatch(NewEvent<Event::SCENE_NODE_ADD>(std::uint16_t(0), node, scene->GetRootID()));
    }
    std::vector<CountedPtr<SceneNode>> children;
    scene->GetChildren(scene->GetRootID(), children);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].Get(), carried);
    EXPECT_EQ(deleted, 0);

    // On: a copy goes to the scene, and the carried node is gone with its record.
    Dispatch(NewEvent<Event::PARAM_CHANGED>(ParameterID("kernel", "cloneSceneData", "0"), wxString("1"), wxString()));
    ASSERT_TRUE(kernel->GetEventHandler()->GetCloneSceneData());
    {
        CountedPtr<SceneNode> node(new TrackedNode("copied", deleted));
        carried = node.Get();
        Dispatch(NewEvent<Event::SCENE_NODE_ADD>(std::uint16_t(0), node, scene->GetRootID()));
    }
    EXPECT_EQ(deleted, 1);
    children.clear();
    scene->GetChildren(scene->GetRootID(), children);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_NE(children[1].Get(), carried);
    EXPECT_EQ(children[1]->name, "copied");
}

TEST_F(DispatchTest, SoundSourceValuesAreKeptInRange)
{
    CountedPtr<Scene> scene = NewScene(0);
    const std::uint32_t id = scene->Insert(CountedPtr<SceneNode>(new SoundSourceNode("horn")), scene->GetRootID());
    SceneNodeSoundSourcePayload values;
    values.sceneID = 0;
    values.nodeID = id;
    values.gain = -1.0f;
    values.minGain = -0.5f;
    values.maxGain = 2.0f;
    values.pitch = 1.5f;
    values.dataSource = "horn.wav";
    Dispatch(NewEvent<Event::SCENE_NODE_SOUND_SOURCE_SET>(values));
    auto node = scene->GetNode(id);
    const auto& sound = static_cast<const SoundSourceNode&>(*node);
    EXPECT_EQ(sound.gain, 0.0f);
    EXPECT_EQ(sound.minGain, 0.0f);
    EXPECT_EQ(sound.maxGain, 1.0f);
    EXPECT_EQ(sound.pitch, 1.5f);
    EXPECT_EQ(sound.dataSource, "horn.wav");

    // Another kind of node is left alone, silently.
    const std::uint32_t plain = scene->Insert(CountedPtr<SceneNode>(new SceneNode("plain", SceneNode::ASSEMBLY)), scene->GetRootID());
    values.nodeID = plain;
    LogCapture log;
    Dispatch(NewEvent<Event::SCENE_NODE_SOUND_SOURCE_SET>(values));
    EXPECT_EQ(log.Count(), 0u);
}

TEST_F(DispatchTest, SceneRequestsForAMissingSceneSayWhich)
{
    LogCapture log;
    Dispatch(NewEvent<Event::SCENE_NODE_REMOVE>(std::uint16_t(5), 3u));
    Dispatch(NewEvent<Event::SCENE_NODE_NAME_SET>(std::uint16_t(6), 3u, wxString("x")));
    EXPECT_TRUE(log.Has("<EventHandler>Invalid scene ID=5 in scene event (type=67) sent by ", 1));
    EXPECT_TRUE(log.Has("<EventHandler>Invalid scene ID=6 in scene event (type=69) sent by ", 1));
}

TEST_F(DispatchTest, CommandsAndParametersRun)
{
    Dispatch(NewEvent<Event::PARAM_SET>(ParameterID("Nav", "speed", "0"), wxString("2.5")));
    EXPECT_EQ(kernel->GetParameters().Get(ParameterID("Nav", "speed", "0")), "2.5");
    Dispatch(Event::CreateCommandExecute("setparam Nav.speed.0 4"));
    // The command posts its request to the main queue, where the GUI thread finds it.
    EventPtr posted(kernel->GetEventHandler()->MainQueue().Pop(0));
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->type, Event::PARAM_SET);
    Dispatch(NewEvent<Event::PARAM_REMOVE>(ParameterID("Nav", "speed", "0")));
    EXPECT_EQ(kernel->GetParameters().Get(ParameterID("Nav", "speed", "0")), "");
}

}  // namespace
}  // namespace KELO
