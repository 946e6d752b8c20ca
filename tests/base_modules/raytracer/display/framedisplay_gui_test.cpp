// The ray tracer's frame display in a real render window, driven from a thread of its own as the render
// module drives it: frames the CPU renderer traced into the display's buffers, read back with
// glReadPixels, against the off-line tone mapping; the stereo layouts; resizing; the temporal filter.
#include "base_modules/raytracer/core/render/rendertesting.h"
#include "displaytesting.h"
#include "raytracer/core/render/pathrenderer.h"
#include "raytracer/core/render/tonemapping.h"
#include "ioobj/objparser.h"
#include "scene/nodes/geometrynode.h"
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
            if (!display->InitGL(Surface(), settings)) return;
            const RenderSurface::DrawStep step = Surface().BeginDraw();
            if (!step) return;
            const wxSize size = CanvasSize();
            display->PrepareBuffers(std::uint32_t(size.x), std::uint32_t(size.y), ratio, stereo);
            ok = display->HasBuffers();
        });
        return ok;
    }

    // Draws the current image of the frame facts says and reads it back (row 0 at the bottom).
    std::vector<std::uint8_t> DrawAndRead()
    {
        std::vector<std::uint8_t> pixels;
        OnModuleThread([&] {
            RenderSurface::DrawStep step = Surface().BeginDraw();
            if (!step) return;
            display->Draw(settings, facts);
            const wxSize size = CanvasSize();
            pixels = ReadBack(size.x, size.y);
            step.End(true);
        });
        return pixels;
    }

    // Traces one frame of the scene into the display's next buffers, start to end; the frame is the one
    // drawn next. With build, a first frame before it builds the hierarchies (while it traces).
    template <class Renderer>
    void Trace(Renderer& renderer, RenderScene& scene, const RayTracerCamera& camera, bool build = true)
    {
        if (!scene.shadow) scene.Commit();
        Vector4* table[6];
        const ViewLayout layout = display->StartFrame(table, renderer.GetFrameNumber() + 1);
        ASSERT_EQ(layout.viewCount, 1u);
        const RayTracerCamera* views[1] = {&camera};
        for (int pass = build ? 0 : 1; pass < 2; ++pass) {
            bool rebuildBVH = pass == 0, rebuildLights = pass == 0;
            renderer.Render(scene.shadowPointer, 1, views, layout.viewWidth, layout.viewHeight, table,
                            scene.sceneBVH.get(), rebuildBVH, rebuildLights);
            renderer.WaitForFrame();
        }
        facts.frameNumber = renderer.GetFrameNumber();
        colour.assign(table[0], table[0] + std::size_t(layout.viewWidth) * layout.viewHeight);
    }

    // The fourth word of a pixel as the renderer writes it in the frame: its stamp and sample count.
    static float CountWord(std::int32_t frameNumber, std::uint32_t samples)
    {
        const std::uint32_t word = (1u << 30) | ((std::uint32_t(frameNumber) >> 1 & 0x3FFFu) << 16) | samples;
        float out;
        std::memcpy(&out, &word, 4);
        return out;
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
    FrameFacts facts;   // of the frame drawn next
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
    // Tried at every step while the window is hidden: said at the first, not at every step.
    OnModuleThread([&] {
        for (int step = 0; step < 3; ++step) ready = display->InitGL(*offScreen->GetSurface(), settings);
    });
    EXPECT_FALSE(ready);
    EXPECT_FALSE(display->IsReady());
    // Said on the module's thread, the message reaches the log through the GUI thread.
    EXPECT_TRUE(PumpUntil([&] { return log.Contains("<RayTracer>!glWindow->IsShownOnScreen()"); }));
    Testing::PumpGui();
    std::size_t said = 0;
    for (const Testing::LogRecord& record : log.Records())
        said += record.text.find("<RayTracer>!glWindow->IsShownOnScreen()") != std::string::npos;
    EXPECT_EQ(said, 1u);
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
            RenderSurface::DrawStep step = Surface().BeginDraw();
            ASSERT_TRUE(step);
            Vector4* table[6];
            const ViewLayout layout = display->StartFrame(table, 1);
            ASSERT_EQ(layout.viewCount, 2u);
            const std::size_t pixels = std::size_t(layout.viewWidth) * layout.viewHeight;
            const float count = CountWord(1, 1);
            std::fill_n(table[0], pixels, Vector4{1, 0, 0, count});
            std::fill_n(table[3], pixels, Vector4{0, 0, 1, count});
            step.End(false);
        });
        settings.keyValue = 100;
        facts.frameNumber = 1;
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

