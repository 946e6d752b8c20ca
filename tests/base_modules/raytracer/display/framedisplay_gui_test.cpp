// The ray tracer's frame display in a real render window, driven from a thread of its own as the render
// module drives it: frames the CPU renderer traced into the display's buffers, read back with
// glReadPixels, against the off-line tone mapping; the stereo layouts; resizing; the temporal filter.
#include "base_modules/raytracer/core/render/rendertesting.h"
#include "displaytesting.h"
#include "raytracer/core/render/pathrenderer.h"
#include "raytracer/core/render/tonemapping.h"
#include "ioobj/objparser.h"
#include "scene/geometrynode.h"
#include "support/logcapture.h"
#include "support/sampledata.h"
#include "support/tempdir.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace KELO {
namespace {

using namespace Testing;

// A sample OBJ file as one mesh: its groups' arrays one after the other.
CountedPtr<GeometryTriangles> LoadSampleMesh(const char* relative)
{
    const std::string bytes = ReadFile(SamplePath(relative).string());
    ObjScene parsed;
    OBJParser parser(relative);
    if (!parser.Parse(std::as_bytes(std::span(bytes.data(), bytes.size())), parsed) || parsed.groups.empty()) return {};
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
    for (ObjGroup& group : parsed.groups) {
        ObjGeometry& g = group.geometry;
        const auto base = std::uint32_t(mesh->vertices.size());
        const auto start = std::uint32_t(mesh->indices.size());
        mesh->vertices.insert(mesh->vertices.end(), g.vertices.begin(), g.vertices.end());
        for (std::uint32_t index : g.indices) mesh->indices.push_back(base + index);
        for (GeometryTriangles::Primitive primitive : g.primitives) {
            primitive.start += start;
            mesh->primitives.push_back(primitive);
        }
    }
    mesh->UpdateBoundingBox();
    return mesh;
}

class FrameDisplayTest : public DisplayWindowFixture {
protected:
    void SetUp() override
    {
        KELO_REQUIRE_RAYTRACER_KERNELS();
        DisplayWindowFixture::SetUp();
    }

    // Sets GL up and makes the buffers at the canvas size; false when either fails.
    bool Prepare(std::int32_t stereo = STEREO_MONO, std::uint32_t ratio = 1)
    {
        bool ok = false;
        OnModuleThread([&] {
            if (!display->InitGL(*canvas, settings) || !canvas->BeginDraw()) return;
            const wxSize size = CanvasSize();
            display->PrepareBuffers(std::uint32_t(size.x), std::uint32_t(size.y), ratio, stereo);
            ok = display->HasBuffers();
            canvas->EndDraw(false);
        });
        return ok;
    }

    // Draws the current image and reads it back (row 0 at the bottom).
    std::vector<std::uint8_t> DrawAndRead(const FrameFacts& facts = {})
    {
        std::vector<std::uint8_t> pixels;
        OnModuleThread([&] {
            if (!canvas->BeginDraw()) return;
            display->Draw(settings, facts);
            const wxSize size = CanvasSize();
            pixels = ReadBack(size.x, size.y);
            canvas->EndDraw(true);
        });
        return pixels;
    }

    // Traces one frame of the scene into the display's next buffers, start to end.
    template <class Renderer> void Trace(Renderer& renderer, RenderScene& scene, const RayTracerCamera& camera)
    {
        if (!scene.shadow) scene.Commit();
        Vector4* table[6];
        const ViewLayout layout = display->StartFrame(table);
        ASSERT_EQ(layout.viewCount, 1u);
        const RayTracerCamera* views[1] = {&camera};
        // The first frame builds the hierarchies while it traces; the second is the one kept.
        for (int pass = 0; pass < 2; ++pass) {
            bool rebuildBVH = pass == 0, rebuildLights = pass == 0;
            renderer.Render(scene.shadowPointer, 1, views, layout.viewWidth, layout.viewHeight, table,
                            scene.sceneBVH.get(), rebuildBVH, rebuildLights);
            renderer.WaitForFrame();
        }
        colour.assign(table[0], table[0] + std::size_t(layout.viewWidth) * layout.viewHeight);
    }

    static std::size_t DistinctColours(const std::vector<std::uint8_t>& rgba)
    {
        std::set<std::uint32_t> seen;
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) seen.insert(rgba[i] | rgba[i + 1] << 8 | rgba[i + 2] << 16);
        return seen.size();
    }

