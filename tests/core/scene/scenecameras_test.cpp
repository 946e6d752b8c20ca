/*
 * Tests the scene's camera operations: fitting a camera to bounds, resetting it, reading its view,
 * centre and up vectors, and computing its projections. The fixture builds one small scene; its
 * tests mostly change the camera through the scene by node ID 2 and read the result from the node
 * pointer they share with it. Take() hands over the events recorded so far and empties the record,
 * so the order of scene calls and Take() calls decides what an expectation sees. Several tests
 * also pass a node that is no camera, or an ID that does not exist, and expect neither a change
 * nor an event. The reset test builds a smaller scene of its own.
 */
#include "scene/scene.h"

#include "core/scene/scenetesting.h"
#include "scene/nodes/camera.h"
#include "scene/nodes/geometrynode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace KELO {
namespace {

using Testing::Assembly;
using Testing::NewScene;
using Testing::Node;
using Testing::Scale;
using Testing::SceneEvents;
using Testing::Translation;
using Strings = std::vector<std::string>;

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float PI = 3.14159265f;

// Compares component by component. A tolerance of 0 demands equal values, and a NaN on either side
// fails at any tolerance, because no comparison with NaN holds.
void ExpectNear(const Vector3& got, const Vector3& want, float tolerance, const std::string& label)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << label;
    EXPECT_NEAR(got.y, want.y, tolerance) << label;
    EXPECT_NEAR(got.z, want.z, tolerance) << label;
}

// Stops at the first element that is NaN or infinite. Comparing two matrices would not do here,
// since the first pass over the degenerate screens has no good matrix to compare with.
bool AllFinite(const Matrix4& m)
{
    for (const float v : m.m)
        if (!std::isfinite(v)) return false;
    return true;
}

// root (0) -> group (1) -> camera (2); root -> cube (3) at the origin; root -> mover (4) at (10, 0, 0)
// -> cube (5). The whole scene spans (-1, -1, -1) to (11, 1, 1): centre (5, 0, 0), diagonal sqrt(152).
// The mover's subtree: centre (10, 0, 0), diagonal 2 sqrt(3).
class SceneCameras : public Testing::ListenedSceneTest {
protected:
    // The scene gets ID 3, which is the first number in the expected event strings; the node ID
    // follows it. Only the two event kinds named here reach Take().
    SceneCameras() : ListenedSceneTest({Event::SCENE_CAMERA_CHANGED, Event::SCENE_NODE_MATRIX_CHANGED}, 3, "cameras")
    {
        // Node IDs follow the order of insertion, starting at 0. The tests use the numbers 1 to 4
        // directly, so a node inserted earlier or in between would shift them.
        scene->Insert(Assembly("root"), NODE_ID_NONE);
        scene->Insert(Assembly("group"), 0);
        camera = Node<Camera>("camera");
        scene->Insert(camera, 1);
        // Both shape nodes show this one geometry, so the two cubes have the same size and differ
        // only by the mover's translation.
        const std::uint32_t cube = scene->AddGeometry(Testing::Cube());
        auto shape = Node<GeometryNode>("shape");
        shape->geometryID = cube;
        scene->Insert(shape, 0);
        scene->Insert(Assembly("mover"), 0);
        scene->SetLocalMatrix(4, Translation(10, 0, 0));
        auto moved = Node<GeometryNode>("moved");
        moved->geometryID = cube;
        scene->Insert(moved, 4);
        // Drops the matrix event caused by moving node 4 above; otherwise the first Take() of a
        // test would return it too.
        Take();
    }
    // Reads the translation from elements 12 to 14 of the world matrix, so the group's matrix is
    // included. With the group scaled by 2 and moved up by 5, a camera with an identity local
    // matrix is at (0, 5, 0).
    Vector3 CameraWorldPosition() const
    {
        const Matrix4 world = scene->GetNodeWorldMatrix(2);
        return {world[12], world[13], world[14]};
    }

