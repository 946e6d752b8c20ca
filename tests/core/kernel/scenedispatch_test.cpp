// The dispatcher rows that remove, mirror and copy scene resources, switch probes and load textures.
#include "kernel/kerneldispatch.h"

#include "kernel/events/eventhandler.h"
#include "kernel/events/scenerequests.h"
#include "kernel/kernel.h"
#include "scene/nodes/geometrynode.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

// Runs each test on a fresh kernel created without a GUI, with two scenes that the tests address
// as 0 and 1 in the order of their creation. Each scene starts with one root node, which is node
// 0.
class SceneDispatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        kernel = &Kernel::Create(nullptr, "");
        kernel->Init(1);
        SceneManager& manager = *kernel->GetSceneManager();
        for (const char* name : {"a", "b"}) {
            CountedPtr<Scene> scene = manager.GetScene(manager.CreateScene(name, 0xFFFF));
            scene->Insert(CountedPtr<SceneNode>(new SceneNode("root", SceneNode::ASSEMBLY)), NODE_ID_NONE);
            scenes.push_back(scene);
        }
    }
    void TearDown() override
    {
        // The fixture's counted pointers must go first, or they would keep the scenes alive past
        // the end of the kernel that made them.
        scenes.clear();
        Kernel::Destroy();
    }
    // Calls the dispatcher directly instead of queueing the record, so a test can check the effect
    // on the next line.
    void Dispatch(EventPtr record) const { KernelEventDispatch(*kernel, *record); }

    std::vector<CountedPtr<Scene>> scenes;
    Kernel* kernel = nullptr;
};

TEST_F(SceneDispatch, ResourceRequestsReachTheScene)
{
    Scene& scene = *scenes[0];
    CountedPtr<Material> glass(new Material("glass"));
    glass->diffuse.w = 0.25f;
    scene.AddMaterial(glass);
    scene.AddMaterial(CountedPtr<Material>(new Material("spare")));
    scene.AddGeometry(CountedPtr<Geometry>(new GeometryTriangles(NODE_ID_NONE)));

    // The expected reflectivity follows from the material's alpha: 1 - 0.25 = 0.75.
    Dispatch(NewSceneMaterialFlatMirrorSetEvent(0, "glass"));
    EXPECT_EQ(scene.GetMaterial(0)->reflectivity, 0.75f);
    Dispatch(NewEvent<Event::SCENE_MATERIAL_REMOVE>(std::uint16_t(0), wxString("spare")));
    EXPECT_EQ(scene.GetMaterialID("spare"), NODE_ID_NONE);
    Dispatch(NewEvent<Event::SCENE_GEOMETRY_REMOVE>(std::uint16_t(0), std::uint32_t(0)));
    EXPECT_FALSE(scene.GetGeometry(0));

    // Sets up probe 0, which the two records below then switch.
    scene.ToggleEnvironmentProbe(0, 1, 10, 64, 0);
    Dispatch(NewEvent<Event::SCENE_ENVIRONMENT_PROBE_ENABLE>(std::uint16_t(0), std::uint32_t(0), std::uint8_t(0)));
    Dispatch(NewEvent<Event::SCENE_ENVIRONMENT_PROBE_STATIC_SET>(std::uint16_t(0), std::uint32_t(0), std::uint8_t(1)));
    std::vector<CountedPtr<EnvironmentProbe>> probes;
    scene.GetEnvironmentProbes(probes);
    EXPECT_EQ(probes[0]->enabled, 0);
    EXPECT_EQ(probes[0]->isStatic, 1);
}

TEST_F(SceneDispatch, CopiesWithinAndBetweenScenes)
{
    // Goes under root 0 and becomes node 1, the source of the copies below.
    scenes[0]->Insert(CountedPtr<SceneNode>(new SceneNode("part", SceneNode::ASSEMBLY)), 0);
    // The arguments are target scene, source scene, source node and target parent. Scene 0 already
    // holds nodes 0 and 1, so this copy becomes node 2; scene 1 holds only its root, so the next
    // copy becomes node 1 there.
    Dispatch(Event::CreateSceneNodeCopy(0, 0, 1, 0));
    EXPECT_EQ(scenes[0]->GetNode(2)->name, "part");
    Dispatch(Event::CreateSceneNodeCopy(1, 0, 1, NODE_ID_NONE));
    EXPECT_EQ(scenes[1]->GetNode(1)->name, "part");

    Testing::LogCapture log;
    // Scene 7 doesn't exist, so the request is logged and dropped, and no node 2 appears in the
    // target scene.
    Dispatch(Event::CreateSceneNodeCopy(1, 7, 1, NODE_ID_NONE));
    EXPECT_TRUE(log.Contains("<EventHandler>Invalid scene ID=7 in scene event (type=60)"));
    EXPECT_FALSE(scenes[1]->GetNode(2));
}

}  // namespace
}  // namespace KELO
