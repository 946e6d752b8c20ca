// The ray tracer's display at 800 x 800 against the tracing it shows: one display step (the upload of
// the renderer's buffers and the display passes, finished on the GPU) without and with the temporal
// filter, and one traced frame of the teapot (path tracing with the filter's channels, one sample per
// pixel, all cores). The display must never be what limits the frame rate. Needs an X display (Xvfb):
// the window is a plain GLX one.
#include "base_modules/raytracer/core/render/rendertesting.h"
#include "common/wxbase.h"
#include "ioobj/objparser.h"
#include "kernel/modules/rendersurface.h"
#include "raytracer/core/render/pathrenderer.h"
#include "raytracer/display/framedisplay.h"

#include <GL/glew.h>
#include <GL/glx.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace {

using namespace KELO;
using namespace KELO::Testing;

const Bench::WxBase wx;
constexpr int SIZE = 800;

// A GLX window of its own, as the display sees a render window's surface.
class GlxSurface : public RenderSurface {
public:
    // Each failed step returns early and leaves the later members null or 0, so Usable() can tell
    // from them whether the window was made.
    GlxSurface()
    {
        display = XOpenDisplay(nullptr);
        if (!display) return;
        // Asks for a double-buffered RGBA visual with at least 8 bits each of red, green and blue;
        // None ends the list.
        int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
        visual = glXChooseVisual(display, DefaultScreen(display), attributes);
        if (!visual) return;
        XSetWindowAttributes set{};
        // The chosen visual may differ from the root window's, and X rejects a window whose
        // colormap doesn't match its visual, so it gets its own.
        set.colormap = XCreateColormap(display, RootWindow(display, visual->screen), visual->visual, AllocNone);
        window = XCreateWindow(display, RootWindow(display, visual->screen), 0, 0, SIZE, SIZE, 0, visual->depth,
                               InputOutput, visual->visual, CWColormap, &set);
        XMapWindow(display, window);
        // Xlib buffers requests: this waits until the server has handled the creation and mapping,
        // before a context is bound to the window.
        XSync(display, False);
        NoteCanvas(true, SIZE, SIZE);
    }
    // Tears down in reverse: the context is unbound, then destroyed, then the window goes. The
    // connection closes last because the calls before it go through it.
    ~GlxSurface() override
    {
        if (!display) return;
        ReleaseGLContext();
        if (context) glXDestroyContext(display, context);
        if (window) XDestroyWindow(display, window);
        if (visual) XFree(visual);
        XCloseDisplay(display);
    }
    bool Usable() const { return display && visual && window; }

    void ReleaseGLContext() override { glXMakeCurrent(display, None, nullptr); }

protected:
    // Replaces an earlier context instead of adding a second one. The two arguments are ignored;
    // the new context shares no objects with another and asks for direct rendering.
    bool MakeContext(int, int) override
    {
        if (context) glXDestroyContext(display, context);
        context = glXCreateContext(display, visual, nullptr, True);
        return context != nullptr;
    }
    bool MakeCurrent() override { return context && glXMakeCurrent(display, window, context); }
    void SwapBuffers() override { glXSwapBuffers(display, window); }
    void ForgetCanvas() override {}

private:
    Display* display = nullptr;
    XVisualInfo* visual = nullptr;
    Window window = 0;
    GLXContext context = nullptr;
};

// Returns null if the file can't be opened, doesn't parse or holds no group. KELO_DATA_DIR, when
// set, takes precedence over the directory compiled in. Only the first group becomes the mesh.
CountedPtr<GeometryTriangles> LoadTeapot()
{
    const char* env = std::getenv("KELO_DATA_DIR");
    const std::filesystem::path path = std::filesystem::path(env ? env : KELO_BENCH_DATA_DIR) / "obj" / "teapot.obj";
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    std::stringstream text;
    text << file.rdbuf();
    // The parser gets a span into this string, so it has to be a named variable that outlives the
    // call.
    const std::string bytes = text.str();
    ObjScene parsed;
    OBJParser parser("teapot");
    if (!parser.Parse(std::as_bytes(std::span(bytes.data(), bytes.size())), parsed) || parsed.groups.empty()) return {};
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
    ObjGeometry& g = parsed.groups[0].geometry;
    mesh->vertices = std::move(g.vertices);
    mesh->indices = std::move(g.indices);
    mesh->primitives = std::move(g.primitives);
    mesh->UpdateBoundingBox();
    return mesh;
}

// The window, its display, and the teapot traced into the display's buffers by a path renderer.
struct Stage {
    // Members are destroyed in reverse order, so the window, declared first, outlives the display
    // that draws to it, and the host and scene outlive the renderer.
    GlxSurface window;
    std::unique_ptr<FrameDisplay> display;
    RecordingHost host;
    RenderScene scene;
    RayTracerCamera camera;
    std::unique_ptr<PathRenderer> renderer;
    DisplaySettings settings;
    FrameFacts facts;   // of the frame traced last
    bool ready = false;

