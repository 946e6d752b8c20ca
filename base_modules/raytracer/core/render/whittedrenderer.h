#pragma once
// The tile renderer. Every view is cut into 32 x 32 pixel tiles; the workers (one per processor, kept
// for the renderer's life) claim tile passes from one atomic counter until every tile has reached the
// samples-per-pixel target. The module's thread starts a frame with Render and later blocks in
// WaitForFrame. The renderer also renders single off-line images, and exchanges tiles with other
// renderers: as a master it asks them for tile passes through events and merges what comes back, as a
// slave it renders the passes a master asked for.
//
// Threads: the module's thread calls every public operation; workers call NextTile, PopTileData,
// FrameDone and the tile operations. Tiles are handed out without locks (the tile-pass counter and
// per-tile claim counts); the result queue and the slave request queue have their own locks.

#include "raytracer/core/render/abstractrenderer.h"
#include "raytracer/core/render/fresnel.h"
#include "raytracer/core/render/semaphore.h"
#include "raytracer/core/render/tileresultqueue.h"
#include "raytracer/core/render/workerbuffers.h"

#include <atomic>
#include <memory>
#include <vector>

namespace KELO {

class WhittedRendererWorker;

// Sees the rays of every query of a frame just before they are traced, on the worker's thread that
// traces them: the benchmarks record a frame's rays with it, to trace the same rays elsewhere. Whitted
// shading's queries only: a PathRenderer tracing paths hands over its shadow queries but not its
// nearest-hit ones, so its frames are not recorded whole.
class TraceRecorder {
public:
    virtual ~TraceRecorder() = default;
    // A nearest-hit query; depth 0 for camera rays, one more per bounce.
    virtual void Closest(const RayStream& rays, std::int32_t depth) = 0;
    // A shadow query, for hits of the last nearest-hit query on the same thread, with the offset it is
    // traced with.
    virtual void Shadows(const RayStream& rays, float rayOffset) = 0;
};

class WhittedRenderer : public AbstractRenderer {
public:
    static constexpr std::int32_t MODE_STANDALONE = 0;
    static constexpr std::int32_t MODE_MASTER = 1;
    static constexpr std::int32_t MODE_SLAVE = 2;

    // workerCount 0: one worker per processor.
    WhittedRenderer(RendererHost& host, SceneManager* images, GlyphAtlasSource glyphs, unsigned workerCount = 0);
    ~WhittedRenderer() override;

    void Render(SceneShadow* shadow, std::uint32_t viewCount, const RayTracerCamera* const* views, std::uint32_t width,
                std::uint32_t height, Vector4* const* outputs, SceneBVH* sceneBVH, bool& rebuildBVH,
                bool& rebuildLights) override;
    void WaitForFirstLOD() override;
    bool RenderImage(SceneShadow* shadow, const RayTracerCamera* view, std::uint32_t width, std::uint32_t height,
                     const wxString& fileName, SceneBVH* sceneBVH, bool& rebuildBVH, bool& rebuildLights, bool save,
                     bool addToScene, std::int32_t index, const wxString& imageName) override;
    void UpdateScene(SceneShadow* shadow, std::uint32_t viewCount, const RayTracerCamera* const* views,
                     SceneBVH* sceneBVH, bool& rebuildBVH, bool& rebuildLights) override;
    void WaitForFrame() override;
    void SetSlaveMode(bool slave) override;
    void SetRemoteTiles(std::int32_t limit) override { remoteTileLimit = limit; }
    void SetRenderThreads(std::int32_t count) override { renderThreads = count; }
    // Once the frame is aborted, results are dropped rather than queued: the workers merge what is
    // queued before they end the frame, and results that keep coming would keep them at it for ever.
    void PushTileData(std::shared_ptr<RenderTileData> tile) override;

    std::uint32_t GetLastPassTime() const { return lastPassTime.load(std::memory_order_relaxed); }
    std::shared_ptr<RenderTileData> PopTileData() { return results.Pop(); }
    std::size_t GetQueuedTileData() const { return results.Size(); }
    float GetAverageLuminance() const { return 0.5f; }
    // None by default. Set between frames; the recorder must outlive the frames it sees.
    void SetTraceRecorder(TraceRecorder* recorder) { traceRecorder = recorder; }

    // Shades one batch of camera rays (already pushed into buffers.current) into one colour per sample
    // slot of out, which the caller zeroed; returns the recursion depth reached.
    virtual std::int32_t ShadePacket(WorkerBuffers& buffers, RayBatch& batch, Vector4* out, std::int32_t view);
    // Whether a sample's colour depends on that sample alone, so that a batch's samples may be traced
    // in any order: Whitted shading draws no random numbers.
    virtual bool SamplesInAnyOrder() const { return true; }
    // Direct light, shadows and emission of every ray of the batch into buffers.directColours (with the
    // surface colours and texels beside them).
    void ShadeDirect(WorkerBuffers& buffers, RayBatch& batch, std::int32_t view);
    // The light of lightCount lights on the hits that ShadeDirect found shaded, their shadow rays
    // traced in one query (lightCount x hits must fit one stream), added to buffers.directColours.
    void ShadeLights(WorkerBuffers& buffers, const RayStream& stream, const LightRecord* const* lights,
                     std::size_t lightCount, std::uint32_t hits, const BVHTopView& view);
    // Hands every hit to the reflection and refraction step and adds each ray's weighted colour to its
    // sample.
    void ShadeHits(WorkerBuffers& buffers, RayBatch& batch, RayBatch& next, Vector4* out, std::int32_t depth);

