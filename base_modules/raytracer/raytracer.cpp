#include "raytracer/raytracer.h"

#include "base/loghelper.h"
#include "image/glyphatlas.h"
#include "image/pixelimagetoolkit.h"
#include "kernel/events/eventhandler.h"
#include "kernel/kernel.h"
#include "kernel/modules/rendermanager.h"
#include "kernel/modules/rendersurface.h"
#include "kernel/params/parameterregistry.h"
#include "raytracer/core/cpusupport.h"
#include "raytracer/core/mirror/sceneshadow.h"
#include "raytracer/core/render/cameras.h"
#include "raytracer/core/render/pathrenderer.h"
#include "raytracer/displayrules/displayrules.h"
#include "raytracer/openvrwrapper.h"
#include "raytracer/vrherowrapper.h"
#include "scene/nodes/camera.h"
#include "scene/geometry/textfont.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <numbers>

namespace KELO {

namespace {

class KernelRayTracerHost : public RayTracerHost {
public:
    explicit KernelRayTracerHost(Kernel* kernel) : kernel(kernel) {}

    bool HasAVX2() override { return RayTracerCoreSupported(); }

    bool FindWindow(const RenderModule& module, RayTracerWindow& out) override
    {
        // Through the window's surface: the window itself may go while this thread looks at it.
        RenderManager* manager = kernel ? kernel->GetRenderManager() : nullptr;
        std::shared_ptr<RenderSurface> surface = manager ? manager->FindSurfaceByModule(&module, &out.id) : nullptr;
        if (!surface) return false;
        surface->GetCanvasSize(out.width, out.height);
        return true;
    }

    std::uint64_t NowMicroseconds() override
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    }

    // The kernel's font cache draws an atlas on the GUI thread the first time a font is asked for.
    std::shared_ptr<GlyphAtlas> FontAtlas(const wxString& fontDescription) override
    {
        return kernel ? kernel->GetFontGlyphsTexture(fontDescription) : nullptr;
    }

private:
    Kernel* kernel;
};

// The host's glyph atlas of a font, shared as it is; null when the host has none for it or it holds no
// glyphs.
GlyphAtlasSource GlyphCoverageFrom(std::shared_ptr<RayTracerHost> host)
{
    return [host = std::move(host)](const TextFont& font) -> std::shared_ptr<const GlyphAtlas> {
        std::shared_ptr<const GlyphAtlas> atlas = host->FontAtlas(font.description);
        if (!atlas || atlas->glyphCount == 0) return nullptr;
        return atlas;
    };
}

// Degrees to radians as the cameras take them: the division in single precision, the product in double.
float Radians(std::int32_t degrees) { return float(double(float(degrees) / 180.0f) * std::numbers::pi); }

}  // namespace

RayTracer::RayTracer(const ModuleID& id, const wxString& moduleName, Kernel* kernel_, std::shared_ptr<RayTracerHost> host_)
    : RenderModule(id, moduleName, 0, kernel_), kernel(kernel_), events(kernel_ ? kernel_->ShareEventHandler() : nullptr),
      parameters(kernel_ ? &kernel_->GetParameters() : nullptr),
      host(host_ ? std::move(host_) : std::make_shared<KernelRayTracerHost>(kernel_))
{
    frameStart = host->NowMicroseconds();
    // The renderer's traversal is 8-wide vector code throughout: without it the module registers
    // nothing, makes no renderer and its loop does no work.
    if (!host->HasAVX2()) {
        inert = true;
        LogHelper("<RayTracer>AVX2 is not supported by the HW but it is needed by module. Please recompile RayTracer "
                  "without AVX2 support.",
                  LOG_ERROR);
        return;
    }
    renderer = std::make_unique<PathRenderer>(static_cast<RendererHost&>(*this),
                                              kernel ? kernel->GetSceneManager() : nullptr, GlyphCoverageFrom(host),
                                              host->WorkerCount());
    renderer->SetTextAtlasSource([atlases = host](const wxString& fontDescription) {
        return atlases->FontAtlas(fontDescription);
    });
    // The image handlers are the GUI library's, which the application installs before any module runs.

    RegisterParameters();

    if (events)
        for (std::int32_t type :
             {Event::SCENE_MATERIAL_ADDED, Event::SCENE_MATERIAL_REMOVED, Event::SCENE_GEOMETRY_ADDED,
              Event::SCENE_GEOMETRY_REMOVED, Event::SCENE_IMAGE_ADDED, Event::SCENE_NODE_MATRIX_CHANGED,
              Event::SCENE_NODE_ADDED, Event::SCENE_NODE_REMOVED, Event::SCENE_NODE_MOVED,
              Event::SCENE_NODE_CHILD_INDEX_CHANGED, Event::SCENE_NODE_GEOMETRY_CHANGED, Event::SCENE_NODE_MATERIAL_CHANGED,
              Event::SCENE_NODE_LIGHT_CHANGED, Event::SCENE_CAMERA_CHANGED, Event::RENDER_REQUEST, Event::RENDER_SYNC_BEGIN,
              Event::RENDER_SYNC_END, Event::RENDER_FRAME_ACK, Event::SCENE_NODE_ACTIVE_CHANGED,
              Event::SCENE_NODE_SWITCH_CHILD_CHANGED, Event::RENDER_IMAGE, Event::SCENE_BVH_OPTIMIZE})
            events->RegisterListener(moduleID, type);

    if (scene) BuildSceneView();
    downscaleRatio = 1;
    resizeFlag = false;
}

