#include "scene/scene.h"

#include "core/scene/scenetesting.h"
#include "scene/nodes/camera.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace KELO {
namespace {

using Testing::Assembly;
using Testing::Node;
using Testing::Scale;
using Testing::Translation;
using Strings = std::vector<std::string>;

// A rig camera (1) whose children are two screens (2, 3), a centered camera (4), a screen after it (5)
// and a group that is no camera (6); another camera (7) stands beside the rig.
class Carpets : public Testing::ListenedSceneTest {
protected:
    Carpets()
        : ListenedSceneTest({Event::SCENE_CAMERA_CHANGED, Event::SCENE_CARPET_ADDED, Event::SCENE_CARPET_REMOVED}, 2, "rig")
    {
        scene->Insert(Assembly("root"), NODE_ID_NONE);
        scene->Insert(Node<Camera>("rig"), 0);
        for (bool generic : {true, true, false, true}) {
            auto camera = Node<Camera>("screen");
            camera->perspective = generic ? Camera::PERSPECTIVE_GENERIC : Camera::PERSPECTIVE_CENTERED;
            cameras.push_back(camera);
            scene->Insert(camera, 1);
        }
        scene->Insert(Assembly("group"), 1);
        scene->Insert(Node<Camera>("other"), 0);
    }
    Camera& Screen(std::uint32_t id) { return *cameras[id - 2]; }

