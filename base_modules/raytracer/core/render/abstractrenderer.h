#pragma once
// The base of the CPU ray tracer's renderers and the only face of the ray tracing core that the ray
// tracer module sees: the settings the module feeds in from its parameters, the frame-wide state that
// the concrete renderer and its workers share, and the operations the module calls to start frames,
// render off-line images and exchange tiles with other renderers.
//
// Settings and frame state are written by the module's thread between frames (after WaitForFrame) and
// read by the workers without locks. Only the abort flag and the counters are written while workers
// run.

#include "base/countedptr.h"
#include "base/math/vector3.h"
#include "base/math/vector4.h"
#include "kernel/events/rendertiledata.h"
#include "raytracer/core/bvh/bvhtop.h"
#include "raytracer/core/bvh/traversal.h"
#include "raytracer/core/material/rtmaterialstore.h"
#include "raytracer/core/mirror/bvhscene.h"
#include "raytracer/core/render/iesprofile.h"
#include "raytracer/core/render/lights.h"
#include "raytracer/core/render/raytracercamera.h"
#include "raytracer/core/render/rendertile.h"
#include "raytracer/core/render/sampler.h"
#include "raytracer/core/render/samplertable.h"
#include "scene/scene.h"

#include <wx/string.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace KELO {

class RendererHost;
class Scene;
class SceneManager;
class SceneShadow;

class AbstractRenderer {
public:
    // images: the scene manager whose image cache holds the textures (null: untextured); glyphs: where
    // text geometries find their fonts' atlases.
    AbstractRenderer(RendererHost& host, SceneManager* images, GlyphAtlasSource glyphs);
    virtual ~AbstractRenderer();
    AbstractRenderer(const AbstractRenderer&) = delete;
    AbstractRenderer& operator=(const AbstractRenderer&) = delete;

    // Where text geometries find the glyph metrics they are laid out with (on the workers' threads);
    // without it text has no triangles. Set before the first frame.
    void SetTextAtlasSource(TextAtlasSource source) { top.SetTextAtlasSource(std::move(source)); }

    // Starts a frame and returns at once. outputs: three buffers of width x height pixels per view, in
    // view order (colour, then the two feature buffers), row 0 at the bottom. sceneBVH: the module's
    // scene hierarchy. Both flags are cleared once acted on.
    virtual void Render(SceneShadow* shadow, std::uint32_t viewCount, const RayTracerCamera* const* views,
                        std::uint32_t width, std::uint32_t height, Vector4* const* outputs, SceneBVH* sceneBVH,
                        bool& rebuildBVH, bool& rebuildLights) = 0;
    // Waits until every tile has a first result (with synchronized rendering only).
    virtual void WaitForFirstLOD() = 0;
    // Renders one image of one view and saves it (save) and/or adds it to the scene (addToScene), then
    // starts the interrupted frame again on this mirror and hierarchy. False when no image came of it
    // (logged).
    virtual bool RenderImage(SceneShadow* shadow, const RayTracerCamera* view, std::uint32_t width,
                             std::uint32_t height, const wxString& fileName, SceneBVH* sceneBVH, bool& rebuildBVH,
                             bool& rebuildLights, bool save, bool addToScene, std::int32_t index,
                             const wxString& imageName) = 0;
    // Takes a new scene state without starting a frame.
    virtual void UpdateScene(SceneShadow* shadow, std::uint32_t viewCount, const RayTracerCamera* const* views,
                             SceneBVH* sceneBVH, bool& rebuildBVH, bool& rebuildLights) = 0;
    // Blocks until the current frame is finished.
    virtual void WaitForFrame() = 0;
    virtual void SetSlaveMode(bool slave) { (void)slave; }
    virtual void SetRemoteTiles(std::int32_t limit) { (void)limit; }
    virtual void SetRenderThreads(std::int32_t count) { (void)count; }
    // Queues a tile rendered elsewhere for merging.
    virtual void PushTileData(std::shared_ptr<RenderTileData> tile) = 0;

