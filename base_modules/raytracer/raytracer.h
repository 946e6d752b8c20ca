#pragma once
// The "RayTracer" render module: one instance per render window shows one scene through one camera
// node. It keeps its own mirror of the scene's node tree and a BVH over the mirror's geometry nodes,
// both current from the scene's notifications, and drives a PathRenderer that traces the scene on the
// worker threads of the ray tracing core. Without a render window it serves as a cluster slave that
// renders the tiles a master asks for.
//
// Everything but processEventSync runs on the module's own thread; processEventSync runs on the thread
// that delivers a tile and reads only the atomics and the renderer under rendererLock. What the module
// needs of its surroundings beyond the kernel's queues and parameters comes through RayTracerHost, so
// that its event, parameter and tile logic runs in tests without a window or a display.

#include "base/countedptr.h"
#include "base/math/vector4.h"
#include "kernel/modules/modulekinds.h"
#include "kernel/params/parameterid.h"
#include "raytracer/core/mirror/bvhscene.h"
#include "raytracer/core/render/rendererhost.h"
#include "raytracer/displayrules/moduledisplay.h"
#include "raytracer/rtparameters.h"

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace KELO {

class EventHandler;
struct GlyphAtlas;
class ParameterRegistry;
class AbstractRenderer;
class PathRenderer;
struct RayTracerCamera;
class SceneShadow;
class OpenVRWrapper;
class VRHeroWrapper;

// The module's render window as far as the module's logic needs it.
struct RayTracerWindow {
    std::uint16_t id = 0xFFFF;
    int width = 0;
    int height = 0;
};

class RayTracerHost {
public:
    virtual ~RayTracerHost() = default;
    // Whether the processor runs the renderer's 8-wide vector code.
    virtual bool HasAVX2() = 0;
    // The module's render window; false when it has none.
    virtual bool FindWindow(const RenderModule& module, RayTracerWindow& out) = 0;
    // A monotonic clock in microseconds: paces the frames.
    virtual std::uint64_t NowMicroseconds() = 0;
    // The renderer's worker threads; 0: one per processor.
    virtual unsigned WorkerCount() { return 0; }
    // The display on the module's render window; none: frames are rendered but not shown.
    virtual std::unique_ptr<ModuleDisplay> CreateDisplay(const RenderModule& module)
    {
        (void)module;
        return nullptr;
    }
    // The glyph atlas of a font by its native description, which text geometries are laid out and
    // textured with; null: text stays invisible. Called from the renderer's worker threads.
    virtual std::shared_ptr<GlyphAtlas> FontAtlas(const wxString& fontDescription)
    {
        (void)fontDescription;
        return nullptr;
    }
};

class RayTracer : public RenderModule, private RendererHost {
public:
    // The parameters in registration order.
    enum Param : int {
        MAX_LIGHTS, MAX_RECURSION_DEPTH, TRIANGLES_PER_LEAF, SHADOWS, RAY_OFFSET, HEADLIGHT, CAMERA_TYPE,
        RADIAL_DISTORTION, HORIZONTAL_FOV, VERTICAL_FOV, OPTIMIZATION, DRAW_TIMEOUTS, FULL_POLARIZATION,
        SAMPLES_PER_PIXEL, SAMPLING_STRATEGY, VIEW_CONE_ANGLES, FILTER_RADIUS, SYNC_RENDERING, USE_PATH_TRACING,
        USE_TEMPORAL_PATH_TRACING, SHOW_ALBEDO, USE_REPROJECT, TEMPORAL_SMOOTHNESS, FILTER_STRENGTH, STEEPNESS_MASK,
        RENDER_THREADS, REMOTE_TILES, WHITE_POINT, KEY_VALUE, RR_START_DEPTH, STEREO, TRACKING_ENABLE,
        CREATE_GEOMETRIES, TRACKING_BODY_ID, SCENE_UNITS, OPEN_VR_SUBSAMPLING, PARAM_COUNT
    };

    // host null: the kernel's own (see Create).
    RayTracer(const ModuleID& id, const wxString& name, Kernel* kernel, std::shared_ptr<RayTracerHost> host = nullptr);
    ~RayTracer() override;

    // The built-in module factory (without a display; the program's is CreateDisplayedRayTracer).
    static Module* Create(const ModuleID& id, const wxString& name, Kernel* kernel);
    // The host over the kernel: its render windows, clock and processor.
    static std::shared_ptr<RayTracerHost> MakeKernelHost(Kernel* kernel);

    void processEvent(Event* event) override;
    void run() override;
    void onDone() override;
    wxString getDescription() override { return "Ray tracing renderer"; }
    int processEventSync(int eventType, void* data) override;
    // The module sizes its own display.
    void resizeTarget() override {}
    void onWindowClose() override;

    // Fixes the master or slave role at the first call; true when the module can draw.
    bool initGL();
    // One display step: starts a new frame when one is due (frame: the requested frame in sync mode).
    void DrawFrame(std::int32_t frame);
    // A new camera of the current "cameraType" for the camera node, or null (no scene, no mirror).
    std::unique_ptr<RayTracerCamera> CreateRayTracerCamera(std::uint32_t width, std::uint32_t height,
                                                          std::uint32_t cameraNodeID, int eye, int stereoIndex);

    // ---- state, for the display and for tests (module thread)
    bool IsInert() const { return inert; }
    bool IsSlave() const { return slave.load(); }
    bool GetRedraw() const { return redraw; }
    bool GetSceneUpdate() const { return sceneUpdate; }
    bool GetLightUpdate() const { return lightUpdate; }
    void ClearFlags() { redraw = sceneUpdate = lightUpdate = false; }
    std::int32_t GetPhase() const { return phase; }
    // A window resize is taken once its sizes have come to rest this long after its last size event: a
    // burst of sizes remakes the display's buffers once, for the last.
    static constexpr std::uint64_t RESIZE_SETTLE_MICROSECONDS = 20000;
    bool GetSyncMode() const { return syncMode.load(); }
    std::uint16_t GetSyncGroup() const { return syncGroup; }
    std::int32_t GetRequestedFrame() const { return requestedFrame; }
    std::int32_t GetAcknowledgedFrame() const { return acknowledgedFrame; }
    bool GetFramePending() const { return framePending; }
    SceneShadow* GetShadow() const { return shadow; }
    SceneBVH* GetSceneBVH() const { return sceneBVH.get(); }
    // Null once onDone ran (module thread only).
    PathRenderer* GetRenderer() const { return renderer.get(); }
    const ParameterID& GetParamID(Param p) const { return ids[p]; }
    std::int32_t GetCameraType() const { return cameraType; }
    bool GetRadialDistortion() const { return radialDistortion; }
    std::int32_t GetHorizontalFOV() const { return horizontalFOV; }
    std::int32_t GetVerticalFOV() const { return verticalFOV; }
    const OptimizationValues& GetOptimization() const { return optimization; }
    std::int32_t GetDrawTimeout(int i) const { return drawTimeouts[i]; }
    std::int32_t GetFilterRadius() const { return filterRadius; }
    std::int32_t GetWhitePointValue() const { return whitePoint.load(); }
    std::int32_t GetKeyValueValue() const { return keyValue.load(); }
    bool GetTemporalPathTracing() const { return useTemporalPathTracing; }
    std::int32_t GetDisplayChannels() const { return displayChannels; }
    bool GetShowAlbedo() const { return showAlbedo; }
    bool GetUseReproject() const { return useReproject; }
    float GetTemporalSmoothness() const { return temporalSmoothness; }
    float GetFilterStrength() const { return filterStrength; }
    float GetSteepnessMask() const { return steepnessMask; }
    std::int32_t GetStereoIndex() const { return stereoIndex; }
    bool GetTrackingEnable() const { return trackingEnable; }
    bool GetCreateGeometries() const { return createGeometries; }
    std::int32_t GetTrackingBodyID() const { return trackingBodyID; }
    float GetSceneUnits() const { return sceneUnits; }
    bool GetOpenVrSubsampling() const { return openVrSubsampling; }
    std::int32_t GetSavedStrategy() const { return savedStrategy; }
    std::uint32_t GetDownscaleRatio() const { return downscaleRatio; }
    std::uint32_t GetRenderWidth() const { return renderWidth; }
    std::uint32_t GetRenderHeight() const { return renderHeight; }
    bool GetResizeFlag() const { return resizeFlag; }
    // The views of the running frame (null when none was made yet).
    const RayTracerCamera* GetView(int index) const { return views[index].get(); }
    // Colour channel 0 of the running frame, row 0 at the bottom (width x height of the last frame).
    const std::vector<Vector4>& GetColour() const { return buffers[0]; }
    // The display on the module's window, none without one (module thread).
    ModuleDisplay* GetDisplay() const { return display.get(); }
    // The display parameters, and the facts of the frame being shown, as the display takes them.
    DisplaySettings GetDisplaySettings() const;
    FrameFacts GetFrameFacts() const;
    // The head-mounted-display outputs, none until "Stereo" asks for one (module thread).
    OpenVRWrapper* GetOpenVR() const { return openVR.get(); }
    VRHeroWrapper* GetVRHero() const { return vrHero.get(); }

private:
    // RendererHost, for the renderer.
    bool SyncRendering() const override { return syncMode.load(); }
    std::int32_t KeyValue() const override { return keyValue.load(); }
    std::int32_t WhitePoint() const override { return whitePoint.load(); }
    std::uint32_t CameraNodeID() const override { return cameraID.load(); }
    std::uint64_t TimeMicroseconds() const override { return host->NowMicroseconds(); }
    void PostToSecondQueue(EventPtr event) override;
    void PostToMainThread(EventPtr event) override;
    void DistributeEvent(EventPtr event) override;
    void AddJob(ThreadPoolJobPtr job) override;
    PixelImageToolkit* ImageToolkit() const override;

    // Parameters (rtmoduleparameters.cpp).
    void RegisterParameters();
    void ApplyInitial(Param p, const wxString& text);
    void OnParamChanged(const ParameterID& id, const wxString& value);
    void ApplyChange(Param p, const wxString& value);
    bool ReadChangedInt(Param p, const wxString& value, std::int32_t& out) const;
    bool ReadChangedFloat(Param p, const wxString& value, float& out) const;
    void ApplyOptimization(const OptimizationValues& values, bool toBVH);
    // The renderer's workers read its settings without locks while a frame runs: changes wait for the
    // next frame start of any kind, when the workers are idle (AbstractRenderer::Defer).
    void Defer(std::function<void(AbstractRenderer&)> change);

    // Events (rtmoduleevents.cpp).
    void BuildSceneView();
    void DropSceneView();
    void HandleSceneEvent(const Event& event);
    void OnGeometryAdded(std::uint32_t geometryID);
    void InvalidateMaterial(std::uint32_t materialID);
    void OnRenderRequest(std::uint16_t window, std::int32_t frame);
    void OnRenderImage(const Event& event);
    bool WindowID(std::uint16_t& id);
    // Whether the running frame was started at the window's present size (a plain window's frame).
    bool FrameHasWindowSize();
    // Whether a camera made now from the camera node equals the running frame's view (a plain window's).
    bool FrameViewIsCurrent();

    // Tiles (rtmoduletiles.cpp).
    void OnRemoteFrame(std::int32_t frame);
    void OnTileRequest(std::uint16_t sceneID, std::uint32_t cameraNodeID, const RenderTileData& tile);
    void OnTileResult(std::uint16_t sceneID, const RenderTileData& tile);
    // Whether a tile fits this module's frame layout before any renderer sees it.
    static bool TileIsSound(const RenderTileData& tile, bool withPixels);

    // Head-mounted displays (rtmoduleheadsets.cpp). Makes or drops the wrapper the stereo mode needs;
    // false when the headset could not be opened and the module went back to "Mono".
    bool UpdateHeadsets();
    void DropHeadsets();
    // The headset of the stereo mode is not there (reason: why, as its runtime said): the module goes
    // back to "Mono" and reports it as failed work, in the log, on the status bar and in the run's exit
    // code; a mode that was asked for every window is taken back too, so the next windows do not try
    // it again.
    void FallBackToMono(const wxString& reason = wxString());
    // The render target of the display step for the headset's frame (none: 0).
    void UpdateHeadsetTarget(bool drawing);
    // The eye's camera matrices from the headset of the stereo mode; false when it has none.
    bool HeadsetEye(int eye, int stereoIndex, Matrix4& world, Matrix4& projection) const;
    // The display size a headset asks for (both eyes stacked); false when the mode has none.
    bool HeadsetDisplaySize(std::uint32_t& width, std::uint32_t& height) const;

    // Frames.
    void PrepareFrame(const RayTracerWindow& window);
    void WaitForAck();

    Kernel* kernel;
    std::shared_ptr<EventHandler> events;
    ParameterRegistry* parameters;
    std::shared_ptr<RayTracerHost> host;
    bool inert = false;

    ParameterID ids[PARAM_COUNT];

    // Owned objects. The renderer refers to this module as its host; rendererLock guards the pointer
    // against the tile path's thread.
    SceneShadow* shadow = nullptr;   // the BVH reads the mirror through this member's address
    std::unique_ptr<SceneBVH> sceneBVH;
    std::unique_ptr<RayTracerCamera> views[2];
    // Cameras of slave frames: the renderer reads the newest until the next frame replaces it.
    std::unique_ptr<RayTracerCamera> slaveCamera;
    std::vector<Vector4> buffers[6];
    mutable std::mutex rendererLock;
    std::unique_ptr<PathRenderer> renderer;
    // The renderer writes into the display's buffers: it is stopped before the display goes.
    std::unique_ptr<ModuleDisplay> display;
    bool windowListener = false;
    // Their device threads call into the scene and the kernel's queues: they go before either.
    std::unique_ptr<OpenVRWrapper> openVR;
    std::unique_ptr<VRHeroWrapper> vrHero;
    std::uint32_t headsetFramebuffer = 0, headsetTexture = 0;

    // Parameter values the module keeps itself.
    OptimizationValues optimization;
    std::int32_t cameraType = 0;
    bool radialDistortion = false;
    std::int32_t horizontalFOV = 120, verticalFOV = 180;
    std::int32_t drawTimeouts[2] = {30, 100};
    std::int32_t filterRadius = 3;
    std::atomic<std::int32_t> whitePoint{100};
    std::atomic<std::int32_t> keyValue{50};
    bool useTemporalPathTracing = false, showAlbedo = true, useReproject = false;
    std::int32_t displayChannels = 1;
    float temporalSmoothness = 100, filterStrength = 100, steepnessMask = 20;
    std::int32_t stereoIndex = 0;
    bool trackingEnable = true, createGeometries = true, openVrSubsampling = false;
    std::int32_t trackingBodyID = 0;
    float sceneUnits = 1000.0f;
    std::int32_t savedStrategy = 0;
    // The renderer's values as the module set them (the renderer takes them at the next frame).
    std::int32_t strategy = 0;
    std::int32_t trianglesPerLeaf = 1;

    // Frame state.
    bool redraw = false;
    bool sceneUpdate = true;
    bool lightUpdate = true;
    bool glReady = false;
    std::atomic<bool> slave{false};
    std::int32_t phase = 0;
    std::uint64_t frameStart = 0;
    std::uint32_t renderWidth = 0, renderHeight = 0;
    std::uint32_t displayWidth = 0, displayHeight = 0;
    std::uint32_t downscaleRatio = 1;
    bool resizeFlag = false;
    // When the module's window last reported a new size (host clock; 0: never), and how long the step
    // that waits for a burst of sizes to settle lets the loop wait (0: no such wait).
    std::uint64_t windowResizedAt = 0;
    std::uint32_t settleWait = 0;
    std::atomic<bool> syncMode{false};
    std::uint16_t syncGroup = 0xFFFF;
    std::int32_t requestedFrame = 0, acknowledgedFrame = 0;
    bool framePending = false;
    bool savingInline = false;   // while RENDER_IMAGE renders (module thread)
};

}  // namespace KELO
