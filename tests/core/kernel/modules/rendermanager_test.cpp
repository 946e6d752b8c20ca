// The render manager's window table and its rules, with windows that only record what is asked of them.
#include "core/kernel/modules/renderwindowtesting.h"
#include "core/kernel/recordinggui.h"
#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/interpreter/interpreter.h"
#include "kernel/kernel.h"
#include "kernel/kerneldispatch.h"
#include "kernel/modules/builtinmodules.h"
#include "kernel/modules/managers.h"
#include "kernel/modules/renderwindow.h"
#include "scene/nodes/camera.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"
#include "support/logcapture.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace KELO {
namespace {

using Testing::FakeWindow;
using Testing::JournalRenderModule;
using Testing::WindowGui;

// A render module whose thread, once asked to draw, holds its window's surface and does not come back
// until the test lets it: then it draws once more and notes whether the surface let it.
class StubbornRenderModule : public RenderModule {
public:
    StubbornRenderModule(const ModuleID& id, const wxString& name, Kernel* kernel)
        : RenderModule(id, name, 0, kernel), kernel(kernel)
    {
        // The kernel builds the module through Create, so a test never receives a pointer to it;
        // this static is how the test reaches the instance and its queue.
        current = this;
    }
    // The flag is static, so it can still be read once the object is gone. The test waits on it to
    // know that the module's thread has finished with the module.
    ~StubbornRenderModule() override { destroyed = true; }
    static Module* Create(const ModuleID& id, const wxString& name, Kernel* kernel)
    {
        return new StubbornRenderModule(id, name, kernel);
    }

    // Lets the base class handle the event first, then blocks on a render request. While it waits,
    // the module's thread is stuck inside this call and cannot answer a request to stop.
    void processEvent(Event* event) override
    {
        RenderModule::processEvent(event);
        if (event->type != Event::RENDER_REQUEST) return;
        // The shared pointer keeps the surface alive after its window is destroyed, so the later
        // BeginDraw still has a valid object to ask.
        std::shared_ptr<RenderSurface> surface = kernel->GetRenderManager()->FindSurfaceByModule(this);
        if (!surface) return;
        // Set only once the surface is in hand, so a test that sees it can close the window
        // knowing that the module really holds the surface.
        holding = true;
        // The wait is bounded, so a test that fails before setting the release flag does not leave
        // this thread blocked for good.
        Testing::WaitUntil([] { return release.load(); }, std::chrono::seconds(60));
        // A refused BeginDraw converts to false. The result is stored before the done flag is set,
        // so whoever sees done also sees the final result.
        drewAfterRelease = bool(surface->BeginDraw());
        done = true;
    }
    void onWindowClose() override { told = true; }

    static inline StubbornRenderModule* current = nullptr;
    // Written by the module's thread and read by the test's, hence atomic. Being static they keep
    // their values from one module to the next, so a test has to reset them before it makes a new
    // one.
    static inline std::atomic<bool> holding{false}, release{false}, done{false}, drewAfterRelease{false}, told{false},
        destroyed{false};

private:
    Kernel* kernel;
};

// Gives each test a fresh kernel whose windows and render modules write to a journal. The thread
// that runs the test body plays the GUI thread, so requests made directly from a test open their
// window at once, while those from a second thread wait for RunHandedOver.
class RenderManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        Testing::SetJournal(&lines);
        RegisterBuiltinModule("RayTracer", &JournalRenderModule::Create);
        kernel = &Kernel::Create(&gui, "", &gui);
        ASSERT_TRUE(kernel->Init(1));
    }
    void TearDown() override
    {
        // The kernel goes first, while the journal and the module factories are still set, because
        // windows and modules that a test left open are taken down here and may still write their
        // lines.
        Kernel::Destroy();
        RegisterBuiltinModule("RayTracer", nullptr);
        // The factories are registered outside the kernel and outlive it. Both names are cleared
        // after every test, though only one test registers a navigation, so nothing carries over
        // to the next.
        RegisterBuiltinModule("Navigation", nullptr);
        Testing::SetJournal(nullptr);
    }

    Kernel& K() { return *kernel; }
    RenderManager& Manager() { return *K().GetRenderManager(); }
    CountedPtr<Scene> NewScene(const wxString& name)
    {
        // 0xFFFF asks for no particular scene ID. The first scene of a test gets ID 0, which
        // several expectations below rely on.
        return K().GetSceneManager()->GetScene(K().GetSceneManager()->CreateScene(name, 0xFFFF));
    }
    std::uint32_t AddCamera(const CountedPtr<Scene>& scene)
    {
        return scene->Insert(CountedPtr<SceneNode>(new Camera("camera")), scene->GetRootID());
    }
    // Counts the instances of the first render module kind. An instance exists from the moment of
    // its request, so this can exceed the number of open windows while requests wait for the GUI
    // thread.
    int Instances() { return Manager().HandleAt(0)->GetActiveInstances(); }
    // The records of that type waiting in a queue, taken out.
    static std::vector<EventPtr> Take(EventQueue& queue, std::int32_t type)
    {
        // Records of other types are set aside and pushed back only after the queue has run empty.
        // Pushing them back inside the loop would make it pop them again without end.
        std::vector<EventPtr> taken, others;
        while (EventPtr event = queue.Pop(0)) (event->type == type ? taken : others).push_back(std::move(event));
        for (EventPtr& other : others) queue.Push(std::move(other));
        return taken;
    }

    Testing::Journal lines;
    WindowGui gui;
    Kernel* kernel = nullptr;
};

