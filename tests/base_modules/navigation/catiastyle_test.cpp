/*
 * Drives the CATIA navigation style with mouse input and page buttons and compares the resulting
 * camera pose with one worked out by hand. A table of cases covers single drags and actions
 * through the shared NavigationStyle suite. The fixture tests below it look at what a pose cannot
 * show: which actions are still on, the stored parameters, the log and motion over time. Time is a
 * clock that the test moves itself, so a motion advances by known ticks.
 */
#include "base_modules/navigation/navigationtesting.h"

#include "base/text/floattostring.h"
#include "navigation/catiastyle.h"

namespace KELO {
namespace {

using namespace Testing;

// Cosine and sine of 0.05 radians, the turn that a drag of 10 pixels gives in these cases.
const float c05 = std::cos(0.05f), s05 = std::sin(0.05f);

// The drags start with the mouse resting at (100, 50).
std::vector<Input> Then(std::initializer_list<Input> inputs)
{
    std::vector<Input> out{Move(100, 50)};
    out.insert(out.end(), inputs);
    return out;
}

// The camera starts at (0, 0, 30). A pan moves it 0.06 per pixel, against the mouse in x: 10 and 4
// pixels give -0.6 and 0.24. A dolly moves it 0.2 per pixel, so 10 pixels down lead from 30 to 32,
// and a zoom step is 10. The middle button alone pans at first but dollies once a rotation has
// happened in the same press. "PanActionPansOneLeftDrag" drags twice and still expects -0.6, not
// -1.2, because the action ends with the first release.
const StyleCase CATIA_CASES[] = {
    {"MiddleDragPans", "CATIA", {}, Then({Press(MouseInput::MIDDLE_DOWN, 100, 50, MIDDLE), Move(110, 54, MIDDLE)}),
     At(-0.6f, 0.24f, 30)},
    {"MiddleWithRightOrbitsTheCentre", "CATIA", {},
     Then({Press(MouseInput::MIDDLE_DOWN, 100, 50, MIDDLE), Press(MouseInput::RIGHT_DOWN, 100, 50, MIDDLE_RIGHT),
           Move(110, 50, MIDDLE_RIGHT)}),
     YawedAbout(-0.05f, {0, 0, 0}, 30)},
    {"MiddleAloneAfterARotationDollies", "CATIA", {},
     Then({Press(MouseInput::MIDDLE_DOWN, 100, 50, MIDDLE), Press(MouseInput::LEFT_DOWN, 100, 50, MIDDLE_LEFT),
           Move(110, 50, MIDDLE_LEFT), Mouse(MouseInput::LEFT_UP, 110, 50, MIDDLE), Move(110, 60, MIDDLE)}),
     YawedAbout(-0.05f, {0, 0, 0}, 32)},
    {"MiddleClickGoesToTheSurface", "CATIA", {},
     {Move(103, 50), Press(MouseInput::MIDDLE_DOWN, 103, 50, MIDDLE), Mouse(MouseInput::MIDDLE_UP, 103, 50, NONE)},
     At(FrontFaceAt(103).x, 0, 30)},
    {"PanActionPansOneLeftDrag", "CATIA", {"pan"},
     Then({Press(MouseInput::LEFT_DOWN, 100, 50, LEFT), Move(110, 50, LEFT), Mouse(MouseInput::LEFT_UP, 110, 50, NONE),
           Press(MouseInput::LEFT_DOWN, 110, 50, LEFT), Move(120, 50, LEFT)}),
     At(-0.6f, 0, 30)},
    {"RotateActionOrbits", "CATIA", {"rotate"}, Then({Press(MouseInput::LEFT_DOWN, 100, 50, LEFT), Move(110, 50, LEFT)}),
     YawedAbout(-0.05f, {0, 0, 0}, 30)},
    {"ZoomInDolliesByTheZoomStep", "CATIA", {"zoomIn"}, {}, At(0, 0, 20)},
    {"ZoomOutDolliesBack", "CATIA", {"zoomOut"}, {}, At(0, 0, 40)},
    {"FitAllInFitsTheScene", "CATIA", {"fitAllIn"}, {}, FittedToCube()},
    {"TurnHeadActionTurnsInFlyMode", "CATIA", {"flyMode", "turnHead"},
     Then({Press(MouseInput::LEFT_DOWN, 100, 50, LEFT), Move(110, 50, LEFT)}),
     Pose({c05, 0, s05}, {0, 1, 0}, {-s05, 0, c05}, {0, 0, 30})},
    {"MiddleWithLeftTurnsInPlaceInFlyMode", "CATIA", {"flyMode"},
     Then({Press(MouseInput::MIDDLE_DOWN, 100, 50, MIDDLE), Press(MouseInput::LEFT_DOWN, 100, 50, MIDDLE_LEFT),
           Move(110, 50, MIDDLE_LEFT)}),
     Pose({c05, 0, s05}, {0, 1, 0}, {-s05, 0, c05}, {0, 0, 30})},
};
// The prefix tells these cases apart from those of other styles that feed the same suite.
INSTANTIATE_TEST_SUITE_P(CATIA, NavigationStyle, testing::ValuesIn(CATIA_CASES), StyleCaseName);

class CATIAStyle : public NavigationFixture {
protected:
    void SetUp() override { Start("CATIA"); }
    Navigation::NavigationStyleCATIASpecific& Style() { return nav->CATIA(); }
};

TEST_F(CATIAStyle, ALeftPressPicksAndActionsEndWithTheirDrag)
{
    Feed({Move(100, 50), Press(MouseInput::LEFT_DOWN, 100, 50, LEFT)});
    EXPECT_EQ(nav->pickedNodeID, CUBE);
    // Two actions are switched on together, and one press and release without any movement must
    // clear both.
    PressButton("pan");
    PressButton("rotate");
    Feed({Press(MouseInput::LEFT_DOWN, 100, 50, LEFT), Mouse(MouseInput::LEFT_UP, 100, 50, NONE)});
    EXPECT_FALSE(AnyActionOn(Style().viewActions));
}

// One press of a button changes the speed by 0.05, from 0.06 to 0.11, in the parameter and in the
// field alike. Going back by subtraction may not give exactly the same float, hence the tolerance
// and the comparison with the field's own text.
TEST_F(CATIAStyle, AccelerateAndDecelerateSetTheCruiseSpeed)
{
    PressButton("flyMode");
    PressButton("accelerate");
    EXPECT_EQ(Parameters().Get(ID("cruisespeed")), FloatToString(0.06f + 0.05f));
    EXPECT_FLOAT_EQ(nav->cruiseSpeed, 0.11f);
    EXPECT_FALSE(AnyActionOn(Style().flyActions));
    PressButton("decelerate");
    EXPECT_EQ(Parameters().Get(ID("cruisespeed")), FloatToString(nav->cruiseSpeed));
    EXPECT_NEAR(nav->cruiseSpeed, 0.06f, 1e-6f);
}

TEST_F(CATIAStyle, FlyModeTogglesWhenItsValueDiffers)
{
    struct Step {
        const char* value;
        bool flyMode;
    };
    // A value is compared with the current state, 0 or 1, and toggles it when they differ. So "2"
    // differs from 1 and switches off, "0" then equals the state and does nothing, and "7"
    // switches on. "x" is no integer and leaves the mode as it was. That makes three changes.
    const Step steps[] = {{"1", true}, {"1", true}, {"2", false}, {"0", false}, {"7", true}, {"x", true}};
    for (const Step& step : steps) {
        SetParameter("flyMode", step.value);
        EXPECT_EQ(Style().flyModeAction.active != 0, step.flyMode) << step.value;
    }
    EXPECT_TRUE(log.Has("<Param>Invalid parameter type (INT)Navigation.flyMode.0", 1));
    // Each change rebuilt the page with the other list of buttons.
    EXPECT_EQ(Of(main, "GUI_PARAMS_REMOVE").size(), 3u);
}

TEST_F(CATIAStyle, FlyingTurnsByTheMouseAndMovesForwardEachTick)
{
    PressButton("flyMode");
    PressButton("fly");
    Feed({Move(100, 50), Press(MouseInput::LEFT_DOWN, 100, 50, LEFT)});
    ASSERT_TRUE(Style().flyMoving);
    // The clock has not moved yet, so this run starts the motion without a step; the loop then
    // counts whole ticks.
    nav->run();
    for (int tick = 1; tick <= 3; ++tick) {
        host->now += Navigation::MOTION_TICK_US;
        nav->run();
        // A tick moves the camera forward by the cruise speed of 0.06, so after three ticks it is
        // at 29.82. The mouse rests at its press point, hence no turn.
        EXPECT_TRUE(MatrixNear(CameraWorld(), At(0, 0, 30 - 0.06f * float(tick)))) << tick;
    }
}

}  // namespace
}  // namespace KELO
