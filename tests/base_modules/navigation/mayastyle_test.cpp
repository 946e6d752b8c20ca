/*
 * Checks the Maya style, where Alt with a button tumbles, tracks or dollies whatever action is
 * chosen on the page, and a drag without Alt does the chosen action. The table covers drags that
 * end in one camera pose. The fixture tests follow state that outlasts a single event: the picked
 * node, the axis lock and the field of view drag.
 */
#include "base_modules/navigation/navigationtesting.h"

#include "navigation/mayastyle.h"

namespace KELO {
namespace {

using namespace Testing;

// At a rotspeed of 0.005 a drag of 10 pixels turns by 0.05 and one of 20 pixels by 0.1.
const float c05 = std::cos(0.05f), s05 = std::sin(0.05f), c1 = std::cos(0.1f), s1 = std::sin(0.1f);

const Matrix4 TUMBLED = YawedAbout(-0.05f, {0, 0, 0}, 30);

// Dollying follows the horizontal motion here: 10 pixels at a zoomspeed of 0.2 bring the camera
// from 30 to 28. In the Shift case the motion to (110, 53) before the press chooses the horizontal
// axis but does not turn the camera; the two later steps add 10 and 2 pixels, a yaw of 0.06.
const StyleCase MAYA_CASES[] = {
    {"AltLeftDragTumbles", "Maya", {}, Drag({KEY_ALT}, MouseInput::LEFT_DOWN, LEFT, {{10, 0}}), TUMBLED},
    {"AltMiddleDragTracks", "Maya", {}, Drag({KEY_ALT}, MouseInput::MIDDLE_DOWN, MIDDLE, {{10, 4}}), At(-0.6f, 0.24f, 30)},
    {"AltRightDragDollies", "Maya", {}, Drag({KEY_ALT}, MouseInput::RIGHT_DOWN, RIGHT, {{10, 0}}), At(0, 0, 28)},
    {"AltTumblesWhateverActionIsOn", "Maya", {"trackMaya"}, Drag({KEY_ALT}, MouseInput::LEFT_DOWN, LEFT, {{10, 0}}), TUMBLED},
    {"SelectLeftDragDoesNothing", "Maya", {}, Drag({}, MouseInput::LEFT_DOWN, LEFT, {{10, 0}}), At(0, 0, 30)},
    {"TumbleLeftDrag", "Maya", {"tumbleMaya"}, Drag({}, MouseInput::LEFT_DOWN, LEFT, {{10, 0}}), TUMBLED},
    {"TrackMiddleDrag", "Maya", {"trackMaya"}, Drag({}, MouseInput::MIDDLE_DOWN, MIDDLE, {{10, 4}}), At(-0.6f, 0.24f, 30)},
    {"DollyLeftDrag", "Maya", {"dollyMaya"}, Drag({}, MouseInput::LEFT_DOWN, LEFT, {{10, 0}}), At(0, 0, 28)},
    {"RollLeftDrag", "Maya", {"rollMaya"}, Drag({}, MouseInput::LEFT_DOWN, LEFT, {{10, 0}}),
     Pose({c05, -s05, 0}, {s05, c05, 0}, {0, 0, 1}, {0, 0, 30})},
    {"AzimuthElevationLeftDrag", "Maya", {"azimuthElevationMaya"}, Drag({}, MouseInput::LEFT_DOWN, LEFT, {{0, 20}}),
     PitchedAbout(0.1f, {0, 0, 0}, 30)},
    {"YawPitchLeftDragTurnsWithDyReversed", "Maya", {"yawPitchMaya"}, Drag({}, MouseInput::LEFT_DOWN, LEFT, {{0, 20}}),
     Pose({1, 0, 0}, {0, c1, s1}, {0, -s1, c1}, {0, 0, 30})},
    {"FlyLeftDragTurnsInPlace", "Maya", {"flyMaya"}, Drag({}, MouseInput::LEFT_DOWN, LEFT, {{10, 0}}),
     Pose({c05, 0, s05}, {0, 1, 0}, {-s05, 0, c05}, {0, 0, 30})},
    // With Shift every event counts, the motion before the press too: it chooses the axis here.
    {"ShiftKeepsTheDragOnItsFirstAxis", "Maya", {},
     {KeyDown(KEY_SHIFT), KeyDown(KEY_ALT), Move(100, 50), Move(110, 53), Press(MouseInput::LEFT_DOWN, 110, 53, LEFT),
      Move(120, 56, LEFT), Move(122, 61, LEFT)},
     YawedAbout(-0.06f, {0, 0, 0}, 30)},
    {"TheWheelDollies", "Maya", {}, {Wheel(-120)}, At(0, 0, 54)},
};
INSTANTIATE_TEST_SUITE_P(Maya, NavigationStyle, testing::ValuesIn(MAYA_CASES), StyleCaseName);

class MayaStyle : public NavigationFixture {
protected:
    void SetUp() override { Start("Maya"); }
    const Navigation::NavigationStyleMayaSpecific& Style() const
    {
        // The cast is unchecked and holds only while Maya is the current style, as SetUp leaves
        // it. A test that switches styles must not call this afterwards.
        return static_cast<const Navigation::NavigationStyleMayaSpecific&>(nav->CurrentStyle());
    }
};

TEST_F(MayaStyle, ALeftPressPicksWhileSelecting)
{
    Feed({Move(100, 50), Press(MouseInput::LEFT_DOWN, 100, 50, LEFT)});
    EXPECT_EQ(nav->pickedNodeID, CUBE);
}

TEST_F(MayaStyle, AReleaseLetsTheNextDragChooseItsAxis)
{
    // No button is down yet: with Shift held, the plain motion by (10, 3) is enough to lock the
    // horizontal axis.
    Feed({KeyDown(KEY_SHIFT), KeyDown(KEY_ALT), Move(100, 50), Move(110, 53)});
    EXPECT_TRUE(Style().axisLock.axisHorizontal);
    // The release drops the lock. The next motion is (1, 10), so the vertical axis wins and the
    // horizontal pixel is removed, leaving a delta of {0, 10}.
    Feed({Mouse(MouseInput::LEFT_UP, 110, 53, NONE), Press(MouseInput::LEFT_DOWN, 110, 53, LEFT), Move(111, 63, LEFT)});
    EXPECT_FALSE(Style().axisLock.axisHorizontal);
    EXPECT_EQ(nav->motionDelta, (NavigationPoint{0, 10}));
}

TEST_F(MayaStyle, FFitsTheScene)
{
    Feed(KeyDown('F', 'F'));
    EXPECT_TRUE(MatrixNear(CameraWorld(), FittedToCube()));
}

TEST_F(MayaStyle, ZoomingReportsTheFieldOfViewWhenLeftAndMiddleAreUp)
{
    PressButton("zoomMaya");
    Feed(Drag({}, MouseInput::LEFT_DOWN, LEFT, {{5, 0}}));
    ASSERT_TRUE(Pump());   // the event thread applies the new field of view
    // The middle button goes down before the left one comes up, so one of them is held throughout.
    // The position stays at (105, 50), so the field of view keeps the value from the first drag:
    // 45 less 5 pixels is 40.
    Feed({Press(MouseInput::MIDDLE_DOWN, 105, 50, MIDDLE_LEFT), Mouse(MouseInput::LEFT_UP, 105, 50, MIDDLE)});
    EXPECT_TRUE(nav->interacting);   // the middle button still drags the field of view
    Feed(Mouse(MouseInput::MIDDLE_UP, 105, 50, NONE));
    EXPECT_FALSE(nav->interacting);
    ASSERT_TRUE(Pump());
    EXPECT_EQ(Parameters().Get(ID("FOV")), "40");
}

}  // namespace
}  // namespace KELO