TEST_F(RenderManagerTest, WindowsTakeTheNextSlotOrTheOneAskedForAndTheirModulesAreBound)
{
    CountedPtr<Scene> scene = NewScene("model.csb.0");
    const std::uint32_t camera = AddCamera(scene);
    // Drops what making the scene and camera posted, so that the records counted at the end come
    // from the openings.
    K().GetEventHandler()->MainQueue().ReleaseAll();
    EXPECT_EQ(Manager().RenderScene(scene, camera, 0xFFFF, false), 0);
    EXPECT_EQ(Manager().RenderScene(scene, camera, 0xFFFF, false), 1);
    // Asking for slot 5 leaves 2, 3 and 4 as holes. The checks on slot 3 (a hole) and slot 6 (past
    // the last window) both expect null.
    EXPECT_EQ(Manager().RenderScene(scene, camera, 5, false), 5);
    EXPECT_EQ(lines.Lines(), (std::vector<std::string>{"open 0 0 (model.csb.0) on gui", "open 1 1 (model.csb.0) on gui",
                                                        "open 5 5 (model.csb.0) on gui"}));
    EXPECT_EQ(Manager().GetWindowIDs(), (std::vector<std::uint16_t>{0, 1, 5}));
    EXPECT_EQ(Manager().GetWindow(3), nullptr);
    EXPECT_EQ(Manager().GetWindow(6), nullptr);
    // The opened list is in order of opening, not by slot: the third window made has index 2 but
    // sits in slot 5.
    EXPECT_EQ(Manager().GetWindow(5), gui.opened[2]);

    // Window 1's module is bound to the scene and the camera, and found from the window.
    auto instance = Manager().GetModuleInstance(ModuleID(SERVER_RENDER, 0, 1));
    ASSERT_TRUE(instance);
    EXPECT_EQ(Manager().FindWindowByModule(instance.get()), gui.opened[1]);
    EXPECT_EQ(K().FindRenderWindowOfModule(instance->GetModuleID()), 1);
    // Both start with the values that mean none, so the checks below pass only if the call really
    // filled them in.
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t cameraID = NODE_ID_NONE;
    ASSERT_TRUE(Manager().GetWindowBinding(1, sceneID, cameraID));
    EXPECT_EQ(sceneID, scene->GetSceneID());
    EXPECT_EQ(cameraID, camera);
    int width = 0, height = 0;
    ASSERT_TRUE(Manager().GetWindowSize(1, width, height));
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(320, 200));
    EXPECT_FALSE(Manager().GetWindowSize(3, width, height));
    // The binding is also kept as text parameters under the module's name and its instance number,
    // here 1.
    EXPECT_EQ(K().GetParameters().Get(ParameterID("RayTracer", "cameraID", "1")), wxString::Format("%u", camera));
    EXPECT_EQ(K().GetParameters().Get(ParameterID("RayTracer", "sceneID", "1")), "0");

    // Each opening shows the "Render" pane.
    EXPECT_EQ(Take(K().GetEventHandler()->MainQueue(), Event::PANE_SHOW).size(), 3u);
    // A new camera took the window's size.
    auto node = scene->GetNode(camera);
    EXPECT_EQ(static_cast<Camera&>(*node).lastWidth, 320);
    EXPECT_EQ(static_cast<Camera&>(*node).lastHeight, 200);
}