    // The same node the scene holds as ID 2, so the tests can read and write its fields without
    // going through the scene.
    CountedPtr<Camera> camera;
};

// The box measures 12 by 2 by 2, which gives sqrt(144 + 4 + 4), about 12.33.
const float WHOLE = std::sqrt(152.0f);   // the whole scene's diagonal
// Edges of 2 give sqrt(4 + 4 + 4), about 3.464102, the number that appears in the expected matrix
// events.
const float CUBE = 2 * std::sqrt(3.0f);  // one cube's diagonal

struct FitCase {
    const char* name;
    Matrix4 parent;         // the group's local matrix
    Matrix4 local;          // the camera's local matrix
    std::uint32_t nodeID;   // what to fit
    bool farPlaneOnly;
    Vector3 position;       // the camera's world position after the fit
    // Distance from the camera's world position before the fit to the centre of the bounds. A
    // far-plane-only fit leaves the 30 set by the test.
    float centerDistance;
    // The bounds' diagonal plus the distance from the camera's position before the fit to their
    // centre, even where the camera then moves.
    float farPlane;
};

// A fit puts the camera one diagonal back from the centre, against its view direction. In the
// second case the centre is (10, 0, 0) and the view is along -x, so the camera lands at x = 10 +
// 3.46; it started at x = 20, so the centre distance is 10 and the far plane 13.46. In the
// far-plane-only case the distance from (3, 4, 0) to (5, 0, 0) is sqrt(4 + 16).
const FitCase FIT_CASES[] = {
    {"whole scene, looking down -z from the origin", Matrix4::Identity, Matrix4::Identity, NODE_ID_NONE, false,
     {5, 0, WHOLE}, 5, WHOLE + 5},
    {"a subtree, looking along -x from (20, 0, 0)", Matrix4::Identity,
     Matrix4::Rotation({0, 1, 0}, PI / 2) * Translation(20, 0, 0), 4, false, {10 + CUBE, 0, 0}, 10, CUBE + 10},
    {"under a scaled and moved group", Scale(2, 2, 2) * Translation(0, 5, 0), Matrix4::Identity, NODE_ID_NONE, false,
     {5, 0, WHOLE}, std::sqrt(50.0f), WHOLE + std::sqrt(50.0f)},
    {"far plane only", Matrix4::Identity, Translation(3, 4, 0), NODE_ID_NONE, true, {3, 4, 0}, 30,
     WHOLE + std::sqrt(20.0f)},
    {"a position that is not a number counts as the origin", Matrix4::Identity, Translation(NaN, 0, 0), NODE_ID_NONE,
     false, {5, 0, WHOLE}, 5, WHOLE + 5},
    {"a flattening group: no position shows the bounds, the camera stays", Scale(1, 1, 0), Matrix4::Identity,
     NODE_ID_NONE, false, {0, 0, 0}, 5, WHOLE + 5},
};

