#include "raytracer/core/render/whittedrenderer.h"

#include "../meshes.h"
#include "raytracer/core/render/pathrenderer.h"
#include "rendertesting.h"
#include "support/logcapture.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace KELO {
namespace {

using namespace Testing;

constexpr std::uint32_t SIZE = 64;

RayTracerCamera QuadCamera()
{
    return RayTracerCamera::LookAt({0, 0, 5}, {0, 0, 0}, {0, 1, 0}, 40, 1);
}

// The colour the shading formulas give the quad at the pixel corner (x, y): diffuse only, one point
// light of colour lightColour at lightPosition, attenuation 1; black off the quad.
Vector3 ExpectedQuadColour(const RayTracerCamera& camera, std::uint32_t x, std::uint32_t y, float albedo,
                           const Vector3& lightPosition, const Vector3& lightColour)
{
    const Ray ray = camera.MakeRay(float(x), float(y), SIZE, SIZE);
    const float t = -ray.origin.z / ray.direction.z;
    const Vector3 P = ray.origin + ray.direction * t;
    if (std::fabs(P.x) > 1 || std::fabs(P.y) > 1) return {0, 0, 0};
    const Vector3 L = Normalise(P - lightPosition);
    const float diffuse = std::fabs(L.z) * albedo;
    return {diffuse * lightColour.x, diffuse * lightColour.y, diffuse * lightColour.z};
}

class WhittedRendererTest : public ::testing::Test {
protected:
    void SetUp() override { KELO_REQUIRE_RAYTRACER_KERNELS(); }
    RecordingHost host;
    // Renderers keep pointers to their views, as to the module's cameras: this one outlives them.
    const RayTracerCamera quadCamera = QuadCamera();
};

TEST_F(WhittedRendererTest, QuadLitByOnePointLightHasTheShadedValues)
{
    RenderScene scene;
    scene.AddQuad(1, {0.5f, 0.5f, 0.5f, 1});
    // Intensity 2 in the fourth value: applied once, the light arrives as (2, 1, 0.5).
    scene.AddLight(PointLight({1, 0.5f, 0.25f, 2}), Matrix4().Translate({0.3f, 0.2f, 2}));
    auto renderer = MakeRenderer(host, 2);
    renderer->SetSamplingStrategy(3);   // one sample at each pixel corner
    renderer->SetSamplesPerPixel(1);
    const RayTracerCamera camera = QuadCamera();
    FrameBuffers out(SIZE, SIZE);
    RenderFrame(*renderer, scene, camera, out);

    std::uint32_t lit = 0, black = 0;
    for (std::uint32_t y = 0; y < SIZE; ++y)
        for (std::uint32_t x = 0; x < SIZE; ++x) {
            Vector3 want = ExpectedQuadColour(camera, x, y, 0.5f, {0.3f, 0.2f, 2}, {2, 1, 0.5f});
            if (want.x == 0) {
                // Off the quad: the background along the ray.
                const Vector4 sky = renderer->GetMaterials().Background(camera.MakeRay(float(x), float(y), SIZE, SIZE).direction);
                want = {sky.x, sky.y, sky.z};
            }
            const Vector4& got = out.At(x, y);
            ASSERT_NEAR(got.x, want.x, 2e-4f) << x << ", " << y;
            ASSERT_NEAR(got.y, want.y, 2e-4f) << x << ", " << y;
            ASSERT_NEAR(got.z, want.z, 2e-4f) << x << ", " << y;
            // One sample, stamped with frame 2 (shifted right by one: 1) and bit 30.
            ASSERT_EQ(FrameBuffers::Count(got), (1u << 30) | (1u << 16) | 1u) << x << ", " << y;
            (ExpectedQuadColour(camera, x, y, 0.5f, {0.3f, 0.2f, 2}, {2, 1, 0.5f}).x > 0 ? lit : black)++;
        }
    EXPECT_GT(lit, 1000u);
    EXPECT_GT(black, 100u);
    EXPECT_EQ(renderer->GetSamplesTaken(), SIZE * SIZE);
}

// An opaque mirror keeps 1 - r of its own light and adds r of what its reflected ray finds: here a wide
// glowing wall behind the camera, which only the reflected rays can reach.
TEST_F(WhittedRendererTest, AnOpaqueMirrorAddsWhatItsReflectionsFind)
{
    RenderScene scene;
    // The square [-half, half]^2 in the plane z, with its material.
    const auto addSquare = [&scene](float half, float z, const CountedPtr<Material>& material) {
        CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
        mesh->vertices = {{-half, -half, z}, {half, -half, z}, {half, half, z}, {-half, half, z}};
        mesh->indices = {0, 1, 2, 0, 2, 3};
        mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
        mesh->UpdateBoundingBox();
        scene.AddInstance(scene.AddGeometry(mesh), Matrix4(), scene.scene->AddMaterial(material));
    };
    CountedPtr<Material> mirror(new Material("mirror"));
    mirror->diffuse = {0.5f, 0.5f, 0.5f, 1};
    mirror->reflectivity = 0.25f;
    addSquare(1, 0, mirror);
    CountedPtr<Material> glow(new Material("glow"));
    glow->diffuse = {0, 0, 0, 1};
    glow->emission = {0.9f, 0.1f, 0.2f, 1};
    addSquare(50, 6, glow);
    scene.AddLight(PointLight({1, 0.5f, 0.25f, 2}), Matrix4().Translate({0.3f, 0.2f, 2}));
    auto renderer = MakeRenderer(host, 2);
    renderer->SetSamplingStrategy(3);
    renderer->SetSamplesPerPixel(1);
    renderer->SetMaxRecursionDepth(1);
    const RayTracerCamera camera = QuadCamera();
    FrameBuffers out(SIZE, SIZE);
    RenderFrame(*renderer, scene, camera, out);

    std::uint32_t mirrored = 0;
    for (std::uint32_t y = 0; y < SIZE; ++y)
        for (std::uint32_t x = 0; x < SIZE; ++x) {
            const Vector3 own = ExpectedQuadColour(camera, x, y, 0.5f, {0.3f, 0.2f, 2}, {2, 1, 0.5f});
            Vector3 want{own.x * 0.75f + 0.25f * 0.9f, own.y * 0.75f + 0.25f * 0.1f, own.z * 0.75f + 0.25f * 0.2f};
            if (own.x == 0) {
                const Vector4 sky = renderer->GetMaterials().Background(camera.MakeRay(float(x), float(y), SIZE, SIZE).direction);
                want = {sky.x, sky.y, sky.z};
            } else {
                ++mirrored;
            }
            const Vector4& got = out.At(x, y);
            ASSERT_NEAR(got.x, want.x, 2e-4f) << x << ", " << y;
            ASSERT_NEAR(got.y, want.y, 2e-4f) << x << ", " << y;
            ASSERT_NEAR(got.z, want.z, 2e-4f) << x << ", " << y;
        }
    EXPECT_GT(mirrored, 1000u);
}

// The frame that queues a geometry's build may be traced before the build is published; the renderer
// then says a frame that shows the geometry is still due, and once such a frame has begun it no longer does.
TEST_F(WhittedRendererTest, AFrameThatRanWhileABuildWasPublishedAsksForAnother)
{
    RenderScene scene;
    scene.AddQuad(1, {0.5f, 0.5f, 0.5f, 1});
    scene.Commit();
    auto renderer = MakeRenderer(host, 2);
    EXPECT_FALSE(renderer->BuildPublishedSinceFrameStart());
    FrameBuffers out(SIZE, SIZE);
    const RayTracerCamera* views[1] = {&quadCamera};
    bool rebuildBVH = true, rebuildLights = true;
    renderer->Render(scene.shadowPointer, 1, views, out.width, out.height, out.pointers, scene.sceneBVH.get(), rebuildBVH,
                     rebuildLights);
    renderer->WaitForFrame();
    EXPECT_TRUE(renderer->BuildPublishedSinceFrameStart());
    renderer->Render(scene.shadowPointer, 1, views, out.width, out.height, out.pointers, scene.sceneBVH.get(), rebuildBVH,
                     rebuildLights);
    renderer->WaitForFrame();
    EXPECT_FALSE(renderer->BuildPublishedSinceFrameStart());
}

TEST_F(WhittedRendererTest, ShadowsBlockAndTheIntensityBlendsThem)
{
    RenderScene scene;
    scene.AddQuad(1, {0.5f, 0.5f, 0.5f, 1});
    // A small opaque quad between the light and the centre of the big one.
    CountedPtr<GeometryTriangles> blocker(new GeometryTriangles(NODE_ID_NONE));
    blocker->vertices = {{-0.2f, -0.2f, 1}, {0.2f, -0.2f, 1}, {0.2f, 0.2f, 1}, {-0.2f, 0.2f, 1}};
    blocker->indices = {0, 1, 2, 0, 2, 3};
    blocker->primitives = {{0, GeometryTriangles::TRI_LIST}};
    blocker->UpdateBoundingBox();
    scene.AddInstance(scene.AddGeometry(blocker), Matrix4(), scene.AddMaterial("black", {0, 0, 0, 1}));
    scene.AddLight(PointLight({1, 1, 1, 1}), Matrix4().Translate({0, 0, 3}));
    // A camera beside the light sees the big quad's centre past the blocker.
    const RayTracerCamera camera = RayTracerCamera::LookAt({1.2f, 0, 5}, {0, 0, 0}, {0, 1, 0}, 30, 1);
    auto probe = [&](float shadows) {
        auto renderer = MakeRenderer(host, 1);
        renderer->SetSamplingStrategy(3);
        renderer->SetSamplesPerPixel(1);
        renderer->SetShadows(shadows);
        RenderScene& s = scene;
        FrameBuffers out(SIZE, SIZE);
        RenderFrame(*renderer, s, camera, out);
        return out.At(SIZE / 2, SIZE / 2).x;
    };
    const float open = probe(0);
    const float half = probe(0.5f);
    const float blocked = probe(1);
    EXPECT_GT(open, 0.1f);
    EXPECT_NEAR(blocked, 0, 1e-6f);
    EXPECT_NEAR(half, open / 2, 1e-4f);
}

TEST_F(WhittedRendererTest, TilesCoverTheImageRowByRowWithViewsAdjacent)
{
    RenderScene scene;
    scene.AddQuad(1, {0.5f, 0.5f, 0.5f, 1});
    scene.Commit();
    auto renderer = MakeRenderer(host, 1);
    const RayTracerCamera camera = QuadCamera();
    const RayTracerCamera* views[2] = {&camera, &camera};
    FrameBuffers a(33, 1), b(33, 1);
    Vector4* outputs[6] = {a.pointers[0], a.pointers[1], a.pointers[2], b.pointers[0], b.pointers[1], b.pointers[2]};
    bool rebuild = true, lights = true;
    renderer->Render(scene.shadowPointer, 1, views, 33, 1, outputs, scene.sceneBVH.get(), rebuild, lights);
    renderer->WaitForFrame();
    ASSERT_EQ(renderer->GetTileCount(), 2u);
    EXPECT_EQ(renderer->GetTile(0).x1, 32);
    EXPECT_EQ(renderer->GetTile(1).x0, 32);
    EXPECT_EQ(renderer->GetTile(1).x1, 33);
    EXPECT_EQ(renderer->GetTile(1).y1, 1);
    // The same size and view count keep the tile array.
    const RenderTile* first = &renderer->GetTile(0);
    renderer->Render(scene.shadowPointer, 1, views, 33, 1, outputs, scene.sceneBVH.get(), rebuild, lights);
    renderer->WaitForFrame();
    EXPECT_EQ(&renderer->GetTile(0), first);
    rebuild = lights = true;
    renderer->Render(scene.shadowPointer, 2, views, 33, 1, outputs, scene.sceneBVH.get(), rebuild, lights);
    renderer->WaitForFrame();
    ASSERT_EQ(renderer->GetTileCount(), 4u);
    EXPECT_EQ(renderer->GetTile(0).x0, renderer->GetTile(1).x0);
    EXPECT_EQ(renderer->GetTile(0).view, 0);
    EXPECT_EQ(renderer->GetTile(1).view, 1);
}

TEST_F(WhittedRendererTest, AFrameWithAMissingViewRendersNothingAndSaysSo)
{
    LogCapture log;
    RenderScene scene;
    scene.AddQuad(1, {0.5f, 0.5f, 0.5f, 1});
    scene.Commit();
    auto renderer = MakeRenderer(host, 2);
    const RayTracerCamera camera = QuadCamera();
    const RayTracerCamera* views[2] = {&camera, nullptr};
    FrameBuffers a(SIZE, SIZE), b(SIZE, SIZE);
    Vector4* outputs[6] = {a.pointers[0], a.pointers[1], a.pointers[2], b.pointers[0], b.pointers[1], b.pointers[2]};
    bool rebuild = true, lights = true;
    renderer->Render(scene.shadowPointer, 2, views, SIZE, SIZE, outputs, scene.sceneBVH.get(), rebuild, lights);
    renderer->WaitForFrame();
    EXPECT_EQ(renderer->GetTileCount(), 0u);
    EXPECT_EQ(renderer->GetSamplesTaken(), 0u);
    EXPECT_TRUE(log.Contains("has a missing view; nothing is rendered"));
    // A slave without views answers requests with nothing.
    RenderTileData request;
    request.cameraIndex = 0;
    request.x1 = request.y1 = 8;
    request.imageWidth = request.imageHeight = SIZE;
    request.claimCount = 1;
    WorkerBuffers buffers;
    EXPECT_FALSE(renderer->RenderRequestedTile(request, buffers));
}

TEST_F(WhittedRendererTest, FewerSamplesThanPixelsStopEachTileAtItsShare)
{
    RenderScene scene;
    scene.AddQuad(1, {0.5f, 0.5f, 0.5f, 1});
    auto renderer = MakeRenderer(host, 2);
    renderer->SetSamplingStrategy(0);   // "Uniform 8x8": 16, 48, 192 pixels reach a quarter of 1,024
    renderer->SetSamplesPerPixel(-4);
    FrameBuffers out(SIZE, SIZE);
    RenderFrame(*renderer, scene, quadCamera, out);
    EXPECT_EQ(renderer->GetSamplesTaken(), SIZE * SIZE / 4);
    for (std::uint32_t i = 0; i < renderer->GetTileCount(); ++i) {
        EXPECT_EQ(renderer->GetTile(i).sampleTotal, 256u) << i;
        EXPECT_EQ(renderer->GetTile(i).passesDone, 3) << i;
    }
}

// The pass line comes once per cycle of the tile counter through the tiles, when the last tile is taken
// for a pass: with one worker once for each of that tile's passes, with several never more (a cycle
// that finds the last tile in another worker's hands writes none). A tile at its share takes no more
// passes, so a frame that is done is silent.
TEST_F(WhittedRendererTest, ThePassLineComesOncePerCycleThroughTheTiles)
{
    struct Case {
        unsigned workers;
        std::int32_t samplesPerPixel;
    };
    for (const Case c : {Case{1, -4}, Case{1, 2}, Case{4, 2}}) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers, " << c.samplesPerPixel << " samples per pixel");
        RenderScene scene;
        scene.AddQuad(1, {0.5f, 0.5f, 0.5f, 1});
        auto renderer = MakeRenderer(host, c.workers);
        renderer->SetSamplingStrategy(0);
        renderer->SetSamplesPerPixel(c.samplesPerPixel);
        FrameBuffers out(SIZE, SIZE);
        RenderFrame(*renderer, scene, quadCamera, out);
        LogCapture log;
        RenderFrame(*renderer, scene, quadCamera, out, false);
        const std::int32_t lastTilePasses = renderer->GetTile(renderer->GetTileCount() - 1).passesDone;
        ASSERT_GT(lastTilePasses, 1);
        std::int32_t lines = 0;
        for (const LogRecord& record : log.Records()) {
            EXPECT_TRUE(record.text.starts_with("<RayTracer> (64x64) Avg. Samples ")) << record.text;
            ++lines;
        }
        if (c.workers == 1) EXPECT_EQ(lines, lastTilePasses);
        EXPECT_GE(lines, 1);
        EXPECT_LE(lines, lastTilePasses);
    }
}