TEST_F(RenderManagerTest, ACameraThatWasRenderedBeforeKeepsItsSize)
{
    CountedPtr<Scene> scene = NewScene("model");
    const std::uint32_t camera = AddCamera(scene);
    // Gives the camera a size before any window shows it. Opening a window must then leave 1024 by
    // 768 alone instead of putting in the window's 320 by 200.
    scene->SetCameraParameters(camera, 1024, 768, 0.0f, 0.0f, 0.0f, -1);
    ASSERT_NE(Manager().RenderScene(scene, camera, 0xFFFF, false), 0xFFFF);
    auto node = scene->GetNode(camera);
    EXPECT_EQ(static_cast<Camera&>(*node).lastWidth, 1024);
    EXPECT_EQ(static_cast<Camera&>(*node).lastHeight, 768);
}

TEST_F(RenderManagerTest, ARequestForAnOpenWindowsSlotClosesItAndReleasesItsModuleFirst)
{
    CountedPtr<Scene> scene = NewScene("model");
    const std::uint32_t camera = AddCamera(scene);
    ASSERT_EQ(Manager().RenderScene(scene, camera, 0xFFFF, false), 0);
    ASSERT_EQ(Instances(), 1);
    lines.Clear();
    ASSERT_EQ(Manager().RenderScene(scene, camera, 0, false), 0);
    // The order matters: the old window lets go of its module and is destroyed before the new one
    // opens in the slot. The numbers after keep are 0xFFFF and 0xFFFFFFFF, which stand for no
    // scene and no node to keep.
    EXPECT_EQ(lines.Lines(), (std::vector<std::string>{"release 0 keep 65535 4294967295", "destroyed 0", "open 0 0 (model) on gui"}));
    EXPECT_EQ(Instances(), 1);
    // The slot is used again but the module instance number is not: instance 0 went with the old
    // window, and the new window has another instance.
    EXPECT_FALSE(Manager().GetModuleInstance(ModuleID(SERVER_RENDER, 0, 0)));
    EXPECT_EQ(Manager().GetWindow(0), gui.opened[1]);
}

TEST_F(RenderManagerTest, RequestsThatCannotBeShownAreRefusedWithTheirMessage)
{
    Testing::LogCapture log;
    EXPECT_EQ(Manager().RenderScene(CountedPtr<Scene>(), 0, 0xFFFF, false), 0xFFFF);
    EXPECT_TRUE(log.Has("<RenderManager>Cannot render NULL scene", 1));
    // Taking the factory away after Init is enough to make the request fail, and it fails before
    // any window is made, as the empty journal shows.
    RegisterBuiltinModule("RayTracer", nullptr);
    EXPECT_EQ(Manager().RenderScene(NewScene("model"), 0, 0xFFFF, false), 0xFFFF);
    EXPECT_TRUE(log.Has("<RenderManager>No suitable render module found", 1));
    EXPECT_TRUE(lines.Lines().empty());
    EXPECT_TRUE(Manager().GetWindowIDs().empty());
}

TEST_F(RenderManagerTest, StereoIsAskedOfTheWindowAndGivenToTheModuleOnlyWhenGranted)
{
    CountedPtr<Scene> scene = NewScene("model");
    const std::uint32_t camera = AddCamera(scene);
    // With no stereo on offer the request still succeeds. The window opens without it, and the
    // module must not be told that it has stereo.
    ASSERT_EQ(Manager().RenderScene(scene, camera, 0xFFFF, true), 0);
    gui.stereoOffered = true;
    ASSERT_EQ(Manager().RenderScene(scene, camera, 0xFFFF, true), 1);
    EXPECT_FALSE(Manager().GetModuleInstance(ModuleID(SERVER_RENDER, 0, 0))->GetStereo());
    EXPECT_TRUE(Manager().GetModuleInstance(ModuleID(SERVER_RENDER, 0, 1))->GetStereo());
}