    // A change of settings or caches that the workers read without locks, for the module's thread while a
    // frame may run. Changes wait in order until the next frame of any kind starts (a displayed frame, an
    // off-line image, a slave frame), which applies them before its workers wake.
    void Defer(std::function<void(AbstractRenderer&)> change) { deferred.push_back(std::move(change)); }
    // Applies the waiting changes now; only while no frame runs.
    void ApplyDeferred();
    std::size_t GetDeferredCount() const { return deferred.size(); }

    // Setters: each keeps the old value when the new one is refused.
    void SetMaxLights(std::int32_t value);             // >= 0
    void SetMaxRecursionDepth(std::int32_t value);     // 0 to 8
    void SetTrianglesPerLeaf(std::int32_t value);      // > 0
    // 0 to 14; anything else is refused with a message, so no index ever lies past the table.
    bool SetSamplingStrategy(std::int32_t value);
    void SetSamplesPerPixel(std::int32_t value);       // -64 to 1024
    void SetRRStartDepth(std::int32_t value) { rrStartDepth = value; }
    // On when the fourth value is not 0; all four are kept.
    void SetHeadlight(float r, float g, float b, float a);
    void SetFullPolarization(bool on) { fullPolarization = on; }
    // On when the intensity is not 0.
    void SetShadows(float intensity);
    void SetSyncRendering(bool on) { syncRendering = on; }
    void SetRayOffset(float offset) { rayOffset = offset; }
    void SetOptimizationRatio(std::int32_t value) { optimize.ratio = value; }
    void SetOptimizationMaxIterations(std::int32_t value) { optimize.maxIterations = value; }
    void SetOptimizationThreshold(std::int32_t value) { optimize.threshold = value; }
    void SetOptimizationRandomThreshold(std::int32_t value) { optimize.randomThreshold = value; }
    // Whole degrees, stored as cosines in the order given.
    void SetViewConeAngles(const std::vector<std::int32_t>& degrees);
    // Written by the module directly in the original; setters here.
    void SetPathTracing(bool on) { usePathTracing = on; }
    // Also sets the path-tracing count: 3 on, 1 off.
    void SetTemporalPathTracing(bool on);

    std::int32_t GetSamplingStrategy() const { return samplingStrategy; }
    std::int32_t GetTrianglesPerLeaf() const { return trianglesPerLeaf; }
    std::int32_t GetMaxLights() const { return maxLights; }
    std::int32_t GetMaxRecursionDepth() const { return maxRecursionDepth; }
    std::int32_t GetSamplesPerPixel() const { return samplesPerPixel; }
    bool GetHeadlightOn() const { return headlightOn; }
    const Vector4& GetHeadlightColour() const { return headlightColour; }
    bool GetShadowsOn() const { return shadowsOn; }
    float GetShadowIntensity() const { return shadowIntensity; }
    const std::vector<float>& GetViewConeCosines() const { return viewConeCosines; }
    std::int32_t GetFrameNumber() const { return frameNumber.load(std::memory_order_acquire); }
    // In slave mode the module follows the frame numbers of the master's requests.
    void SetFrameNumber(std::int32_t frame) { frameNumber.store(frame, std::memory_order_release); }
    std::uint32_t GetSamplesTaken() const { return samplesTaken.load(std::memory_order_relaxed); }
    // Rays traced in the current frame: camera, shadow and secondary rays.
    std::uint64_t GetRaysTraced() const { return raysTraced.load(std::memory_order_relaxed); }

    // Services for the module.
    bool HasLight(std::uint32_t nodeID) const;
    void InvalidateGeometry(std::uint32_t geometryID) { top.InvalidateGeometry(geometryID); }
    void InvalidateMaterial(std::uint32_t materialID) { materials.Invalidate(materialID); }
    // Every material record is built again when next met: the mirror now shows another scene.
    void InvalidateMaterials() { materials.InvalidateAll(); }
    void DeleteAccelerators() { top.ClearChangeBits(); }
    // Also wakes the workers that wait for a master's requests.
    void AbortFrame();
    bool IsAborted() const { return abort.load(std::memory_order_acquire); }
    // Queues a tile request of a master (slave mode) and wakes a worker to render it.
    void PushSlaveRequest(std::unique_ptr<RenderTileData> request);
    // A new frame of the master: keeps the queued requests of that frame and later, in their order, and
    // drops the others. Returns the number dropped; kept gets the number kept.
    std::size_t KeepSlaveRequestsFrom(std::int32_t frame, std::size_t& kept);
    std::size_t GetSlaveRequestCount() const;

