// Render windows in the real main window with a running kernel: the tests' render module draws a known
// picture on its own thread, read back with glReadPixels.
#include "core/gui/guitesting.h"
#include "gui/controls/nodeidcontrol.h"
#include "gui/params/guienvironment.h"
#include "gui/render/glwindow.h"
#include "kernel/interpreter/interpreter.h"
#include "kernel/modules/builtinmodules.h"
#include "kernel/modules/managers.h"
#include "kernel/modules/modulehandle.h"
#include "modules/testrendermodule.h"
#include "scene/nodes/camera.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"
#include "support/logcapture.h"

#include <wx/aui/auibook.h>
#include <wx/display.h>
#include <wx/frame.h>

#include <chrono>
#include <thread>

namespace KELO {
namespace {

using Testing::PumpGui;
using Testing::PumpUntil;

class RenderWindows : public Testing::MainWindowFixture {
protected:
    void SetUp() override
    {
        RegisterBuiltinModule("RayTracer", &Testing::CreateTestRenderModule);
        MainWindowFixture::SetUp();
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        RegisterBuiltinModule("RayTracer", nullptr);
    }

    Kernel& K() { return *kernel; }
    RenderManager& Manager() { return *K().GetRenderManager(); }
    CountedPtr<Scene> NewScene(const wxString& name)
    {
        return K().GetSceneManager()->GetScene(K().GetSceneManager()->CreateScene(name, 0xFFFF));
    }
    // Runs a command line as the console does, and lets the GUI thread handle what it posted.
    void Run(const wxString& line)
    {
        K().GetInterpreter().Execute(line);
        PumpGui();
    }
    // What the render module of that instance reported ("" while nothing).
    wxString Report(const char* what, unsigned instance = 0)
    {
        return K().GetParameters().Get(ParameterID("RayTracer", what, wxString::Format("%u", instance)));
    }
    GLWindow* Window(std::uint16_t id) { return dynamic_cast<GLWindow*>(Manager().GetWindow(id)); }
    // The picture the module should have drawn at the window's present size.
    static wxString Expected(const GLWindow& window)
    {
        int w = 0, h = 0;
        window.GetClientSize(&w, &h);
        return wxString::Format("%i %i ", w, h) + Testing::TEST_RENDER_BACKGROUND + " " + Testing::TEST_RENDER_MARK;
    }
    bool Drawn(const GLWindow& window, unsigned instance)
    {
        return PumpUntil([&] { return Report("frame", instance) == Expected(window); });
    }
    CountedPtr<Camera> CameraOf(const CountedPtr<Scene>& scene, std::uint32_t id)
    {
        CountedPtr<SceneNode> node = scene->GetNode(id);
        return node && node->type == SceneNode::CAMERA ? CountedPtr<Camera>(static_cast<Camera*>(node.Get())) : CountedPtr<Camera>();
    }
};

TEST_F(RenderWindows, RenderSceneOpensAPageWhoseModuleDrawsIntoIt)
{
    CountedPtr<Scene> scene = NewScene("model.obj.0");
    Run("renderscene 0");
    ASSERT_TRUE(PumpUntil([&] { return Window(0) != nullptr; }));
    GLWindow* glWindow = Window(0);
    wxAuiNotebook* notebook = window->GetRenderNotebook();
    ASSERT_EQ(notebook->GetPageCount(), 1u);
    EXPECT_EQ(notebook->GetPage(0), glWindow);
    EXPECT_EQ(notebook->GetPageText(0), "0 (model.obj.0)");
    EXPECT_EQ(notebook->GetSelection(), 0);

    ASSERT_TRUE(Drawn(*glWindow, 0)) << Report("frame");
    // The context is made and used on the module's own thread, not the GUI thread.
    EXPECT_EQ(Report("contextThread"), Report("drawThread"));
    EXPECT_NE(Report("contextThread"), wxString::Format("%lu", static_cast<unsigned long>(Platform::CurrentThreadID())));

    // The default camera made for the window took the window's size, and the module is bound to it.
    auto module = glWindow->GetRenderModule();
    ASSERT_TRUE(module);
    ASSERT_TRUE(PumpUntil([&] { return module->GetSceneID() == 0 && module->GetCameraID() != NODE_ID_NONE; }));
    CountedPtr<Camera> camera = CameraOf(scene, module->GetCameraID());
    ASSERT_TRUE(camera);
    int w = 0, h = 0;
    glWindow->GetClientSize(&w, &h);
    EXPECT_EQ(camera->lastWidth, w);
    EXPECT_EQ(camera->lastHeight, h);
}

TEST_F(RenderWindows, ResizingTheWindowUpdatesTheCameraViewportAndTheModuleDrawsAtTheNewSize)
{
    CountedPtr<Scene> scene = NewScene("model");
    Run("renderscene 0");
    ASSERT_TRUE(PumpUntil([&] { return Window(0) != nullptr; }));
    GLWindow* glWindow = Window(0);
    ASSERT_TRUE(Drawn(*glWindow, 0));
    auto module = glWindow->GetRenderModule();
    ASSERT_TRUE(module);
    const std::uint32_t cameraID = module->GetCameraID();
    const wxSize before = glWindow->GetClientSize();

    window->SetSize(wxSize(700, 600));
    ASSERT_TRUE(PumpUntil([&] { return glWindow->GetClientSize() != before; }));
    CountedPtr<Camera> camera = CameraOf(scene, cameraID);
    ASSERT_TRUE(camera);
    EXPECT_TRUE(PumpUntil([&] { return wxSize(camera->lastWidth, camera->lastHeight) == glWindow->GetClientSize(); }))
        << camera->lastWidth << " x " << camera->lastHeight;
    ASSERT_TRUE(Drawn(*glWindow, 0)) << Report("frame");
}

TEST_F(RenderWindows, ClosingAWindowStopsItsModuleFirstThenReleasesItAndPostsTheCloseEvent)
{
    Testing::ProbeModule& probe = Probe({Event::RENDER_WINDOW_CLOSED});
    CountedPtr<Scene> scene = NewScene("model");
    Run("renderscene 0");
    ASSERT_TRUE(PumpUntil([&] { return Window(0) != nullptr; }));
    ASSERT_TRUE(Drawn(*Window(0), 0));
    std::shared_ptr<RenderModule> module = Window(0)->GetRenderModule();
    ASSERT_TRUE(module);
    const std::uint32_t cameraID = module->GetCameraID();
    ASSERT_TRUE(scene->GetNode(cameraID));
    auto handle = Manager().HandleAt(module->GetModuleID().ModuleIndex());
    ASSERT_TRUE(handle);
    module.reset();
    EXPECT_EQ(handle->GetActiveInstances(), 1);

    Manager().CloseWindow(0);
    EXPECT_EQ(Manager().GetWindow(0), nullptr);
    EXPECT_EQ(window->GetRenderNotebook()->GetPageCount(), 0u);
    EXPECT_EQ(handle->GetActiveInstances(), 0);
    EXPECT_FALSE(scene->GetNode(cameraID));   // the window's camera goes with it
    // The module was told on the GUI thread, after its own thread had let go of the context.
    EXPECT_EQ(Report("closed"), wxString::Format("%lu 1", static_cast<unsigned long>(Platform::CurrentThreadID())));
    std::vector<EventPtr> closed;
    ASSERT_TRUE(PumpUntil([&] { return probe.Collect(Event::RENDER_WINDOW_CLOSED, closed) >= 1; }));
    EXPECT_EQ(closed.size(), 1u);
    EXPECT_EQ(PayloadOf<Event::RENDER_WINDOW_CLOSED>(*closed[0]).windowID, 0);
}

// A module whose thread does not stop when its window closes holds the GUI thread up only briefly, is
// not told of the close (it may still be drawing) and draws nothing once the window has gone: it holds
// the window's surface, which the window withdrew, never the window.
TEST_F(RenderWindows, AModuleThatDoesNotStopInTimeDrawsNothingOnceItsWindowHasGone)
{
    using Stall = Testing::TestRenderStall;
    CountedPtr<Scene> scene = NewScene("model");
    Run("renderscene 0");
    ASSERT_TRUE(PumpUntil([&] { return Window(0) != nullptr; }));
    ASSERT_TRUE(Drawn(*Window(0), 0));
    Stall::stalled = false;
    Stall::stalledDraw = -1;
    Stall::stall = true;
    Window(0)->GetRenderModule()->GetQueue().Push(NewEvent<Event::RENDER_REQUEST>(std::uint16_t(0), std::uint32_t(0)));
    ASSERT_TRUE(PumpUntil([&] { return Stall::stalled.load(); }));

    const auto start = std::chrono::steady_clock::now();
    Manager().CloseWindow(0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(RenderManager::DEFAULT_CLOSE_WAIT_MS + 3000));
    EXPECT_EQ(Manager().GetWindow(0), nullptr);
    EXPECT_EQ(window->GetRenderNotebook()->GetPageCount(), 0u);
    EXPECT_EQ(Report("closed"), "");
    Stall::stall = false;
    ASSERT_TRUE(PumpUntil([&] { return Stall::stalledDraw.load() >= 0; }));
    EXPECT_EQ(Stall::stalledDraw.load(), 0);
}

}  // namespace
}  // namespace KELO

