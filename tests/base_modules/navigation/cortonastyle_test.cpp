/*
 * Checks the Cortona navigation style, whose drags set a continuous motion: the mouse offset from
 * the press point acts as a speed, and the camera moves with each tick of the clock. A
 * parameterized suite compares one tick in each mode and sub-mode with a closed formula. The
 * fixture tests cover the switching around it: keys that change the sub-mode while held, the page
 * that follows the mode, the one-shot actions and the avatar height. A motion test needs one run
 * to begin the motion, then a clock step and a second run.
 */
#include "base_modules/navigation/navigationtesting.h"

#include "navigation/cortonastyle.h"

#include <algorithm>

namespace KELO {
namespace {

using namespace Testing;

// One tick of the Cortona style's continuous motion: speed factor 0.01, cruisespeed 0.06, rotspeed
// 0.005, over a floor 10 below the camera's eye.
struct CortonaCase {
    const char* name;
    const char* mode;      // a mode button to press, or null for walking
    const char* subMode;   // a sub-mode button to press, or null for the mode's default
    NavigationPoint drag;  // from the press point
    Matrix4 expected;
};

// Ten pixels times the rotation speed times the speed factor give -0.0005 radians in one tick. The
// steps along an axis follow in the same way: 10 * 0.06 * 0.01 = 0.006.
const float YAW = -10 * 0.005f * 0.01f;
const float cY = std::cos(YAW), sY = std::sin(YAW);
// Turning in place and rolling change the axes and leave the eye at (0, 0, 30); orbiting in the
// study mode moves the eye as well.
const Matrix4 TURNED_IN_PLACE = Pose({cY, 0, -sY}, {0, 1, 0}, {sY, 0, cY}, {0, 0, 30});
const Matrix4 ROLLED = Pose({cY, sY, 0}, {-sY, cY, 0}, {0, 0, 1}, {0, 0, 30});

// The same downward drag has opposite signs in two modes: walking goes forward to 29.994, flying
// goes back to 30.006.
const CortonaCase CORTONA_CASES[] = {
    {"WalkPlanWalksForwardOnTheGround", nullptr, nullptr, {0, 10}, At(0, 0, 29.994f)},
    {"WalkPanWalksSideways", nullptr, "panWalkCortona", {10, 0}, At(0.006f, 0, 30)},
    {"WalkTurnTurnsInPlace", nullptr, "turnWalkCortona", {10, 0}, TURNED_IN_PLACE},
    {"FlyPlanFliesBackForPositiveDy", "flyCortona", nullptr, {0, 10}, At(0, 0, 30.006f)},
    {"FlyPanPansAgainstTheMouse", "flyCortona", "panFlyCortona", {10, 0}, At(0.006f, 0, 30)},
    {"FlyTurnTurnsInPlace", "flyCortona", "turnFlyCortona", {10, 0}, TURNED_IN_PLACE},
    {"FlyRollRolls", "flyCortona", "rollFlyCortona", {10, 0}, ROLLED},
    {"StudyTurnOrbits", "studyCortona", nullptr, {10, 0}, YawedAbout(YAW, {0, 0, 0}, 30)},
    {"StudyPlanDolliesBack", "studyCortona", "planStudyCortona", {0, 10}, At(0, 0, 30.006f)},
    {"StudyPanPans", "studyCortona", "panStudyCortona", {10, 0}, At(0.006f, 0, 30)},
    {"StudyRollRolls", "studyCortona", "rollStudyCortona", {10, 0}, ROLLED},
};

class CortonaSteps : public NavigationFixture, public testing::WithParamInterface<CortonaCase> {};

TEST_P(CortonaSteps, OneTickMovesTheCameraAsTheClosedFormSays)
{
    const CortonaCase& c = GetParam();
    // The floor gives the walking cases their ground. It lies 10 below the eye, which matches the
    // default avatar height, so a walking step changes no height.
    AddGeometry("floor", Floor(100, -10), ROOT);
    Start("Cortona");
    if (c.mode) PressButton(c.mode);
    if (c.subMode) PressButton(c.subMode);
    // The button is not released, because the motion lasts while the mouse is held away from the
    // press point.
    Feed({Move(100, 50), Press(MouseInput::LEFT_DOWN, 100, 50, LEFT), Move(100 + c.drag.x, 50 + c.drag.y, LEFT)});
    nav->run();   // the motion begins
    // With a tolerance of zero this proves that the drag and the first run have not moved the
    // camera at all.
    EXPECT_TRUE(MatrixNear(CameraWorld(), At(0, 0, 30), 0));
    host->now += Navigation::MOTION_TICK_US;
    nav->run();
    // A step is just 0.006 long and a turn 0.0005, so the tolerance has to be far below both.
    EXPECT_TRUE(MatrixNear(CameraWorld(), c.expected, 1e-5f));
}

INSTANTIATE_TEST_SUITE_P(Cortona, CortonaSteps, testing::ValuesIn(CORTONA_CASES),
                         [](const testing::TestParamInfo<CortonaCase>& info) { return std::string(info.param.name); });

class CortonaStyle : public NavigationFixture {
protected:
    void SetUp() override { Start("Cortona"); }
    Navigation::NavigationStyleCortonaSpecific& Style() { return nav->Cortona(); }
};

TEST_F(CortonaStyle, AltAndSpaceSwitchTheSubModeWhileHeld)
{
    struct Case {
        const char* mode;
        std::vector<int> keys;
        const char* held;
        const char* restored;
    };
    // With both keys held, flying and studying go to their roll sub-mode, while walking goes to
    // the turn sub-mode, the same as with space alone.
    const Case cases[] = {
        {"walkCortona", {KEY_ALT}, "panWalkCortona", "planWalkCortona"},
        {"walkCortona", {KEY_SPACE}, "turnWalkCortona", "planWalkCortona"},
        {"walkCortona", {KEY_ALT, KEY_SPACE}, "turnWalkCortona", "planWalkCortona"},
        {"flyCortona", {KEY_ALT}, "panFlyCortona", "planFlyCortona"},
        {"flyCortona", {KEY_SPACE}, "turnFlyCortona", "planFlyCortona"},
        {"flyCortona", {KEY_ALT, KEY_SPACE}, "rollFlyCortona", "planFlyCortona"},
        {"studyCortona", {KEY_ALT}, "panStudyCortona", "turnStudyCortona"},
        {"studyCortona", {KEY_SPACE}, "planStudyCortona", "turnStudyCortona"},
        {"studyCortona", {KEY_ALT, KEY_SPACE}, "rollStudyCortona", "turnStudyCortona"},
    };
    for (const Case& c : cases) {
        // The cases of one mode follow each other on the same style, so the mode is switched just
        // when needed. Each case starts from the sub-mode that the one before it restored.
        if (!Style().IsOn(c.mode)) PressButton(c.mode);
        for (int key : c.keys) Feed(KeyDown(key));
        nav->run();   // the run step switches, without any drag
        EXPECT_TRUE(Style().IsOn(c.held)) << c.mode << " " << c.held;
        // No run follows the releases: the key up itself brings the earlier sub-mode back.
        for (int key : c.keys) Feed(KeyUp(key));
        EXPECT_TRUE(Style().IsOn(c.restored)) << c.mode << " " << c.restored;
        EXPECT_FALSE(Style().IsOn(c.held)) << c.mode << " " << c.held;
    }
}

TEST_F(CortonaStyle, AModeChangeShowsThatModesSubModes)
{
    PressButton("flyCortona");
    EXPECT_TRUE(Style().IsOn("flyCortona"));
    EXPECT_FALSE(Style().IsOn("walkCortona"));
    EXPECT_EQ(Of(main, "GUI_PARAMS_REMOVE").size(), 1u);
    const std::vector<std::string> page = Of(main, "GUI_PARAM_REGISTER");
    // The equals sign is part of the searched prefix, so a name that merely begins a longer one
    // does not count as registered.
    auto registered = [&](const std::string& name) {
        return std::find_if(page.begin(), page.end(), [&](const std::string& r) {
                   return r.rfind("GUI_PARAM_REGISTER " + name + "=", 0) == 0;
               }) != page.end();
    };
    EXPECT_TRUE(registered("planFlyCortona"));
    EXPECT_TRUE(registered("rollFlyCortona"));
    EXPECT_FALSE(registered("planWalkCortona"));
    EXPECT_TRUE(registered("fitAllInCortona"));
    EXPECT_TRUE(registered("avatarHeightCortona"));
    // A sub-mode chosen earlier is still chosen when its mode comes back.
    PressButton("turnFlyCortona");
    PressButton("walkCortona");
    PressButton("flyCortona");
    EXPECT_TRUE(Style().IsOn("turnFlyCortona"));
}

// The button arms the action and the next left press uses it up. That press also becomes the
// starting point of a motion.
TEST_F(CortonaStyle, GoToMovesTheOrbitCentreToTheSurfaceAndStartsFromThere)
{
    PressButton("goToCortona");
    EXPECT_TRUE(Style().goToArmed);
    Feed({Move(103, 50), Press(MouseInput::LEFT_DOWN, 103, 50, LEFT)});
    EXPECT_FALSE(Style().goToArmed);
    EXPECT_TRUE(Style().moving);
    // The centre moves from the origin to the cube's front face at z = 1, and the camera keeps its
    // distance of 30 from it, hence 31.
    EXPECT_TRUE(MatrixNear(CameraWorld(), At(FrontFaceAt(103).x, 0, 31)));   // it keeps its centre distance
    EXPECT_EQ(Style().pressPosition, (NavigationPoint{103, 50}));
    // This move reports no held button, and that ends the motion even without a release.
    Feed(Move(103, 50));
    EXPECT_FALSE(Style().moving);
}

TEST_F(CortonaStyle, FitAllAndAlignAreOneShots)
{
    // The camera is pitched first so that aligning has something to undo. Aligning levels the view
    // and keeps the eye's position, (0, 30 sin 0.3, 30 cos 0.3).
    scene->SetLocalMatrix(CAMERA, PitchedAbout(0.3f, {0, 0, 0}, 30));
    PressButton("alignCortona");
    EXPECT_TRUE(MatrixNear(CameraWorld(), At(0, 30 * std::sin(0.3f), 30 * std::cos(0.3f))));
    PressButton("fitAllInCortona");
    EXPECT_TRUE(MatrixNear(CameraWorld(), FittedToCube()));
    EXPECT_FALSE(AnyActionOn(Style().oneShotActions));
}

TEST_F(CortonaStyle, TheAvatarHeightIsTheEyesHeightAboveTheGround)
{
    EXPECT_EQ(Parameters().Get(ID("avatarHeightCortona")), "10");
    AddGeometry("floor", Floor(100, -10), ROOT);
    SetParameter("avatarHeightCortona", "1.7");
    EXPECT_FLOAT_EQ(Style().avatarHeight, 1.7f);
    Feed({Move(100, 50), Press(MouseInput::LEFT_DOWN, 100, 50, LEFT), Move(100, 60, LEFT)});
    nav->run();
    host->now += Navigation::MOTION_TICK_US;
    nav->run();
    // The eye ends 1.7 above the floor at -10, so at -8.3, and the same tick also walks the usual
    // 0.006 forward.
    EXPECT_TRUE(MatrixNear(CameraWorld(), At(0, -8.3f, 29.994f), 1e-5f));
    // A text that is no number is logged once and leaves the height at 1.7.
    SetParameter("avatarHeightCortona", "tall");
    EXPECT_FLOAT_EQ(Style().avatarHeight, 1.7f);
    EXPECT_TRUE(log.Has("<Param>Invalid parameter type (FLOAT) Navigation.avatarHeightCortona.0 tall", 1));
}

}  // namespace
}  // namespace KELO