TEST_F(WhittedRendererTest, NoRenderThreadsEndTheFrameAtOnce)
{
    RenderScene scene;
    scene.AddQuad(1, {0.5f, 0.5f, 0.5f, 1});
    auto renderer = MakeRenderer(host, 2);
    renderer->SetRenderThreads(0);
    FrameBuffers out(SIZE, SIZE);
    RenderFrame(*renderer, scene, quadCamera, out);
    EXPECT_EQ(renderer->GetSamplesTaken(), 0u);
}

TEST_F(WhittedRendererTest, PathTracingOffRendersExactlyTheWhittedImage)
{
    RenderScene scene;
    scene.AddQuad(1, {0.6f, 0.4f, 0.3f, 1}, {0.3f, 0.3f, 0.3f, 1}, 12.5f);
    const std::uint32_t mirror = scene.AddQuad(0.4f, {0.2f, 0.2f, 0.2f, 0.6f});
    (void)mirror;
    scene.AddLight(PointLight({1, 1, 1, 1}), Matrix4().Translate({0.5f, 0.5f, 2}));
    Light sun;
    sun.type = Light::DIRECTIONAL;
    sun.diffuse = {0.3f, 0.3f, 0.5f, 1};
    scene.AddLight(sun);
    const RayTracerCamera camera = RayTracerCamera::LookAt({0.5f, -0.5f, 4}, {0, 0, 0}, {0, 1, 0}, 45, 1);
    auto whitted = MakeRenderer<WhittedRenderer>(host, 3);
    auto path = MakeRenderer<PathRenderer>(host, 3);
    for (auto* renderer : {static_cast<WhittedRenderer*>(whitted.get()), static_cast<WhittedRenderer*>(path.get())}) {
        renderer->SetSamplingStrategy(0);
        renderer->SetSamplesPerPixel(4);
        renderer->SetHeadlight(0.2f, 0.2f, 0.2f, 1);
    }
    FrameBuffers a(SIZE, SIZE), b(SIZE, SIZE);
    RenderFrame(*whitted, scene, camera, a);
    RenderFrame(*path, scene, camera, b);
    ASSERT_EQ(a.colour.size(), b.colour.size());
    for (std::size_t i = 0; i < a.colour.size(); ++i)
        ASSERT_EQ(0, std::memcmp(&a.colour[i], &b.colour[i], sizeof(Vector4)))
            << "pixel " << i << ": " << a.colour[i].x << " " << b.colour[i].x << " count " << FrameBuffers::Count(a.colour[i])
            << " " << FrameBuffers::Count(b.colour[i]);
    EXPECT_GT(whitted->GetSamplesTaken(), 4 * SIZE * SIZE - 1);

    // Switched on, the same renderer gives another picture, with no pixel left unsampled.
    path->SetPathTracing(true);
    FrameBuffers c(SIZE, SIZE);
    RenderFrame(*path, scene, camera, c);
    EXPECT_NE(0, std::memcmp(a.colour.data(), c.colour.data(), a.colour.size() * sizeof(Vector4)));
    for (const Vector4& pixel : c.colour) {
        ASSERT_GT(FrameBuffers::Count(pixel) & 0xFFFF, 0u);
        ASSERT_TRUE(std::isfinite(pixel.x) && std::isfinite(pixel.y) && std::isfinite(pixel.z));
    }
}

