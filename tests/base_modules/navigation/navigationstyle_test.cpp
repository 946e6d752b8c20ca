#include "base_modules/navigation/navigationtesting.h"

#include "navigation/cinema4dstyle.h"
#include "navigation/mayastyle.h"

namespace KELO {
namespace {

using namespace Testing;

}  // namespace

// The styles' tables (catiastyle_test.cpp and the others) instantiate this.
TEST_P(NavigationStyle, MovesTheCameraAsTheClosedFormSays)
{
    const StyleCase& c = GetParam();
    Start(c.style);
    ASSERT_EQ(nav->CurrentStyle().GetDisplayName(), c.style);
    nav->pivot = c.pivot;
    for (const char* button : c.presses) PressButton(button);
    Feed(c.inputs);
    ASSERT_TRUE(Pump());
    EXPECT_TRUE(MatrixNear(CameraWorld(), c.expected));
}

namespace {

TEST(NavigationAxisLock, TheFirstMotionChoosesTheAxisForTheWholeDrag)
{
    struct Case {
        NavigationPoint first, second;
        NavigationPoint firstOut, secondOut;
    };
    const Case cases[] = {
        {{10, 3}, {2, 9}, {10, 0}, {2, 0}},
        {{3, -10}, {9, 2}, {0, -10}, {0, 2}},
        {{4, 4}, {5, 1}, {0, 4}, {0, 1}},   // a tie is vertical
    };
    for (const Case& c : cases) {
        AxisLock lock;
        EXPECT_EQ(lock.Apply(c.first), c.firstOut);
        EXPECT_EQ(lock.Apply(c.second), c.secondOut);
        lock.Clear();
        EXPECT_EQ(lock.Apply(c.second).x != 0, std::abs(c.second.x) > std::abs(c.second.y));
    }
}

class NavigationFovDrag : public NavigationFixture {};

// Cinema4D's zoom mode drags the field of view with the right button: each motion narrows it by dx,
// never below 0, and the release hands the camera's value to the parameter.
TEST_F(NavigationFovDrag, NarrowsTheFieldOfViewAndReportsItOnRelease)
{
    Start("Cinema4D");
    SetParameter("upFix", "1");   // a levelled camera
    ASSERT_EQ(TheCamera().upFix, Camera::UP_FIX_FIXED);
    main.clear();
    second.clear();
    Feed(KeyDown(KEY_NUMPAD2));
    Feed({Press(MouseInput::RIGHT_DOWN, 100, 50, RIGHT), Move(130, 50, RIGHT)});
    EXPECT_TRUE(nav->interacting);
    EXPECT_EQ(nav->fov, 15);
    ASSERT_TRUE(Pump());
    // The up-fix travels as -1: the camera keeps its own.
    EXPECT_EQ(Of(second, "SCENE_CAMERA_PARAMETERS_SET"), std::vector<std::string>{"SCENE_CAMERA_PARAMETERS_SET 0 1 1 10000 15 -1"});
    EXPECT_EQ(TheCamera().fov, 15);
    EXPECT_EQ(TheCamera().upFix, Camera::UP_FIX_FIXED);
    EXPECT_TRUE(Of(main, "PARAM_SET").empty());   // nothing copied back during the drag

    Feed(Move(180, 50, RIGHT));   // never below 0
    EXPECT_EQ(nav->fov, 0);
    Feed(Move(170, 50, RIGHT));
    EXPECT_EQ(nav->fov, 10);
    ASSERT_TRUE(Pump());

    Feed(Mouse(MouseInput::RIGHT_UP, 170, 50, NONE));
    EXPECT_FALSE(nav->interacting);
    ASSERT_TRUE(Pump());
    EXPECT_EQ(Parameters().Get(ID("FOV")), "10");
    EXPECT_EQ(nav->fov, 10);
}

// A drag begins at the camera's field of view, also before the module has heard the parameter.
TEST_F(NavigationFovDrag, StartsFromTheCamerasFieldOfView)
{
    Start("Maya");
    PressButton("zoomMaya");
    ASSERT_EQ(nav->fov, 0);
    Feed({Press(MouseInput::LEFT_DOWN, 100, 50, LEFT), Move(105, 50, LEFT)});
    EXPECT_EQ(nav->fov, 40);
    Feed(Mouse(MouseInput::LEFT_UP, 105, 50, NONE));
    EXPECT_FALSE(nav->interacting);
}

class NavigationStyleKeys : public NavigationFixture {};

TEST_F(NavigationStyleKeys, KeysOfOtherWindowsChangeNoStyleState)
{
    Start("Maya");
    Feed({Key(KeyInput::KEY_DOWN, KEY_ALT, 0, WINDOW + 1), Key(KeyInput::KEY_DOWN, KEY_SHIFT, 0, WINDOW + 1)});
    const auto& maya = static_cast<const Navigation::NavigationStyleMayaSpecific&>(nav->CurrentStyle());
    EXPECT_FALSE(maya.altHeld);
    EXPECT_FALSE(maya.shiftHeld);
    SetParameter("navigationStyle", "Cinema4D");
    Feed(Key(KeyInput::KEY_DOWN, KEY_NUMPAD3, 0, WINDOW + 1));
    const auto& cinema = static_cast<const Navigation::NavigationStyleCinema4DSpecific&>(nav->CurrentStyle());
    EXPECT_TRUE(IsActionOn(cinema.actions, "panCinema4D"));
}

}  // namespace
}  // namespace KELO