RayTracer::~RayTracer()
{
    DropHeadsets();
    // The renderer reads the cameras, the mirror and the hierarchy: it goes first (onDone normally did).
    {
        std::lock_guard<std::mutex> hold(rendererLock);
        renderer.reset();
    }
    views[0].reset();
    views[1].reset();
    slaveCamera.reset();
    DropSceneView();
}

Module* RayTracer::Create(const ModuleID& id, const wxString& name, Kernel* kernel)
{
    return new RayTracer(id, name, kernel, nullptr);
}

std::shared_ptr<RayTracerHost> RayTracer::MakeKernelHost(Kernel* kernel) { return std::make_shared<KernelRayTracerHost>(kernel); }

void RayTracer::onDone()
{
    LogHelper("<RayTracer>onDone called.", LOG_MESSAGE_LEVEL);
    DropHeadsets();
    std::unique_ptr<PathRenderer> gone;
    {
        // Tiles that arrive later find no renderer and are dropped.
        std::lock_guard<std::mutex> hold(rendererLock);
        gone = std::move(renderer);
    }
    gone.reset();
    // With the renderer stopped nothing writes into the display's buffers any more.
    if (display) display->Shutdown();
}

void RayTracer::onWindowClose()
{
    if (display) display->WindowClosed();
    display.reset();
    glReady = false;
}

DisplaySettings RayTracer::GetDisplaySettings() const
{
    DisplaySettings settings;
    settings.filterRadius = filterRadius;
    settings.keyValue = keyValue.load();
    settings.whitePoint = whitePoint.load();
    settings.temporal = useTemporalPathTracing && displayChannels == 3;
    settings.temporalSmoothness = temporalSmoothness;
    settings.filterStrength = filterStrength;
    settings.steepnessMask = steepnessMask;
    settings.useReproject = useReproject;
    settings.showAlbedo = showAlbedo;
    return settings;
}

FrameFacts RayTracer::GetFrameFacts() const
{
    FrameFacts facts;
    if (renderer) {
        facts.averageLuminance = renderer->GetAverageLuminance();
        facts.frameNumber = renderer->GetFrameNumber();
        facts.samplesTraced = renderer->GetSamplesTaken();
        facts.frameWidth = renderer->GetWidth();
        facts.frameHeight = renderer->GetHeight();
        facts.samplingStrategy = renderer->GetSamplingStrategy();
    }
    facts.redraw = redraw;
    if (stereoIndex == STEREO_OPENVR && openVR) facts.targetFramebuffer = headsetFramebuffer;
    if (const RayTracerCamera* view = views[0].get()) {
        Matrix4 toCamera = view->world;
        if (toCamera.Invert()) facts.viewProjection = toCamera * view->projection;
        facts.unprojection = view->inverseViewProjection;
        facts.origin = {view->world[12], view->world[13], view->world[14]};
    }
    return facts;
}

// ---- RendererHost ---------------------------------------------------------------------------------

void RayTracer::PostToSecondQueue(EventPtr event)
{
    if (events) events->PostToSecondQueue(std::move(event));
}

void RayTracer::PostToMainThread(EventPtr event)
{
    if (events) events->PostToMainThread(std::move(event));
}

void RayTracer::DistributeEvent(EventPtr event)
{
    if (events) events->DistributeEvent(std::move(event));
}

void RayTracer::AddJob(ThreadPoolJobPtr job)
{
    // An off-line image is saved before its done record goes out: whoever waits for that record (a
    // script about to exit) finds the file written, or its failure logged.
    if (savingInline && job) job->Run();
    else if (events) events->AddJob(std::move(job));
    else if (job) job->Run();
}