TEST_F(WhittedRendererTest, RussianRouletteKeepsTheDirectLightOfTheHitItStopsAt)
{
    // A dark floor: from the first bounce on, the choice of a lobe and Russian roulette end most paths
    // at their first hit. Each of those still shows that hit's direct light, so no pixel is darker than
    // the direct light alone (which the Whitted image of a surface without reflection is).
    RenderScene scene;
    scene.AddQuad(1, {0.05f, 0.05f, 0.05f, 1});
    scene.AddLight(PointLight({1, 1, 1, 1}), Matrix4().Translate({0.3f, 0.2f, 2}));
    auto whitted = MakeRenderer<WhittedRenderer>(host, 2);
    auto path = MakeRenderer<PathRenderer>(host, 2);
    for (auto* renderer : {static_cast<WhittedRenderer*>(whitted.get()), static_cast<WhittedRenderer*>(path.get())}) {
        renderer->SetSamplingStrategy(3);
        renderer->SetSamplesPerPixel(1);
        renderer->SetMaxRecursionDepth(2);
        renderer->SetRRStartDepth(0);
    }
    path->SetPathTracing(true);
    FrameBuffers direct(SIZE, SIZE), traced(SIZE, SIZE);
    RenderFrame(*whitted, scene, quadCamera, direct);
    RenderFrame(*path, scene, quadCamera, traced);
    for (std::size_t i = 0; i < direct.colour.size(); ++i) {
        ASSERT_GE(traced.colour[i].x, direct.colour[i].x - 1e-6f) << "pixel " << i;
        ASSERT_GE(traced.colour[i].z, direct.colour[i].z - 1e-6f) << "pixel " << i;
    }
}

