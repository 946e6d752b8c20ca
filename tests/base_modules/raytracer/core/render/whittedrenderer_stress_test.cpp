// Frames started and aborted on all cores, with tile results pushed meanwhile, renderers made and torn
// down mid-frame: no hang, no leak, no race.

#include "../meshes.h"
#include "raytracer/core/render/pathrenderer.h"
#include "rendertesting.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace KELO {
namespace {

using namespace Testing;

TEST(WhittedRendererStress, StartsAndAbortsFramesOnAllCores)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    RecordingHost host;
    RenderScene scene;
    scene.AddQuad(1, {0.5f, 0.5f, 0.5f, 0.7f});
    scene.AddInstance(scene.AddGeometry(RandomTriangles(3000, 1, 0.2f, 11)), Matrix4().Translate({0, 0, 0.5f}),
                      scene.AddMaterial("m", {0.3f, 0.6f, 0.3f, 1}));
    scene.AddLight(PointLight({1, 1, 1, 1}), Matrix4().Translate({0.5f, 0.5f, 3}));
    scene.Commit();
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    auto renderer = MakeRenderer<PathRenderer>(host, cores);
    renderer->SetRemoteTiles(3);
    renderer->SetSamplingStrategy(0);
    renderer->SetSamplesPerPixel(8);
    const RayTracerCamera camera = RayTracerCamera::LookAt({0.3f, 0.2f, 4}, {0, 0, 0}, {0, 1, 0}, 45, 1);
    const RayTracerCamera* views[1] = {&camera};
    FrameBuffers out(96, 96);

    for (int frame = 0; frame < 40; ++frame) {
        renderer->SetPathTracing(frame % 3 == 1);
        renderer->SetShadows(frame % 2 ? 1.0f : 0.5f);
        bool rebuild = frame % 10 == 0, lights = frame % 10 == 0;
        if (frame % 7 == 0) renderer->InvalidateGeometry(0);
        renderer->Render(scene.shadowPointer, 1, views, out.width, out.height, out.pointers, scene.sceneBVH.get(),
                         rebuild, lights);
        // Results of this and of earlier frames arrive while the workers run; most do not fit.
        for (int i = 0; i < 4; ++i) {
            auto tile = std::make_shared<RenderTileData>();
            tile->frame = renderer->GetFrameNumber() - (i % 2);
            tile->tileIndex = i;
            tile->pixelCount = 3;
            tile->pixels = std::make_shared<std::vector<Vector4>>(3);
            renderer->PushTileData(tile);
        }
        if (frame % 2 == 0) renderer->AbortFrame();
        renderer->WaitForFrame();
    }
    // Torn down in the middle of a frame.
    bool rebuild = false, lights = false;
    renderer->Render(scene.shadowPointer, 1, views, out.width, out.height, out.pointers, scene.sceneBVH.get(), rebuild,
                     lights);
    renderer.reset();
    SUCCEED();
}

// A master's results keep coming while its frames start and end: they must not keep the workers
// merging, or the frame would never end.
TEST(WhittedRendererStress, FramesEndWhileResultsKeepArriving)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    RecordingHost host;
    RenderScene scene;
    scene.AddQuad(1, {0.5f, 0.5f, 0.5f, 1});
    scene.Commit();
    auto renderer = MakeRenderer(host, 2);
    renderer->SetSamplingStrategy(0);
    renderer->SetSamplesPerPixel(64);
    const RayTracerCamera camera = RayTracerCamera::LookAt({0, 0, 4}, {0, 0, 0}, {0, 1, 0}, 45, 1);
    const RayTracerCamera* views[1] = {&camera};
    FrameBuffers out(256, 256);

    // Results of the running frame that no request asked for: each is looked at and dropped. The
    // queue is kept full rather than left to grow, so that a worker never finds it empty.
    std::atomic<bool> stop{false};
    std::vector<std::thread> deliverers;
    for (int t = 0; t < 2; ++t)
        deliverers.emplace_back([&] {
            const auto pixels = std::make_shared<std::vector<Vector4>>(32 * 32);
            while (!stop.load()) {
                if (renderer->GetQueuedTileData() >= 65536) {
                    std::this_thread::yield();
                    continue;
                }
                auto tile = std::make_shared<RenderTileData>();
                tile->frame = renderer->GetFrameNumber();
                tile->tileIndex = 1;
                tile->x1 = tile->y1 = 32;
                tile->imageWidth = tile->imageHeight = 256;
                tile->pixelCount = 32 * 32;
                tile->pixels = pixels;
                renderer->PushTileData(std::move(tile));
            }
        });

    bool ended = true;
    for (int round = 0; round < 5 && ended; ++round) {
        bool rebuild = round == 0, lights = round == 0;
        renderer->Render(scene.shadowPointer, 1, views, out.width, out.height, out.pointers, scene.sceneBVH.get(),
                         rebuild, lights);
        // A worker has rendered a pass and merges results from now on.
        EXPECT_TRUE(WaitUntil([&] { return renderer->GetSamplesTaken() > 0; }));
        std::atomic<bool> done{false};
        std::thread ender([&] {
            renderer->AbortFrame();
            renderer->WaitForFrame();
            done = true;
        });
        ended = WaitUntil([&] { return done.load(); }, std::chrono::seconds(20));
        EXPECT_TRUE(ended) << "round " << round << ": the aborted frame did not end";
        if (!ended) stop = true;   // the queue runs dry, and the frame ends after all
        ender.join();
    }
    stop = true;
    for (std::thread& thread : deliverers) thread.join();
}

