/*
 * Checks the Cinema4D navigation style, where a mode chosen by keypad key or page button decides
 * what the left and right drags do. The table feeds keys and one drag to the shared
 * NavigationStyle suite and compares the final camera pose. The fixture tests then follow the
 * state between inputs: the picked node, the pivot that rotations turn about, the active mode and
 * the held control key.
 */
#include "base_modules/navigation/navigationtesting.h"

#include "navigation/cinema4dstyle.h"

namespace KELO {
namespace {

using namespace Testing;

const float c05 = std::cos(0.05f), s05 = std::sin(0.05f);

// Builds a drag from (100, 50) by the given offset. The inputs in before come first, because the
// mode and control keys must be down when the button is pressed. There is no release, so the pose
// is the one reached with the button still held.
std::vector<Input> Drag(MouseInput::Kind press, Buttons held, int dx, int dy, std::initializer_list<Input> before = {})
{
    std::vector<Input> out(before);
    out.push_back(Move(100, 50));
    out.push_back(Press(press, 100, 50, held));
    out.push_back(Move(100 + dx, 50 + dy, held));
    return out;
}

// A trailing vector in a case is the pivot. With the pivot at (5, 0, 0) the eye lies at (-5, 0,
// 30) from it; turning that offset by 0.05 and adding the pivot back gives the expected position.
// The roll about (2, 0, 0) works the same way in x and y. With control held the eye stays where it
// is and just the axes turn. Dollying is 0.2 per unit: 10 pixels lead from 30 to 28, a wheel step
// of -120 to 54.
const StyleCase CINEMA4D_CASES[] = {
    {"LeftDragPans", "Cinema4D", {}, Drag(MouseInput::LEFT_DOWN, LEFT, 10, 4), At(-0.6f, 0.24f, 30)},
    {"MiddleDragPans", "Cinema4D", {}, Drag(MouseInput::MIDDLE_DOWN, MIDDLE, 10, 4), At(-0.6f, 0.24f, 30)},
    {"RightDragDolliesWhenPanning", "Cinema4D", {}, Drag(MouseInput::RIGHT_DOWN, RIGHT, 10, 0), At(0, 0, 28)},
    {"LeftDragDolliesWhenZooming", "Cinema4D", {}, Drag(MouseInput::LEFT_DOWN, LEFT, 10, 0, {KeyDown(KEY_NUMPAD2)}),
     At(0, 0, 28)},
    {"ZoomButtonSelectsZooming", "Cinema4D", {"zoomCinema4D"}, Drag(MouseInput::LEFT_DOWN, LEFT, 10, 0), At(0, 0, 28)},
    {"LeftDragOrbitsThePivotWhenRotating", "Cinema4D", {}, Drag(MouseInput::LEFT_DOWN, LEFT, 10, 0, {KeyDown(KEY_NUMPAD3)}),
     Pose({c05, 0, s05}, {0, 1, 0}, {-s05, 0, c05}, {5 - 5 * c05 - 30 * s05, 0, -5 * s05 + 30 * c05}), {5, 0, 0}},
    {"CtrlLeftDragTurnsInPlaceWhenRotating", "Cinema4D", {},
     Drag(MouseInput::LEFT_DOWN, LEFT, 10, 0, {KeyDown(KEY_NUMPAD3), KeyDown(KEY_CONTROL)}),
     Pose({c05, 0, s05}, {0, 1, 0}, {-s05, 0, c05}, {0, 0, 30})},
    {"RightDragRollsAboutThePivotWhenRotating", "Cinema4D", {},
     Drag(MouseInput::RIGHT_DOWN, RIGHT, 10, 0, {KeyDown(KEY_NUMPAD3)}),
     Pose({c05, -s05, 0}, {s05, c05, 0}, {0, 0, 1}, {2 - 2 * c05, 2 * s05, 30}), {2, 0, 0}},
    {"CtrlRightDragRollsInPlace", "Cinema4D", {},
     Drag(MouseInput::RIGHT_DOWN, RIGHT, 10, 0, {KeyDown(KEY_NUMPAD3), KeyDown(KEY_CONTROL)}),
     Pose({c05, -s05, 0}, {s05, c05, 0}, {0, 0, 1}, {0, 0, 30}), {2, 0, 0}},
    {"TheWheelDollies", "Cinema4D", {}, {Wheel(-120)}, At(0, 0, 54)},
};
INSTANTIATE_TEST_SUITE_P(Cinema4D, NavigationStyle, testing::ValuesIn(CINEMA4D_CASES), StyleCaseName);

class Cinema4DStyle : public NavigationFixture {
protected:
    void SetUp() override { Start("Cinema4D"); }
    const Navigation::NavigationStyleCinema4DSpecific& Style() const
    {
        // The cast is unchecked, so it relies on SetUp having started this very style.
        return static_cast<const Navigation::NavigationStyleCinema4DSpecific&>(nav->CurrentStyle());
    }
};

TEST_F(Cinema4DStyle, AClickPicksTheNodeAndMakesItsPositionThePivot)
{
    // The cube is moved off the origin so that a pivot taken from it differs from one left at
    // zero.
    scene->SetLocalMatrix(CUBE, At(0.5f, 0, 0));
    Feed({Move(100, 50), Press(MouseInput::LEFT_DOWN, 100, 50, LEFT), Mouse(MouseInput::LEFT_UP, 100, 50, NONE)});
    EXPECT_EQ(nav->pickedNodeID, CUBE);
    EXPECT_EQ(nav->pivot, (Vector3{0.5f, 0, 0}));
    // A click on the background: no node, and the next run step recentres the pivot.
    Feed({Move(5, 5), Press(MouseInput::LEFT_DOWN, 5, 5, LEFT), Mouse(MouseInput::LEFT_UP, 5, 5, NONE)});
    EXPECT_EQ(nav->pickedNodeID, NODE_ID_NONE);
    // The click on the background clears this flag, and the cleared flag makes the next run set
    // the pivot again.
    EXPECT_FALSE(nav->firstRunDone);
    nav->run();
    EXPECT_TRUE(VectorNear(nav->pivot, {0.5f, 0, 0}));   // the centre of the moved cube's bounds
    // The release of a drag picks nothing.
    nav->pickedNodeID = 77;
    // One pixel of movement is enough to turn the click into a drag, so the planted 77 must
    // survive the release.
    Feed({Press(MouseInput::LEFT_DOWN, 100, 50, LEFT), Move(101, 50, LEFT), Mouse(MouseInput::LEFT_UP, 101, 50, NONE)});
    EXPECT_EQ(nav->pickedNodeID, 77u);
}

TEST_F(Cinema4DStyle, TheKeypadChoosesTheModeWithoutTouchingThePage)
{
    Feed(KeyDown(KEY_NUMPAD3));
    EXPECT_TRUE(IsActionOn(Style().actions, "rotateCinema4D"));
    EXPECT_FALSE(IsActionOn(Style().actions, "panCinema4D"));
    // The key switches the style's own actions but leaves the page parameter empty, unlike a press
    // of the page button.
    EXPECT_EQ(Parameters().Get(ID("rotateCinema4D")), "");
    Feed(KeyDown(KEY_CONTROL));
    EXPECT_TRUE(Style().controlHeld);
    Feed(KeyUp(KEY_CONTROL));
    EXPECT_FALSE(Style().controlHeld);
}

}  // namespace
}  // namespace KELO