PixelImageToolkit* RayTracer::ImageToolkit() const { return PixelImageToolkit::Get(); }

// ---- the loop step ---------------------------------------------------------------------------------

void RayTracer::run()
{
    if (inert) return;
    if (!GetQueue().IsEmpty()) return;
    if (slave.load()) {
        // Without a window there is no frame of its own to draw: a slave waits for the tiles its master
        // asks for, which come as events.
        LimitEventWait(NO_WAIT_LIMIT);
        return;
    }
    std::uint64_t now = host->NowMicroseconds();
    const std::int32_t current = phase;
    if (current == 0 || !redraw) {
        const double remaining = double(drawTimeouts[current]) - double(now - frameStart) / 1000.0;
        const std::int64_t wait = remaining > 0 ? std::int64_t(remaining) : 0;
        if (wait > 0) {
            LimitEventWait(std::uint32_t(std::min<std::int64_t>(wait, 0x7FFFFFFF)));
            return;
        }
        // No line per frame: at the program's start level every level is written, and a frame comes
        // every few milliseconds. The renderer's pass line says how long frames take.
    }
    frameStart = now;
    DrawFrame(syncMode.load() ? requestedFrame : 0);
    now = host->NowMicroseconds();
    const double remaining = double(drawTimeouts[phase == 0 ? 0 : 1]) - double(now - frameStart) / 1000.0;
    std::uint32_t wait = remaining > 0 ? std::uint32_t(std::min(remaining, 2147483647.0)) : 0;
    // A resize waiting for its sizes to settle is taken as soon as they have.
    if (settleWait != 0) wait = std::min(wait, settleWait);
    LimitEventWait(wait);
}

// ---- frames -----------------------------------------------------------------------------------------

bool RayTracer::initGL()
{
    if (glReady) return true;
    if (inert) return false;
    RayTracerWindow window;
    if (!host->FindWindow(*this, window)) {
        slave = true;
        if (events) events->RegisterListener(moduleID, Event::RENDER_TILE_REQUEST);
        if (renderer) renderer->SetSlaveMode(true);
        glReady = true;
        return true;
    }
    slave = false;
    if (!windowListener) {
        if (events) events->RegisterListener(moduleID, Event::RENDER_TILE_DATA);
        windowListener = true;
    }
    if (renderer) renderer->SetSlaveMode(false);
    // Without a display (no GL in this build) the frames render all the same, unseen.
    if (!display) display = host->CreateDisplay(*this);
    if (display && !display->Init(GetDisplaySettings())) return false;
    glReady = true;
    return true;
}