    // Worker side.
    bool NextTile(std::uint32_t& tileIndex);
    void StartWorkers(std::int32_t count);
    void FrameDone();
    void RenderTilePass(std::uint32_t tileIndex, WorkerBuffers& buffers);
    // Renders the passes a request asks for into its own pixel array; false (logged) when the request
    // does not fit this renderer's views.
    bool RenderRequestedTile(RenderTileData& request, WorkerBuffers& buffers);
    // Writes a result of the current frame into the output buffers and updates its tile; a result that
    // does not fit this frame is dropped (logged). Returns whether it was merged.
    bool MergeTileResult(RenderTileData& result);
    // Posts a request for the tile's claimed passes to the other renderers.
    void RequestTile(std::uint32_t tileIndex, std::int32_t workerIndex);

    std::int32_t GetMode() const { return mode.load(std::memory_order_acquire); }
    bool IsSlave() const { return slaveMode; }
    std::int32_t GetRemoteTileLimit() const { return remoteTileLimit; }
    std::int32_t GetOutstandingRequests() const { return outstandingRequests.load(std::memory_order_acquire); }
    bool TryAddOutstandingRequest();
    std::uint32_t GetTileCount() const { return std::uint32_t(tiles.size()); }
    const RenderTile& GetTile(std::uint32_t index) const { return tiles[index]; }
    std::int32_t GetTilesWithFirstResult() const { return tilesWithFirstResult.load(std::memory_order_acquire); }
    std::size_t GetWorkerCount() const { return workers.size(); }
    std::uint32_t GetWidth() const { return width; }
    std::uint32_t GetHeight() const { return height; }
    std::uint32_t GetViewCount() const { return std::uint32_t(views.size()); }
    const RayTracerCamera* GetView(std::uint32_t index) const { return index < views.size() ? views[index] : nullptr; }
    std::int32_t GetRenderThreads() const { return renderThreads; }

protected:
    // Aborts the frame and joins every worker. A derived renderer calls it first in its destructor:
    // the workers call its overrides, which must not run while it is being taken apart.
    void StopWorkers();
    // The shading settings of reflection and refraction.
    SpecularSettings Specular() const { return {maxRecursionDepth, rayOffset, fullPolarization}; }
    bool IsInfiniteStrategy() const { return samplingStrategy >= 9 && samplingStrategy <= 13; }
    // Shoots the camera rays of a batch of samples into buffers.current.
    void PushCameraRays(WorkerBuffers& buffers, const RayTracerCamera& view, std::int32_t count,
                        std::uint32_t imageWidth, std::uint32_t imageHeight);
    void CountFirstResult();
    // The sampler of a tile of an image of the given size.
    const AbstractSampler* SamplerFor(const RenderTile& tile, std::uint32_t imageWidth, std::uint32_t imageHeight) const;
    // Whether a result may be merged into this frame; logs why not.
    bool FitsFrame(const RenderTileData& result, CoveredPixelMap& map);
    std::uint32_t FrameStamp() const;
    // Steps 7 to 9 of a frame start: mark the top level as updating, wake the workers, refresh the top
    // level, lights, headlights and background.
    void BeginSceneUpdate(SceneBVH* sceneBVH, bool& rebuildBVH, bool& rebuildLights, std::int32_t threads);
    void LayOutTiles(std::uint32_t viewCount);
    void ResetTiles();

private:
    void WritePassLog();

    std::vector<std::unique_ptr<WhittedRendererWorker>> workers;
    std::int32_t threadsStarted = 0;
    std::atomic<std::int32_t> threadsRunning{0};
    RenderSemaphore frameDone{0};
    RenderSemaphore firstResult{1, 1};
    std::vector<RenderTile> tiles;
    std::atomic<std::int32_t> nextTile{-1};
    std::atomic<std::int32_t> tilePassLimit{0};
    // Written by whichever worker claims the last tile, once per cycle.
    std::atomic<std::uint32_t> samplesAtLastLog{0};
    std::atomic<std::uint64_t> timeOfLastLog{0};
    std::atomic<std::uint32_t> lastPassTime{0};
    std::atomic<std::int32_t> tilesWithFirstResult{0};
    std::int32_t remoteTileLimit = 0;
    std::int32_t renderThreads = 0;
    bool slaveMode = false;
    std::atomic<std::int32_t> mode{MODE_STANDALONE};
    TileResultQueue results;
    std::atomic<std::int32_t> outstandingRequests{0};
    // Per tile, set while a request for its passes is out: only such a tile takes a result.
    std::unique_ptr<std::atomic<std::uint8_t>[]> requested;
    TraceRecorder* traceRecorder = nullptr;

    friend class WhittedRendererWorker;
};

}  // namespace KELO