// A master with a remote limit asks for tiles and merges the answers; answers that do not fit are
// dropped.
TEST_F(WhittedRendererTest, MasterRequestsTilesAndMergesOnlyFittingAnswers)
{
    LogCapture log;
    RenderScene scene;
    scene.AddQuad(1, {0.5f, 0.5f, 0.5f, 1});
    auto renderer = MakeRenderer(host, 1);
    renderer->SetSamplingStrategy(3);
    renderer->SetSamplesPerPixel(1);
    renderer->SetRemoteTiles(2);
    FrameBuffers out(SIZE, SIZE);
    RenderFrame(*renderer, scene, quadCamera, out);
    const auto requests = host.OfType(host.secondQueue, Event::RENDER_TILE_REQUEST);
    ASSERT_EQ(requests.size(), 4u);   // two in each frame
    EXPECT_EQ(host.Count(host.secondQueue, Event::RENDER_REQUEST), 2u);
    EXPECT_EQ(renderer->GetOutstandingRequests(), 2);
    const RenderTilePayload& asked = PayloadOf<Event::RENDER_TILE_REQUEST>(*requests[2]);
    EXPECT_EQ(asked.value, host.cameraID);
    EXPECT_EQ(asked.tile.frame, 2);
    EXPECT_EQ(asked.tile.claimCount, 1);
    // The requested tiles are still black; the rest are rendered here.
    EXPECT_EQ(renderer->GetSamplesTaken(), SIZE * SIZE - 2 * 32 * 32);

    // A slave renders the request: every pixel of the 32 x 32 rectangle once.
    auto slave = MakeRenderer(host, 1);
    FrameBuffers slaveOut(SIZE, SIZE);
    slave->SetSamplingStrategy(3);
    slave->SetSamplesPerPixel(1);
    RenderFrame(*slave, scene, quadCamera, slaveOut);
    WorkerBuffers buffers;
    RenderTileData answer = asked.tile;
    ASSERT_TRUE(slave->RenderRequestedTile(answer, buffers));
    EXPECT_EQ(answer.pixelCount, 32 * 32);
    EXPECT_EQ(answer.rank, 32 * 32);
    EXPECT_EQ(answer.LOD, 1);

    // Misfits are dropped with a line each and change no pixel.
    const std::vector<Vector4> before = out.colour;
    auto misfit = [&](auto change) {
        RenderTileData bad = answer;
        bad.pixels = std::make_shared<std::vector<Vector4>>(*answer.pixels);
        change(bad);
        EXPECT_FALSE(renderer->MergeTileResult(bad));
    };
    misfit([](RenderTileData& r) { r.tileIndex = 100000; });
    misfit([](RenderTileData& r) { r.tileIndex = -3; });
    misfit([](RenderTileData& r) { r.x1 += 1; });
    misfit([](RenderTileData& r) { r.cameraIndex = 5; });
    misfit([](RenderTileData& r) { r.pixelCount = 4095; });
    misfit([](RenderTileData& r) { r.pixels->resize(10); });
    misfit([](RenderTileData& r) { r.pixels.reset(); });
    misfit([](RenderTileData& r) { r.frame = 0; });
    EXPECT_EQ(out.colour.size(), before.size());
    EXPECT_EQ(0, std::memcmp(out.colour.data(), before.data(), before.size() * sizeof(Vector4)));
    EXPECT_TRUE(log.Contains("dropped: its tile index lies outside this frame"));
    EXPECT_TRUE(log.Contains("dropped: its pixel count does not fit the tile"));

    // The fitting answer is merged once; a repeat finds its request gone.
    RenderTileData good = answer;
    EXPECT_TRUE(renderer->MergeTileResult(good));
    EXPECT_FALSE(renderer->MergeTileResult(good));
    const RenderTile& tile = renderer->GetTile(std::uint32_t(answer.tileIndex));
    const Vector4& merged = out.At(std::uint32_t(tile.x0 + 5), std::uint32_t(tile.y0 + 5));
    EXPECT_EQ(FrameBuffers::Count(merged), (1u << 30) | (1u << 16) | 1u);
    EXPECT_EQ(merged.x, slaveOut.At(std::uint32_t(tile.x0 + 5), std::uint32_t(tile.y0 + 5)).x);
}

