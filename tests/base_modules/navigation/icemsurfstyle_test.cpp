/*
 * Checks the ICEM Surf style, where Shift enables the button drags and page buttons choose the
 * kind of motion, the centre of rotation or a fixed view. The table covers input or a pressed
 * button that leads to one camera pose. The fixture tests cover what needs several steps: a choice
 * must act once when it is made, not again when another parameter changes, and the dynamic pivot
 * must be picked once per drag.
 */
#include "base_modules/navigation/navigationtesting.h"

#include "navigation/icemsurfstyle.h"

namespace KELO {
namespace {

using namespace Testing;

const float c05 = std::cos(0.05f), s05 = std::sin(0.05f);
const float d = 2 * std::sqrt(3.0f);   // the cube's diagonal, the fitted distance

// The order of the modifiers counts. Shift before Ctrl locks the drag to its first axis, so {10,
// 3} and {2, 5} yaw by 12 * 0.005 = 0.06, while Ctrl before Shift blocks the drag and the camera
// stays at 30. A wheel step of -120 at a zoomspeed of 0.2 moves the camera back by 24, from 30 to
// 54.
const StyleCase ICEM_CASES[] = {
    {"ShiftLeftDragOrbitsTheCentre", "ICEM Surf", {}, Drag({KEY_SHIFT}, MouseInput::LEFT_DOWN, LEFT, {{10, 0}}),
     YawedAbout(-0.05f, {0, 0, 0}, 30)},
    {"WithoutShiftNoButtonMoves", "ICEM Surf", {}, Drag({}, MouseInput::LEFT_DOWN, LEFT, {{10, 0}}), At(0, 0, 30)},
    {"TheWheelDolliesWithoutShift", "ICEM Surf", {}, {Wheel(-120)}, At(0, 0, 54)},
    {"ShiftMiddleDragPans", "ICEM Surf", {}, Drag({KEY_SHIFT}, MouseInput::MIDDLE_DOWN, MIDDLE, {{10, 0}}),
     At(-0.6f, 0, 30)},
    {"WalkOrbitsAboutTheVerticalOnly", "ICEM Surf", {"walkICEMSurf"},
     Drag({KEY_SHIFT}, MouseInput::LEFT_DOWN, LEFT, {{10, 20}}), YawedAbout(-0.05f, {0, 0, 0}, 30)},
    {"WalkRightDragDollies", "ICEM Surf", {"walkICEMSurf"}, Drag({KEY_SHIFT}, MouseInput::RIGHT_DOWN, RIGHT, {{0, 10}}),
     At(0, 0, 32)},
    {"FlyOrbitsFreely", "ICEM Surf", {"flyICEMSurf"}, Drag({KEY_SHIFT}, MouseInput::LEFT_DOWN, LEFT, {{0, 20}}),
     PitchedAbout(0.1f, {0, 0, 0}, 30)},
    {"TurnHeadTurnsInPlace", "ICEM Surf", {"turnHeadICEMSurf"}, Drag({KEY_SHIFT}, MouseInput::LEFT_DOWN, LEFT, {{10, 0}}),
     Pose({c05, 0, s05}, {0, 1, 0}, {-s05, 0, c05}, {0, 0, 30})},
    {"ShiftThenCtrlKeepsTheDragOnItsFirstAxis", "ICEM Surf", {},
     Drag({KEY_SHIFT, KEY_CONTROL}, MouseInput::LEFT_DOWN, LEFT, {{10, 3}, {2, 5}}), YawedAbout(-0.06f, {0, 0, 0}, 30)},
    {"CtrlThenShiftBlocksNavigation", "ICEM Surf", {},
     Drag({KEY_CONTROL, KEY_SHIFT}, MouseInput::LEFT_DOWN, LEFT, {{10, 3}, {2, 5}}), At(0, 0, 30)},
    {"CentreOfGeometryOrbitsThePivot", "ICEM Surf", {"centreOfGeometryCentreOfRotationICEMSurf"},
     Drag({KEY_SHIFT}, MouseInput::LEFT_DOWN, LEFT, {{10, 0}}),
     Pose({c05, 0, s05}, {0, 1, 0}, {-s05, 0, c05}, {5 - 5 * c05 - 30 * s05, 0, -5 * s05 + 30 * c05}), {5, 0, 0}},
    {"ZoomInDolliesByTheZoomStep", "ICEM Surf", {"zoomInICEMSurf"}, {}, At(0, 0, 20)},
    {"ZoomOutDolliesBack", "ICEM Surf", {"zoomOutICEMSurf"}, {}, At(0, 0, 40)},
    {"FrontView", "ICEM Surf", {"frontViewICEMSurf"}, {}, FittedToCube()},
    {"SideView", "ICEM Surf", {"sideViewICEMSurf"}, {}, Pose({0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {d, 0, 0})},
    {"TopView", "ICEM Surf", {"topViewICEMSurf"}, {}, Pose({1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0, d, 0})},
    {"RearView", "ICEM Surf", {"rearViewICEMSurf"}, {}, Pose({-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, -d})},
};
INSTANTIATE_TEST_SUITE_P(ICEMSurf, NavigationStyle, testing::ValuesIn(ICEM_CASES), StyleCaseName);

class ICEMSurfStyle : public NavigationFixture {
protected:
    void SetUp() override { Start("ICEM Surf"); }
    Navigation::NavigationStyleICEMSurfSpecific& Style() { return nav->ICEMSurf(); }
};

// A chosen view is set when it is chosen, not again after every later change of another parameter.
TEST_F(ICEMSurfStyle, AChosenViewIsSetOnce)
{
    PressButton("topViewICEMSurf");
    EXPECT_TRUE(MatrixNear(CameraWorld(), Pose({1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0, d, 0})));
    // Moves the camera off the top view behind the style's back. If either parameter change below
    // applied the chosen view again, the comparison with zero tolerance would fail.
    scene->SetLocalMatrix(CAMERA, At(0, 0, 30));
    SetParameter("rotspeed", "0.004");
    SetParameter("freeICEMSurf", "1");
    EXPECT_TRUE(MatrixNear(CameraWorld(), At(0, 0, 30), 0));
    EXPECT_TRUE(Style().IsOn("topViewICEMSurf"));   // still the chosen one on the page
    PressButton("topViewICEMSurf");                   // chosen again: set again
    EXPECT_TRUE(MatrixNear(CameraWorld(), Pose({1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0, d, 0})));
}

TEST_F(ICEMSurfStyle, TheCentreOfGeometryRecentresThePivotOnce)
{
    // A pivot far from the cube's centre makes the recentring visible. The button only clears
    // firstRunDone; the pivot itself moves in the next run().
    nav->pivot = {9, 9, 9};
    PressButton("centreOfGeometryCentreOfRotationICEMSurf");
    EXPECT_FALSE(nav->firstRunDone);
    nav->run();
    EXPECT_TRUE(VectorNear(nav->pivot, {0, 0, 0}));
    // The option is still chosen here, so the flag staying true shows that an unrelated parameter
    // does not ask for another recentring, which would throw away a pivot set since.
    nav->pivot = {9, 9, 9};
    SetParameter("rotspeed", "0.004");
    EXPECT_TRUE(nav->firstRunDone);
}

TEST_F(ICEMSurfStyle, TheDynamicCentrePicksThePivotAtEachDragsFirstMotion)
{
    PressButton("dynamicCentreOfRotationICEMSurf");
    // The press is at x 101 and the first motion at 102, so the expected point tells a pick at the
    // motion from a pick at the press.
    Feed({Move(101, 50), KeyDown(KEY_SHIFT), Press(MouseInput::LEFT_DOWN, 101, 50, LEFT), Move(102, 50, LEFT)});
    EXPECT_TRUE(VectorNear(nav->pivot, FrontFaceAt(102)));
    const Vector3 first = nav->pivot;
    Feed(Move(100, 50, LEFT));   // the same drag: the pivot stays
    EXPECT_EQ(nav->pivot, first);
    // The release ends the first drag, which lets the first motion of the next one, at x 99, pick
    // a different point on the face.
    Feed({Mouse(MouseInput::LEFT_UP, 100, 50, NONE), Press(MouseInput::LEFT_DOWN, 100, 50, LEFT), Move(99, 50, LEFT)});
    EXPECT_FALSE(nav->pivot == first);   // a new drag picks again
    EXPECT_TRUE(Style().pivotPicked);
}

}  // namespace
}  // namespace KELO
