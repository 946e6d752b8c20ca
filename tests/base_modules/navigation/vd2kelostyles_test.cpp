#include "base_modules/navigation/navigationtesting.h"

#include "navigation/vd2kelostyles.h"

namespace KELO {
namespace {

using namespace Testing;

std::vector<Input> Drag(std::initializer_list<Input> before, MouseInput::Kind press, Buttons held, int dx, int dy)
{
    std::vector<Input> out(before);
    out.push_back(Move(100, 50));
    out.push_back(Press(press, 100, 50, held));
    out.push_back(Move(100 + dx, 50 + dy, held));
    return out;
}

// The camera turned about its position to look at the point.
Matrix4 LookingAt(const Vector3& point)
{
    const Vector3 back = (Vector3{0, 0, 30} - point) * (1 / Length(Vector3{0, 0, 30} - point));
    return Pose({back.z, 0, -back.x}, {0, 1, 0}, back, {0, 0, 30});
}

const Matrix4 ORBITED = YawedAbout(-0.05f, {0, 0, 0}, 30);
const float HIT = FrontFaceAt(103).x;

// The pivot at the origin lies 30 deep: pan and dolly run at 0.3 times their speeds.
const StyleCase KELO_CASES[] = {
    {"LeftDragOrbitsThePivot", "KELO", {}, Drag({}, MouseInput::LEFT_DOWN, LEFT, 10, 0), ORBITED},
    {"ALeftDragWithoutAPressHereDoesNotOrbit", "KELO", {}, {Move(100, 50, LEFT), Move(110, 50, LEFT)}, At(0, 0, 30)},
    {"MiddleDragDolliesByThePivotsDepth", "KELO", {}, Drag({}, MouseInput::MIDDLE_DOWN, MIDDLE, 0, 10), At(0, 0, 30.6f)},
    {"RightDragPansByThePivotsDepth", "KELO", {}, Drag({}, MouseInput::RIGHT_DOWN, RIGHT, 10, 0), At(-0.18f, 0, 30)},
    {"AFarPivotPansFaster", "KELO", {}, Drag({}, MouseInput::RIGHT_DOWN, RIGHT, 10, 0), At(-1.2f, 0, 30), {0, 0, -170}},
    {"APivotInTheViewPlaneGivesNoPan", "KELO", {}, Drag({}, MouseInput::RIGHT_DOWN, RIGHT, 10, 0), At(0, 0, 30),
     {5, 0, 30}},
    {"APivotInTheViewPlaneGivesNoDolly", "KELO", {}, {Wheel(-120)}, At(0, 0, 30), {5, 0, 30}},
    {"TheWheelDolliesByThePivotsDepth", "KELO", {}, {Wheel(-120)}, At(0, 0, 37.2f)},
    {"CtrlHeldLeavesTheCameraAlone", "KELO", {},
     {KeyDown(KEY_CONTROL), Move(100, 50), Press(MouseInput::LEFT_DOWN, 100, 50, LEFT), Move(110, 50, LEFT),
      Mouse(MouseInput::LEFT_UP, 110, 50, NONE), Press(MouseInput::RIGHT_DOWN, 110, 50, RIGHT), Move(120, 50, RIGHT),
      Mouse(MouseInput::MIDDLE_DCLICK, 103, 50, MIDDLE)},
     At(0, 0, 30)},
    {"FReleasedFitsTheScene", "KELO", {}, {KeyUp('F', 'F')}, FittedToCube()},
    {"VThenALeftPressGoesToTheSurface", "KELO", {},
     {KeyUp('V', 'V'), Move(103, 50), Press(MouseInput::LEFT_DOWN, 103, 50, LEFT)}, At(HIT, 0, 30)},
    {"MiddleDoubleClickGoesToTheSurface", "KELO", {}, {Mouse(MouseInput::MIDDLE_DCLICK, 103, 50, MIDDLE)}, At(HIT, 0, 30)},
    {"ShiftMiddleDoubleClickTurnsToTheSurface", "KELO", {},
     {KeyDown(KEY_SHIFT), Mouse(MouseInput::MIDDLE_DCLICK, 103, 50, MIDDLE)}, LookingAt(FrontFaceAt(103))},
    {"RightDoubleClickOnlyMovesThePivot", "KELO", {}, {Mouse(MouseInput::RIGHT_DCLICK, 103, 50, RIGHT)}, At(0, 0, 30)},
};
INSTANTIATE_TEST_SUITE_P(KELO, NavigationStyle, testing::ValuesIn(KELO_CASES), StyleCaseName);

const StyleCase VD2_CASES[] = {
    {"LeftDragOrbitsThePivot", "Virtual Design 2", {}, {Move(100, 50), Move(110, 50, LEFT)}, ORBITED},
    {"MiddleDragDolliesByThePivotsDepth", "Virtual Design 2", {}, Drag({}, MouseInput::MIDDLE_DOWN, MIDDLE, 0, 10),
     At(0, 0, 30.6f)},
    {"RightDragPansByThePivotsDepth", "Virtual Design 2", {}, Drag({}, MouseInput::RIGHT_DOWN, RIGHT, 10, 0),
     At(-0.18f, 0, 30)},
    {"CtrlHeldLeavesTheCameraAlone", "Virtual Design 2", {},
     Drag({KeyDown(KEY_CONTROL)}, MouseInput::LEFT_DOWN, LEFT, 10, 0), At(0, 0, 30)},
    {"VThenALeftPressGoesToTheSurface", "Virtual Design 2", {},
     {KeyUp('V', 'V'), Move(103, 50), Press(MouseInput::LEFT_DOWN, 103, 50, LEFT)}, At(HIT, 0, 30)},
};
INSTANTIATE_TEST_SUITE_P(VirtualDesign2, NavigationStyle, testing::ValuesIn(VD2_CASES), StyleCaseName);

class VD2AndKELOStyles : public NavigationFixture {};

// One notch towards a model of any size moves the camera by the same share of its distance to the pivot
// (0.01 x 0.2 x 120 = 24 %), and never through the surface the camera looks at, however far behind it
// the pivot lies.
TEST_F(VD2AndKELOStyles, OneWheelNotchMovesByTheSameShareOfTheDepthForEveryModelSize)
{
    struct Case {
        float half;       // the cube's half size: models of 0.25, 2 and 124 units
        float distance;   // the camera's distance from the cube's centre (the pivot), in half sizes
        float expected;   // the camera's distance after one notch, in half sizes
    };
    const Case cases[] = {
        {0.125f, 4, 3.04f},
        {1, 4, 3.04f},
        {62, 4, 3.04f},
        // 24 % of 1.2 would go 0.088 beyond the front face at 1: the notch stops half way to it.
        {0.125f, 1.2f, 1.1f},
        {62, 1.2f, 1.1f},
    };
    for (const Case& c : cases) {
        Stop();
        Matrix4 scaled;
        scaled[0] = scaled[5] = scaled[10] = c.half;
        scene->SetLocalMatrix(CUBE, scaled);
        scene->SetLocalMatrix(CAMERA, At(0, 0, c.distance * c.half));
        Start("KELO");
        Feed({Wheel(120)});
        const float z = scene->GetNodeWorldMatrix(CAMERA)[14];
        EXPECT_NEAR(z / c.half, c.expected, 1e-3f) << "half size " << c.half << ", distance " << c.distance;
        EXPECT_GT(z, c.half) << "through the front face: half size " << c.half << ", distance " << c.distance;
    }
}

TEST_F(VD2AndKELOStyles, EscapeAndSpaceOfTheirWindowSwitchFullScreen)
{
    for (const char* style : {"KELO", "Virtual Design 2"}) {
        Stop();
        Start(style);
        Feed({KeyUp(KEY_ESCAPE), KeyUp(KEY_SPACE), KeyDown(KEY_SPACE), Key(KeyInput::KEY_UP, KEY_SPACE, 0, WINDOW + 1)});
        ASSERT_TRUE(Pump());
        EXPECT_EQ(Of(main, "WINDOW_FULLSCREEN_SET"), std::vector<std::string>{"WINDOW_FULLSCREEN_SET 3 0 -1 -1 -1 -1 0"})
            << style;
        EXPECT_EQ(Of(main, "WINDOW_FULLSCREEN_TOGGLE"), std::vector<std::string>{"WINDOW_FULLSCREEN_TOGGLE 3"}) << style;
    }
}

TEST_F(VD2AndKELOStyles, VAsksForThePivotAndTheNextLeftPressPlacesIt)
{
    Start();
    Feed(KeyUp('V', 'V'));
    EXPECT_TRUE(log.Has("Pick the new pivot", 3));
    Feed({Move(103, 50), Press(MouseInput::LEFT_DOWN, 103, 50, LEFT)});
    EXPECT_TRUE(VectorNear(nav->pivot, FrontFaceAt(103)));
    EXPECT_TRUE(VectorNear(scene->GetCameraCenter(CAMERA), FrontFaceAt(103)));
    // Armed once only: the next press leaves pivot and camera.
    const Matrix4 camera = CameraWorld();
    Feed({Mouse(MouseInput::LEFT_UP, 103, 50, NONE), Move(100, 50), Press(MouseInput::LEFT_DOWN, 100, 50, LEFT)});
    EXPECT_EQ(CameraWorld(), camera);
}

TEST_F(VD2AndKELOStyles, ALeftDoubleClickPicks)
{
    Start();
    Feed(Mouse(MouseInput::LEFT_DCLICK, 100, 50, LEFT));
    EXPECT_EQ(nav->pickedNodeID, CUBE);
}

// Ctrl and Shift are the module's, shared by both styles: held across a style change, Ctrl keeps
// Virtual Design 2 from navigating until its release reaches a style that clears it.
TEST_F(VD2AndKELOStyles, CtrlHeldAcrossAStyleChangeStaysHeld)
{
    Start();
    Feed(KeyDown(KEY_CONTROL));
    SetParameter("navigationStyle", "Virtual Design 2");
    Feed({Move(100, 50), Move(110, 50, LEFT)});
    EXPECT_TRUE(MatrixNear(CameraWorld(), At(0, 0, 30), 0));
    Feed({KeyUp(KEY_CONTROL), Move(120, 50, LEFT)});
    EXPECT_TRUE(MatrixNear(CameraWorld(), ORBITED));
}

}  // namespace
}  // namespace KELO