// Results that come in for an aborted frame are not queued: a stream of them would keep its workers
// merging. The next frame takes them again.
TEST_F(WhittedRendererTest, AnAbortedFrameQueuesNoResults)
{
    RenderScene scene;
    scene.AddQuad(1, {0.5f, 0.5f, 0.5f, 1});
    auto renderer = MakeRenderer(host, 1);
    FrameBuffers out(SIZE, SIZE);
    RenderFrame(*renderer, scene, quadCamera, out);
    // From here no worker pops: what is queued stays there.
    renderer->SetRenderThreads(0);
    auto result = [&](std::int32_t tileIndex) {
        auto tile = std::make_shared<RenderTileData>();
        tile->frame = renderer->GetFrameNumber();
        tile->tileIndex = tileIndex;
        return tile;
    };
    renderer->PushTileData(result(1));   // the frame ended, but was not aborted
    renderer->AbortFrame();
    renderer->PushTileData(result(2));
    ASSERT_EQ(renderer->GetQueuedTileData(), 1u);
    EXPECT_EQ(renderer->PopTileData()->tileIndex, 1);

    bool rebuild = false, lights = false;
    const RayTracerCamera* views[1] = {&quadCamera};
    renderer->Render(scene.shadowPointer, 1, views, out.width, out.height, out.pointers, scene.sceneBVH.get(), rebuild,
                     lights);
    renderer->PushTileData(result(3));
    renderer->WaitForFrame();
    ASSERT_EQ(renderer->GetQueuedTileData(), 1u);
    EXPECT_EQ(renderer->PopTileData()->tileIndex, 3);
}

// Traces every batch in the sampler's order, and keeps the sample positions of each batch it shades.
class SamplerOrderRenderer : public WhittedRenderer {
public:
    SamplerOrderRenderer(RendererHost& host, SceneManager* images, GlyphAtlasSource glyphs, unsigned workers,
                         bool samplerOrder)
        : WhittedRenderer(host, images, std::move(glyphs), workers), samplerOrder(samplerOrder)
    {
    }
    ~SamplerOrderRenderer() override { StopWorkers(); }

    bool SamplesInAnyOrder() const override { return !samplerOrder; }
    std::int32_t ShadePacket(WorkerBuffers& buffers, RayBatch& batch, Vector4* out, std::int32_t view) override
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            batches.emplace_back(buffers.samples, buffers.samples + batch.primary.count);
        }
        return WhittedRenderer::ShadePacket(buffers, batch, out, view);
    }

    const bool samplerOrder;
    std::mutex lock;
    std::vector<std::vector<SamplePoint>> batches;
};