void RayTracer::DrawFrame(std::int32_t frame)
{
    (void)frame;
    if (!initGL() || !scene || !renderer) return;
    if (phase == 0) renderer->WaitForFirstLOD();
    RayTracerWindow window;
    if (!host->FindWindow(*this, window)) return;
    if (!UpdateHeadsets()) return;
    // The window's context stays current for the whole step: the frame set-up makes GL buffers too. The
    // step closes on every way out of here.
    ModuleDisplay::Step step = display ? display->BeginStep() : ModuleDisplay::Step();
    const bool drawing = bool(step);
    UpdateHeadsetTarget(drawing);
    // At another window size the last frame would cover only part of the canvas: it is abandoned
    // unseen, and the frame at the new size starts in this step.
    // A headset's frame has the headset's size, whatever the window's.
    std::uint32_t wantWidth = std::uint32_t(std::max(window.width, 0)), wantHeight = std::uint32_t(std::max(window.height, 0));
    HeadsetDisplaySize(wantWidth, wantHeight);
    const bool resized = display && display->HasBuffers() && stereoIndex >= 0 &&
                         (wantWidth != displayWidth || wantHeight != displayHeight) &&
                         ShouldStartFrame(true, trackingEnable, stereoIndex);
    // The frame in flight is abandoned at once: its workers stop while the sizes settle, and the frame
    // at the new size does not wait for them.
    if (resized) {
        redraw = true;
        renderer->AbortFrame();
    }
    if (drawing && !resized && display->HasBuffers()) {
        if (display->Draw(GetDisplaySettings(), GetFrameFacts())) redraw = true;
        // The headset shows what was drawn into its target: left eye in the upper half.
        if (stereoIndex == STEREO_OPENVR && openVR && headsetFramebuffer != 0) openVR->SubmitToHMD(headsetTexture);
    }
    PostToSecondQueue(NewEvent<Event::RENDER_FRAME_DRAWN>(std::uint16_t(GetSceneID()), GetCameraID()));
    // A converged frame starts no other by itself: one that missed geometry whose build has been
    // published since is rendered again.
    if (renderer->BuildPublishedSinceFrameStart()) redraw = true;

    // While the window's sizes still come (a resize is a burst of them, and a burst may span two frame
    // starts), the frame at the new size waits for them to settle: each frame start at a passing size
    // would remake the display's buffers. The old frame stays unseen meanwhile.
    settleWait = 0;
    if (resized && windowResizedAt != 0) {
        const std::uint64_t since = host->NowMicroseconds() - windowResizedAt;
        if (since < RESIZE_SETTLE_MICROSECONDS) {
            settleWait = std::uint32_t((RESIZE_SETTLE_MICROSECONDS - since + 999) / 1000);
            phase = 1;
            step.End(false);
            return;
        }
    }
    // A display that cannot draw now cannot take a new frame either: the change waits for the next step.
    if (!ShouldStartFrame(redraw, trackingEnable, stereoIndex) || (display && !drawing)) {
        phase = 1;
        step.End(true);
        return;
    }
    if (sceneBVH) sceneBVH->Refit(nullptr);
    renderer->AbortFrame();
    renderer->WaitForFrame();
    // A resize comes as a burst of sizes: the frame takes the latest.
    if (RayTracerWindow latest; host->FindWindow(*this, latest)) window = latest;
    PrepareFrame(window);

    const std::uint32_t r = downscaleRatio ? downscaleRatio : 1;
    const bool twoViews = stereoIndex >= 1 && stereoIndex <= 4 && views[1];
    Vector4* table[6] = {};
    std::uint32_t viewCount = 1, width = displayWidth / r, height = displayHeight / r;
    if (display) {
        const ViewLayout layout = display->StartFrame(table, renderer->GetFrameNumber() + 1);
        if (layout.bufferPixels == 0) {   // a window of no pixels: nothing to render
            phase = 1;
            step.End(true);
            return;
        }
        width = layout.viewWidth;
        height = layout.viewHeight;
        viewCount = twoViews ? layout.viewCount : 1;
    } else {
        for (int i = 0; i < 3; ++i) table[i] = buffers[i].data();
        if (twoViews) {
            viewCount = 2;
            height /= 2;
            const std::size_t half = std::size_t(width) * height;
            const bool leftOnTop = stereoIndex == 1 || stereoIndex == 4;
            for (int i = 0; i < 3; ++i) {
                Vector4* base = buffers[i].data();
                table[i] = leftOnTop ? base + half : base;
                table[i + 3] = leftOnTop ? base : base + half;
            }
        }
    }
    renderWidth = width;
    renderHeight = height;
    const RayTracerCamera* cameras[2] = {views[0].get(), views[1].get()};
    if (cameras[0])
        renderer->Render(shadow, viewCount, cameras, width, height, table, sceneBVH.get(), sceneUpdate, lightUpdate);
    else
        renderer->Render(shadow, 0, cameras, width, height, table, sceneBVH.get(), sceneUpdate, lightUpdate);
    // The first picture of the frame is due the first interval after its tracing began, whatever the
    // set-up before took (new buffers at a new size): drawn at once, it would show nothing traced yet.
    frameStart = host->NowMicroseconds();
    phase = 0;
    redraw = false;
    if (syncMode.load()) {
        if (display) display->Finish();
        if (events) events->PostToSecondQueue(Event::CreateRenderFrameDone(syncGroup, std::uint32_t(requestedFrame)), true);
        WaitForAck();
    }
    step.End(true);
}

void RayTracer::WaitForAck()
{
    // Records other than the acknowledgement wait their turn: they are put back in their order.
    std::deque<EventPtr> held;
    const std::uint64_t start = host->NowMicroseconds();
    while (acknowledgedFrame < requestedFrame && host->NowMicroseconds() - start < 1000000) {
        EventPtr event = GetQueue().Pop(1000);
        if (!event) continue;
        if (event->type == Event::RENDER_FRAME_ACK && PayloadOf<Event::RENDER_FRAME_ACK>(*event).syncGroup == syncGroup) {
            acknowledgedFrame = std::int32_t(PayloadOf<Event::RENDER_FRAME_ACK>(*event).frame);
            continue;
        }
        held.push_back(std::move(event));
    }
    for (auto it = held.rbegin(); it != held.rend(); ++it) GetQueue().Push(std::move(*it), true);
}

