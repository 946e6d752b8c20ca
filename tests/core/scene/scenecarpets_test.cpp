#include "scene/scene.h"

#include "scene/camera.h"
#include "scenetesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace KELO {
namespace {

using Testing::Assembly;
using Testing::NewScene;
using Testing::Node;
using Testing::SceneEvents;
using Strings = std::vector<std::string>;

// A rig camera (1) whose children are two screens (2, 3), a centered camera (4), a screen after it (5)
// and a group that is no camera (6); another camera (7) stands beside the rig.
class Carpets : public testing::Test {
protected:
    Carpets()
        : listener(events.Listen({Event::SCENE_CAMERA_CHANGED, Event::SCENE_CARPET_ADDED, Event::SCENE_CARPET_REMOVED})),
          scene(NewScene(2, "rig", events.Handler()))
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
    Strings Take() { return SceneEvents::Take(*listener); }
    Camera& Screen(std::uint32_t id) { return *cameras[id - 2]; }

    SceneEvents events;
    std::shared_ptr<Testing::ListeningModule> listener;
    CountedPtr<Scene> scene;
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

}  // namespace
}  // namespace KELO