// The samples of a batch are traced in the order of their pixels, so the eight rays of a packet come
// from one 4 x 2 pixel block; every pixel keeps the colour it has in the sampler's order, with
// reflections, refraction, shadows and samples within pixels, in whole and in cut tiles.
TEST_F(WhittedRendererTest, ABatchIsTracedInPixelOrderAndEveryPixelKeepsItsColour)
{
    RenderScene scene;
    scene.AddQuad(1.5f, {0.6f, 0.4f, 0.3f, 1}, {0.3f, 0.3f, 0.3f, 1}, 12.5f);
    CountedPtr<GeometryTriangles> shards = RandomTriangles(60, 1.2f, 0.4f, 11);
    CountedPtr<Material> glass(new Material("glass"));
    glass->diffuse = {0.3f, 0.5f, 0.6f, 0.6f};
    glass->reflectivity = 0.3f;
    scene.AddInstance(scene.AddGeometry(shards), Matrix4().Translate({0, 0, 0.8f}), scene.scene->AddMaterial(glass));
    scene.AddLight(PointLight({1, 1, 1, 1}), Matrix4().Translate({0.5f, 0.5f, 3}));
    scene.AddLight(PointLight({0.4f, 0.3f, 0.2f, 1}), Matrix4().Translate({-1, 0.2f, 2.5f}));
    const RayTracerCamera camera = RayTracerCamera::LookAt({0.5f, -0.8f, 4}, {0, 0, 0}, {0, 1, 0}, 50, 1);
    const struct {
        std::int32_t strategy, samplesPerPixel;
        std::uint32_t width, height;
    } cases[] = {{3, 1, 64, 64}, {0, 4, 70, 45}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "strategy " << c.strategy << ", " << c.width << " x " << c.height);
        std::vector<FrameBuffers> pictures;
        pictures.reserve(2);
        std::vector<std::vector<SamplePoint>> batches;
        for (const bool samplerOrder : {true, false}) {
            SamplerOrderRenderer renderer(host, nullptr, GlyphAtlasSource{}, 1, samplerOrder);
            renderer.SetRenderThreads(1);
            renderer.SetHeadlight(0, 0, 0, 0);
            renderer.WaitForFrame();
            renderer.SetSamplingStrategy(c.strategy);
            renderer.SetSamplesPerPixel(c.samplesPerPixel);
            renderer.SetMaxRecursionDepth(2);
            renderer.SetMaxLights(2);
            pictures.emplace_back(c.width, c.height);
            RenderFrame(renderer, scene, camera, pictures.back());
            std::lock_guard<std::mutex> hold(renderer.lock);
            batches = renderer.batches;
        }
        for (std::size_t i = 0; i < pictures[0].colour.size(); ++i)
            ASSERT_EQ(0, std::memcmp(&pictures[0].colour[i], &pictures[1].colour[i], sizeof(Vector4))) << "pixel " << i;
        if (c.strategy != 3) continue;
        // The last frame's batches: one per whole tile, every pixel once.
        ASSERT_GE(batches.size(), 4u);
        for (std::size_t b = batches.size() - 4; b < batches.size(); ++b) {
            const std::vector<SamplePoint>& samples = batches[b];
            ASSERT_EQ(samples.size(), std::size_t(TILE_PIXELS));
            for (std::size_t first = 0; first < samples.size(); first += PACKET_LANES) {
                const std::int32_t x0 = std::int32_t(samples[first].x), y0 = std::int32_t(samples[first].y);
                ASSERT_EQ(x0 % 4, 0) << "batch " << b << ", sample " << first;
                ASSERT_EQ(y0 % 2, 0) << "batch " << b << ", sample " << first;
                for (std::size_t k = 0; k < std::size_t(PACKET_LANES); ++k) {
                    const std::int32_t x = std::int32_t(samples[first + k].x), y = std::int32_t(samples[first + k].y);
                    ASSERT_EQ(x, x0 + std::int32_t(k % 2 + 2 * (k / 4 % 2))) << "batch " << b << ", sample " << first + k;
                    ASSERT_EQ(y, y0 + std::int32_t(k / 2 % 2)) << "batch " << b << ", sample " << first + k;
                }
            }
        }
    }
}

