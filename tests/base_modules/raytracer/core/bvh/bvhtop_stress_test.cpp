// Frames as a renderer runs them, on several workers: the module thread updates the top level while the
// workers already build the queued bottom hierarchies, and each worker traces as soon as the queue is
// drained, while others may still be publishing their builds. Run under ThreadSanitizer as well.
#include "raytracer/core/bvh/bvhtop.h"

#include "../meshes.h"
#include "../rays.h"
#include "../raytracing.h"
#include "raytracer/core/cpusupport.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <random>
#include <thread>

namespace KELO {
namespace {

using namespace Testing;

std::size_t CountHits(const std::vector<StreamHit>& hits)
{
    return std::size_t(std::count_if(hits.begin(), hits.end(), [](const StreamHit& h) { return h.instance >= 0; }));
}

// count random meshes (the first of size triangles, each next one step more) placed in rows of six
// instances, 8 apart, cycling through the meshes; returns the camera rays of a 64x48 picture of them.
std::vector<Ray> RowsOfInstances(TracingScene& scene, std::vector<std::uint32_t>& geometries, std::uint32_t count,
                                 std::uint32_t size, std::uint32_t step, int rows)
{
    for (std::uint32_t g = 0; g < count; ++g) geometries.push_back(scene.AddGeometry(RandomTriangles(size + step * g, 3, 1, g)));
    for (int i = 0; i < 6 * rows; ++i) {
        Matrix4 m;
        m[12] = 8.0f * float(i % 6);
        m[13] = 8.0f * float(i / 6);
        scene.AddInstance(geometries[std::size_t(i) % geometries.size()], m);
    }
    BoundingBox box;
    box.min = {-4, -4, -4};
    box.max = {44, 8.0f * float(rows) - 4, 4};
    return InTiles(CameraRays(64, 48, box, 1.0f), 64, 48, 64, 48);
}

// Twelve frames as the renderer runs them: the module thread updates the top level while the workers
// build the queued hierarchies, collapse published ones into wide trees (while others trace and the next
// update replaces hierarchies) and trace; between frames some geometries change, and every few frames all
// of them. With refine, the optimiser's thread is allowed at each frame's end, as the renderer allows it.
// Returns whether a frame ever found more hits than the complete scene (a hierarchy half read).
bool RunFrames(TracingScene& scene, const std::vector<std::uint32_t>& geometries, const std::vector<Ray>& rays,
               std::size_t complete, int workerCount, unsigned seed, bool refine)
{
    constexpr int FRAMES = 12;
    std::barrier start(workerCount + 1), done(workerCount + 1);
    std::atomic<bool> overshoot{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < workerCount; ++w) {
        workers.emplace_back([&] {
            for (int frame = 0; frame < FRAMES; ++frame) {
                start.arrive_and_wait();
                while (scene.top.BuildNextPending(scene.scene, {})) {}
                while (scene.top.WidenNextPublished(scene.top.GetPublishedBuilds())) {}
                // Hierarchies still being built by other workers are skipped, never half read.
                if (CountHits(TraceClosestAll(rays, scene.top, true, false)) > complete) overshoot = true;
                done.arrive_and_wait();
            }
        });
    }
    std::mt19937 random(seed);
    for (int frame = 0; frame < FRAMES; ++frame) {
        const std::uint64_t atFrameStart = scene.top.GetPublishedBuilds();
        scene.top.BeginUpdate();
        start.arrive_and_wait();
        scene.top.Update(scene.sceneBVH.get(), scene.shadowPointer, scene.materials);
        scene.top.EndUpdate();
        done.arrive_and_wait();
        if (refine) scene.top.AllowRefinement(atFrameStart);
        if (frame % 4 == 3)
            scene.top.ClearChangeBits();
        else
            scene.top.InvalidateGeometry(geometries[random() % geometries.size()]);
    }
    for (std::thread& t : workers) t.join();
    return overshoot;
}

TEST(BVHTopStress, WorkersBuildAndTraceWhileTheModuleUpdates)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    TracingScene scene;
    std::vector<std::uint32_t> geometries;
    const std::vector<Ray> rays = RowsOfInstances(scene, geometries, 10, 200, 150, 5);

    // The hits of a frame whose every hierarchy is built.
    scene.Commit();
    const std::size_t complete = CountHits(TraceClosestAll(rays, scene.top, true, false));
    ASSERT_GT(complete, rays.size() / 4);

    EXPECT_FALSE(RunFrames(scene, geometries, rays, complete, 4, 99, false)) << "more hits than the complete scene";
    // Once the last frame's builds are in, the scene traces as before.
    while (scene.top.BuildNextPending(scene.scene, {})) {}
    while (scene.top.WidenNextPublished(scene.top.GetPublishedBuilds())) {}
    EXPECT_EQ(CountHits(TraceClosestAll(rays, scene.top, true, false)), complete);
}

// As above, with the optimiser's thread allowed at each frame's end, as the renderer allows it: it copies,
// refines and hands over hierarchies while the workers build, collapse and trace and the module updates,
// and each update's start publishes what it handed over.
TEST(BVHTopStress, TheOptimiserRefinesInTheBackgroundWhileFramesRun)
{
    KELO_REQUIRE_RAYTRACER_KERNELS();
    TracingScene scene;
    std::vector<std::uint32_t> geometries;
    const std::vector<Ray> rays = RowsOfInstances(scene, geometries, 8, 300, 200, 4);
    scene.Commit();
    const std::size_t complete = CountHits(TraceClosestAll(rays, scene.top, true, false));
    ASSERT_GT(complete, rays.size() / 4);
    const std::uint64_t handedAtStart = scene.top.GetHandedOverRefinements();

    EXPECT_FALSE(RunFrames(scene, geometries, rays, complete, 3, 7, true)) << "more hits than the complete scene";
    while (scene.top.BuildNextPending(scene.scene, {})) {}
    while (scene.top.WidenNextPublished(scene.top.GetPublishedBuilds())) {}
    scene.top.AllowRefinement(scene.top.GetPublishedBuilds());
    EXPECT_TRUE(WaitUntil([&] { return scene.top.GetHandedOverRefinements() > handedAtStart; }, std::chrono::seconds(120)));
    scene.top.PublishRefinedTrees();
    // Refined or not (the thread may still be refining its last one), the scene traces as before.
    EXPECT_EQ(CountHits(TraceClosestAll(rays, scene.top, true, false)), complete);
}

}  // namespace
}  // namespace KELO