namespace KELO {
namespace {

using Testing::PumpGui;
using Testing::PumpUntil;

// The rest of the window's life: the kept camera, full screen, input, requests from the event thread
// and shut-down with windows open.
class RenderWindowLife : public RenderWindows {
protected:
    GLWindow* Open(const wxString& command, std::uint16_t id)
    {
        Run(command);
        return PumpUntil([&] { return Window(id) != nullptr; }) ? Window(id) : nullptr;
    }
};

TEST_F(RenderWindowLife, TheKeptCameraIsANodeOfOneSceneNotTheSameNumberInEveryScene)
{
    CountedPtr<Scene> first = NewScene("first"), second = NewScene("second");
    GLWindow* a = Open("renderscene 0", 0);
    GLWindow* b = Open("renderscene 1", 1);
    ASSERT_TRUE(a && b);
    auto moduleA = a->GetRenderModule(), moduleB = b->GetRenderModule();
    ASSERT_TRUE(moduleA && moduleB);
    const std::uint32_t cameraA = moduleA->GetCameraID(), cameraB = moduleB->GetCameraID();
    ASSERT_EQ(cameraA, cameraB);   // both scenes' default cameras have the same number
    moduleA.reset();
    moduleB.reset();

    // Navigation keeps its camera of the first window before reopening that window.
    K().GetEventHandler()->PostToMainThread(Event::CreateRenderServerSet(0, cameraA));
    ASSERT_TRUE(PumpUntil([&] { return Window(0) == nullptr; }));
    EXPECT_TRUE(first->GetNode(cameraA));
    Manager().CloseWindow(1);
    EXPECT_FALSE(second->GetNode(cameraB));
}

// The render module's page names its camera as every other page does: by the node's name in the
// module's scene, not as a node of no scene.
TEST_F(RenderWindowLife, TheRenderModulesPageNamesItsCamera)
{
    NewScene("model");
    GLWindow* w = Open("renderscene 0", 0);
    ASSERT_TRUE(w);
    auto module = w->GetRenderModule();
    ASSERT_TRUE(module);
    const wxString expected = wxString::Format("%lu (default_camera)", static_cast<unsigned long>(module->GetCameraID()));
    const wxString instance = wxString::Format("%u", unsigned(module->GetModuleID().Instance()));
    module.reset();
    auto* pages = dynamic_cast<GUIEnvironment*>(window->GetParameterPages());
    ASSERT_TRUE(pages);
    auto shown = [&] {
        auto* control = dynamic_cast<NodeIDControl*>(pages->FindParamControl(ParameterID("RayTracer", "cameraID", instance)));
        return control ? control->GetValue() : wxString();
    };
    EXPECT_TRUE(PumpUntil([&] { return shown() == expected; })) << shown() << " instead of " << expected;
}

TEST_F(RenderWindowLife, FullScreenOnAndOffRestoresThePageAndItsPlace)
{
    NewScene("first");
    NewScene("second");
    GLWindow* a = Open("renderscene 0", 0);
    GLWindow* b = Open("renderscene 1", 1);
    ASSERT_TRUE(a && b);
    wxAuiNotebook* notebook = window->GetRenderNotebook();
    ASSERT_TRUE(Drawn(*b, 1));

    b->ToggleFullscreen();
    EXPECT_TRUE(b->IsFullscreen());
    EXPECT_EQ(notebook->GetPageCount(), 1u);
    EXPECT_EQ(b->GetParent(), b->GetFullscreenFrame());
    EXPECT_TRUE(b->GetFullscreenFrame()->IsShown());
    // The module goes on drawing into the moved canvas, now as large as the display.
    const wxRect display = wxDisplay(0u).GetGeometry();
    EXPECT_TRUE(PumpUntil([&] { return b->GetClientSize() == display.GetSize(); })) << b->GetClientSize().x;
    EXPECT_TRUE(Drawn(*b, 1)) << Report("frame", 1);

    b->ToggleFullscreen();
    EXPECT_FALSE(b->IsFullscreen());
    ASSERT_EQ(notebook->GetPageCount(), 2u);
    EXPECT_EQ(notebook->GetPage(1), b);
    EXPECT_EQ(notebook->GetSelection(), 1);
    EXPECT_EQ(notebook->GetPageText(1), "1 (second)");
    EXPECT_FALSE(b->GetFullscreenFrame()->IsShown());

    // A page index remembered past the end (the page before it closed meanwhile) is brought into range.
    b->SetFullscreen(GLWindow::FULLSCREEN_ON, -1, -1, -1, -1, 0);
    Manager().CloseWindow(0);
    EXPECT_EQ(notebook->GetPageCount(), 0u);
    b->SetFullscreen(0, -1, -1, -1, -1, 0);
    ASSERT_EQ(notebook->GetPageCount(), 1u);
    EXPECT_EQ(notebook->GetPage(0), b);
}

TEST_F(RenderWindowLife, FullScreenAtARequestedRectangleSurroundsTheCanvasWithTheColour)
{
    NewScene("model");
    GLWindow* w = Open("renderscene 0", 0);
    ASSERT_TRUE(w);
    const std::uint32_t flags = GLWindow::FULLSCREEN_ON | GLWindow::FULLSCREEN_COVER_DISPLAY | GLWindow::FULLSCREEN_HIDE_CURSOR;
    w->SetFullscreen(flags, 100, 100, 320, 240, 0x00FF8040u);
    wxFrame* frame = w->GetFullscreenFrame();
    const wxRect display = wxDisplay(0u).GetGeometry();
    EXPECT_TRUE(PumpUntil([&] { return frame->GetRect() == display; })) << frame->GetRect().width;
    PumpGui();
    EXPECT_EQ(w->GetScreenRect(), wxRect(100, 100, 320, 240));
    EXPECT_EQ(frame->GetBackgroundColour(), wxColour(0x40, 0x80, 0xFF));
    EXPECT_TRUE(Drawn(*w, 0)) << Report("frame");

    // The same request again re-places the canvas without moving it out of the frame.
    w->SetFullscreen(flags, 50, 60, 200, 100, 0);
    PumpGui();
    EXPECT_EQ(w->GetParent(), frame);
    EXPECT_EQ(w->GetScreenRect(), wxRect(50, 60, 200, 100));
}

TEST_F(RenderWindowLife, KeyAndMouseInputReachTheListeningModulesWithTheWindowID)
{
    Testing::ProbeModule& probe = Probe({Event::INPUT_KEY, Event::INPUT_MOUSE});
    NewScene("first");
    NewScene("second");
    ASSERT_TRUE(Open("renderscene 0", 0));
    GLWindow* w = Open("renderscene 1", 1);
    ASSERT_TRUE(w);

    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = 'W';
    key.SetControlDown(true);
    key.SetShiftDown(true);
    key.SetEventObject(w);
    w->GetEventHandler()->ProcessEvent(key);
    EXPECT_TRUE(key.GetSkipped());   // it goes on to the toolkit as well

    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_x = 30;
    wheel.m_y = 40;
    wheel.m_wheelRotation = -120;
    wheel.m_wheelDelta = 120;
    wheel.m_leftDown = true;
    wheel.SetAltDown(true);
    wheel.SetEventObject(w);
    w->GetEventHandler()->ProcessEvent(wheel);
    EXPECT_TRUE(wheel.GetSkipped());

    std::vector<EventPtr> keys, mice;
    ASSERT_EQ(probe.Collect(Event::INPUT_KEY, keys), 1u);
    ASSERT_GE(probe.Collect(Event::INPUT_MOUSE, mice), 1u);
    KeyInput wantKey;
    wantKey.kind = KeyInput::KEY_DOWN;
    wantKey.id = 1;
    wantKey.keyCode = 'W';
    wantKey.modifiers = MODIFIER_CONTROL | MODIFIER_SHIFT;
    wantKey.x = key.GetX();   // the pointer's position in the window when the key went down
    wantKey.y = key.GetY();
    EXPECT_EQ(PayloadOf<Event::INPUT_KEY>(*keys[0]).input, wantKey);
    MouseInput wantWheel;
    wantWheel.kind = MouseInput::WHEEL;
    wantWheel.id = 1;
    wantWheel.x = 30;
    wantWheel.y = 40;
    wantWheel.leftDown = true;
    wantWheel.modifiers = MODIFIER_ALT;
    wantWheel.wheelRotation = -120;
    EXPECT_EQ(PayloadOf<Event::INPUT_MOUSE>(*mice.back()).input, wantWheel);

    // Once the window has let its module go, nothing is forwarded: the key stays with the window, the
    // mouse goes on to the toolkit. (The module's thread stops first, as when the window closes.)
    {
        auto module = w->GetRenderModule();
        ASSERT_TRUE(module);
        ASSERT_TRUE(ModuleHandleBase::WaitForThread(module.get(), true));
    }
    w->ReleaseRenderModule(0xFFFF, NODE_ID_NONE);
    EXPECT_FALSE(w->GetRenderModule());
    wxKeyEvent late(wxEVT_KEY_UP);
    late.m_keyCode = 'W';
    late.SetEventObject(w);
    w->GetEventHandler()->ProcessEvent(late);
    EXPECT_FALSE(late.GetSkipped());
    wxMouseEvent move(wxEVT_MOTION);
    move.SetEventObject(w);
    w->GetEventHandler()->ProcessEvent(move);
    EXPECT_TRUE(move.GetSkipped());
    EXPECT_TRUE(probe.Take(Event::INPUT_KEY).empty());
    EXPECT_TRUE(probe.Take(Event::INPUT_MOUSE).empty());
}

TEST_F(RenderWindowLife, RequestsFromTheEventThreadMakeOneWindowOnTheGuiThread)
{
    CountedPtr<Scene> scene = NewScene("model");
    // Two requests for the same new slot, one after the other on the event thread, before the GUI
    // thread has made either window: only the second makes one, and the first one's module goes.
    K().GetEventHandler()->PostToSecondQueue(Event::CreateSceneRender(0, NODE_ID_NONE, 3, 0));
    K().GetEventHandler()->PostToSecondQueue(Event::CreateSceneRender(0, NODE_ID_NONE, 3, 0));
    ASSERT_TRUE(PumpUntil([&] { return Window(3) != nullptr; }));
    ASSERT_TRUE(PumpUntil([&] {
        auto handle = Manager().HandleAt(0);
        return handle && handle->GetActiveInstances() == 1;
    }));
    EXPECT_EQ(window->GetRenderNotebook()->GetPageCount(), 1u);
    EXPECT_EQ(Manager().GetWindowIDs(), std::vector<std::uint16_t>{3});
    EXPECT_EQ(window->GetRenderNotebook()->GetPageText(0), "3 (model)");
    auto module = Window(3)->GetRenderModule();
    ASSERT_TRUE(module);
    EXPECT_EQ(module->GetModuleID().Instance(), 1u);
    EXPECT_TRUE(Drawn(*Window(3), 1)) << Report("frame", 1);
}

TEST_F(RenderWindowLife, AWindowClosedBeforeItsModuleMadeAContextStillTellsTheModuleAndDropsTheCamera)
{
    CountedPtr<Scene> scene = NewScene("model");
    window->Hide();   // its canvases are not on screen: the module makes no context
    PumpGui();
    GLWindow* w = Open("renderscene 0", 0);
    ASSERT_TRUE(w);
    auto module = w->GetRenderModule();
    ASSERT_TRUE(module);
    const std::uint32_t camera = module->GetCameraID();
    module.reset();
    ASSERT_TRUE(scene->GetNode(camera));
    Manager().CloseWindow(0);
    EXPECT_EQ(Report("contextThread"), "");
    EXPECT_EQ(Report("closed"), wxString::Format("%lu 0", static_cast<unsigned long>(Platform::CurrentThreadID())));
    EXPECT_FALSE(scene->GetNode(camera));
}

TEST_F(RenderWindowLife, ShutDownWithWindowsOpenClosesThemAndReleasesTheirModules)
{
    NewScene("first");
    NewScene("second");
    GLWindow* a = Open("renderscene 0", 0);
    ASSERT_TRUE(Open("renderscene 1", 1));
    ASSERT_TRUE(a && Drawn(*a, 0));
    a->ToggleFullscreen();   // a full-screen window goes as well
    // The main window closes without the fast exit: the windows go while the notebook is still there.
    K().GetParameters().Set(ParameterID("kernel", "fastExit", "0"), "0", "");
    PumpUntil([&] { return !K().IsFastExit(); });
    ASSERT_FALSE(K().IsFastExit());
    window->Close();
    EXPECT_EQ(window->GetRenderNotebook()->GetPageCount(), 0u);
    EXPECT_TRUE(Manager().GetWindowIDs().empty());
    EXPECT_EQ(Report("closed", 0).BeforeFirst(' '), wxString::Format("%lu", static_cast<unsigned long>(Platform::CurrentThreadID())));
}

}  // namespace
}  // namespace KELO