// Direct light adds up: a frame lit by several lights, each with its own shadow, is the sum of the
// frames lit by each alone. With more lights than one shadow query holds for a tile's hits (five lights
// on a 32 x 32 tile of hits), the lights are shaded in groups; a light given another's shadow rays would
// show a shadow in the wrong place.
// Point lights that follow one another are shaded together, up to eight at a time; a spot or a
// directional light between them ends such a run. Every light must still add its own term, once. A
// tile's shadow rays of all lights share one stream, so a run reaches eight lights only where a tile
// has few hits: on a small floor.
TEST_F(WhittedRendererTest, LightsAddUpWithTheirOwnShadows)
{
    struct SceneLight {
        Light::LIGHT_TYPE type;
        Vector3 position;
    };
    const Vector3 around[10] = {{1.5f, 0, 3},     {-1.5f, 0.5f, 3}, {0, 1.5f, 2.5f},   {0.5f, -1.5f, 3.5f},
                                {-1, -1, 2},      {1.2f, 1.1f, 3},  {-1.4f, -0.3f, 2.8f}, {0.2f, -1.2f, 2.4f},
                                {-0.6f, 1.3f, 3.2f}, {1.3f, -0.8f, 2.6f}};
    const auto points = [&](int count) {
        std::vector<SceneLight> lights;
        for (int i = 0; i < count; ++i) lights.push_back({Light::POINT, around[i]});
        return lights;
    };
    const struct {
        const char* name;
        std::vector<SceneLight> lights;
        float floor;   // half the floor's side; 2.5 fills the view
    } cases[] = {
        {"five point lights", points(5), 2.5f},
        {"point lights around a spot and before a directional light",
         {{Light::POINT, around[0]}, {Light::POINT, around[1]}, {Light::SPOT, {-1.2f, 0.8f, 3}},
          {Light::POINT, around[3]}, {Light::DIRECTIONAL, {}}},
         2.5f},
        {"more point lights than one run", points(10), 0.35f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int count = int(c.lights.size());
        // only: the one light the scene has (all of them when negative).
        auto render = [&](int only, FrameBuffers& out) {
            RenderScene scene;
            // The floor fills the view; a small card above it casts a shadow of every light.
            scene.AddQuad(c.floor, {0.8f, 0.7f, 0.6f, 1});
            CountedPtr<GeometryTriangles> card(new GeometryTriangles(NODE_ID_NONE));
            card->vertices = {{-0.3f, -0.3f, 1}, {0.3f, -0.3f, 1}, {0.3f, 0.3f, 1}, {-0.3f, 0.3f, 1}};
            card->indices = {0, 1, 2, 0, 2, 3};
            card->primitives = {{0, GeometryTriangles::TRI_LIST}};
            card->UpdateBoundingBox();
            CountedPtr<Material> grey(new Material("card"));
            grey->diffuse = {0.4f, 0.4f, 0.4f, 1};
            scene.AddInstance(scene.AddGeometry(card), Matrix4(), scene.scene->AddMaterial(grey));
            for (int i = 0; i < count; ++i) {
                if (only >= 0 && only != i) continue;
                const float shade = 0.05f + 0.04f * float(i);
                Light light = PointLight({0.5f - shade, shade, 0.1f + 0.5f * shade, 1});
                light.type = c.lights[i].type;
                if (light.type == Light::SPOT) {
                    light.angle = 80;   // pointing down (the node's -z), the cone covers the floor
                    scene.AddLight(light, Matrix4().Translate(c.lights[i].position));
                } else if (light.type == Light::DIRECTIONAL) {
                    // Tilted, so the card's shadow lies beside it rather than hidden under it.
                    scene.AddLight(light, Matrix4::Rotation({1, 0, 0}, 0.5f));
                } else {
                    scene.AddLight(light, Matrix4().Translate(c.lights[i].position));
                }
            }
            auto renderer = MakeRenderer(host, 2);
            renderer->SetSamplingStrategy(3);
            renderer->SetSamplesPerPixel(1);
            renderer->SetMaxLights(count);
            RenderFrame(*renderer, scene, quadCamera, out);
        };
        FrameBuffers all(SIZE, SIZE), unlit(SIZE, SIZE);
        render(-1, all);
        render(count, unlit);   // no light: what every render has besides its lights (the background)
        std::vector<Vector3> sum(all.colour.size(), Vector3{0, 0, 0});
        for (std::size_t p = 0; p < sum.size(); ++p) sum[p] = {unlit.colour[p].x, unlit.colour[p].y, unlit.colour[p].z};
        for (int i = 0; i < count; ++i) {
            FrameBuffers alone(SIZE, SIZE);
            render(i, alone);
            std::size_t dark = 0;
            for (std::size_t p = 0; p < sum.size(); ++p) {
                const Vector4& c = alone.colour[p];
                const Vector4& u = unlit.colour[p];
                sum[p] = sum[p] + Vector3{c.x - u.x, c.y - u.y, c.z - u.z};
                dark += c.x == 0 && c.y == 0 && c.z == 0;
            }
            // Each light leaves a shadow of the card on a floor that fills the view, and lights most of it.
            if (c.floor < 2.5f) continue;
            EXPECT_GT(dark, 20u) << "light " << i;
            EXPECT_LT(dark, sum.size() / 4) << "light " << i;
        }
        for (std::size_t p = 0; p < sum.size(); ++p) {
            const Vector4& c = all.colour[p];
            ASSERT_NEAR(c.x, sum[p].x, 1e-5f) << "pixel " << p;
            ASSERT_NEAR(c.y, sum[p].y, 1e-5f) << "pixel " << p;
            ASSERT_NEAR(c.z, sum[p].z, 1e-5f) << "pixel " << p;
        }
    }
}

TEST_F(WhittedRendererTest, UnansweredRequestsDoNotHoldBackLaterFrames)
{
    RenderScene scene;
    scene.AddQuad(1, {0.5f, 0.5f, 0.5f, 1});
    auto renderer = MakeRenderer(host, 1);
    renderer->SetSamplingStrategy(3);
    renderer->SetSamplesPerPixel(1);
    renderer->SetRemoteTiles(2);
    FrameBuffers out(SIZE, SIZE);
    RenderFrame(*renderer, scene, quadCamera, out);
    RenderFrame(*renderer, scene, quadCamera, out, false);
    // Nobody answered frames 1 and 2, yet frame 3 asks again.
    EXPECT_EQ(host.Count(host.secondQueue, Event::RENDER_TILE_REQUEST), 6u);
}

TEST_F(WhittedRendererTest, RequestedPassWithoutPixelMapCarriesTheRectangle)
{
    RenderScene scene;
    scene.AddQuad(1, {0.5f, 0.5f, 0.5f, 1});
    auto renderer = MakeRenderer(host, 1);
    renderer->SetSamplingStrategy(6);   // Halton: no pixel map
    FrameBuffers out(SIZE, SIZE);
    RenderFrame(*renderer, scene, quadCamera, out);
    RenderTileData request;
    request.cameraIndex = 0;
    request.x0 = 3, request.y0 = 5, request.x1 = 13, request.y1 = 9;
    request.imageWidth = request.imageHeight = SIZE;
    request.claimCount = 1;
    WorkerBuffers buffers;
    ASSERT_TRUE(renderer->RenderRequestedTile(request, buffers));
    EXPECT_EQ(request.pixelCount, 40);
    ASSERT_TRUE(request.pixels);
    EXPECT_EQ(request.pixels->size(), 40u);
    // A rectangle past the image is refused.
    request.x1 = SIZE + 1;
    EXPECT_FALSE(renderer->RenderRequestedTile(request, buffers));
}

// A fresh model's first frame shows it: the workers that find no build to take wait for the one under way
// instead of tracing a picture without the model, which would be drawn again at once.
TEST_F(WhittedRendererTest, AFreshModelsFirstFrameShowsTheModel)
{
    RenderScene scene;
    scene.AddInstance(scene.AddGeometry(RandomTriangles(5000, 2, 0.4f, 3)));
    scene.AddLight(PointLight({1, 1, 1, 1}), Matrix4().Translate({1.5f, 2, 6}));
    scene.Commit();
    auto renderer = MakeRenderer(host, 4);
    renderer->SetSamplingStrategy(3);
    renderer->SetSamplesPerPixel(1);
    const RayTracerCamera camera = RayTracerCamera::LookAt({0, 0, 7}, {0, 0, 0}, {0, 1, 0}, 40, 1);
    const RayTracerCamera* views[1] = {&camera};
    FrameBuffers out(SIZE, SIZE);
    bool rebuildBVH = true, rebuildLights = true;
    renderer->Render(scene.shadowPointer, 1, views, out.width, out.height, out.pointers, scene.sceneBVH.get(), rebuildBVH,
                     rebuildLights);
    renderer->WaitForFrame();
    const std::vector<Vector4> first = out.colour;
    renderer->Render(scene.shadowPointer, 1, views, out.width, out.height, out.pointers, scene.sceneBVH.get(), rebuildBVH,
                     rebuildLights);
    renderer->WaitForFrame();
    const Vector4 sky = renderer->GetMaterials().Background(camera.MakeRay(0, 0, SIZE, SIZE).direction);
    std::size_t model = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        ASSERT_EQ(first[i].x, out.colour[i].x) << "pixel " << i;
        ASSERT_EQ(first[i].y, out.colour[i].y) << "pixel " << i;
        ASSERT_EQ(first[i].z, out.colour[i].z) << "pixel " << i;
        if (out.colour[i].x != sky.x || out.colour[i].y != sky.y || out.colour[i].z != sky.z) ++model;
    }
    EXPECT_GT(model, first.size() / 4);
}

