// Tiles delivered on other threads while the module starts frames and ends: the tile path never
// reaches a renderer that onDone deleted, and reads the module's state without races.

#include "raytracertesting.h"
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

}  // namespace
}  // namespace KELO::Testing