    std::vector<CountedPtr<Camera>> cameras;
};

TEST_F(Carpets, AddingARigPassesTheEyeSeparationToItsLeadingScreens)
{
    scene->AddCarpet(1, 0, 0.065f, 3);
    EXPECT_EQ(Screen(2).eyeSeparation, 0.065f);
    EXPECT_EQ(Screen(3).eyeSeparation, 0.065f);
    EXPECT_EQ(Screen(5).eyeSeparation, 0);   // after the centered camera
    EXPECT_EQ(Take(), (Strings{"SCENE_CARPET_ADDED 2 0", "SCENE_CAMERA_CHANGED 2 2", "SCENE_CAMERA_CHANGED 2 3"}));

    scene->SetCarpet(1, -1, 1, 9);   // a negative separation leaves the screens
    scene->AddCarpet(0, 0, 0.1f, 1);  // not a camera
    scene->AddCarpet(99, 0, 0.1f, 1);
    EXPECT_TRUE(Take().empty());
}

TEST_F(Carpets, CameraParametersChangeOnlyWhatIsAskedAndPassPlanesToTheScreens)
{
    scene->AddCarpet(1, 0, 0.065f, 3);
    Take();
    scene->SetCameraParameters(1, 0, 0, 0, 0, 0, -1);
    EXPECT_TRUE(Take().empty());

    scene->SetCameraParameters(1, 800, 0, 0, 0, 0, -1);
    auto rig = scene->GetNode(1);
    EXPECT_EQ(static_cast<Camera&>(*rig).lastWidth, 800);
    EXPECT_EQ(static_cast<Camera&>(*rig).lastHeight, 480);
    EXPECT_EQ(Take(), Strings{"SCENE_CAMERA_CHANGED 2 1"});

    scene->SetCameraParameters(1, 0, 0, 0.5f, 200, 0, -1);
    EXPECT_EQ(static_cast<Camera&>(*rig).nearPlane, 0.5f);
    for (std::uint32_t id : {2u, 3u, 4u, 5u}) {
        EXPECT_EQ(Screen(id).nearPlane, 0.5f) << id;
        EXPECT_EQ(Screen(id).farPlane, 200) << id;
    }
    EXPECT_EQ(Take(), (Strings{"SCENE_CAMERA_CHANGED 2 1", "SCENE_CAMERA_CHANGED 2 2", "SCENE_CAMERA_CHANGED 2 3",
                               "SCENE_CAMERA_CHANGED 2 4", "SCENE_CAMERA_CHANGED 2 5"}));

    scene->SetCameraParameters(7, 0, 0, 0.25f, 0, 0, -1);   // no rig: only the camera itself
    EXPECT_EQ(Screen(2).nearPlane, 0.5f);
    EXPECT_EQ(Take(), Strings{"SCENE_CAMERA_CHANGED 2 7"});
}

TEST_F(Carpets, ANewUpFixLevelsTheCurrentMatrix)
{
    scene->SetLocalMatrix(7, Matrix4::Rotation({0, 1, 0}, 0.7f));
    auto camera = scene->GetNode(7);
    EXPECT_NE(camera->localMatrix[2], 0);
    scene->SetCameraParameters(7, 0, 0, 0, 0, 0, Camera::UP_FIX_FIXED);
    EXPECT_NEAR(camera->localMatrix[2], 0, 1e-6f);
}

TEST_F(Carpets, RemovalTestsTheEntryThatMovesUp)
{
    scene->AddCarpet(7, 0, -1, 1);
    scene->AddCarpet(1, 0, -1, 1);
    scene->AddCarpet(1, 1, -1, 2);
    Take();
    scene->RemoveCarpet(1);
    EXPECT_EQ(Take(), (Strings{"SCENE_CARPET_REMOVED 2 1", "SCENE_CARPET_REMOVED 2 1"}));
    // The rig is gone, so planes no longer reach the screens.
    scene->SetCameraParameters(1, 0, 0, 3, 0, 0, -1);
    EXPECT_EQ(Screen(2).nearPlane, 1);
}

const float QUARTER = 1.5707964f;

void ExpectNear(const Vector3& got, const Vector3& want, const std::string& label)
{
    EXPECT_NEAR(got.x, want.x, 1e-6f) << label;
    EXPECT_NEAR(got.y, want.y, 1e-6f) << label;
    EXPECT_NEAR(got.z, want.z, 1e-6f) << label;
}

// The eye of one screen after an update: eye point, eye axis, stereo axis.
struct Eye {
    Vector3 offset, eyeAxis, stereoAxis;
};

// Screens placed in the rig: 2 moved by (1, 2, 3), 3 turned a quarter about z, 5 scaled by 2. Their
// inverses bring a point of the rig's frame into theirs.
class CarpetEyes : public Carpets {
protected:
    CarpetEyes()
    {
        scene->SetLocalMatrix(2, Translation(1, 2, 3));
        scene->SetLocalMatrix(3, Matrix4::Rotation({0, 0, 1}, QUARTER));
        scene->SetLocalMatrix(5, Scale(2, 2, 2));
        Take();
    }
    void ExpectEyes(const Eye (&want)[3], const std::string& label)
    {
        const std::uint32_t ids[3] = {2, 3, 5};
        for (int i = 0; i < 3; ++i) {
            const std::string screen = label + ", screen " + std::to_string(ids[i]);
            ExpectNear(Screen(ids[i]).offset, want[i].offset, screen + ": eye point");
            ExpectNear(Screen(ids[i]).eyeAxis, want[i].eyeAxis, screen + ": eye axis");
            ExpectNear(Screen(ids[i]).stereoAxis, want[i].stereoAxis, screen + ": stereo axis");
        }
        // The centered camera among them is no screen.
        EXPECT_EQ(Screen(4).offset, Vector3{}) << label;
        EXPECT_EQ(Screen(4).eyeAxis, (Vector3{0, 1, 0})) << label;
    }
};

// Entries of one camera share their tracking flag and tracker: adding or setting one sets them all.
TEST_F(CarpetEyes, AnOffsetMovesTheEyesOfAnUntrackedRigsScreens)
{
    scene->AddCarpet(1, 1, -1, 7);   // tracked: not moved by offsets
    scene->AddCarpet(7, 0, -1, 1);   // another rig
    Take();
    scene->UpdateCarpetOffset(1, {1, 0, 0});
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(Screen(2).offset, Vector3{});

    scene->SetCarpet(1, -1, 0, 0);
    scene->UpdateCarpetOffset(1, {1, 0, 0});
    const Eye want[3] = {
        {{0, -2, -3}, {1, 0, 0}, {0, 0, -1}},
        {{0, -1, 0}, {0, -1, 0}, {0, 0, -1}},
        {{0.5f, 0, 0}, {0.5f, 0, 0}, {0, 0, -1}},
    };
    ExpectEyes(want, "offset (1, 0, 0)");
    EXPECT_EQ(Take(), (Strings{"SCENE_CAMERA_CHANGED 2 2", "SCENE_CAMERA_CHANGED 2 3", "SCENE_CAMERA_CHANGED 2 5"}));

    // Every entry of the camera moves the screens.
    scene->AddCarpet(1, 0, -1, 7);
    Take();
    scene->UpdateCarpetOffset(1, {1, 0, 0});
    EXPECT_EQ(Take().size(), 6u);
    scene->UpdateCarpetOffset(99, {1, 0, 0});
    scene->UpdateCarpetOffset(6, {1, 0, 0});
    EXPECT_TRUE(Take().empty());
}

TEST_F(CarpetEyes, TrackingMovesTheEyesOfThatTrackersRigs)
{
    // The head at (0, 1, 0), turned a quarter about z: its X axis is (0, 1, 0), its Y axis (-1, 0, 0).
    const Matrix4 head = Matrix4::Rotation({0, 0, 1}, QUARTER);
    scene->AddCarpet(1, 0, -1, 7);   // untracked
    Take();
    scene->UpdateCarpetTracking(7, {0, 1, 0}, head);
    EXPECT_TRUE(Take().empty());
    scene->SetCarpet(1, -1, 1, 8);   // tracked, by another tracker
    scene->UpdateCarpetTracking(7, {0, 1, 0}, head);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(Screen(2).offset, Vector3{});

    scene->SetCarpet(1, -1, -1, 7);
    scene->UpdateCarpetTracking(7, {0, 1, 0}, head);
    const Eye want[3] = {
        {{-1, -1, -3}, {0, 1, 0}, {-1, 0, 0}},
        {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0.5f, 0}, {0, 0.5f, 0}, {-0.5f, 0, 0}},
    };
    ExpectEyes(want, "head at (0, 1, 0)");
    EXPECT_EQ(Take(), (Strings{"SCENE_CAMERA_CHANGED 2 2", "SCENE_CAMERA_CHANGED 2 3", "SCENE_CAMERA_CHANGED 2 5"}));
}