    // The largest difference of any channel between the window and the off-line tone mapping of the
    // same buffer (which has its top row first).
    std::int32_t LargestDifference(const std::vector<std::uint8_t>& window, int width, int height) const
    {
        const ToneMapping mapping{settings.keyValue, settings.whitePoint};
        const std::vector<std::uint8_t> offline = ToneMapBuffer(colour.data(), std::uint32_t(width), std::uint32_t(height), mapping);
        std::int32_t largest = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int shown = window[(std::size_t(y) * width + x) * 4 + c];
                    const int expected = offline[(std::size_t(height - 1 - y) * width + x) * 3 + c];
                    largest = std::max(largest, std::abs(shown - expected));
                }
        return largest;
    }

    DisplaySettings settings;
    RecordingHost host;
    std::vector<Vector4> colour;
};

TEST_F(FrameDisplayTest, AWindowNotOnScreenIsNotSetUpAndSaysSo)
{
    bool stereo = false;
    const std::vector<int> attributes = ChooseGLAttributes(false, stereo);
    auto* hidden = new wxFrame(nullptr, wxID_ANY, "hidden");
    auto* offScreen = new GLWindow(hidden, *kernel, nullptr, 1, wxDefaultPosition, wxSize(32, 32), attributes.data(), "off");
    LogCapture log;
    bool ready = true;
    OnModuleThread([&] { ready = display->InitGL(*offScreen, settings); });
    EXPECT_FALSE(ready);
    EXPECT_FALSE(display->IsReady());
    // Said on the module's thread, the message reaches the log through the GUI thread.
    EXPECT_TRUE(PumpUntil([&] { return log.Contains("<RayTracer>!glWindow->IsShownOnScreen()"); }));
    hidden->Destroy();
    // The next step, on a window that is shown, sets up.
    EXPECT_TRUE(Prepare());
}

TEST_F(FrameDisplayTest, ShowsATracedFrameAsTheOfflineImageToneMapsIt)
{
    RenderScene scene;
    scene.AddQuad(1, {0.8f, 0.4f, 0.2f, 1});
    scene.AddLight(PointLight({1, 1, 1, 1}), Matrix4().Translate({0.5f, 0.5f, 2}));
    settings.keyValue = 18;
    ASSERT_TRUE(Prepare());
    const wxSize size = CanvasSize();
    auto renderer = MakeRenderer(host, 2);
    renderer->SetSamplingStrategy(1);
    renderer->SetSamplesPerPixel(2);
    const RayTracerCamera camera =
        RayTracerCamera::LookAt({0, 0, 3}, {0, 0, 0}, {0, 1, 0}, 40, float(size.x) / float(size.y));
    Trace(*renderer, scene, camera);

    const std::vector<std::uint8_t> shown = DrawAndRead();
    ASSERT_EQ(shown.size(), std::size_t(size.x) * size.y * 4);
    EXPECT_GT(DistinctColours(shown), 10u);   // the lit quad against the black background
    // GL rounds to the nearest byte where the off-line mapping truncates.
    EXPECT_LE(LargestDifference(shown, size.x, size.y), 2);
}

TEST_F(FrameDisplayTest, ShowsTheTeapotAsTheOfflineImageToneMapsIt)
{
    KELO_SKIP_WITHOUT_SAMPLE("obj/teapot.obj");
    RenderScene scene;
    const CountedPtr<GeometryTriangles> teapot = LoadSampleMesh("obj/teapot.obj");
    ASSERT_TRUE(teapot);
    const BoundingBox box = teapot->boundingBox;
    const Vector3 centre = (box.min + box.max) * 0.5f;
    const float radius = Length(box.max - box.min) * 0.5f;
    scene.AddInstance(scene.AddGeometry(teapot), Matrix4(), scene.AddMaterial("teapot", {0.7f, 0.7f, 0.9f, 1}));
    scene.AddLight(PointLight({1, 1, 1, 1}), Matrix4().Translate(centre + Vector3{radius, 2 * radius, 3 * radius}));
    ASSERT_TRUE(Resize(200, 160));
    ASSERT_TRUE(Prepare());
    const wxSize size = CanvasSize();
    auto renderer = MakeRenderer(host, 2);
    renderer->SetSamplingStrategy(1);
    renderer->SetSamplesPerPixel(2);
    const RayTracerCamera camera = RayTracerCamera::LookAt(centre + Vector3{0, 0.5f * radius, 2.8f * radius}, centre,
                                                           {0, 1, 0}, 45, float(size.x) / float(size.y));
    Trace(*renderer, scene, camera);

    DrawAndRead();   // the drawable may still have its old size on the first swap after a resize
    const std::vector<std::uint8_t> shown = DrawAndRead();
    EXPECT_GT(DistinctColours(shown), 50u);
    EXPECT_LE(LargestDifference(shown, size.x, size.y), 2);
}