TEST(WhittedRendererStress, SlavesServeRequestsUntilAborted)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    RecordingHost host;
    RenderScene scene;
    scene.AddQuad(1, {0.5f, 0.5f, 0.5f, 1});
    scene.Commit();
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    auto renderer = MakeRenderer(host, cores);
    const RayTracerCamera camera = RayTracerCamera::LookAt({0, 0, 4}, {0, 0, 0}, {0, 1, 0}, 45, 1);
    const RayTracerCamera* views[1] = {&camera};
    FrameBuffers out(64, 64);
    bool rebuild = true, lights = true;
    renderer->Render(scene.shadowPointer, 1, views, 64, 64, out.pointers, scene.sceneBVH.get(), rebuild, lights);
    renderer->WaitForFrame();
    renderer->SetSlaveMode(true);
    for (int round = 0; round < 10; ++round) {
        renderer->Render(scene.shadowPointer, 1, views, 64, 64, out.pointers, scene.sceneBVH.get(), rebuild, lights);
        for (int i = 0; i < 8; ++i) {
            auto request = std::make_unique<RenderTileData>();
            request->frame = renderer->GetFrameNumber();
            request->tileIndex = i;
            request->cameraIndex = i == 7 ? 3 : 0;   // one that fits no view
            request->x0 = 32 * (i % 2), request->y0 = 32 * ((i / 2) % 2);
            request->x1 = request->x0 + 32, request->y1 = request->y0 + 32;
            request->imageWidth = request->imageHeight = 64;
            request->claimCount = 2;
            renderer->PushSlaveRequest(std::move(request));
        }
        ASSERT_TRUE(WaitUntil([&] { return host.Count(host.distributed, Event::RENDER_TILE_RESULT) >= 7u * (round + 1); }));
        renderer->AbortFrame();
        renderer->WaitForFrame();
    }
    EXPECT_EQ(host.Count(host.distributed, Event::RENDER_TILE_RESULT), 70u);
}

// Slaves wait for requests without polling: the teardown must wake workers that wait with an empty
// queue, in the middle of a frame that was never aborted.
TEST(WhittedRendererStress, SlavesWaitingForRequestsAreTornDown)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    RecordingHost host;
    RenderScene scene;
    scene.AddQuad(1, {0.5f, 0.5f, 0.5f, 1});
    scene.Commit();
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    const RayTracerCamera camera = RayTracerCamera::LookAt({0, 0, 4}, {0, 0, 0}, {0, 1, 0}, 45, 1);
    const RayTracerCamera* views[1] = {&camera};
    FrameBuffers out(64, 64);
    for (int round = 0; round < 5; ++round) {
        auto renderer = MakeRenderer(host, cores);
        bool rebuild = true, lights = true;
        renderer->Render(scene.shadowPointer, 1, views, 64, 64, out.pointers, scene.sceneBVH.get(), rebuild, lights);
        renderer->WaitForFrame();
        renderer->SetSlaveMode(true);
        renderer->Render(scene.shadowPointer, 1, views, 64, 64, out.pointers, scene.sceneBVH.get(), rebuild, lights);
        // One request answered: the workers are in their serving loop, and then find the queue empty.
        auto request = std::make_unique<RenderTileData>();
        request->frame = renderer->GetFrameNumber();
        request->tileIndex = 0;
        request->cameraIndex = 0;
        request->x1 = request->y1 = 32;
        request->imageWidth = request->imageHeight = 64;
        request->claimCount = 1;
        const std::size_t before = host.Count(host.distributed, Event::RENDER_TILE_RESULT);
        renderer->PushSlaveRequest(std::move(request));
        ASSERT_TRUE(WaitUntil([&] { return host.Count(host.distributed, Event::RENDER_TILE_RESULT) > before; }));
        renderer.reset();
    }
}

}  // namespace
}  // namespace KELO