// Runs the whole table on one scene, so each round must first undo what the previous fit left in
// the camera.
TEST_F(SceneCameras, FitCameraPlacesTheCameraAndItsFarPlane)
{
    for (const FitCase& c : FIT_CASES) {
        scene->SetLocalMatrix(1, c.parent);
        scene->SetLocalMatrix(2, c.local);
        // Sets just the far plane back to 10000; a 0 or the final -1 leaves the other parameters
        // as they are.
        scene->SetCameraParameters(2, 0, 0, 0, 10000, 0, -1);
        // A value that no fitting case produces, so an untouched distance can be told from a
        // computed one.
        camera->centerDistance = 30;
        // Taken before the fit as a copy, because the fit rewrites the translation in the node
        // itself.
        const Matrix4 before = camera->localMatrix;
        const Vector3 viewBefore = scene->GetViewDirection(2);

        scene->FitCamera(2, c.farPlaneOnly, c.nodeID);
        // The tolerance grows with the scene's size, about 0.00025 here, to leave room for float
        // rounding between world and local coordinates.
        ExpectNear(CameraWorldPosition(), c.position, 2e-5f * WHOLE, c.name);
        EXPECT_NEAR(camera->centerDistance, c.centerDistance, 1e-5f * c.centerDistance) << c.name;
        EXPECT_NEAR(camera->farPlane, c.farPlane, 1e-5f * c.farPlane) << c.name;
        // Only the translation changes; with the far-plane flag, nothing of the matrix.
        for (int i = 0; i < 12; ++i) EXPECT_EQ(camera->localMatrix[i], before[i]) << c.name << ", element " << i;
        if (c.farPlaneOnly) {
            EXPECT_EQ(camera->localMatrix, before) << c.name;
        }
        // (A NaN translation spoils every product it enters, so the view before that fit is NaN.)
        if (std::isfinite(viewBefore.x)) ExpectNear(scene->GetViewDirection(2), viewBefore, 0, c.name);
    }
}

// The fit starts at the origin, 10 away from the mover's centre, and ends at (10, 0, 3.46). The
// matrix event must come before the camera event, and a fit that changes both planes and distance
// still sends a single camera event.
TEST_F(SceneCameras, FitCameraSendsTheMoveAndTheCameraChange)
{
    scene->FitCamera(2, false, 4);
    EXPECT_EQ(Take(), (Strings{"SCENE_NODE_MATRIX_CHANGED 3 2 10.000000 0.000000 3.464102", "SCENE_CAMERA_CHANGED 3 2"}));
    // From the new place the far plane comes nearer; asked again, it stays, and nothing is sent.
    scene->FitCamera(2, true, 4);
    // The camera now stands one diagonal from the centre, so the far plane is 3.46 + 3.46, about
    // 6.93, where the first fit had set 13.46.
    EXPECT_FLOAT_EQ(camera->farPlane, 2 * CUBE);
    EXPECT_EQ(Take(), Strings{"SCENE_CAMERA_CHANGED 3 2"});
    scene->FitCamera(2, true, 4);
    EXPECT_TRUE(Take().empty());
}

// Fitted to a model smaller than its near plane's distance, a camera keeps its near plane in front of
// its far plane; one that already lies in front stays where it is.
TEST_F(SceneCameras, FitCameraKeepsTheNearPlaneInFrontOfTheFarPlane)
{
    // The far plane comes to about 13.46. A near plane of 1 lies in front of it and is kept; 50
    // lies behind it and must be replaced, and so must NaN, which is neither in front nor behind.
    const struct {
        float nearBefore;
        bool moved;
    } cases[] = {{1, false}, {50, true}, {NaN, true}};
    for (const auto& c : cases) {
        // The previous round moved the camera close to the cube. Without this reset the distance
        // would be 3.46 instead of 10, and the expected far plane would not hold.
        scene->SetLocalMatrix(2, Matrix4::Identity);
        // Written straight into the node to set up the starting state, NaN included.
        camera->nearPlane = c.nearBefore;
        scene->FitCamera(2, false, 4);   // from the origin: the far plane at 10 + CUBE
        EXPECT_NEAR(camera->farPlane, 10 + CUBE, 1e-4f);
        if (!c.moved) {
            EXPECT_EQ(camera->nearPlane, c.nearBefore);
            continue;
        }
        EXPECT_GT(camera->nearPlane, 0) << c.nearBefore;
        // The replacement must be well in front, not just in front: below one hundredth of the far
        // plane, here about 0.135.
        EXPECT_LT(camera->nearPlane, camera->farPlane * 0.01f) << c.nearBefore;
    }
}