TEST_F(RenderManagerTest, RequestsFromAnotherThreadReserveTheirSlotAndMakeTheWindowOnTheGuiThread)
{
    CountedPtr<Scene> scene = NewScene("model");
    const std::uint32_t camera = AddCamera(scene);
    std::uint16_t first = 0, second = 0, third = 0;
    std::thread other([&] {
        first = Manager().RenderScene(scene, camera, 0xFFFF, false);
        second = Manager().RenderScene(scene, camera, 0, false);   // supersedes the first before it is made
        third = Manager().RenderScene(scene, camera, 0xFFFF, false);
    });
    // Joining first makes the three results and the journal safe to read here without a lock.
    other.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    // Slot 0 counts as taken although its window does not exist yet, so the third request moves on
    // to 1.
    EXPECT_EQ(third, 1);
    EXPECT_TRUE(lines.Lines().empty());   // nothing made off the GUI thread
    // Each of the three requests made its module instance straight away, including the first,
    // whose slot the second took over.
    EXPECT_EQ(Instances(), 3);
    gui.RunHandedOver();
    EXPECT_EQ(lines.Lines(), (std::vector<std::string>{"open 0 0 (model) on gui", "open 1 1 (model) on gui"}));
    EXPECT_EQ(Instances(), 2);   // the superseded request's module is gone
    EXPECT_FALSE(Manager().GetModuleInstance(ModuleID(SERVER_RENDER, 0, 0)));
    EXPECT_EQ(Manager().GetWindowIDs(), (std::vector<std::uint16_t>{0, 1}));
}

TEST_F(RenderManagerTest, TheKeptNodeIsPassedToEveryClosingWindowUntilChanged)
{
    CountedPtr<Scene> scene = NewScene("model");
    const std::uint32_t camera = AddCamera(scene);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Manager().RenderScene(scene, camera, 0xFFFF, false), i);
    lines.Clear();
    Manager().CloseWindow(0);
    // Window 0 closed before this call, so its release line names no node. Window 2 closes after
    // it and is given scene 0 and the camera.
    Manager().SetKeepNode(0, camera);
    Manager().CloseWindow(2);
    Manager().CloseWindow(2);   // an empty slot: nothing
    EXPECT_EQ(lines.Lines(), (std::vector<std::string>{"release 0 keep 65535 4294967295", "destroyed 0",
                                                        "release 2 keep 0 " + std::to_string(camera), "destroyed 2"}));
    EXPECT_EQ(Manager().GetWindowIDs(), std::vector<std::uint16_t>{1});
    EXPECT_EQ(Instances(), 1);
}

// A module's thread that does not stop when its window closes holds up neither the GUI thread nor the
// window: the window goes after a short wait, the module is not told (it may still be drawing), and
// the surface it holds refuses to draw from then on. The module goes when its thread ends.
TEST_F(RenderManagerTest, AModuleThatDoesNotStopInTimeNeitherHoldsTheGuiNorDrawsIntoItsClosedWindow)
{
    RegisterBuiltinModule("RayTracer", &StubbornRenderModule::Create);
    // The flags are static and could hold values from an earlier run of this test in the same
    // process.
    for (auto* flag : {&StubbornRenderModule::holding, &StubbornRenderModule::release, &StubbornRenderModule::done,
                       &StubbornRenderModule::drewAfterRelease, &StubbornRenderModule::told, &StubbornRenderModule::destroyed})
        *flag = false;
    Testing::LogCapture log;
    CountedPtr<Scene> scene = NewScene("model");
    ASSERT_EQ(Manager().RenderScene(scene, AddCamera(scene), 0xFFFF, false), 0);
    // Taken before the window closes, since the window that hands it out is destroyed by then.
    auto surface = std::static_pointer_cast<Testing::FakeSurface>(gui.opened[0]->GetSurface());
    // Goes into the module's own queue, so the module's thread is the one that blocks and the test
    // can go on.
    StubbornRenderModule::current->GetQueue().Push(NewEvent<Event::RENDER_REQUEST>(std::uint16_t(0), std::uint32_t(0)));
    ASSERT_TRUE(Testing::WaitUntil([] { return StubbornRenderModule::holding.load(); }));
    lines.Clear();

    const auto start = std::chrono::steady_clock::now();
    Manager().CloseWindow(0);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The module would hold on for up to 60 seconds, so a close that waited for its thread would
    // overshoot this limit. The extra 3000 ms allow for a slow machine.
    EXPECT_LT(waited, std::chrono::milliseconds(RenderManager::DEFAULT_CLOSE_WAIT_MS + 3000));
    EXPECT_EQ(lines.Lines(), (std::vector<std::string>{"release 0 keep 65535 4294967295", "destroyed 0"}));
    EXPECT_TRUE(log.Has("<RenderManager>Render module has not stopped in time; its window closes without it", LOG_WARNING));
    EXPECT_FALSE(StubbornRenderModule::told);
    // The instance stops counting as soon as the window closes, although the object lives on until
    // its thread returns.
    EXPECT_EQ(Instances(), 0);
    EXPECT_TRUE(surface->IsWithdrawn());

    // Taken while the module is still blocked; an unchanged count at the end proves that nothing
    // was drawn after the close.
    const int steps = surface->steps.load();
    StubbornRenderModule::release = true;
    // Waits for the destructor rather than for done, so that the module's thread is through with
    // the kernel before the test ends.
    ASSERT_TRUE(Testing::WaitUntil([] { return StubbornRenderModule::destroyed.load(); }));
    EXPECT_TRUE(StubbornRenderModule::done);
    EXPECT_FALSE(StubbornRenderModule::drewAfterRelease);
    EXPECT_EQ(surface->steps.load(), steps);
}

