// Render requests from several threads at once, for the same and for new window slots, while the GUI
// thread makes the windows and closes some: every slot ends with at most one window, and every render
// module instance left has a window.
#include "core/kernel/modules/renderwindowtesting.h"
#include "kernel/modules/builtinmodules.h"
#include "kernel/modules/managers.h"
#include "scene/nodes/camera.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <thread>

namespace KELO {
namespace {

TEST(RenderManagerStress, ConcurrentRequestsForTheSameSlotsNeverMakeTwoWindows)
{
    Testing::Journal journal;
    Testing::SetJournal(&journal);
    RegisterBuiltinModule("RayTracer", &Testing::JournalRenderModule::Create);
    Testing::WindowGui gui;
    Kernel& kernel = Kernel::Create(&gui, "", &gui);
    ASSERT_TRUE(kernel.Init(1));
    RenderManager& manager = *kernel.GetRenderManager();
    SceneManager& scenes = *kernel.GetSceneManager();
    CountedPtr<Scene> scene = scenes.GetScene(scenes.CreateScene("model", 0xFFFF));
    const std::uint32_t camera = scene->Insert(CountedPtr<SceneNode>(new Camera("camera")), scene->GetRootID());

    constexpr int REQUESTERS = 4, REQUESTS = 12;
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < REQUESTERS; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(std::uint32_t(t) + 1);
            for (int i = 0; i < REQUESTS; ++i) {
                const std::uint16_t slot = random() % 3 == 0 ? 0xFFFF : std::uint16_t(random() % 4);
                manager.RenderScene(scene, camera, slot, false);
                std::uint16_t sceneID = 0;
                std::uint32_t cameraID = 0;
                manager.GetWindowBinding(std::uint16_t(random() % 8), sceneID, cameraID);
            }
            ++done;
        });
    }
    // This thread is the GUI thread: it makes the windows handed over and closes some meanwhile.
    std::mt19937 random(99);
    while (done.load() < REQUESTERS) {
        gui.RunHandedOver();
        if (random() % 4 == 0) manager.CloseWindow(std::uint16_t(random() % 8));
    }
    for (std::thread& thread : threads) thread.join();
    while (gui.RunHandedOver() != 0) {
    }

    const std::vector<std::uint16_t> ids = manager.GetWindowIDs();
    std::set<RenderWindow*> windows;
    for (std::uint16_t id : ids) {
        std::uint16_t sceneID = 0xFFFF;
        std::uint32_t cameraID = 0;
        EXPECT_TRUE(manager.GetWindowBinding(id, sceneID, cameraID)) << id;
        EXPECT_EQ(manager.GetWindow(id)->GetWindowID(), id);
        windows.insert(manager.GetWindow(id));
    }
    EXPECT_EQ(windows.size(), ids.size());
    EXPECT_EQ(manager.HandleAt(0)->GetActiveInstances(), std::int32_t(ids.size()));
    std::size_t opened = 0, destroyed = 0;
    for (const std::string& line : journal.Lines()) {
        opened += line.rfind("open ", 0) == 0;
        destroyed += line.rfind("destroyed ", 0) == 0;
        EXPECT_EQ(line.find("off the GUI thread"), std::string::npos) << line;
        EXPECT_EQ(line.find(" on other"), std::string::npos) << line;
    }
    EXPECT_EQ(opened - destroyed, ids.size());

    Kernel::Destroy();
    RegisterBuiltinModule("RayTracer", nullptr);
    Testing::SetJournal(nullptr);
}

}  // namespace
}  // namespace KELO
