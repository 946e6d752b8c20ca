// Tiles delivered on other threads while the module starts frames and ends: the tile path never
// reaches a renderer that onDone deleted, and reads the module's state without races.

#include "raytracer/core/mirror/sceneshadow.h"
#include "raytracertesting.h"
#include "scene/materials/material.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace KELO::Testing {
namespace {

using RayTracerStress = RayTracerFixture;

TEST_F(RayTracerStress, TilesArrivingWhileTheModuleEndsAreDroppedSafely)
{
    // Whether a tile is taken depends on where a frame stands when it comes: over all rounds some must be.
    int taken = 0;
    for (int round = 0; round < 20; ++round) {
        auto module = Start(0, std::uint16_t(round));
        ASSERT_TRUE(module->initGL());
        std::atomic<bool> stop{false};
        std::atomic<int> answered{0};
        std::atomic<int> delivering{0};
        std::vector<std::thread> deliverers;
        for (int t = 0; t < 3; ++t)
            deliverers.emplace_back([&] {
                RenderTilePointerPayload payload;
                payload.sceneID = 0;
                payload.tile = std::make_shared<RenderTileData>();
                payload.tile->tileIndex = 0;
                payload.tile->x1 = payload.tile->y1 = 32;
                payload.tile->imageWidth = 64;
                payload.tile->imageHeight = 48;
                payload.tile->pixelCount = 32 * 32;
                payload.tile->pixels = std::make_shared<std::vector<Vector4>>(32 * 32);
                // Handed over tiles are shared with the renderer: never changed after the first delivery.
                payload.tile->frame = 1;
                // Without end until the module has ended: a frame's end must not wait for the flood.
                for (bool first = true; !stop.load(); first = false) {
                    answered += module->processEventSync(Event::RENDER_TILE_DATA, &payload);
                    if (first) ++delivering;
                    std::this_thread::yield();
                }
            });
        // Frames start and end on the module's thread meanwhile, then the module ends. The deliverers are
        // under way first, also on a loaded machine.
        ASSERT_TRUE(WaitUntil([&] { return delivering.load() == 3; }));
        for (int frame = 0; frame < 3; ++frame) {
            SetParameter(*module, "maxLights", frame % 2 ? "2" : "3");
            module->DrawFrame(0);
        }
        module->onDone();
        stop = true;
        for (std::thread& thread : deliverers) thread.join();
        taken += answered.load();
        EXPECT_EQ(module->GetRenderer(), nullptr);
    }
    EXPECT_GT(taken, 0);
}

// Material changes arrive while frames run: the workers read the material records while they shade,
// so the module marks a record for rebuilding only when the next frame starts (ThreadSanitizer tells).
TEST_F(RayTracerStress, MaterialChangesWhileFramesRunWaitForTheNextFrame)
{
    auto module = Start();
    CountedPtr<Material> paint(new Material("paint"));
    paint->diffuse = {1, 0, 0, 1};
    const std::uint32_t id = scene->AddMaterial(paint);
    scene->SetMaterial(RT_CUBE, id);
    Deliver(*module, NewEvent<Event::SCENE_BVH_OPTIMIZE>());
    Pump();
    for (int round = 0; round < 40; ++round) {
        NextFrame(*module);
        for (int i = 0; i < 20; ++i) Deliver(*module, NewEvent<Event::SCENE_MATERIAL_ADDED>(std::uint16_t(0), id));
    }
}

// Two threads move one node at once. The scene notifies each matrix after it let go of the node, so
// the records may reach the module in the other order than the writes; the module's mirror still ends
// at the matrix the scene holds.
TEST_F(RayTracerStress, TwoThreadsMovingOneNodeLeaveTheMirrorAtTheScenesMatrix)
{
    auto module = Start();
    int differing = 0;
    for (int round = 0; round < 300; ++round) {
        std::atomic<int> ready{0};
        std::vector<std::thread> movers;
        for (int t = 0; t < 2; ++t)
            movers.emplace_back([&, t] {
                Matrix4 matrix;
                matrix[12] = float(t + 1);
                ++ready;
                while (ready.load() < 2) std::this_thread::yield();
                for (int i = 0; i < 20; ++i) {
                    matrix[13] = float(round * 100 + i);
                    scene->SetLocalMatrix(RT_CUBE, matrix);
                }
            });
        // The module takes the records while they come, as its thread would.
        while (ready.load() < 2) std::this_thread::yield();
        for (int i = 0; i < 20; ++i) Pump();
        for (std::thread& mover : movers) mover.join();
        Pump();
        CountedPtr<SceneNode> node = scene->GetNode(RT_CUBE);
        Matrix4 held;
        {
            ReadLockGuard guard(*node);
            held = node->localMatrix;
        }
        if (!(module->GetShadow()->GetNode(RT_CUBE)->localMatrix == held)) ++differing;
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace KELO::Testing