TEST_F(RenderManagerTest, AModuleReleasedOnItsOwnTakesItsWindowAlongWithoutBeingToldAgain)
{
    CountedPtr<Scene> scene = NewScene("model");
    ASSERT_EQ(Manager().RenderScene(scene, AddCamera(scene), 0xFFFF, false), 0);
    lines.Clear();
    K().ReleaseModule(ModuleID(SERVER_RENDER, 0, 0));
    // There is no release line: the module is already on its way out, so the window is only
    // destroyed.
    EXPECT_EQ(lines.Lines(), std::vector<std::string>{"destroyed 0"});
    EXPECT_TRUE(Manager().GetWindowIDs().empty());
}

TEST_F(RenderManagerTest, ClearingClosesEveryWindowWhateverTheHolesAndThenReleasesTheModules)
{
    CountedPtr<Scene> scene = NewScene("model");
    const std::uint32_t camera = AddCamera(scene);
    // The open request gets slot 8, one past the highest in use, and not one of the holes below 7.
    for (std::uint16_t id : {2, 7, 0xFFFF}) ASSERT_NE(Manager().RenderScene(scene, camera, id, false), 0xFFFF);
    lines.Clear();
    Manager().Clear();
    const auto l = lines.Lines();
    for (int id : {2, 7, 8}) {
        // Each line is searched for on its own, so the test does not depend on the order in which
        // the windows close.
        EXPECT_NE(std::find(l.begin(), l.end(), "release " + std::to_string(id) + " keep 65535 4294967295"), l.end()) << id;
        EXPECT_NE(std::find(l.begin(), l.end(), "destroyed " + std::to_string(id)), l.end()) << id;
    }
    EXPECT_TRUE(Manager().GetWindowIDs().empty());
    // Clearing drops the module handles too, not just their instances, so Instances() cannot be
    // used after this point.
    EXPECT_EQ(Manager().HandleCount(), 0u);
}

TEST_F(RenderManagerTest, TheActiveWindowIsTheFocusedOneElseTheSelectedPage)
{
    CountedPtr<Scene> scene = NewScene("model");
    const std::uint32_t camera = AddCamera(scene);
    EXPECT_EQ(Manager().GetActiveWindow(), nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Manager().RenderScene(scene, camera, 0xFFFF, false), i);
    gui.selected = gui.opened[0];
    EXPECT_EQ(Manager().GetActiveWindow(), gui.opened[0]);
    // Window 0 is still the selected page here, so this shows that focus wins over selection.
    gui.opened[2]->focused = true;
    EXPECT_EQ(Manager().GetActiveWindow(), gui.opened[2]);
}

