/*
 * Checks Navigation's camera operations by calling them directly on nav and comparing the camera's
 * world matrix with one worked out by hand. The fixture starts the module before a test body runs,
 * with the camera at (0, 0, 30) facing a cube around the origin. Matrices act on row vectors:
 * their rows hold the right, up and backward axes and then the position, and a local matrix is
 * multiplied by its parent's from the right. Operations change both pose and centre distance, so
 * the two table tests put both back before each case. Posted requests show up in second only after
 * Pump.
 */
#include "base_modules/navigation/navigationtesting.h"

#include <functional>

namespace KELO {
namespace {

using namespace Testing;

class NavigationCamera : public NavigationFixture {
protected:
    void SetUp() override { Start(); }

    // Puts the camera under a turned and moved group, keeping its world matrix.
    void UnderParent(const Matrix4& parentWorld)
    {
        // The world matrix has to be read before the move, because the same local matrix means
        // another pose under the group. Since world = local * parent, the local matrix that keeps
        // the pose is world * inverse(parent).
        const Matrix4 world = CameraWorld();
        const std::uint32_t group = scene->Insert(CountedPtr<SceneNode>(new SceneNode("group", SceneNode::ASSEMBLY)), ROOT);
        scene->SetLocalMatrix(group, parentWorld);
        scene->Move(CAMERA, group);
        Matrix4 inverse = parentWorld;
        ASSERT_TRUE(inverse.Invert());
        scene->SetLocalMatrix(CAMERA, world * inverse);
        ASSERT_TRUE(MatrixNear(CameraWorld(), world));
    }
    // The default height fits walks with an eye height of 10: standing on a floor at -10 puts the
    // camera at y = 0, where it already is.
    void AddFloor(float height = -10) { AddGeometry("floor", Floor(100, height), ROOT); }
};

const float ROT = 0.005f;   // the default rotation speed, radians per pixel

// Each operation on the camera at (0, 0, 30) looking at its orbit centre, the origin, 30 away.
TEST_F(NavigationCamera, OperationsMoveTheCameraAsTheirClosedForm)
{
    struct Case {
        const char* name;
        std::function<void(Navigation&)> operation;
        Matrix4 expected;
    };
    // Ten pixels at ROT turn by 0.05 radians. With a factor of 2 they turn by 0.1, which is also
    // the angle of the single roll steps.
    const float c05 = std::cos(0.05f), s05 = std::sin(0.05f), c1 = std::cos(0.1f), s1 = std::sin(0.1f);
    // Expected poses follow from the arguments. Dolly adds the product of its two arguments to z,
    // so -3 * -2 moves from 30 to 36. The fly step of 100 pixels at a speed of 0.06 goes 6
    // forward, to 24.
    const Case cases[] = {
        {"orbit: yaw by -dx about the orbit centre", [](Navigation& n) { n.Orbit({10, 0}, false, false); },
         YawedAbout(-10 * ROT, {0, 0, 0}, 30)},
        {"orbit: pitch by dy about the orbit centre", [](Navigation& n) { n.Orbit({0, 20}, true, false); },
         PitchedAbout(20 * ROT, {0, 0, 0}, 30)},
        {"orbit about the pivot (5, 0, 0)",
         [](Navigation& n) {
             // Seen from this pivot the camera sits at (-5, 0, 30). Turning that offset gives (-5
             // * c05 - 30 * s05, 0, -5 * s05 + 30 * c05), and adding the pivot back gives the
             // expected position.
             n.pivot = {5, 0, 0};
             n.Orbit({10, 0}, true, true);
         },
         Pose({c05, 0, s05}, {0, 1, 0}, {-s05, 0, c05}, {5 - 5 * c05 - 30 * s05, 0, -5 * s05 + 30 * c05})},
        {"turn in place", [](Navigation& n) { n.TurnHead({10, 0}, true); },
         Pose({c05, 0, s05}, {0, 1, 0}, {-s05, 0, c05}, {0, 0, 30})},
        {"yaw with a factor", [](Navigation& n) { n.Yaw(10, 2); },
         Pose({c1, 0, s1}, {0, 1, 0}, {-s1, 0, c1}, {0, 0, 30})},
        {"pan: +dx moves left, +dy up", [](Navigation& n) { n.Pan({10, 4}, 0.5f); }, At(-5, 2, 30)},
        {"pan step: the displacement negated", [](Navigation& n) { n.PanStep({10, 0}, 2); }, At(10 * 0.06f * 2, 0, 30)},
        {"dolly forward", [](Navigation& n) { n.Dolly(1, -0.06f); }, At(0, 0, 29.94f)},
        {"dolly back by steps", [](Navigation& n) { n.Dolly(-3, -2); }, At(0, 0, 36)},
        {"dolly by 0 steps", [](Navigation& n) { n.Dolly(0, 5); }, At(0, 0, 30)},
        {"roll about the view direction", [](Navigation& n) { n.Roll(1, 0.1f, false); },
         Pose({c1, s1, 0}, {-s1, c1, 0}, {0, 0, 1}, {0, 0, 30})},
        {"roll about the pivot (0, 2, 30)",
         [](Navigation& n) {
             // The camera is 2 below this pivot, at the offset (0, -2, 0). The roll turns that to
             // (2 * s1, -2 * c1, 0), so the camera swings sideways as well as rolling.
             n.pivot = {0, 2, 30};
             n.Roll(1, 0.1f, true);
         },
         Pose({c1, s1, 0}, {-s1, c1, 0}, {0, 0, 1}, {2 * s1, 2 - 2 * c1, 30})},
        {"walk turn: yaw about the vertical at a factor", [](Navigation& n) { n.WalkTurnStep({10, 0}, 2); },
         Pose({c1, 0, s1}, {0, 1, 0}, {-s1, 0, c1}, {0, 0, 30})},
        {"fly plan: yaw, then forward by dy", [](Navigation& n) { n.FlyPlanStep({0, -100}, 1); }, At(0, 0, 24)},
        {"study turn: orbit at a factor", [](Navigation& n) { n.StudyTurnStep({5, 0}, 2); },
         YawedAbout(-10 * ROT, {0, 0, 0}, 30)},
    };
    // The centre distance is reset along with the pose, because a dolly changes it and the next
    // orbit would turn about another point. The pivot is not reset, so the cases that turn about
    // it set it themselves.
    for (const Case& c : cases) {
        scene->SetLocalMatrix(CAMERA, At(0, 0, 30));
        scene->SetCameraCenterDistance(CAMERA, 30);
        c.operation(*nav);
        EXPECT_TRUE(MatrixNear(CameraWorld(), c.expected)) << c.name;
        EXPECT_EQ(nav->rotSpeed, ROT) << c.name;   // scaled speeds are restored
    }
}

TEST_F(NavigationCamera, DollyMovesTheCameraTowardsAnOrbitCentreThatStays)
{
    // The camera and its centre distance shrink by the same 0.06, so the centre stays at 29.94 -
    // 29.94 = 0.
    nav->Dolly(1, -0.06f);
    EXPECT_FLOAT_EQ(CenterDistance(), 29.94f);
    EXPECT_TRUE(VectorNear(scene->GetCameraCenter(CAMERA), {0, 0, 0}));
    // A zero in either argument makes the step empty, and the distance must not change then.
    nav->Dolly(0, 1);
    nav->Dolly(1, 0);
    EXPECT_FLOAT_EQ(CenterDistance(), 29.94f);
}

TEST_F(NavigationCamera, OrbitKeepsTheVerticalOnlyWhenAsked)
{
    // A rolled camera: its own up vector is tilted, the world's is not.
    scene->SetLocalMatrix(CAMERA, Matrix4::Rotation({0, 0, 1}, 0.3f) * At(0, 0, 30));
    // The roll is about the z axis, on which the camera lies, so it tilts the axes but leaves the
    // position at (0, 0, 30). The second argument picks the world's vertical as the axis.
    nav->Orbit({10, 0}, true, false);
    const Matrix4 aboutWorldY = CameraWorld();
    scene->SetLocalMatrix(CAMERA, Matrix4::Rotation({0, 0, 1}, 0.3f) * At(0, 0, 30));
    nav->Orbit({10, 0}, false, false);
    const Matrix4 aboutOwnUp = CameraWorld();
    EXPECT_NEAR(aboutWorldY[13], 0, 1e-5f);      // stays at the centre's height
    // The orbit shifts the camera by about 30 * sin(0.05) = 1.5 along its tilted right axis, which
    // raises or lowers it by about 1.5 * sin(0.3) = 0.44, well beyond the bound.
    EXPECT_GT(std::fabs(aboutOwnUp[13]), 0.1f);  // leaves it along the tilted up vector
    EXPECT_TRUE(VectorNear(scene->GetCameraCenter(CAMERA), {0, 0, 0}));
}

TEST_F(NavigationCamera, AlignLevelsThePitchedCamera)
{
    scene->SetLocalMatrix(CAMERA, PitchedAbout(0.3f, {0, 0, 0}, 30));
    nav->Align();
    // Only the rotation is levelled. The position stays where the pitch had put it, at about (0,
    // 8.87, 28.66).
    EXPECT_TRUE(MatrixNear(CameraWorld(), At(0, 30 * std::sin(0.3f), 30 * std::cos(0.3f))));
    // A level camera does not turn at all.
    const Matrix4 level = CameraWorld();
    nav->Align();
    // Compared without a tolerance: aligning again must not let rounding creep into the matrix.
    EXPECT_EQ(CameraWorld(), level);
}

TEST_F(NavigationCamera, StandardViewsTurnAndFitTheWholeScene)
{
    const float d = 2 * std::sqrt(3.0f);   // the cube's diagonal
    // In each pose the position is the backward axis times d, so the camera looks at the cube's
    // centre from one diagonal away.
    const Matrix4 views[] = {
        Pose({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, d}),      // front
        Pose({0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {d, 0, 0}),     // side
        Pose({1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0, d, 0}),     // top
        Pose({-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, -d}),   // rear
    };
    // The views follow one another without a reset, so a view must not depend on the pose it
    // starts from.
    for (int kind = 0; kind < 4; ++kind) {
        nav->SetStandardView(kind);
        EXPECT_TRUE(MatrixNear(CameraWorld(), views[kind])) << "view " << kind;
    }
}

TEST_F(NavigationCamera, WalkStepsFollowTheGroundAndStopShortOfWalls)
{
    AddFloor(-10);
    // With a speed of 1 the distance walked is simply the direction times the factor, here 1 * 2,
    // which takes z from 30 to 28.
    nav->cruiseSpeed = 1;
    // Forward onto the floor: the eye goes to 10 above it.
    nav->WalkStep({0, 0, -1}, 2, 5, 10);
    EXPECT_TRUE(MatrixNear(CameraWorld(), At(0, 0, 28)));
    // A wall at z = 20: the ray at head height hits it 8 away, the walk of 20 stops 0.001 short.
    CountedPtr<GeometryTriangles> wall(new GeometryTriangles(NODE_ID_NONE));
    // Two triangles sharing the edge from corner 0 to corner 2. The wall reaches from below the
    // floor to far above the eye, so a level ray along -z cannot pass under or over it.
    wall->vertices = {{-50, -20, 20}, {50, -20, 20}, {50, 50, 20}, {-50, 50, 20}};
    wall->indices = {0, 1, 2, 0, 2, 3};
    wall->primitives = {{0, GeometryTriangles::TRI_LIST}};
    AddGeometry("wall", wall, ROOT);
    nav->WalkStep({0, 0, -1}, 20, 5, 10);
    EXPECT_TRUE(MatrixNear(CameraWorld(), At(0, 0, 20.001f), 1e-3f));
    // A motion of nothing does nothing, and finds no direction to look for walls in.
    const Matrix4 before = CameraWorld();
    nav->WalkStep({0, 0, 0}, 1, 5, 10);
    nav->WalkPanStep({0, 0}, 1, 5, 10);
    EXPECT_EQ(CameraWorld(), before);
}

TEST_F(NavigationCamera, WalkingAboveNothingKeepsTheHeight)
{
    // No floor is added here, so there is no ground to take a height from. The eye must stay at 3
    // rather than go to the requested height.
    nav->cruiseSpeed = 1;
    scene->SetLocalMatrix(CAMERA, At(50, 3, 30));   // beside the cube, nothing below
    nav->WalkPanStep({4, -2}, 1, 5, 10);            // right by 4, back by 2
    EXPECT_TRUE(MatrixNear(CameraWorld(), At(54, 3, 32)));
}

TEST_F(NavigationCamera, AWalkUnderARotatedParentStaysOnTheGround)
{
    AddFloor(-10);
    nav->cruiseSpeed = 1;
    // Set before UnderParent, which keeps whatever world pose the camera has at that moment.
    scene->SetLocalMatrix(CAMERA, At(0, 0, 40));
    UnderParent(Matrix4::Rotation({1, 0, 0}, 0.5f) * Matrix4::Rotation({0, 1, 0}, 0.4f) * At(3, 7, -2));
    // The step is in world units despite the tilted parent: z goes from 40 to 37 while y stays 0.
    // A step taken along the parent's axes would leave the floor.
    nav->WalkPlanStep({0, 3}, 1, 5, 10);   // three forward
    EXPECT_TRUE(MatrixNear(CameraWorld(), At(0, 0, 37), 1e-4f));
    nav->WalkStep({0, 0, 0.5f}, 2, 5, 10);   // one back
    EXPECT_TRUE(MatrixNear(CameraWorld(), At(0, 0, 38), 1e-4f));
}

// Every operation moves the camera the same in the world whether it hangs under the root or under a
// turned and moved parent.
TEST_F(NavigationCamera, OperationsDoNotDependOnTheParentsTransform)
{
    // The walk cases need ground under the camera.
    AddFloor(-10);
    struct Case {
        const char* name;
        std::function<void(Navigation&)> operation;
    };
    // Deliberately off the window's centre at (100, 50).
    const MouseInput onCube = Mouse(MouseInput::LEFT_DCLICK, 103, 52, NONE).mouse;
    const Case cases[] = {
        {"orbit", [](Navigation& n) { n.Orbit({7, -4}, false, false); }},
        {"orbit about the pivot, keeping the vertical", [](Navigation& n) { n.Orbit({7, -4}, true, true); }},
        {"turn head", [](Navigation& n) { n.TurnHead({-6, 9}, false); }},
        {"yaw", [](Navigation& n) { n.Yaw(12, 1.5f); }},
        {"pan", [](Navigation& n) { n.Pan({5, -3}, 0.2f); }},
        {"dolly", [](Navigation& n) { n.Dolly(2, -1.5f); }},
        {"roll", [](Navigation& n) { n.Roll(3, 0.05f, false); }},
        {"roll about the pivot", [](Navigation& n) { n.Roll(3, 0.05f, true); }},
        {"walk plan", [](Navigation& n) { n.WalkPlanStep({4, 6}, 1, 5, 10); }},
        {"walk pan", [](Navigation& n) { n.WalkPanStep({4, 6}, 1, 5, 10); }},
        {"walk turn", [](Navigation& n) { n.WalkTurnStep({4, 6}, 1); }},
        {"fly roll", [](Navigation& n) { n.FlyRollStep({4, 6}, 1); }},
        {"study roll", [](Navigation& n) { n.StudyRollStep({4, 6}, 1); }},
        {"align", [](Navigation& n) { n.Align(); }},
        {"go to the pixel", [&](Navigation& n) { n.GoToPixel(onCube, false); }},
        {"turn to the pixel", [&](Navigation& n) { n.TurnToPixel(onCube); }},
        {"standard view", [](Navigation& n) { n.SetStandardView(1); }},
    };
    const Matrix4 start = PitchedAbout(0.2f, {0, 0, 0}, 30);
    const Matrix4 parent = Matrix4::Rotation({1, 1, 0}, 0.7f) * At(3, -2, 5);
    // Results of the first pass under the root, in the order of cases. The second pass looks them
    // up by the same index.
    std::vector<Matrix4> underRoot;
    for (const Case& c : cases) {
        scene->SetLocalMatrix(CAMERA, start);
        scene->SetCameraCenterDistance(CAMERA, 30);
        nav->pivot = {1, 2, 3};
        c.operation(*nav);
        underRoot.push_back(CameraWorld());
        // Without this check an operation that does nothing would pass the comparison below under
        // any parent.
        EXPECT_FALSE(MatrixNear(underRoot.back(), start, 1e-6f)) << c.name << " did not move the camera";
    }
    // The last case left the camera elsewhere, and UnderParent needs the start pose to carry over.
    scene->SetLocalMatrix(CAMERA, start);
    UnderParent(parent);
    const std::uint32_t group = scene->GetNode(CAMERA)->parentID.load();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Matrix4 inverse = parent;
        inverse.Invert();
        // Gives the camera the same world pose as in the first pass, now expressed in the group's
        // space.
        scene->SetLocalMatrix(CAMERA, start * inverse);
        scene->SetCameraCenterDistance(CAMERA, 30);
        nav->pivot = {1, 2, 3};
        cases[i].operation(*nav);
        // Operations may only rewrite the local matrix, never hang the camera under another node.
        EXPECT_EQ(scene->GetNode(CAMERA)->parentID.load(), group);
        EXPECT_TRUE(MatrixNear(CameraWorld(), underRoot[i], 2e-4f)) << cases[i].name;
    }
}

TEST_F(NavigationCamera, PickingNamesTheNodeUnderTheMouse)
{
    nav->PickNode(Mouse(MouseInput::LEFT_DCLICK, 100, 50, NONE).mouse);
    EXPECT_EQ(nav->pickedNodeID, CUBE);
    EXPECT_TRUE(log.Has("Picked node 'cube', ID 2, from scene 0, GID 0, MID 4294967295, pixel (100, 50), point 0, 0, 1", 3));
    // The pick sets pickedNodeID at once, but its request reaches second only when the queues run.
    ASSERT_TRUE(Pump());
    EXPECT_EQ(second, std::vector<std::string>{"SCENE_NODE_PICKED 0 2"});

    // The background: nothing picked, posted or logged.
    log.Clear();
    // Both records are emptied so that the checks below see the second pick alone. pickedNodeID
    // still holds the cube, so finding NODE_ID_NONE proves that a miss overwrites it.
    second.clear();
    nav->PickNode(Mouse(MouseInput::LEFT_DCLICK, 5, 5, NONE).mouse);
    EXPECT_EQ(nav->pickedNodeID, NODE_ID_NONE);
    ASSERT_TRUE(Pump());
    EXPECT_TRUE(second.empty());
    EXPECT_FALSE(log.Contains("Picked node"));
}

TEST_F(NavigationCamera, PixelRaysNeedAWindowWithArea)
{
    const MouseInput centre = Mouse(MouseInput::LEFT_DCLICK, 100, 50, NONE).mouse;
    host->height = 0;   // a window without height never divides
    // A value that no pick here would produce, so an unwanted write to the pivot shows.
    nav->pivot = {7, 7, 7};
    nav->PickNode(centre);
    nav->SetPivotAtPixel(centre);
    nav->GoToPixel(centre, false);
    EXPECT_EQ(nav->pickedNodeID, NODE_ID_NONE);
    EXPECT_EQ(nav->pivot, (Vector3{7, 7, 7}));
    EXPECT_TRUE(MatrixNear(CameraWorld(), At(0, 0, 30), 0));
    // Without the window's size, the camera's viewport (640 x 480 until a renderer sets it) stands in.
    host->hasWindow = false;
    // The middle of 640 x 480, so the ray runs along the view direction into the cube. The zero
    // height no longer matters.
    nav->PickNode(Mouse(MouseInput::LEFT_DCLICK, 320, 240, NONE).mouse);
    EXPECT_EQ(nav->pickedNodeID, CUBE);
}

TEST_F(NavigationCamera, GoingToThePixelMakesTheSurfaceTheOrbitCentre)
{
    const MouseInput mouse = Mouse(MouseInput::MIDDLE_DCLICK, 103, 50, NONE).mouse;
    nav->SetPivotAtPixel(mouse);
    const Vector3 hit = nav->pivot;
    // Asserted rather than expected, because the poses below are worked out from this point.
    ASSERT_NEAR(hit.z, 1, 1e-5f);   // the cube's front face
    ASSERT_GT(hit.x, 0.5f);

    // The camera keeps z = 30 and the point lies at z = 1, so the centre distance has to become 29
    // for the centre to fall on it.
    nav->GoToPixel(mouse, false);   // slides across: the depth to the point stays
    EXPECT_TRUE(MatrixNear(CameraWorld(), At(hit.x, hit.y, 30)));
    EXPECT_TRUE(VectorNear(scene->GetCameraCenter(CAMERA), hit));

    scene->SetLocalMatrix(CAMERA, At(0, 0, 30));
    scene->SetCameraCenterDistance(CAMERA, 30);
    // The offset from the old centre, the origin, to the point is (hit.x, hit.y, 1). Adding it
    // takes z to 31, and 31 - 30 puts the centre on the surface.
    nav->GoToPixel(mouse, true);   // moves by the whole offset, keeping the centre distance
    EXPECT_TRUE(MatrixNear(CameraWorld(), At(hit.x, hit.y, 31)));
    EXPECT_FLOAT_EQ(CenterDistance(), 30);
    EXPECT_TRUE(VectorNear(scene->GetCameraCenter(CAMERA), hit));
}

TEST_F(NavigationCamera, TurningToThePixelLooksThroughIt)
{
    // Used only to learn the surface point, and before the turn, since afterwards the same pixel
    // looks elsewhere.
    nav->SetPivotAtPixel(Mouse(MouseInput::MIDDLE_DCLICK, 103, 52, NONE).mouse);
    const Vector3 hit = nav->pivot;
    nav->TurnToPixel(Mouse(MouseInput::MIDDLE_DCLICK, 103, 52, NONE).mouse);
    const Matrix4 world = CameraWorld();
    const Vector3 towards = hit - Vector3{0, 0, 30};
    // The camera looks along the negative of its third row, so that row negated must equal the
    // unit vector from the eye to the point.
    EXPECT_TRUE(VectorNear({-world[8], -world[9], -world[10]}, towards * (1 / Length(towards))));
    EXPECT_TRUE(VectorNear({world[12], world[13], world[14]}, {0, 0, 30}));
}

TEST_F(NavigationCamera, ThePivotResetsToTheCentreOfTheScenesBounds)
{
    AddGeometry("far", UnitCube(), scene->Insert(CountedPtr<SceneNode>(new SceneNode("moved", SceneNode::ASSEMBLY)), ROOT));
    scene->SetLocalMatrix(4, At(10, 0, 0));
    nav->ResetPivot();
    // The cubes span -1 to 1 and 9 to 11 in x, so the joint bounds run from -1 to 11 and their
    // middle is 5.
    EXPECT_TRUE(VectorNear(nav->pivot, {5, 0, 0}));
    scene->Remove(CUBE);
    scene->Remove(4);
    // With no geometry left there are no bounds, and the pivot goes to the origin instead of
    // keeping its old value.
    nav->ResetPivot();
    EXPECT_EQ(nav->pivot, (Vector3{0, 0, 0}));
}

TEST_F(NavigationCamera, WithoutACameraNodeNothingMoves)
{
    SetParameter("nodeID", "99");
    // Makes sure that the parameter took effect; otherwise the calls below would move the real
    // camera.
    ASSERT_FALSE(nav->GetCameraNode());
    nav->Orbit({10, 10}, false, false);
    nav->Pan({10, 10}, 1);
    nav->Dolly(1, 5);
    nav->WalkStep({0, 0, -1}, 1, 5, 10);
    nav->PickNode(Mouse(MouseInput::LEFT_DCLICK, 100, 50, NONE).mouse);
    EXPECT_TRUE(MatrixNear(CameraWorld(), At(0, 0, 30), 0));
    EXPECT_FALSE(log.Contains("Picked node"));
}

// A node that is no camera has no centre distance: it turns about its own origin.
TEST_F(NavigationCamera, ANodeThatIsNoCameraTurnsInPlace)
{
    SetParameter("nodeID", "2");
    // Away from the origin, so that a turn about the origin would shift the node and be noticed.
    scene->SetLocalMatrix(CUBE, At(4, 0, 0));
    nav->Orbit({10, 0}, true, false);
    EXPECT_TRUE(MatrixNear(scene->GetNodeWorldMatrix(CUBE), Pose({std::cos(0.05f), 0, std::sin(0.05f)}, {0, 1, 0},
                                                                 {-std::sin(0.05f), 0, std::cos(0.05f)}, {4, 0, 0})));
}

}  // namespace
}  // namespace KELO