    // Services for the concrete renderer and its workers.
    std::int32_t GetPassCount(std::int32_t samplesPerPixel) const;
    // The tile's sampler; null only when the tile's view is not in the view table.
    const AbstractSampler* GetTileSampler(const RenderTile& tile) const;
    // False when the tile has no sampler or its pass is used up.
    bool NextSamples(SamplePoint* samples, RenderTile& tile) const;
    // Runs one queued bottom build, or waits a little for those under way (BVHTop::WaitForBuildsUnderWay);
    // false once the worker may trace.
    bool BuildPendingBVH();
    // Collapses one hierarchy published before this frame began into its wide tree; false when none waits.
    bool WidenPublishedBVH();
    void UpdateLights();
    void UpdateHeadlights();
    // n times the inverse of the matrix with columns T, B, N, normalised.
    static Vector3 TangentToWorld(const Vector3& n, const Vector3& T, const Vector3& B, const Vector3& N);

    const BVHTop& GetTop() const { return top; }
    // A bottom hierarchy was published after the last frame began: that frame may lack its geometry
    // (its first tiles are traced while the builds run), and a frame that shows it is still to come.
    bool BuildPublishedSinceFrameStart() const { return top.GetPublishedBuilds() != publishedAtFrameStart; }
    const RTMaterialStore& GetMaterials() const { return materials; }
    const LightList& GetSceneLights() const { return sceneLights; }
    const LightList& GetHeadlights() const { return headlights; }
    RendererHost& GetHost() const { return host; }

protected:
    // The samples-per-pixel target as a float: 0 counts as 1, -n as 1 / n.
    float SampleTarget() const;
    // Stores the view table; any missing view leaves it empty (logged). Returns the view count kept.
    std::uint32_t StoreViews(std::uint32_t viewCount, const RayTracerCamera* const* views);
    // Blocks until a master's request is queued, the frame is aborted or stop is set; null for the
    // last two, even with requests queued.
    std::unique_ptr<RenderTileData> WaitForSlaveRequest(const std::atomic<bool>& stop);
    // Wakes every worker waiting for a request, to look at the abort flag and its stop flag again.
    void WakeSlaveWaiters();

    RendererHost& host;

    // Settings.
    std::int32_t maxLights = 3;
    std::int32_t maxRecursionDepth = 4;
    std::int32_t trianglesPerLeaf = 1;
    std::int32_t samplingStrategy = 0;
    std::int32_t samplesPerPixel = 64;
    std::int32_t rrStartDepth = 0;
    bool headlightOn = true;
    Vector4 headlightColour{0, 0, 0, 1};
    bool fullPolarization = true;
    bool shadowsOn = true;
    float shadowIntensity = 1;
    bool syncRendering = false;
    float rayOffset = 0.005f;
    BVHOptimizeSettings optimize;
    std::vector<float> viewConeCosines;
    bool usePathTracing = false;
    bool useTemporalPathTracing = false;
    std::int32_t pathTracingCount = 1;
    TraversalOptions traversalOptions;

    // Frame state.
    std::atomic<std::int32_t> frameNumber{0};
    std::atomic<bool> abort{false};
    std::vector<const RayTracerCamera*> views;
    std::vector<Vector4*> outputs;   // three per view
    CountedPtr<Scene> scene;
    SceneShadow* shadow = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::atomic<std::uint32_t> samplesTaken{0};
    std::atomic<std::uint64_t> raysTraced{0};
    std::uint64_t publishedAtFrameStart = 0;   // the top level's published builds when the frame began

    // Owned parts.
    BVHTop top;
    RTMaterialStore materials;
    SamplerTable samplers;
    LightList sceneLights;
    LightList headlights;
    IESProfileCache profiles;
    std::vector<std::function<void(AbstractRenderer&)>> deferred;   // the module's thread only
    mutable std::mutex slaveLock;
    std::condition_variable slaveRequestQueued;
    std::deque<std::unique_ptr<RenderTileData>> slaveRequests;
};

}  // namespace KELO