TEST_F(RenderManagerTest, TheDispatchersWindowRequestsReachTheirWindowOnTheGuiThread)
{
    CountedPtr<Scene> scene = NewScene("model");
    for (int i = 0; i < 2; ++i) ASSERT_EQ(Manager().RenderScene(scene, AddCamera(scene), 0xFFFF, false), i);
    lines.Clear();
    // Calls the dispatcher directly on the calling thread, without a queue, so the thread that
    // runs this decides whether the request is served at once or handed over.
    const auto dispatch = [this](EventPtr record) { KernelEventDispatch(K(), *record); };
    dispatch(Event::CreateWindowFullscreenSet(1, 11, 5, 6, 640, 480, 0x00FF00));
    dispatch(NewEvent<Event::WINDOW_FULLSCREEN_TOGGLE>(std::uint16_t(0)));
    dispatch(NewEvent<Event::WINDOW_CURSOR_SHOW>(std::uint16_t(1), std::uint8_t(0)));
    dispatch(NewEvent<Event::WINDOW_ACTIVATE>(std::uint16_t(0)));
    dispatch(NewEvent<Event::WINDOW_ACTIVATE>(std::uint16_t(7)));   // no such window: nothing
    // From another thread (the event thread serves the second queue) the request is handed over.
    std::thread other([&] { dispatch(NewEvent<Event::WINDOW_FULLSCREEN_TOGGLE>(std::uint16_t(1))); });
    other.join();
    // Four of the six requests have left a line: the one for slot 7 found no window, and the one
    // from the other thread waits for RunHandedOver.
    EXPECT_EQ(lines.Lines().size(), 4u);
    gui.RunHandedOver();
    // The colour 0x00FF00 appears in decimal as 65280. The toggle from the other thread comes
    // last, because it ran only when handed over.
    EXPECT_EQ(lines.Lines(), (std::vector<std::string>{"1 fullscreen 11 5 6 640 480 65280", "0 toggle", "1 cursor off",
                                                        "0 activate", "1 toggle"}));
}

TEST_F(RenderManagerTest, FitAndResetViewFindTheCameraOfTheWindow)
{
    K().GetEventHandler()->StopThreads();   // the second queue keeps what is posted
    CountedPtr<Scene> scene = NewScene("model");
    const std::uint32_t camera = AddCamera(scene);
    ASSERT_EQ(Manager().RenderScene(scene, camera, 0xFFFF, false), 0);
    EventQueue& second = K().GetEventHandler()->SecondQueue();
    // Opening the window may have posted records of its own; they are dropped so that only those
    // of the commands are counted.
    second.ReleaseAll();
    Testing::LogCapture log;
    K().GetInterpreter().Execute("fit 0");
    K().GetInterpreter().Execute("resetview 0");
    K().GetInterpreter().Execute("fit 3");
    std::vector<EventPtr> fits = Take(second, Event::SCENE_CAMERA_FIT);
    // Two fit commands ran, but the one for window 3 found no window and posted nothing except its
    // message.
    ASSERT_EQ(fits.size(), 1u);
    // The command names only a window; the scene and the camera in the record were looked up from
    // that window's binding.
    EXPECT_EQ(PayloadOf<Event::SCENE_CAMERA_FIT>(*fits[0]), (SceneCameraFitPayload{0, camera, NODE_ID_NONE}));
    EXPECT_EQ(Take(second, Event::SCENE_CAMERA_RESET_VIEW).size(), 1u);
    EXPECT_TRUE(log.Has("<Interpreter>No window with ID 3 found or no render module associated with window", 1));
}

// A camera module kind standing in for the navigation.
class FakeNavigation : public CameraModule {
public:
    FakeNavigation(const ModuleID& id, const wxString& name, Kernel* kernel) : CameraModule(id, name, 0, kernel) {}
    static Module* Create(const ModuleID& id, const wxString& name, Kernel* kernel) { return new FakeNavigation(id, name, kernel); }
};

TEST_F(RenderManagerTest, NavigationsOfAWindowAreReleasedAndThoseOfOtherWindowsStay)
{
    RegisterBuiltinModule("Navigation", &FakeNavigation::Create);
    ManipulatorManager& manipulators = *K().GetManipulatorManager();
    for (const char* window : {"1", "2", "1"}) {
        // The window is chosen through this parameter, which must be set before RunModule so that
        // the new instance picks it up.
        K().GetParameters().Set(ParameterID("Navigation", "windowID", "predef"), window, "");
        ASSERT_FALSE(manipulators.RunModule("Navigation", true).IsNone());
    }
    manipulators.ReleaseNavigationOfWindow(1);
    ManipulatorManager::Instances left;
    manipulators.FindModuleInstances(left, "Navigation", 0xFFFF);
    ASSERT_EQ(left.size(), 1u);
    // This is the instance number, not the window. Instances 0, 1 and 2 were made for windows 1, 2
    // and 1, so releasing those of window 1 leaves instance 1, which belongs to window 2.
    EXPECT_EQ(left[0].second, 1);
}

}  // namespace
}  // namespace KELO