TEST_F(SceneCameras, FitCameraWithoutBoundsOrCameraDoesNothing)
{
    // A position away from the origin, so that an unwanted fit or reset would show in the matrix.
    scene->SetLocalMatrix(2, Translation(1, 2, 3));
    // Removes the event of the move above, so that the final Take() covers just the calls that
    // must do nothing.
    Take();
    scene->SetActive(4, 0, 0);
    scene->FitCamera(2, false, 4);     // inactive subtree: empty bounds
    scene->FitCamera(2, false, 1);     // a subtree without geometry
    scene->FitCamera(2, false, 99);    // no such node
    scene->FitCamera(3, false, NODE_ID_NONE);    // not a camera
    scene->FitCamera(99, false, NODE_ID_NONE);
    scene->ResetView(3);
    EXPECT_EQ(camera->localMatrix, Translation(1, 2, 3));
    // 10000 and 30 are the values the camera was created with, since nothing in this test sets
    // them.
    EXPECT_EQ(camera->farPlane, 10000);
    EXPECT_EQ(camera->centerDistance, 30);
    EXPECT_TRUE(Take().empty());
}

// A reset drops the old rotation and position, starts at (0, 0, 30) with a centre distance of 30,
// and then fits the scene. One cube at the origin keeps the numbers plain: the distance to its
// centre is 30 and its diagonal 3.46.
TEST(SceneCameraReset, ResetViewStartsAt30AndFitsTheScene)
{
    SceneEvents events;
    auto listener = events.Listen({Event::SCENE_CAMERA_CHANGED, Event::SCENE_NODE_MATRIX_CHANGED});
    CountedPtr<Scene> scene = NewScene(1, "cube", events.Handler());
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    auto camera = Node<Camera>("camera");
    scene->Insert(camera, 0);
    auto shape = Node<GeometryNode>("shape");
    shape->geometryID = scene->AddGeometry(Testing::Cube());
    scene->Insert(shape, 0);
    // Both the tilt and the offset must be gone after the reset; a plain fit would keep the tilt.
    scene->SetLocalMatrix(1, Matrix4::Rotation({1, 0, 0}, 0.3f) * Translation(4, 5, 6));
    camera->centerDistance = 7;
    SceneEvents::Take(*listener);

    scene->ResetView(1);
    EXPECT_EQ(camera->localMatrix, Translation(0, 0, CUBE));
    EXPECT_EQ(camera->centerDistance, 30);
    // The far plane is measured from the starting point at z = 30, so it is 33.46 and not twice
    // the diagonal.
    EXPECT_FLOAT_EQ(camera->farPlane, CUBE + 30);
    // Two moves are announced, first the starting point and then the fitted place, followed by one
    // camera event.
    EXPECT_EQ(SceneEvents::Take(*listener),
              (Strings{"SCENE_NODE_MATRIX_CHANGED 1 1 0.000000 0.000000 30.000000",
                       "SCENE_NODE_MATRIX_CHANGED 1 1 0.000000 0.000000 3.464102", "SCENE_CAMERA_CHANGED 1 1"}));
}

// The direction is (0, 0, -1) taken through the world matrix without its translation. A quarter
// turn about y brings it to (-1, 0, 0), one about x to (0, 1, 0), and a parent scaled by 2 doubles
// its length, so callers that need a unit vector must normalise it.
TEST_F(SceneCameras, ViewDirectionIsTheWorldMinusZAxis)
{
    struct ViewCase {
        const char* name;
        Matrix4 parent, local;
        Vector3 want;
    };
    const ViewCase cases[] = {
        {"unturned", Matrix4::Identity, Translation(1, 2, 3), {0, 0, -1}},
        {"turned about y", Matrix4::Identity, Matrix4::Rotation({0, 1, 0}, PI / 2), {-1, 0, 0}},
        {"turned by the parent", Matrix4::Rotation({1, 0, 0}, PI / 2), Matrix4::Identity, {0, 1, 0}},
        {"scaled by the parent: not normalised", Scale(2, 2, 2), Matrix4::Identity, {0, 0, -2}},
    };
    for (const ViewCase& c : cases) {
        scene->SetLocalMatrix(1, c.parent);
        scene->SetLocalMatrix(2, c.local);
        ExpectNear(scene->GetViewDirection(2), c.want, 1e-6f, c.name);
    }
    // An ID without a node gives the direction of an unturned camera.
    EXPECT_EQ(scene->GetViewDirection(99), (Vector3{0, 0, -1}));
    EXPECT_EQ(scene->GetViewDirection(NODE_ID_NONE), (Vector3{0, 0, -1}));
}