// A screen whose matrix has no inverse gets no eye from it: it keeps the one it had, and the other
// screens still move. The offset update says so in the log; tracking, many times a second, does not.
TEST_F(CarpetEyes, ScreensWithoutAnInverseKeepTheirEyes)
{
    scene->SetLocalMatrix(3, Scale(1, 0, 1));
    scene->SetCameraEye(3, {7, 7, 7}, {0, 0, 1}, {0, 1, 0});
    scene->AddCarpet(1, 0, -1, 7);
    Take();
    {
        Testing::LogCapture log;
        scene->UpdateCarpetOffset(1, {1, 0, 0});
        EXPECT_EQ(log.Count(), 1u);
        EXPECT_TRUE(log.Has("<Scene>UpdateCarpetOffset: TBN matrix not invertible!", 2));
    }
    EXPECT_EQ(Screen(3).offset, (Vector3{7, 7, 7}));
    EXPECT_EQ(Screen(3).eyeAxis, (Vector3{0, 0, 1}));
    EXPECT_EQ(Screen(2).offset, (Vector3{0, -2, -3}));
    EXPECT_EQ(Take(), (Strings{"SCENE_CAMERA_CHANGED 2 2", "SCENE_CAMERA_CHANGED 2 5"}));

    scene->SetCarpet(1, -1, 1, 7);
    {
        Testing::LogCapture log;
        scene->UpdateCarpetTracking(7, {0, 1, 0}, Matrix4::Identity);
        EXPECT_EQ(log.Count(), 0u);
    }
    EXPECT_EQ(Screen(3).offset, (Vector3{7, 7, 7}));
    EXPECT_EQ(Screen(3).stereoAxis, (Vector3{0, 1, 0}));
    EXPECT_EQ(Screen(2).offset, (Vector3{-1, -1, -3}));
    EXPECT_EQ(Take(), (Strings{"SCENE_CAMERA_CHANGED 2 2", "SCENE_CAMERA_CHANGED 2 5"}));
}

TEST_F(Carpets, AGenericProjectionPassesItsPlanesToTheScreens)
{
    // Two entries pass the planes twice; the second time they are already there, and nothing is sent.
    scene->AddCarpet(1, 0, -1, 1);
    scene->AddCarpet(1, 0, -1, 1);
    Take();
    scene->SetGenericProjection(1, 0.5f, 200, {0, 0, 0}, Camera::EYE_LEFT, 0.06f, {-1, -1, -1}, {1, -1, -1},
                                {-1, 1, -1}, {1, 0, 0}, {0, 0, -1});
    for (std::uint32_t id : {2u, 3u, 4u, 5u}) {
        EXPECT_EQ(Screen(id).nearPlane, 0.5f) << id;
        EXPECT_EQ(Screen(id).farPlane, 200) << id;
        EXPECT_EQ(Screen(id).eyeSeparation, 0) << id;   // only the planes go down
    }
    EXPECT_EQ(Take(), (Strings{"SCENE_CAMERA_CHANGED 2 1", "SCENE_CAMERA_CHANGED 2 2", "SCENE_CAMERA_CHANGED 2 3",
                               "SCENE_CAMERA_CHANGED 2 4", "SCENE_CAMERA_CHANGED 2 5"}));
    // The same planes again: the rig changes (everything is set), the screens do not.
    scene->SetGenericProjection(1, 0.5f, 200, {0, 0, 0}, Camera::EYE_LEFT, 0.06f, {-1, -1, -1}, {1, -1, -1},
                                {-1, 1, -1}, {1, 0, 0}, {0, 0, -1});
    EXPECT_EQ(Take(), Strings{"SCENE_CAMERA_CHANGED 2 1"});
}

}  // namespace
}  // namespace KELO