// The buffers are reused frame after frame. After a jump to another view, the new frame's first sparse
// samples show with this frame's coarser estimate around them, or the background; no pixel of the
// earlier view shows through where the new frame has not been yet.
TEST_F(FrameDisplayTest, AfterAJumpNoPixelOfTheEarlierViewShows)
{
    RenderScene scene;
    scene.AddQuad(5, {1, 0, 0, 1});
    const std::uint32_t green = scene.AddQuad(5, {0, 1, 0, 1}, {0, 0, 0, 1}, 0, "green");
    scene.scene->SetLocalMatrix(green, Matrix4().Translate({20, 0, 0}));
    ASSERT_TRUE(Prepare());
    const wxSize size = CanvasSize();
    auto renderer = MakeRenderer(host, 2);
    renderer->SetHeadlight(1, 1, 1, 1);
    renderer->SetSamplingStrategy(0);   // its first pass samples every eighth pixel of every eighth row
    renderer->SetSamplesPerPixel(1);
    const float aspect = float(size.x) / float(size.y);
    const RayTracerCamera redView = RayTracerCamera::LookAt({0, 0, 3}, {0, 0, 0}, {0, 1, 0}, 40, aspect);
    const RayTracerCamera greenView = RayTracerCamera::LookAt({20, 0, 3}, {20, 0, 0}, {0, 1, 0}, 40, aspect);
    settings.keyValue = 100;
    // Both buffers hold the red view, whole.
    Trace(*renderer, scene, redView);
    Trace(*renderer, scene, redView, false);
    ASSERT_GT(DrawAndRead()[0], 100);
    // The jump: the new frame gets no further than its first pass.
    renderer->SetSamplesPerPixel(-64);
    Trace(*renderer, scene, greenView, false);

    const std::vector<std::uint8_t> shown = DrawAndRead();
    ASSERT_EQ(shown.size(), std::size_t(size.x) * size.y * 4);
    std::size_t red = 0, greenShown = 0;
    for (std::size_t i = 0; i < shown.size(); i += 4) {
        red += shown[i] > 40;
        greenShown += shown[i + 1] > 100 && shown[i] < 20;
    }
    EXPECT_EQ(red, 0u);
    EXPECT_GT(greenShown, shown.size() / 4 * 8 / 10);
}

// A pixel stamp repeats after STAMP_PERIOD frames: a colour buffer whose pixels may be that old is
// cleared before the renderer gets it again.
TEST_F(FrameDisplayTest, AColourBufferIsClearedBeforeItsStampsCouldRepeat)
{
    ASSERT_TRUE(Prepare());
    OnModuleThread([&] {
        RenderSurface::DrawStep step = Surface().BeginDraw();
        ASSERT_TRUE(step);
        Vector4* table[6];
        display->StartFrame(table, 5);
        Vector4* first = table[0];
        first[0] = Vector4{1, 1, 1, CountWord(5, 1)};
        display->StartFrame(table, 6);
        ASSERT_NE(table[0], first);
        display->StartFrame(table, 7);
        ASSERT_EQ(table[0], first);
        EXPECT_EQ(first[0].x, 1.0f);   // two frames on: kept, the renderer overwrites it
        display->StartFrame(table, 8);
        display->StartFrame(table, 5 + std::int32_t(FrameDisplay::STAMP_PERIOD) - 2);
        EXPECT_EQ(first[0].x, 0.0f);
        EXPECT_EQ(first[0].w, 0.0f);
        step.End(false);
    });
}

TEST_F(FrameDisplayTest, ResizingTwentyTimesKeepsTheGLObjectCountFlat)
{
    settings.temporal = true;
    ASSERT_TRUE(Prepare());
    std::size_t first = 0, last = 0, held = 0;
    for (int i = 0; i <= 20; ++i) {
        ASSERT_TRUE(Resize(100 + 7 * i, 80 + 5 * (i % 4)));
        OnModuleThread([&] {
            RenderSurface::DrawStep step = Surface().BeginDraw();
            ASSERT_TRUE(step);
            const wxSize size = CanvasSize();
            // A subsampling change re-creates everything too.
            display->PrepareBuffers(std::uint32_t(size.x), std::uint32_t(size.y), i % 3 == 0 ? 4 : 1, STEREO_MONO);
            Vector4* table[6];
            display->StartFrame(table, i + 1);
            display->Draw(settings, FrameFacts{});
            const std::size_t live = CountLiveGLObjects();
            if (i == 0) first = live, held = display->CountGLObjects();
            last = live;
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "resize " << i;
            step.End(true);
        });
    }
    EXPECT_EQ(last, first);
    EXPECT_GE(first, held);
    EXPECT_GT(held, 40u);   // the display's three channels and the filter's targets are all there
}