TEST_F(SceneCameras, GetCameraProjectionComputesItForCamerasOnly)
{
    // Near plane 1, far plane 3 and a field of view of 90 degrees; the 0s leave the size alone.
    scene->SetCameraParameters(2, 0, 0, 1, 3, 90, -1);
    const Matrix4 p = scene->GetCameraProjection(2, 2, false);
    // The vertical scale is 1 / tan(45 degrees) = 1, and the aspect of 2 halves it horizontally.
    // Depth gives (3 + 1) / (1 - 3) = -2 and 2 * 3 * 1 / (1 - 3) = -3.
    EXPECT_FLOAT_EQ(p[0], 0.5f);
    EXPECT_FLOAT_EQ(p[5], 1);
    EXPECT_FLOAT_EQ(p[10], -2);
    EXPECT_EQ(p[11], -1);
    EXPECT_FLOAT_EQ(p[14], -3);
    // The result is also stored in the camera, not just returned.
    EXPECT_EQ(p, camera->projection);
    EXPECT_TRUE(scene->GetCameraProjection(3, 2, false).IsIdentity());   // a geometry node
    EXPECT_TRUE(scene->GetCameraProjection(99, 2, false).IsIdentity());
}

TEST_F(SceneCameras, StereoEyesShiftInOppositeDirections)
{
    // The screen spans -1 to 1 at z = -1 and the separation is 0.5. The left eye at x = -0.25 sees
    // the edges at -0.75 and 1.25, so the skew is (1.25 - 0.75) / 2 = 0.25. The last argument of
    // GetCameraProjection picks the right eye.
    scene->SetGenericProjection(2, 1, 3, {0, 0, 0}, Camera::EYE_STEREO, 0.5f, {-1, -1, -1}, {1, -1, -1}, {-1, 1, -1},
                                {1, 0, 0}, {0, 0, -1});
    const Matrix4 left = scene->GetCameraProjection(2, 1, false);
    const Matrix4 right = scene->GetCameraProjection(2, 1, true);
    // The eye moves by -+0.25 along x: the frustum skews one way and the other, and the view moves.
    EXPECT_FLOAT_EQ(left[8], 0.25f);
    EXPECT_FLOAT_EQ(right[8], -0.25f);
    EXPECT_FLOAT_EQ(left[12], 0.25f);
    EXPECT_FLOAT_EQ(right[12], -0.25f);
}