// Each stereo method puts view 0 (the left eye, red here) and view 1 (blue) into its half of the window;
// an odd height leaves no row unwritten.
TEST_F(FrameDisplayTest, StereoLayoutsPutTheEyesInTheirHalvesAndWriteEveryRow)
{
    ASSERT_TRUE(Resize(64, 121));
    struct Case {
        std::int32_t stereo;
        bool leftOnTop;
    };
    for (const Case c : {Case{STEREO_LEFT_ON_TOP, true}, Case{STEREO_LEFT_ON_BOTTOM, false}}) {
        ASSERT_TRUE(Prepare(c.stereo));
        OnModuleThread([&] {
            ASSERT_TRUE(canvas->BeginDraw());
            Vector4* table[6];
            const ViewLayout layout = display->StartFrame(table);
            ASSERT_EQ(layout.viewCount, 2u);
            const std::size_t pixels = std::size_t(layout.viewWidth) * layout.viewHeight;
            std::uint32_t one = 1;
            float count;
            std::memcpy(&count, &one, 4);
            std::fill_n(table[0], pixels, Vector4{1, 0, 0, count});
            std::fill_n(table[3], pixels, Vector4{0, 0, 1, count});
            canvas->EndDraw(false);
        });
        settings.keyValue = 100;
        // The drawable may still have its old size on the first swap after a resize.
        DrawAndRead();
        const std::vector<std::uint8_t> shown = DrawAndRead();
        const wxSize size = CanvasSize();
        ASSERT_EQ(shown.size(), std::size_t(size.x) * size.y * 4);
        const int half = (size.y + 1) / 2;
        for (int y = 0; y < size.y; ++y) {
            const std::uint8_t* pixel = &shown[(std::size_t(y) * size.x + size.x / 2) * 4];
            const bool upper = y >= half;
            const bool wantRed = upper == c.leftOnTop;
            EXPECT_TRUE(wantRed ? pixel[0] > 100 && pixel[2] < 20 : pixel[2] > 100 && pixel[0] < 20)
                << "stereo " << c.stereo << ", row " << y << " of " << size.y << ": " << int(pixel[0]) << ","
                << int(pixel[1]) << "," << int(pixel[2]);
        }
    }
}

TEST_F(FrameDisplayTest, ResizingTwentyTimesKeepsTheGLObjectCountFlat)
{
    settings.temporal = true;
    ASSERT_TRUE(Prepare());
    std::size_t first = 0, last = 0, held = 0;
    for (int i = 0; i <= 20; ++i) {
        ASSERT_TRUE(Resize(100 + 7 * i, 80 + 5 * (i % 4)));
        OnModuleThread([&] {
            ASSERT_TRUE(canvas->BeginDraw());
            const wxSize size = CanvasSize();
            // A subsampling change re-creates everything too.
            display->PrepareBuffers(std::uint32_t(size.x), std::uint32_t(size.y), i % 3 == 0 ? 4 : 1, STEREO_MONO);
            Vector4* table[6];
            display->StartFrame(table);
            display->Draw(settings, FrameFacts{});
            const std::size_t live = CountLiveGLObjects();
            if (i == 0) first = live, held = display->CountGLObjects();
            last = live;
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "resize " << i;
            canvas->EndDraw(true);
        });
    }
    EXPECT_EQ(last, first);
    EXPECT_GE(first, held);
    EXPECT_GT(held, 40u);   // the display's three channels and the filter's targets are all there
}

