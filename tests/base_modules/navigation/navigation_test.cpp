/*
 * Tests the navigation module itself rather than one style: start-up, parameters, filtering of
 * input, and the timing of its loop. Tests feed input or parameters straight to the module, then
 * call Pump() where a result travels through the event queues, and look at the camera, the
 * module's state or the recorded messages. Work that belongs to the loop, such as centring the
 * pivot or stepping a flight, happens only in run(), so tests call it by hand on a clock they set.
 * One test runs the real loop on a thread instead.
 */
#include "base_modules/navigation/navigationtesting.h"

#include "kernel/modules/builtinmodules.h"
#include "navigation/catiastyle.h"

#include <algorithm>
#include <thread>

namespace KELO {
namespace {

using namespace Testing;

// Unlike the style fixtures this one starts no module, because several tests must set presets,
// shortcuts or a style before Start().
class NavigationModule : public NavigationFixture {};

// The KELO style's left drag from (100, 50) to (110, 50): a yaw of -0.05 about the pivot, the origin.
const Matrix4 ORBITED = YawedAbout(-0.05f, {0, 0, 0}, 30);
// The button is still down at the end. The press sets the point the motion is measured from, so
// the drag can be fed repeatedly and counts as 10 pixels each time.
std::vector<Input> LeftDrag() { return {Press(MouseInput::LEFT_DOWN, 100, 50, LEFT), Move(110, 50, LEFT)}; }

TEST_F(NavigationModule, StartsInTheKELOStyleBoundToItsWindowSceneAndCamera)
{
    Start();
    EXPECT_EQ(nav->CurrentStyle().GetDisplayName(), "KELO");
    EXPECT_EQ(nav->getDescription(), "Process input events and manipulate associated camera");
    EXPECT_EQ(nav->GetModuleType(), MODULE_SCENE | MODULE_MANIPULATOR | MODULE_CAMERA);
    EXPECT_EQ(nav->GetWindowID(), WINDOW);
    EXPECT_EQ(nav->GetNodeID(), CAMERA);
    EXPECT_EQ(nav->GetCameraNode().Get(), scene->GetNode(CAMERA).Get());
    EXPECT_TRUE(VectorNear(nav->pivot, {0, 0, 0}));   // the first run step centred it
    std::vector<wxString> names;
    for (NavigationStyleInterface* style : nav->Styles()) names.push_back(style->GetDisplayName());
    // The vectors are compared element by element, so this fixes the order of the styles as well
    // as their names.
    EXPECT_EQ(names, (std::vector<wxString>{"CATIA", "Cortona", "Cinema4D", "Maya", "DeltaView", "ICEM Surf",
                                            "Virtual Design 2", "KELO"}));
}

TEST_F(NavigationModule, TheKernelCreatesItByName)
{
    RegisterBuiltinModule("Navigation", &Navigation::Create);
    const ModuleID id = kernel->RunModule("Navigation");
    ASSERT_FALSE(id.IsNone());
    auto module = std::dynamic_pointer_cast<Navigation>(kernel->GetModule(id));
    ASSERT_TRUE(module);
    EXPECT_EQ(module->GetName(), "Navigation");
    // The local shared_ptr still owns the module after the kernel lets go of it, so the object
    // lives until the test body ends.
    kernel->ReleaseModule(id);
    // The registration is not tied to this kernel, so it is cleared to keep it from reaching later
    // tests.
    RegisterBuiltinModule("Navigation", nullptr);
}

TEST_F(NavigationModule, InputOfOtherWindowsIsIgnored)
{
    Start();
    // The same drag in the module's own window would orbit the camera, so the window id alone
    // makes the difference.
    Feed({Mouse(MouseInput::LEFT_DOWN, 100, 50, LEFT, 0, WINDOW + 1), Mouse(MouseInput::MOTION, 110, 50, LEFT, 0, WINDOW + 1)});
    Feed(Key(KeyInput::KEY_UP, KEY_SPACE, 0, WINDOW + 1));
    ASSERT_TRUE(Pump());
    EXPECT_TRUE(MatrixNear(CameraWorld(), At(0, 0, 30), 0));
    EXPECT_TRUE(Of(main, "WINDOW_FULLSCREEN_TOGGLE").empty());
    // The counterpart to the ignored key: the same release from the right window must produce the
    // toggle, which shows that the empty result above was not just a message that failed to
    // arrive.
    Feed(KeyUp(KEY_SPACE));
    ASSERT_TRUE(Pump());
    EXPECT_EQ(Of(main, "WINDOW_FULLSCREEN_TOGGLE"), std::vector<std::string>{"WINDOW_FULLSCREEN_TOGGLE 3"});
}

TEST_F(NavigationModule, ScrollLockSuspendsAndResumesInput)
{
    Start();
    struct Step {
        const char* name;
        std::vector<Input> inputs;
        bool suspended;
        Matrix4 camera;
    };
    // The order matters, as the steps share one module and each starts from the state the last one
    // left. The suspension toggles on the key press alone; if the release toggled too, a single
    // keystroke would cancel itself.
    const Step steps[] = {
        {"suspended", {KeyDown(KEY_SCROLL_LOCK)}, true, At(0, 0, 30)},
        {"a drag while suspended", LeftDrag(), true, At(0, 0, 30)},
        {"keys while suspended", {KeyUp('F', 'F')}, true, At(0, 0, 30)},
        {"the key's release changes nothing", {KeyUp(KEY_SCROLL_LOCK)}, true, At(0, 0, 30)},
        {"resumed", {KeyDown(KEY_SCROLL_LOCK)}, false, At(0, 0, 30)},
        {"a drag orbits again", LeftDrag(), false, ORBITED},
    };
    for (const Step& step : steps) {
        Feed(step.inputs);
        EXPECT_EQ(nav->IsInputSuspended(), step.suspended) << step.name;
        EXPECT_TRUE(MatrixNear(CameraWorld(), step.camera)) << step.name;
    }
}

TEST_F(NavigationModule, PresentationModeKeepsKeysButNotTheMouseAway)
{
    Start();
    Deliver(Event::CreatePresentationModeChanged(1));
    EXPECT_TRUE(nav->IsPresentationMode());
    // Outside presentation mode these keys would suspend input, fit the scene and toggle
    // fullscreen, so three separate effects have to stay away.
    Feed({KeyDown(KEY_SCROLL_LOCK), KeyUp('F', 'F'), KeyUp(KEY_SPACE)});
    EXPECT_FALSE(nav->IsInputSuspended());
    ASSERT_TRUE(Pump());
    EXPECT_TRUE(Of(main, "WINDOW_FULLSCREEN_TOGGLE").empty());
    EXPECT_TRUE(MatrixNear(CameraWorld(), At(0, 0, 30), 0));   // no fit
    Feed(LeftDrag());
    EXPECT_TRUE(MatrixNear(CameraWorld(), ORBITED));
    Deliver(Event::CreatePresentationModeChanged(0));
    Feed(KeyUp(KEY_SPACE));
    ASSERT_TRUE(Pump());
    // The recorded messages have not been cleared since the start, so a count of one also shows
    // that the space release during presentation mode was dropped and not merely delayed.
    EXPECT_EQ(Of(main, "WINDOW_FULLSCREEN_TOGGLE").size(), 1u);
}

TEST_F(NavigationModule, TheStyleChangesByParameterAndAnUnknownOneIsRefused)
{
    Start();
    SetParameter("navigationStyle", "Maya");
    EXPECT_EQ(nav->CurrentStyle().GetDisplayName(), "Maya");
    // The page is rebuilt: removed, every parameter again with its value, then Maya's buttons.
    EXPECT_EQ(Of(main, "GUI_PARAMS_REMOVE"), std::vector<std::string>{"GUI_PARAMS_REMOVE Navigation.*.0"});
    const std::vector<std::string> page = Of(main, "GUI_PARAM_REGISTER");
    const std::vector<std::string> expected = {
        "sceneID=0", "windowID=3", "navigationStyle=Maya", "cameraCenterDistance=30", "FOV=45", "nearPlane=1",
        "farPlane=10000", "eyeSeparation=0", "rotspeed=0.005", "zoomspeed=0.2", "cruisespeed=0.06", "panspeed=0.06",
        "upFix=0", "activeStereo=0", "lockAspectRatio=0", "width=8", "height=6", "offset=0,0,10", "selectMaya=",
        "tumbleMaya=", "trackMaya=", "dollyMaya=", "zoomMaya=", "rollMaya=", "azimuthElevationMaya=", "yawPitchMaya=",
        "flyMaya="};
    // The page may hold more entries after these, so only its beginning is compared. The assertion
    // ends the test before page[i] could read past the end.
    ASSERT_GE(page.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(page[i], "GUI_PARAM_REGISTER " + expected[i]);
    EXPECT_EQ(Parameters().Get(ID("rotspeed")), "0.005");

    // Clears the messages of the first change, so that the check for GUI_PARAMS_REMOVE below sees
    // only what the next two settings cause.
    main.clear();
    SetParameter("navigationStyle", "Maya");   // the same style: nothing is rebuilt
    // Names must match exactly: the trailing space makes this an unknown style. It is logged and
    // refused, and the parameter is put back to the name of the style in use.
    SetParameter("navigationStyle", "Maya ");
    EXPECT_EQ(nav->CurrentStyle().GetDisplayName(), "Maya");
    EXPECT_TRUE(log.Has("<Navigation>No navigation style is named 'Maya ', the style stays 'Maya'", 2));
    EXPECT_EQ(Parameters().Get(ID("navigationStyle")), "Maya");
    EXPECT_TRUE(Of(main, "GUI_PARAMS_REMOVE").empty());

    // A left drag now does what Maya does with it: nothing, while "selectMaya" is on.
    Feed(LeftDrag());
    EXPECT_TRUE(MatrixNear(CameraWorld(), At(0, 0, 30), 0));
}

TEST_F(NavigationModule, APresetStyleIsInForceBeforeThePageIsBuilt)
{
    // The preset has to be in place before Start(), since the module takes its initial values from
    // there.
    SetPreset("rotspeed", "0.01");
    Start("DeltaView");
    EXPECT_EQ(nav->CurrentStyle().GetDisplayName(), "DeltaView");
    EXPECT_FLOAT_EQ(nav->rotSpeed, 0.01f);   // a preset value is the one in use
    // One page, built once, with DeltaView's (lack of) buttons.
    EXPECT_TRUE(Of(startup, "GUI_PARAMS_REMOVE").empty());
    const std::vector<std::string> page = Of(startup, "GUI_PARAM_REGISTER");
    // A count of one rules out a page first built for the default style and then registered again
    // for the preset one.
    EXPECT_EQ(std::count(page.begin(), page.end(), "GUI_PARAM_REGISTER navigationStyle=DeltaView"), 1);
    EXPECT_EQ(std::count(page.begin(), page.end(), "GUI_PARAM_REGISTER rotspeed=0.01"), 1);
}

TEST_F(NavigationModule, AnUnknownPresetStyleLeavesKELO)
{
    Start("Blender");
    EXPECT_EQ(nav->CurrentStyle().GetDisplayName(), "KELO");
    // The refused preset is also replaced in the registry, so the page does not show a style that
    // is not in use.
    EXPECT_EQ(Parameters().Get(ID("navigationStyle")), "KELO");
    EXPECT_TRUE(log.Has("<Navigation>No navigation style is named 'Blender', the style stays 'KELO'", 2));
}

TEST_F(NavigationModule, TheNodeFollowsPicksInAutoFromNodeMode)
{
    Start();
    // Switching the mode on does not change the node by itself; the module stays on the camera
    // until a pick arrives.
    SetParameter("nodeID", "AutoFromNodeMode 1");
    EXPECT_TRUE(nav->GetAutoFromNodeMode());
    EXPECT_EQ(nav->GetNodeID(), CAMERA);
    Feed(Mouse(MouseInput::LEFT_DCLICK, 100, 50, LEFT));   // KELO picks on a left double-click
    // The pick reaches the module as an event, so the node changes only once the queues have been
    // served.
    ASSERT_TRUE(Pump());
    EXPECT_EQ(nav->GetNodeID(), CUBE);
    EXPECT_EQ(nav->GetCameraNode().Get(), scene->GetNode(CUBE).Get());
    SetParameter("nodeID", "AutoFromNodeMode 0");
    EXPECT_FALSE(nav->GetAutoFromNodeMode());
}

TEST_F(NavigationModule, ARemovedCameraLeavesInputWithoutEffect)
{
    Start();
    scene->Remove(CAMERA);
    // Delivers the removal to the module, which then gives up its camera node. The drag and the
    // run step that follow must cope with having none.
    ASSERT_TRUE(Pump());
    EXPECT_FALSE(nav->GetCameraNode());
    Feed(LeftDrag());
    nav->run();
    EXPECT_FALSE(scene->GetNode(CAMERA));
}

TEST_F(NavigationModule, ASceneChangeRecentresThePivotAtTheNextRunStep)
{
    Start();
    kernel->GetSceneManager()->CreateScene("other", 1);
    CountedPtr<Scene> other = kernel->GetSceneManager()->GetScene(1);
    other->Insert(CountedPtr<SceneNode>(new SceneNode("root", SceneNode::ASSEMBLY)), NODE_ID_NONE);
    // Inserted right after the root, so that it gets the node id the module is already bound to
    // and the module finds a camera in the new scene.
    other->Insert(CountedPtr<SceneNode>(new Camera("camera")), 0);
    CountedPtr<GeometryNode> shape(new GeometryNode("shape"));
    shape->geometryID = other->AddGeometry(UnitCube());
    // Eight units up, the cube's centre differs from the old pivot at the origin, so a pivot that
    // was not recomputed would show.
    other->SetLocalMatrix(other->Insert(shape, 0), At(0, 8, 0));
    SetParameter("sceneID", "1");
    // The scene change only asks for the recentring; the pivot is computed in the run() below.
    EXPECT_FALSE(nav->firstRunDone);
    ASSERT_TRUE(nav->GetCameraNode());
    nav->run();
    EXPECT_TRUE(VectorNear(nav->pivot, {0, 8, 0}));
}

TEST_F(NavigationModule, TheSpaceShortcutGoesWithTheLastInstance)
{
    FakeShortcuts shortcuts;
    host->shortcuts = &shortcuts;
    Start();
    EXPECT_EQ(shortcuts.calls, std::vector<wxString>{"register 32 0 2 Navigation / Fullscreen mode on/off"});
    // The host's answer decides at Stop(): with one other instance left the shortcut stays
    // registered, with none it is removed.
    host->otherInstances = 1;
    Stop();
    EXPECT_EQ(shortcuts.calls.size(), 1u);   // another instance still uses it
    Start();
    host->otherInstances = 0;
    Stop();
    EXPECT_EQ(shortcuts.calls.back(), "unregister 32 0 2");
    // Instances are counted by the module's own name, whatever its case in the request.
    EXPECT_EQ(host->askedFor.back(), "Navigation");
}

// The continuous motions step on a clock of their own: one step per 10 ms, and meanwhile the loop
// waits for events only until the next step is due.
TEST_F(NavigationModule, AContinuousMotionStepsOncePerTickAndShortensTheEventWait)
{
    Start("CATIA");
    PressButton("flyMode");
    PressButton("fly");
    auto& catia = nav->CATIA();
    ASSERT_TRUE(catia.flyModeAction.active);
    ASSERT_TRUE(catia.IsOn("fly"));
    Feed({Move(100, 50), Press(MouseInput::LEFT_DOWN, 100, 50, LEFT)});
    ASSERT_TRUE(catia.flyMoving);
    // Only run() works out the wait, so it keeps its idle value of 1000 ms although the flight has
    // begun.
    EXPECT_EQ(nav->GetEventWait(), 1000u);

    nav->run();   // the motion starts: no step yet, the next one in 10 ms
    EXPECT_TRUE(MatrixNear(CameraWorld(), At(0, 0, 30), 0));
    EXPECT_EQ(nav->GetEventWait(), 10u);
    // The clock counts microseconds: 4000 of them are 4 ms, which leaves 6 of the 10 ms until the
    // step.
    host->now += 4000;
    nav->run();
    EXPECT_EQ(nav->GetEventWait(), 6u);
    EXPECT_TRUE(MatrixNear(CameraWorld(), At(0, 0, 30), 0));

    // Two motions before the step: it turns by both together, and flies one cruisespeed forward.
    Feed({Move(104, 50, LEFT), Move(110, 50, LEFT)});
    // Completes the 10 ms, so the step is due. The motions of 4 and 6 pixels have added up to 10,
    // a yaw of -0.05, and the flight of 0.06 goes along the direction after the turn.
    host->now += 6000;
    nav->run();
    const float c = std::cos(-0.05f), s = std::sin(-0.05f);
    EXPECT_TRUE(MatrixNear(CameraWorld(), Pose({c, 0, -s}, {0, 1, 0}, {s, 0, c}, {-0.06f * s, 0, 30 - 0.06f * c})));
    // The step uses up the collected motion. If it stayed, the next step would turn the camera by
    // the same amount again.
    EXPECT_EQ(nav->motionDelta, (NavigationPoint{0, 0}));
    nav->run();   // not due again yet
    EXPECT_TRUE(MatrixNear(CameraWorld(), Pose({c, 0, -s}, {0, 1, 0}, {s, 0, c}, {-0.06f * s, 0, 30 - 0.06f * c})));
    EXPECT_EQ(nav->GetEventWait(), 10u);

    // Released: the motion ends and the loop waits as long as it is told again.
    Feed(Move(110, 50));
    // No LEFT_UP was sent: a motion that reports no held button is enough to end the flight.
    EXPECT_FALSE(catia.flyMoving);
    nav->run();
    EXPECT_EQ(nav->GetEventWait(), 1000u);
}

TEST_F(NavigationModule, AModuleInMotionStillTakesItsEvents)
{
    Start("CATIA");
    PressButton("flyMode");
    PressButton("fly");
    Feed(Press(MouseInput::LEFT_DOWN, 100, 50, LEFT));
    ASSERT_TRUE(nav->CATIA().flyMoving);
    // The module's own loop on its own thread: the release and the QUIT behind it must get through
    // while the camera flies.
    nav->GetQueue().Push(NewEvent<Event::INPUT_MOUSE>(Move(100, 50).mouse));
    // Both events are queued before the loop starts, with the QUIT last, so the loop handles the
    // release before it ends.
    nav->GetQueue().Push(Event::CreateQuit());
    // The lambda holds its own shared_ptr, which keeps the module alive for as long as the thread
    // runs.
    std::thread loop([module = nav] { module->loop(); });
    // Returns only when the loop has taken the QUIT. If the flight kept the loop from its queue,
    // the test would hang here. The flag below is read after the join, so no other thread can be
    // writing it.
    loop.join();
    EXPECT_FALSE(nav->CATIA().flyMoving);
}

}  // namespace
}  // namespace KELO