// Generic fields that admit no finite projection, set through the scene: the last good projection stays
// (the identity when there never was one), and nothing that is not finite reaches the renderers.
TEST_F(SceneCameras, DegenerateGenericProjectionsKeepTheLastFiniteOne)
{
    // One set of generic fields: the eye point, three screen corners (lower left, lower right and
    // upper left in the good screen) and the two planes.
    struct Screen {
        const char* name;
        Vector3 offset, pa, pb, pc;
        float nearPlane, farPlane;
    };
    const Screen good{"good", {0, 0, 0}, {-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, 1, 3};
    // Each entry breaks one thing: the eye has no distance to the screen, the corners span no
    // area, the depth range is empty, or an input is NaN.
    const Screen degenerate[] = {
        {"eye on the screen plane", {0.5f, 0.5f, -1}, good.pa, good.pb, good.pc, 1, 3},
        {"corners on one line", {0, 0, 0}, good.pa, good.pb, {3, -1, -1}, 1, 3},
        {"all corners equal", {0, 0, 0}, good.pa, good.pa, good.pa, 1, 3},
        {"near equal to far", {0, 0, 0}, good.pa, good.pb, good.pc, 2, 2},
        {"NaN corner", {0, 0, 0}, {NaN, -1, -1}, good.pb, good.pc, 1, 3},
    };
    auto set = [&](const Screen& s) {
        scene->SetGenericProjection(2, s.nearPlane, s.farPlane, s.offset, Camera::EYE_CENTER, 0, s.pa, s.pb, s.pc,
                                    {1, 0, 0}, {0, 0, -1});
    };
    for (const Screen& s : degenerate) {
        set(s);
        // No good projection has been set yet, so this pass asks just for finite numbers.
        const Matrix4 first = scene->GetCameraProjection(2, 1, false);
        EXPECT_TRUE(AllFinite(first)) << s.name;
    }
    set(good);
    const Matrix4 goodProjection = scene->GetCameraProjection(2, 1, false);
    // If the good screen gave the identity, the next loop could not tell a kept projection from
    // one that was never computed.
    ASSERT_FALSE(goodProjection.IsIdentity());
    for (const Screen& s : degenerate) {
        set(s);
        EXPECT_EQ(scene->GetCameraProjection(2, 1, false), goodProjection) << s.name;
        // The stored view must stay finite as well, not just the returned projection.
        EXPECT_TRUE(AllFinite(camera->genericView)) << s.name;
    }
    // An aspect of 0 does not matter to the generic kind, and a centered camera keeps its last one too.
    set(good);
    EXPECT_EQ(scene->GetCameraProjection(2, 0, false), goodProjection);
    camera->perspective = Camera::PERSPECTIVE_CENTERED;
    // An aspect of 1 gives the centered kind a good projection of its own, which the aspect of 0
    // below must then leave in place.
    const Matrix4 centered = scene->GetCameraProjection(2, 1, false);
    EXPECT_EQ(scene->GetCameraProjection(2, 0, false), centered);
}

// The three corners differ from one another, as do the two axes, so values stored in the wrong
// field would show. The call also switches the camera to the generic kind.
TEST_F(SceneCameras, SetGenericProjectionStoresEveryValue)
{
    scene->SetGenericProjection(2, 0.25f, 50, {1, 2, 3}, Camera::EYE_RIGHT, 0.065f, {-1, -1, -2}, {1, -1, -2},
                                {-1, 1, -2}, {0, 1, 0}, {0, 0, 1});
    EXPECT_EQ(camera->perspective, Camera::PERSPECTIVE_GENERIC);
    EXPECT_EQ(camera->nearPlane, 0.25f);
    EXPECT_EQ(camera->farPlane, 50);
    EXPECT_EQ(camera->offset, (Vector3{1, 2, 3}));
    EXPECT_EQ(camera->eye, Camera::EYE_RIGHT);
    EXPECT_EQ(camera->eyeSeparation, 0.065f);
    EXPECT_EQ(camera->pa, (Vector3{-1, -1, -2}));
    EXPECT_EQ(camera->pb, (Vector3{1, -1, -2}));
    EXPECT_EQ(camera->pc, (Vector3{-1, 1, -2}));
    EXPECT_EQ(camera->eyeAxis, (Vector3{0, 1, 0}));
    EXPECT_EQ(camera->stereoAxis, (Vector3{0, 0, 1}));
    // One event stands for the whole call, however many fields it sets.
    EXPECT_EQ(Take(), Strings{"SCENE_CAMERA_CHANGED 3 2"});

    scene->SetGenericProjection(3, 1, 2, {}, 0, 0, {}, {}, {}, {}, {});   // not a camera
    EXPECT_TRUE(Take().empty());
}

TEST_F(SceneCameras, SetEyeSeparationSetsItAndTellsTheListeners)
{
    scene->SetEyeSeparation(2, 0.07f);
    EXPECT_EQ(camera->eyeSeparation, 0.07f);
    EXPECT_EQ(Take(), Strings{"SCENE_CAMERA_CHANGED 3 2"});
    scene->SetEyeSeparation(3, 0.07f);
    scene->SetEyeSeparation(99, 0.07f);
    EXPECT_TRUE(Take().empty());
}

// The orbit centre lies the centre distance along the world view direction, whatever the parents do;
// the up vector is the world Y axis.
TEST_F(SceneCameras, CameraCenterAndUpVectorAreInWorldSpace)
{
    // The centre is the world position plus the distance times the view direction. Turned a
    // quarter about x and moved to (0, 0, 4) by its parent, the camera looks along (0, 1, 0), so a
    // distance of 3 gives (0, 3, 4), and its own Y axis becomes (0, 0, 1).
    struct CenterCase {
        const char* name;
        Matrix4 parent, local;
        float distance;
        Vector3 center, up;
    };
    const CenterCase cases[] = {
        {"at the origin", Matrix4::Identity, Matrix4::Identity, 30, {0, 0, -30}, {0, 1, 0}},
        {"moved", Matrix4::Identity, Translation(1, 2, 3), 5, {1, 2, -2}, {0, 1, 0}},
        {"turned about y", Matrix4::Identity, Matrix4::Rotation({0, 1, 0}, PI / 2), 2, {-2, 0, 0}, {0, 1, 0}},
        {"turned and moved by the parent", Matrix4::Rotation({1, 0, 0}, PI / 2) * Translation(0, 0, 4),
         Matrix4::Identity, 3, {0, 3, 4}, {0, 0, 1}},
        {"no distance", Matrix4::Identity, Translation(7, 0, 0), 0, {7, 0, 0}, {0, 1, 0}},
    };
    for (const CenterCase& c : cases) {
        scene->SetLocalMatrix(1, c.parent);
        scene->SetLocalMatrix(2, c.local);
        scene->SetCameraCenterDistance(2, c.distance);
        ExpectNear(scene->GetCameraCenter(2), c.center, 1e-5f, c.name);
        ExpectNear(scene->GetUpVector(2), c.up, 1e-6f, c.name);
    }
    // A node that is no camera is its own centre; a missing node gives the fixed answers.
    ExpectNear(scene->GetCameraCenter(4), {10, 0, 0}, 0, "geometry group");
    EXPECT_EQ(scene->GetCameraCenter(99), (Vector3{0, 0, -1}));
    EXPECT_EQ(scene->GetUpVector(99), (Vector3{0, 1, 0}));
}

TEST_F(SceneCameras, CenterDistanceAndPerspectiveChangesAreAnnounced)
{
    scene->SetCameraCenterDistance(2, 12.5f);
    EXPECT_EQ(camera->centerDistance, 12.5f);
    scene->SetCameraCenterDistance(2, 12.5f);   // unchanged: nothing to tell
    scene->SetCameraPerspective(2, Camera::PERSPECTIVE_GENERIC, Camera::EYE_LEFT);
    EXPECT_EQ(camera->perspective, Camera::PERSPECTIVE_GENERIC);
    EXPECT_EQ(camera->eye, Camera::EYE_LEFT);
    scene->SetCameraPerspective(2, Camera::PERSPECTIVE_GENERIC, Camera::EYE_LEFT);
    // Four calls give two events: the second call of each pair repeats the values already set. The
    // perspective and the eye change together under one event.
    EXPECT_EQ(Take(), (Strings{"SCENE_CAMERA_CHANGED 3 2", "SCENE_CAMERA_CHANGED 3 2"}));

    scene->SetCameraCenterDistance(3, 1);   // a geometry node
    scene->SetCameraPerspective(99, Camera::PERSPECTIVE_CENTERED, Camera::EYE_CENTER);
    EXPECT_TRUE(Take().empty());
}

}  // namespace
}  // namespace KELO