    Stage()
    {
        if (!window.Usable()) return;
        display = std::make_unique<FrameDisplay>(std::string(KELO_RUNTIME_DIR) + "/modules/render/", [] {
            glewExperimental = GL_TRUE;
            const GLenum result = glewInit();
            // GLEW can report a missing GLX display although it has loaded the GL functions; a
            // non-null glCreateShader shows that it has, and the result then counts as success.
            return result == GLEW_OK || (result == GLEW_ERROR_NO_GLX_DISPLAY && glCreateShader != nullptr);
        });
        CountedPtr<GeometryTriangles> teapot = LoadTeapot();
        if (!teapot || !RayTracerCoreSupported()) return;
        const BoundingBox box = teapot->boundingBox;
        const Vector3 centre = (box.min + box.max) * 0.5f;
        // Half the box's diagonal, so camera and light scale with the model. The eye ends up
        // sqrt(0.5² + 2.8²), about 2.84 radii, from the centre, well outside the sphere around the
        // box.
        const float radius = Length(box.max - box.min) * 0.5f;
        scene.AddInstance(scene.AddGeometry(teapot), Matrix4(), scene.AddMaterial("teapot", {0.7f, 0.7f, 0.9f, 1}));
        scene.AddLight(PointLight({1, 1, 1, 1}), Matrix4().Translate(centre + Vector3{radius, 2 * radius, 3 * radius}));
        scene.Commit();
        camera = RayTracerCamera::LookAt(centre + Vector3{0, 0.5f * radius, 2.8f * radius}, centre, {0, 1, 0}, 45, 1);
        renderer = MakeRenderer<PathRenderer>(host, std::max(1u, std::thread::hardware_concurrency()));
        renderer->SetPathTracing(true);
        renderer->SetTemporalPathTracing(true);
        renderer->SetSamplingStrategy(3);
        renderer->SetSamplesPerPixel(1);
        settings.temporal = true;
        if (!display->InitGL(window, settings)) return;
        {
            // The step lives only in this block: it covers the buffers' preparation and ends
            // before tracing starts.
            const RenderSurface::DrawStep step = window.BeginDraw();
            if (!step) return;
            display->PrepareBuffers(SIZE, SIZE, 1, STEREO_MONO);
        }
        // The first frame pays for building the hierarchies and lights; the second runs with both
        // rebuild flags off, as the measured frames do.
        Trace(true);
        Trace(false);
        // Reached only when all the setup succeeded; every early return above leaves ready false.
        ready = display->HasBuffers();
    }
    ~Stage()
    {
        // The renderer goes first, since it traces into the display's buffers. Release() runs only
        // inside a draw step and is skipped if none can be begun.
        renderer.reset();
        if (display)
            if (const RenderSurface::DrawStep step = window.BeginDraw()) display->Release();
    }

    // Traces one frame from start to finish: StartFrame fills the table of buffers and gives the
    // view size, and the renderer writes there. The number passed is that of the frame about to be
    // traced. Waiting before the return keeps the local table and views alive while the workers
    // run.
    void Trace(bool rebuild)
    {
        Vector4* table[6];
        const ViewLayout layout = display->StartFrame(table, renderer->GetFrameNumber() + 1);
        const RayTracerCamera* views[1] = {&camera};
        bool rebuildBVH = rebuild, rebuildLights = rebuild;
        renderer->Render(scene.shadowPointer, 1, views, layout.viewWidth, layout.viewHeight, table, scene.sceneBVH.get(),
                         rebuildBVH, rebuildLights);
        renderer->WaitForFrame();
        facts.frameNumber = renderer->GetFrameNumber();
    }
};

// Built on the first call and shared by both benchmarks. A failed setup isn't tried again: later
// calls return null too. The stage is never deleted, so its destructor doesn't run at exit.
Stage* GetStage()
{
    static Stage* stage = new Stage;
    return stage->ready ? stage : nullptr;
}

void BM_DisplayStep(benchmark::State& state)
{
    Stage* stage = GetStage();
    if (!stage) {
        state.SkipWithError("needs an X display, the teapot (KELO_DATA_DIR) and AVX2");
        return;
    }
    stage->settings.temporal = state.range(0) != 0;
    // Held until the function returns, so one step spans all the iterations and beginning it isn't
    // timed.
    RenderSurface::DrawStep step = stage->window.BeginDraw();
    if (!step) {
        state.SkipWithError("the context cannot be made current");
        return;
    }
    // A copy, so the stage's own facts keep their values. The loop traces nothing: each iteration
    // draws the frame traced last.
    FrameFacts facts = stage->facts;
    facts.frameWidth = facts.frameHeight = SIZE;
    for (auto _ : state) {
        stage->display->Draw(stage->settings, facts);
        // GL calls may return before the GPU has done the work; without this wait the loop could
        // time little more than handing over the commands.
        glFinish();
    }
    // Read once after the loop, so it isn't averaged over the iterations.
    state.counters["gpu ms"] = stage->display->Pipeline().LastFilterMilliseconds();
}

// Times tracing alone, with nothing drawn. Each iteration advances the shared stage to a new
// frame.
void BM_TraceFrame(benchmark::State& state)
{
    Stage* stage = GetStage();
    if (!stage) {
        state.SkipWithError("needs an X display, the teapot (KELO_DATA_DIR) and AVX2");
        return;
    }
    for (auto _ : state) stage->Trace(false);
}

BENCHMARK(BM_DisplayStep)->ArgName("temporal")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// The tracing runs on the renderer's workers, so wall-clock time is what counts; this thread's CPU
// time would miss their work.
BENCHMARK(BM_TraceFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
