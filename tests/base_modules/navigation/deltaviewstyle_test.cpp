/*
 * Checks which modifier and button combinations move the camera in the DeltaView style, and by how
 * much. The table pairs simulated input with the camera pose expected after it, and the shared
 * NavigationStyle suite runs over it. A separate fixture test covers the pivot pick, which must
 * leave the camera where it was.
 */
#include "base_modules/navigation/navigationtesting.h"

namespace KELO {
namespace {

using namespace Testing;

const float c05 = std::cos(0.05f), s05 = std::sin(0.05f);

// The pairs of a drag are motion steps that add up: 10 pixels at a rotspeed of 0.005 turn by 0.05.
// With Ctrl and Alt the first step picks the axis: after {10, 3} the drag is horizontal, so {2, 5}
// adds only 2 and the yaw is 12 * 0.005 = 0.06.
const StyleCase DELTAVIEW_CASES[] = {
    {"CtrlLeftDragOrbitsThePivot", "DeltaView", {}, Drag({KEY_CONTROL}, MouseInput::LEFT_DOWN, LEFT, {{10, 0}}),
     Pose({c05, 0, s05}, {0, 1, 0}, {-s05, 0, c05}, {5 - 5 * c05 - 30 * s05, 0, -5 * s05 + 30 * c05}), {5, 0, 0}},
    {"CtrlMiddleDragPans", "DeltaView", {}, Drag({KEY_CONTROL}, MouseInput::MIDDLE_DOWN, MIDDLE, {{10, 4}}),
     At(-0.6f, 0.24f, 30)},
    {"CtrlRightDragDollies", "DeltaView", {}, Drag({KEY_CONTROL}, MouseInput::RIGHT_DOWN, RIGHT, {{0, 10}}), At(0, 0, 28)},
    {"CtrlAltLeftDragOrbitsAboutOneAxis", "DeltaView", {},
     Drag({KEY_CONTROL, KEY_ALT}, MouseInput::LEFT_DOWN, LEFT, {{10, 3}, {2, 5}}), YawedAbout(-0.06f, {0, 0, 0}, 30)},
    {"CtrlAltRightDragPansAlongOneAxis", "DeltaView", {},
     Drag({KEY_CONTROL, KEY_ALT}, MouseInput::RIGHT_DOWN, RIGHT, {{3, 10}, {5, 2}}), At(0, 0.72f, 30)},
    {"CtrlShiftLeftDragTurnsInPlace", "DeltaView", {},
     Drag({KEY_CONTROL, KEY_SHIFT}, MouseInput::LEFT_DOWN, LEFT, {{10, 0}}),
     Pose({c05, 0, s05}, {0, 1, 0}, {-s05, 0, c05}, {0, 0, 30})},
    {"AltRightClickFits", "DeltaView", {}, Drag({KEY_ALT}, MouseInput::RIGHT_DOWN, RIGHT, {}), FittedToCube()},
    {"NoModifierDoesNothing", "DeltaView", {}, Drag({}, MouseInput::LEFT_DOWN, LEFT, {{10, 0}}), At(0, 0, 30)},
    {"AllThreeModifiersDoNothing", "DeltaView", {},
     Drag({KEY_CONTROL, KEY_ALT, KEY_SHIFT}, MouseInput::LEFT_DOWN, LEFT, {{10, 0}}), At(0, 0, 30)},
};
INSTANTIATE_TEST_SUITE_P(DeltaView, NavigationStyle, testing::ValuesIn(DELTAVIEW_CASES), StyleCaseName);

class DeltaViewStyle : public NavigationFixture {};

TEST_F(DeltaViewStyle, ShiftRightClickPutsThePivotOnTheSurface)
{
    Start("DeltaView");
    Feed({Move(103, 50), KeyDown(KEY_SHIFT), Press(MouseInput::RIGHT_DOWN, 103, 50, RIGHT)});
    EXPECT_TRUE(VectorNear(nav->pivot, FrontFaceAt(103)));
    EXPECT_TRUE(MatrixNear(CameraWorld(), At(0, 0, 30), 0));
    // The click is at x 100 instead of 103, so an unwanted pick would move the pivot and fail the
    // check.
    Feed({KeyUp(KEY_SHIFT), Press(MouseInput::RIGHT_DOWN, 100, 50, RIGHT)});   // without Shift: nothing
    EXPECT_TRUE(VectorNear(nav->pivot, FrontFaceAt(103)));
}

}  // namespace
}  // namespace KELO