// Until the first picture at a new size, the newly exposed part of the canvas holds whatever the window
// had there (a pane it covered, light grey here). The step that makes the buffers at the new size, the
// step the module swaps, leaves no pixel of it: only the last picture or the background shows.
TEST_F(FrameDisplayTest, TheStepThatResizesTheBuffersLeavesNoStaleWindowContent)
{
    ASSERT_TRUE(Prepare());
    OnModuleThread([&] {
        RenderSurface::DrawStep step = Surface().BeginDraw();
        ASSERT_TRUE(step);
        Vector4* table[6];
        const ViewLayout layout = display->StartFrame(table, 1);
        std::fill_n(table[0], std::size_t(layout.viewWidth) * layout.viewHeight, Vector4{1, 0, 0, CountWord(1, 1)});
        step.End(false);
    });
    settings.keyValue = 100;
    facts.frameNumber = 1;
    ASSERT_GT(DrawAndRead()[0], 100);   // the red picture

    ASSERT_TRUE(Resize(200, 160));
    const auto staleCanvas = [] {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, 200, 160);
        glClearColor(0.8f, 0.8f, 0.8f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    };
    // A first swap lets the drawable take the new size.
    OnModuleThread([&] {
        RenderSurface::DrawStep step = Surface().BeginDraw();
        ASSERT_TRUE(step);
        staleCanvas();
        step.End(true);
    });
    std::vector<std::uint8_t> shown;
    bool made = false;
    OnModuleThread([&] {
        RenderSurface::DrawStep step = Surface().BeginDraw();
        ASSERT_TRUE(step);
        staleCanvas();
        // As the module's step goes: the current picture, then the frame set-up at the window's size.
        display->Draw(settings, facts);
        made = display->PrepareBuffers(200, 160, 1, STEREO_MONO);
        shown = ReadBack(200, 160);
        step.End(true);
    });
    EXPECT_TRUE(made);
    ASSERT_EQ(shown.size(), std::size_t(200) * 160 * 4);
    std::size_t stale = 0;
    for (std::size_t i = 0; i < shown.size(); i += 4) {
        const bool red = shown[i] > 100 && shown[i + 1] < 20 && shown[i + 2] < 20;
        const bool background = shown[i] < 20 && shown[i + 1] < 20 && shown[i + 2] < 20;
        stale += !red && !background;
    }
    EXPECT_EQ(stale, 0u) << "of " << shown.size() / 4 << " pixels";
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
        ASSERT_TRUE(Surface().CreateGLContext());
        RenderSurface::DrawStep step = Surface().BeginDraw();
        ASSERT_TRUE(step);
        ASSERT_TRUE(InitGLEWForCurrentContext());
        before = CountLiveGLObjects();
        step.End(false);
    });
    settings.temporal = true;
    ASSERT_TRUE(Prepare());
    OnModuleThread([&] { Surface().ReleaseGLContext(); });   // the module's thread ends first

    display->OnWindowClose(&Surface());   // on the GUI thread, as the closing window calls it
    EXPECT_FALSE(display->IsReady());
    EXPECT_EQ(display->CountGLObjects(), 0u);
    OnModuleThread([&] {
        RenderSurface::DrawStep step = Surface().BeginDraw();
        ASSERT_TRUE(step);
        after = CountLiveGLObjects();
        step.End(false);
        Surface().ReleaseGLContext();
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
        RenderSurface::DrawStep step = Surface().BeginDraw();
        ASSERT_TRUE(step);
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
        step.End(false);
    });
    // The message was logged on the module's thread: the log takes it in on the GUI thread.
    EXPECT_TRUE(PumpUntil([&] { return log.Contains("framebuffer error 36054") || log.Contains("framebuffer error 36055"); }))
        << log.FileContents();
}

}  // namespace
}  // namespace KELO