TEST_F(FrameDisplayTest, TheTemporalFilterShowsTheFrameAndLeavesTheUsersSceneAlone)
{
    RenderScene scene;
    const std::uint32_t quad = scene.AddQuad(1, {0.8f, 0.4f, 0.2f, 1});
    scene.AddLight(PointLight({1, 1, 1, 1}), Matrix4().Translate({0.5f, 0.5f, 2}));
    // Names that a debugging aid once moved and recoloured: they are the user's and stay as they are.
    CountedPtr<GeometryNode> camera(new GeometryNode("default_camera"));
    camera->localMatrix = Matrix4().Translate({1, 2, 3});
    const std::uint32_t cameraID = scene.scene->Insert(camera, scene.rootID);
    CountedPtr<SceneNode> sphere = scene.scene->GetNode(quad);
    scene.scene->Rename(quad, "Sphere001");
    const std::uint32_t sphereMaterial = static_cast<GeometryNode*>(scene.scene->GetNode(quad).Get())->materialID;

    settings.temporal = true;
    ASSERT_TRUE(Prepare());
    const wxSize size = CanvasSize();
    auto renderer = MakeRenderer<PathRenderer>(host, 2);
    renderer->SetPathTracing(true);
    renderer->SetTemporalPathTracing(true);
    renderer->SetHeadlight(0.5f, 0.5f, 0.5f, 1);
    const RayTracerCamera view = RayTracerCamera::LookAt({0, 0, 3}, {0, 0, 0}, {0, 1, 0}, 40, float(size.x) / float(size.y));
    Trace(*renderer, scene, view);

    LogCapture log;
    std::vector<std::uint8_t> shown;
    for (int frameIndex = 0; frameIndex < 6; ++frameIndex) shown = DrawAndRead();
    EXPECT_GT(DistinctColours(shown), 10u);
    EXPECT_EQ(display->Pipeline().FilteredFrames(), 6);
    EXPECT_FALSE(log.Contains("framebuffer error"));
    EXPECT_FALSE(log.Contains("no shader of the program declares"));
    EXPECT_FALSE(log.Contains("mismatch"));
    // The timer of a frame is read a frame later, without waiting for it.
    EXPECT_GE(display->Pipeline().LastFilterMilliseconds(), 0.0);

    const CountedPtr<SceneNode> cameraAfter = scene.scene->GetNode(cameraID);
    ASSERT_TRUE(cameraAfter);
    EXPECT_EQ(std::memcmp(cameraAfter->localMatrix.m, Matrix4().Translate({1, 2, 3}).m, sizeof(Matrix4)), 0);
    EXPECT_EQ(scene.scene->GetMaterialID("hu"), NODE_ID_NONE);
    EXPECT_EQ(static_cast<GeometryNode*>(scene.scene->GetNode(quad).Get())->materialID, sphereMaterial);
    EXPECT_TRUE(renderer->GetHeadlightOn());
    (void)sphere;
}

TEST_F(FrameDisplayTest, ClosingTheWindowDeletesTheGLObjectsWithItsContextCurrent)
{
    std::size_t before = 0, after = 0;
    OnModuleThread([&] {
        ASSERT_TRUE(canvas->CreateGLContext());
        ASSERT_TRUE(canvas->BeginDraw());
        ASSERT_TRUE(InitGLEWForCurrentContext());
        before = CountLiveGLObjects();
        canvas->EndDraw(false);
    });
    settings.temporal = true;
    ASSERT_TRUE(Prepare());
    OnModuleThread([&] { canvas->ReleaseGLContext(); });   // the module's thread ends first

    display->OnWindowClose(canvas);   // on the GUI thread, as the closing window calls it
    EXPECT_FALSE(display->IsReady());
    EXPECT_EQ(display->CountGLObjects(), 0u);
    OnModuleThread([&] {
        ASSERT_TRUE(canvas->BeginDraw());
        after = CountLiveGLObjects();
        canvas->EndDraw(false);
        canvas->ReleaseGLContext();
    });
    EXPECT_EQ(after, before);
    // The next step sets the display up again.
    EXPECT_TRUE(Prepare());
}

TEST_F(FrameDisplayTest, AnIncompleteFramebufferIsReportedAndNeverDrawnInto)
{
    ASSERT_TRUE(Prepare());
    LogCapture log;
    OnModuleThread([&] {
        ASSERT_TRUE(canvas->BeginDraw());
        GLTexture texture;
        GLFramebuffer framebuffer;
        // A texture of no pixels cannot be drawn into.
        EXPECT_FALSE(framebuffer.Create({&texture}, 0, 0, 0, true));
        EXPECT_FALSE(framebuffer.Bind());
        GLint bound = -1;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
        EXPECT_EQ(bound, 0);
        framebuffer.Release();
        texture.Release();
        canvas->EndDraw(false);
    });
    // The message was logged on the module's thread: the log takes it in on the GUI thread.
    EXPECT_TRUE(PumpUntil([&] { return log.Contains("framebuffer error 36054") || log.Contains("framebuffer error 36055"); }))
        << log.FileContents();
}

}  // namespace
}  // namespace KELO