// A fresh model's picture does not wait for the optimiser: it reworks the hierarchy on its own thread
// once a frame has shown it, the next frame traces the refined tree, and shows the same picture.
TEST_F(WhittedRendererTest, TheOptimiserRunsAfterTheFrameThatShowsTheModelAndLeavesThePicture)
{
    RenderScene scene;
    const std::uint32_t soup = scene.AddGeometry(RandomTriangles(3000, 2, 0.3f, 11));
    CountedPtr<Material> clay(new Material("clay"));
    clay->diffuse = {0.6f, 0.5f, 0.4f, 1};
    scene.AddInstance(soup, Matrix4(), scene.scene->AddMaterial(clay));
    scene.AddLight(PointLight({1, 1, 1, 1}), Matrix4().Translate({1.5f, 2, 6}));
    scene.Commit();
    auto renderer = MakeRenderer(host, 2);
    renderer->SetSamplingStrategy(3);
    renderer->SetSamplesPerPixel(1);
    renderer->SetShadows(1);
    const RayTracerCamera camera = RayTracerCamera::LookAt({0, 0, 7}, {0, 0, 0}, {0, 1, 0}, 40, 1);
    const RayTracerCamera* views[1] = {&camera};
    FrameBuffers out(SIZE, SIZE);
    auto frame = [&](bool rebuild) {
        bool rebuildBVH = rebuild, rebuildLights = rebuild;
        renderer->Render(scene.shadowPointer, 1, views, out.width, out.height, out.pointers, scene.sceneBVH.get(),
                         rebuildBVH, rebuildLights);
        renderer->WaitForFrame();
    };
    // The first frame runs while the workers build; the second is the first that shows the model.
    frame(true);
    EXPECT_EQ(renderer->GetTop().GetRefinedBuilds(), 0u);
    frame(false);
    const std::vector<Vector4> shown = out.colour;
    ASSERT_TRUE(WaitUntil([&] { return renderer->GetTop().GetHandedOverRefinements() == 1; }, std::chrono::seconds(60)));
    EXPECT_FALSE(renderer->BuildPublishedSinceFrameStart());
    frame(false);
    EXPECT_EQ(renderer->GetTop().GetRefinedBuilds(), 1u);
    std::size_t lit = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        ASSERT_EQ(out.colour[i].x, shown[i].x) << "pixel " << i;
        ASSERT_EQ(out.colour[i].y, shown[i].y) << "pixel " << i;
        ASSERT_EQ(out.colour[i].z, shown[i].z) << "pixel " << i;
        if (shown[i].x > 0.05f) ++lit;
    }
    EXPECT_GT(lit, shown.size() / 8);
}

}  // namespace
}  // namespace KELO
