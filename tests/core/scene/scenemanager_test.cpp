#include "scene/scenemanager.h"

#include "scene/scene.h"
#include "scenetesting.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace KELO {
namespace {

using Testing::SceneEvents;
using Strings = std::vector<std::string>;
using IDs = std::vector<std::uint16_t>;

class Manager : public testing::Test {
protected:
    Manager() : listener(events.Listen({Event::SCENE_CREATED, Event::SCENE_REMOVED})), manager(events.Handler()) {}
    Strings Take() { return SceneEvents::Take(*listener); }
    IDs SceneIDs() const
    {
        IDs out;
        manager.GetSceneIDs(out);
        return out;
    }

    SceneEvents events;
    std::shared_ptr<Testing::ListeningModule> listener;
    SceneManager manager;
};

TEST_F(Manager, NewIDsAreAppendedSlots)
{
    EXPECT_EQ(manager.CreateScene("NewScene", SceneManager::SCENE_ID_NONE), 0u);
    EXPECT_EQ(manager.CreateScene("NewScene", SceneManager::SCENE_ID_NONE), 1u);
    manager.RemoveScene(0);
    EXPECT_EQ(manager.GetNextSceneID(), 2u);   // never the freed 0
    EXPECT_EQ(manager.CreateScene("again", 0), 0u);   // unless asked for by number
    EXPECT_EQ(SceneIDs(), (IDs{0, 1}));
    EXPECT_EQ(Take(), (Strings{"SCENE_CREATED 0", "SCENE_CREATED 1", "SCENE_REMOVED 0", "SCENE_CREATED 0"}));
}

TEST_F(Manager, CreatedScenesCarryTheirIDNameAndEventHandler)
{
    manager.CreateScene("model.stl.3", 3);
    CountedPtr<Scene> scene = manager.GetScene(3);
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->GetSceneID(), 3u);
    EXPECT_EQ(scene->GetName(), "model.stl.3");
    EXPECT_EQ(scene->GetEventHandler(), events.Handler());
    CountedPtr<Scene> out;
    manager.GetScene(3, out);
    EXPECT_EQ(out, scene);
    for (std::uint16_t id : {std::uint16_t(0), std::uint16_t(4), SceneManager::SCENE_ID_NONE})
        EXPECT_FALSE(manager.GetScene(id)) << id;
}

TEST_F(Manager, AnIDBeyondTheTableGrowsItWithEmptySlots)
{
    manager.CreateScene("a", SceneManager::SCENE_ID_NONE);
    manager.CreateScene("b", SceneManager::SCENE_ID_NONE);
    Take();
    EXPECT_EQ(manager.CreateScene("c", 5), 5u);
    EXPECT_EQ(SceneIDs(), (IDs{0, 1, 5}));
    EXPECT_EQ(manager.GetNextSceneID(), 6u);
    EXPECT_EQ(Take(), Strings{"SCENE_CREATED 5"});
}

TEST_F(Manager, ReplacingASceneLeavesTheOldOneToItsHolders)
{
    manager.CreateScene("old", 2);
    CountedPtr<Scene> old = manager.GetScene(2);
    Take();
    manager.CreateScene("new", 2);
    EXPECT_EQ(Take(), (Strings{"SCENE_REMOVED 2", "SCENE_CREATED 2"}));
    EXPECT_EQ(old->GetName(), "old");
    EXPECT_EQ(manager.GetScene(2)->GetName(), "new");
    EXPECT_EQ(old->GetReferenceCount(), 1);
}

TEST_F(Manager, RemovingAnEmptyOrUnknownSlotDoesNothing)
{
    manager.GetNextSceneID();
    manager.RemoveScene(0);
    manager.RemoveScene(40);
    EXPECT_TRUE(Take().empty());
}

TEST_F(Manager, ListsAppendInIDOrder)
{
    for (std::uint16_t id : {4, 1, 2}) manager.CreateScene("s", id);
    manager.RemoveScene(2);
    IDs ids{9};
    manager.GetSceneIDs(ids);
    EXPECT_EQ(ids, (IDs{9, 1, 4}));
    std::vector<CountedPtr<Scene>> scenes;
    manager.GetScenes(scenes);
    ASSERT_EQ(scenes.size(), 2u);
    EXPECT_EQ(scenes[0]->GetSceneID(), 1u);
    EXPECT_EQ(scenes[1]->GetSceneID(), 4u);
    manager.Clear();
    EXPECT_TRUE(SceneIDs().empty());
    EXPECT_EQ(scenes[0]->GetReferenceCount(), 1);
}

TEST_F(Manager, AFullTableRefusesNewIDs)
{
    Testing::LogCapture log;
    for (int i = 0; i < 0xFFFF; ++i) ASSERT_EQ(manager.GetNextSceneID(), std::uint16_t(i));
    EXPECT_EQ(manager.GetNextSceneID(), SceneManager::SCENE_ID_NONE);
    EXPECT_EQ(manager.CreateScene("one too many", SceneManager::SCENE_ID_NONE), SceneManager::SCENE_ID_NONE);
    EXPECT_TRUE(log.Has("<SceneManager>No scene ID left, the scene table is full", 1));
    EXPECT_TRUE(SceneIDs().empty());
    EXPECT_EQ(manager.CreateScene("by number", 0xFFFE), 0xFFFEu);   // slots already there may be filled
    EXPECT_EQ(Take(), Strings{"SCENE_CREATED 65534"});
}

}  // namespace
}  // namespace KELO