void RayTracer::PrepareFrame(const RayTracerWindow& window)
{
    std::uint32_t width = displayWidth, height = displayHeight;
    if (HeadsetDisplaySize(width, height)) {
        const Matrix4 cameraWorld = shadow ? shadow->GetWorldMatrix(GetCameraID()) : Matrix4();
        if (stereoIndex == STEREO_OPENVR) openVR->UpdateEyeMatrices(cameraWorld);
        else vrHero->UpdateEyeMatrices(cameraWorld);
    } else if (stereoIndex >= 0) {
        width = window.width > 0 ? std::uint32_t(window.width) : 0;
        height = window.height > 0 ? std::uint32_t(window.height) : 0;
    }
    // A camera that cannot be made keeps the previous one, so the renderer never gets an empty slot.
    std::unique_ptr<RayTracerCamera> left = CreateRayTracerCamera(width, height, GetCameraID(), 0, stereoIndex);
    std::unique_ptr<RayTracerCamera> right;
    if (GetStereo()) right = CreateRayTracerCamera(width, height, GetCameraID(), 1, stereoIndex);
    if (left) {
        views[0] = std::move(left);
        views[1] = std::move(right);
    }
    const std::uint32_t r = downscaleRatio ? downscaleRatio : 1;
    if (display) {
        if (resizeFlag) display->SetResizePending();
        // The renderer takes a change of "useTemporalPathTracing" at this frame's start.
        display->SetFeatureChannels(useTemporalPathTracing);
        displayWidth = width;
        displayHeight = height;
        resizeFlag = false;
        display->Prepare(width, height, r, stereoIndex);
        return;
    }
    if (width != displayWidth || height != displayHeight || resizeFlag || buffers[0].empty()) {
        displayWidth = width;
        displayHeight = height;
        const std::size_t pixels = std::size_t(width / r) * (height / r);
        for (int i = 0; i < 3; ++i) buffers[i].assign(pixels, Vector4{0, 0, 0, 0});
        resizeFlag = false;
    }
}

std::unique_ptr<RayTracerCamera> RayTracer::CreateRayTracerCamera(std::uint32_t width, std::uint32_t height,
                                                                 std::uint32_t cameraNodeID, int eye, int stereoIndex_)
{
    if (!scene || !shadow || width == 0 || height == 0) return nullptr;
    CountedPtr<SceneNode> node = scene->GetNode(cameraNodeID);
    const Camera* camera = node && node->type == SceneNode::CAMERA ? static_cast<const Camera*>(node.Get()) : nullptr;
    const float aspect = float(width) / float(height);
    Matrix4 world = shadow->GetWorldMatrix(cameraNodeID);
    if (stereoIndex_ == 1 || stereoIndex_ == 2) {
        const float separation = camera ? camera->eyeSeparation : 0.0f;
        Matrix4 inverse = world;
        if (inverse.Invert()) {
            Vector3 x{inverse[0], inverse[4], inverse[8]};
            const float length = std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z);
            if (length > 0) {
                const float sign = eye == 1 ? 0.5f : -0.5f;
                world[12] += sign * separation * x.x / length;
                world[13] += sign * separation * x.y / length;
                world[14] += sign * separation * x.z / length;
            }
        }
    }
    Matrix4 projection = scene->GetCameraProjection(cameraNodeID, aspect, eye == 1);
    // A headset's eyes follow its pose and come with its own projections.
    HeadsetEye(eye, stereoIndex_, world, projection);
    const Vector3 eyeAxis = camera ? camera->eyeAxis : Vector3{1, 0, 0};
    switch (cameraType) {
    case 0:
        return std::make_unique<PinholeCamera>(world, projection, eyeAxis, -0.21599539f, 0.03814353f, radialDistortion);
    case 1:
        return std::make_unique<CylindricalCamera>(world, projection, eyeAxis, Radians(horizontalFOV), radialDistortion,
                                                   -0.37983656f, -0.013086079f);
    case 2:
        return std::make_unique<SphericalCamera>(world, projection, eyeAxis, Radians(horizontalFOV), Radians(verticalFOV));
    case 3:
        return std::make_unique<OmniOrthoSphereCamera>(world, projection, eyeAxis);
    case 4:
        return std::make_unique<Spherical3DPanoramaCamera>(world, projection, eyeAxis, sceneUnits);
    default:
        return nullptr;
    }
}

}  // namespace KELO
