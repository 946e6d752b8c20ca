/*
 * Runs frames on a pool of worker threads. Render, UpdateScene and RenderImage store the views,
 * wake the workers through BeginSceneUpdate and close the update with top.EndUpdate once the tile
 * counters are set. NextTile hands out tiles through atomic counters, and the last worker to
 * report to FrameDone posts frameDone. Each start of the workers thus yields one post for one
 * WaitForFrame. The frame state is rewritten without a lock, so the previous frame must have been
 * waited for.
 */
#include "raytracer/core/render/whittedrenderer.h"

#include "base/loghelper.h"
#include "kernel/events/event.h"
#include "platform/platform.h"
#include "raytracer/core/mirror/sceneshadow.h"
#include "raytracer/core/render/rendererhost.h"
#include "raytracer/core/render/sceneimagesavejob.h"
#include "raytracer/core/render/tonemapping.h"
#include "raytracer/core/render/whittedrendererworker.h"
#include "scene/scene.h"

#include <algorithm>
#include <chrono>

namespace KELO {

WhittedRenderer::WhittedRenderer(RendererHost& host, SceneManager* images, GlyphAtlasSource glyphs, unsigned workerCount)
    : AbstractRenderer(host, images, std::move(glyphs))
{
    const unsigned count = std::max(1u, workerCount != 0 ? workerCount : Platform::CPUCount());
    workers.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        workers.push_back(std::make_unique<WhittedRendererWorker>(*this, std::int32_t(i)));
    // The first WaitForFrame has no frame to wait for.
    frameDone.Post();
    LogHelper(wxString::Format("<RayTracer> number of threads: %i", int(count)), LOG_MESSAGE_LEVEL);
}

WhittedRenderer::~WhittedRenderer() { StopWorkers(); }

void WhittedRenderer::StopWorkers()
{
    // A running frame sees the abort at its next step; each worker's destructor then stops and joins
    // its thread, whether or not the module consumed the frame's end.
    AbortFrame();
    workers.clear();
}

// Wakes the first count workers, clamped to the pool's size. threadsRunning is set before the
// first wake, because FrameDone counts it down and a worker that finished early would otherwise
// miscount the frame's end. With no workers nobody would call FrameDone, so the end is posted here
// at once.
void WhittedRenderer::StartWorkers(std::int32_t count)
{
    // Takes away a post left by an earlier frame that nobody waited for; it would make
    // WaitForFirstLOD return too soon.
    firstResult.TryWait();
    const std::int32_t n = std::clamp(count, 0, std::int32_t(workers.size()));
    threadsStarted = n;
    threadsRunning.store(n, std::memory_order_release);
    if (n == 0) {
        frameDone.Post();
        return;
    }
    for (std::int32_t i = 0; i < n; ++i) workers[std::size_t(i)]->Wake();
}

void WhittedRenderer::FrameDone()
{
    // fetch_sub returns the value before the subtraction: three workers see 3, 2 and 1, and only
    // the one that sees 1 goes on to end the frame.
    if (threadsRunning.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // The hierarchies this frame began with have been shown: the optimiser may rework them now, apart
    // from the frames.
    top.AllowRefinement(publishedAtFrameStart);
    // Posted last: the thread this releases may call Render, which overwrites
    // publishedAtFrameStart.
    frameDone.Post();
}

void WhittedRenderer::WaitForFrame()
{
    frameDone.Wait();
}

void WhittedRenderer::PushTileData(std::shared_ptr<RenderTileData> tile)
{
    // A result that passed this test just before the abort may still be queued after it: at most one
    // per delivering thread, which the workers merge or drop before the frame ends.
    if (IsAborted()) return;
    results.Push(std::move(tile));
}

void WhittedRenderer::BeginSceneUpdate(SceneBVH* sceneBVH, bool& rebuildBVH, bool& rebuildLights, std::int32_t threads)
{
    top.BeginUpdate();
    StartWorkers(threads);
    if (rebuildBVH) {
        top.Update(sceneBVH, shadow, materials);
        rebuildBVH = false;
    }
    if (rebuildLights) {
        UpdateLights();
        rebuildLights = false;
    }
    UpdateHeadlights();
    materials.RefreshBackground(shadow);
}

void WhittedRenderer::LayOutTiles(std::uint32_t viewCount)
{
    // Rounded up, so a partial tile covers the rest: 100 pixels give (100 + 31) / 32 = 4 tiles,
    // the last one from 96 to 100.
    const std::uint32_t across = (width + TILE_SIZE - 1) / TILE_SIZE;
    const std::uint32_t down = (height + TILE_SIZE - 1) / TILE_SIZE;
    const std::uint64_t count = std::uint64_t(across) * down * viewCount;
    // An equal count keeps the layout, although widths of 100 and 120 pixels both give 4 tiles
    // across. A caller that changes the size must therefore clear the tiles first.
    if (!tiles.empty() && count == tiles.size()) return;
    std::vector<RenderTile> laidOut(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        RenderTile& tile = laidOut[i];
        const std::uint64_t position = i / viewCount;
        tile.x0 = std::int32_t(TILE_SIZE * (position % across));
        tile.y0 = std::int32_t(TILE_SIZE * (position / across));
        tile.x1 = std::min<std::int32_t>(tile.x0 + TILE_SIZE, std::int32_t(width));
        tile.y1 = std::min<std::int32_t>(tile.y0 + TILE_SIZE, std::int32_t(height));
        tile.view = std::int32_t(i % viewCount);
    }
    tiles.swap(laidOut);
    requested = std::make_unique<std::atomic<std::uint8_t>[]>(tiles.size());
}

// Clears what the last frame left. NextTile hands a tile out only when its claims rise from 0,
// passesDone of 0 makes the next pass count as a first result, and accumulate of 0 lets a pass
// replace old pixels instead of adding to them. Without its mark, FitsFrame refuses an answer to
// an earlier request.
void WhittedRenderer::ResetTiles()
{
    for (RenderTile& tile : tiles) {
        tile.sampleTotal = 0;
        tile.claims.store(0, std::memory_order_relaxed);
        tile.passesDone = 0;
        tile.accumulate = 0;
    }
    for (std::size_t i = 0; i < tiles.size(); ++i) requested[i].store(0, std::memory_order_relaxed);
}

// Starts a frame and returns while the workers render it. newOutputs holds three buffers per view;
// only their pointers are kept, so the buffers must live until the frame has ended.
void WhittedRenderer::Render(SceneShadow* newShadow, std::uint32_t viewCount, const RayTracerCamera* const* newViews,
                             std::uint32_t newWidth, std::uint32_t newHeight, Vector4* const* newOutputs,
                             SceneBVH* sceneBVH, bool& rebuildBVH, bool& rebuildLights)
{
    ApplyDeferred();
    const std::int32_t frame = frameNumber.fetch_add(1, std::memory_order_acq_rel) + 1;
    publishedAtFrameStart = top.GetPublishedBuilds();
    if (remoteTileLimit != 0 && !host.SyncRendering())
        host.PostToSecondQueue(NewEvent<Event::RENDER_REQUEST>(std::uint16_t(0), std::uint32_t(frame)));
    const bool resized = newWidth != width || newHeight != height;

    shadow = newShadow;
    scene = shadow ? shadow->GetScene() : CountedPtr<Scene>();
    const std::uint32_t kept = StoreViews(viewCount, newViews);
    outputs.assign(std::size_t(kept) * 3, nullptr);
    for (std::size_t i = 0; i < outputs.size(); ++i) outputs[i] = newOutputs ? newOutputs[i] : nullptr;
    if (kept > 0 && std::find(outputs.begin(), outputs.end(), nullptr) != outputs.end()) {
        LogHelper(wxString::Format("<RayTracer> Frame %d has a view without output buffers; nothing is rendered", frame),
                  LOG_WARNING);
        // Without views no tiles are laid out and NextTile returns false, yet the workers are
        // still started, so the frame's end is posted as usual.
        views.clear();
        outputs.clear();
    }
    width = newWidth;
    height = newHeight;
    abort.store(false, std::memory_order_release);

    BeginSceneUpdate(sceneBVH, rebuildBVH, rebuildLights, renderThreads);

    if (resized) tiles.clear();
    LayOutTiles(std::uint32_t(views.size()));
    ResetTiles();
    // Requests of earlier frames are dropped when they come back, so none of them counts against this
    // frame's limit: a renderer that never answers cannot hold remote rendering back for good.
    outstandingRequests.store(0, std::memory_order_relaxed);
    // NextTile adds 1 before it uses the counter, so the first claim is 0; with 4 passes over 12
    // tiles the limit below allows claims 0 to 47.
    nextTile.store(-1, std::memory_order_relaxed);
    tilePassLimit.store(GetPassCount(samplesPerPixel) * std::int32_t(tiles.size()), std::memory_order_relaxed);
    samplesTaken.store(0, std::memory_order_relaxed);
    raysTraced.store(0, std::memory_order_relaxed);
    tilesWithFirstResult.store(0, std::memory_order_relaxed);
    timeOfLastLog.store(host.TimeMicroseconds(), std::memory_order_relaxed);
    samplesAtLastLog.store(0, std::memory_order_relaxed);

    // Publishes the frame state: the workers take tiles only after the update has ended.
    top.EndUpdate();
}

// Brings the scene up to date without a new frame number, tile layout or set of output buffers. It
// starts the workers as Render does, so it too leads to one post of frameDone.
void WhittedRenderer::UpdateScene(SceneShadow* newShadow, std::uint32_t viewCount, const RayTracerCamera* const* newViews,
                                  SceneBVH* sceneBVH, bool& rebuildBVH, bool& rebuildLights)
{
    ApplyDeferred();
    shadow = newShadow;
    scene = shadow ? shadow->GetScene() : CountedPtr<Scene>();
    const std::uint32_t kept = StoreViews(viewCount, newViews);
    // A slave renders the requested tiles into their own pixels and needs no output buffers. Elsewhere
    // the buffers stay those of the last frame: views without them render nothing.
    if (!slaveMode && std::size_t(kept) * 3 > outputs.size()) views.resize(outputs.size() / 3);
    abort.store(false, std::memory_order_release);
    // No tiles are handed out: the woken workers only build what the update queues.
    nextTile.store(0, std::memory_order_relaxed);
    tilePassLimit.store(0, std::memory_order_relaxed);
    BeginSceneUpdate(sceneBVH, rebuildBVH, rebuildLights, renderThreads);
    top.EndUpdate();
}

// Hands the calling worker a tile that nobody else holds, or returns false when the frame is
// aborted, has no tiles or has used up its claims. A tile already held gets one more claim and is
// passed over; RenderTilePass works off such claims as further passes. Each tile so keeps one
// writer without a lock.
bool WhittedRenderer::NextTile(std::uint32_t& tileIndex)
{
    const std::uint32_t count = std::uint32_t(tiles.size());
    if (count == 0) return false;
    const bool endless = useTemporalPathTracing && IsInfiniteStrategy();
    const float target = SampleTarget();
    for (;;) {
        if (abort.load(std::memory_order_acquire)) return false;
        const std::int32_t k = nextTile.fetch_add(1, std::memory_order_acq_rel) + 1;
        if (!endless && k >= tilePassLimit.load(std::memory_order_relaxed)) {
            tilePassLimit.fetch_sub(1, std::memory_order_relaxed);
            return false;
        }
        // The counter runs on through the passes: with 12 tiles, claim 27 is tile 3 in the third
        // round.
        const std::uint32_t t = std::uint32_t(k) % count;
        RenderTile& tile = tiles[t];
        if (tile.claims.fetch_add(1, std::memory_order_acq_rel) != 0) continue;
        const float area = float((tile.x1 - tile.x0) * (tile.y1 - tile.y0));
        // A tile with enough samples keeps the claim just added, so later rounds already skip it
        // at the test above.
        if (float(tile.sampleTotal) / area >= target) continue;
        if (t == count - 1) WritePassLog();
        tileIndex = t;
        return true;
    }
}

void WhittedRenderer::WritePassLog()
{
    const std::uint64_t now = host.TimeMicroseconds();
    const std::uint64_t elapsed = now - timeOfLastLog.load(std::memory_order_relaxed);
    lastPassTime.store(std::uint32_t(elapsed), std::memory_order_relaxed);
    const std::uint32_t taken = samplesTaken.load(std::memory_order_relaxed);
    const std::uint32_t cycle = taken - samplesAtLastLog.load(std::memory_order_relaxed);
    samplesAtLastLog.store(taken, std::memory_order_relaxed);
    timeOfLastLog.store(now, std::memory_order_relaxed);
    const double pixels = double(width) * double(height);
    // Samples per microsecond equal millions per second: 3000000 samples in 1500000 microseconds
    // are logged as 2 MSamples/s. The average sets the samples of all views against the pixels of
    // one.
    LogHelper(wxString::Format("<RayTracer> (%ix%i) Avg. Samples %f, time ", int(width), int(height),
                               pixels > 0 ? taken / pixels : 0.0) +
                  wxString::Format("%llu", static_cast<unsigned long long>(elapsed)) +
                  wxString::Format(", %f MSamples/s", elapsed > 0 ? double(cycle) / double(elapsed) : 0.0),
              LOG_MESSAGE_LEVEL);
}

void WhittedRenderer::WaitForFirstLOD()
{
    if (!syncRendering || threadsStarted == 0) return;
    // A frame that ends before every tile has a result, such as an aborted one, never posts
    // firstResult. The wait therefore wakes every 10 ms to see whether workers still run.
    while (!firstResult.WaitFor(std::chrono::milliseconds(10))) {
        if (threadsRunning.load(std::memory_order_acquire) > 0) continue;
        // The last worker may have posted between the time-out and the test.
        if (firstResult.TryWait()) return;
        LogHelper("WhittedRenderer::WaitForFirstLOD error occured, no workers and not signaled", LOG_ERROR);
        return;
    }
}

void WhittedRenderer::SetSlaveMode(bool slave)
{
    slaveMode = slave;
    if (slave) {
        LogHelper("<RayTracer> Setting slave mode", LOG_MESSAGE_LEVEL);
        mode.store(MODE_SLAVE, std::memory_order_release);
        for (auto& worker : workers) worker->SetMode(MODE_SLAVE);
    } else {
        LogHelper("<RayTracer> Setting master mode", LOG_MESSAGE_LEVEL);
        mode.store(MODE_MASTER, std::memory_order_release);
        for (auto it = workers.rbegin(); it != workers.rend(); ++it) (*it)->SetMode(MODE_MASTER);
    }
}

// Reserves a place for one remote request and tells whether there was one. The limit is the
// smaller of the tile count and remoteTileLimit, but at least 0: 12 tiles with a limit of 64 allow
// 12. A failed exchange reloads current and the limit is tested again, so threads competing here
// cannot exceed it.
bool WhittedRenderer::TryAddOutstandingRequest()
{
    const std::int32_t limit = std::min<std::int64_t>(std::int64_t(tiles.size()), remoteTileLimit) > 0
                                   ? std::int32_t(std::min<std::int64_t>(std::int64_t(tiles.size()), remoteTileLimit))
                                   : 0;
    std::int32_t current = outstandingRequests.load(std::memory_order_acquire);
    while (current < limit) {
        if (outstandingRequests.compare_exchange_weak(current, current + 1, std::memory_order_acq_rel)) return true;
    }
    return false;
}

// Asks another renderer for the tile's claimed passes. claimCount is a snapshot: MergeTileResult
// subtracts that number, so a tile sent with 2 claims that has 5 on return is requested again for
// the remaining 3. The request is not counted here; MergeTileResult raises outstandingRequests
// before it calls.
void WhittedRenderer::RequestTile(std::uint32_t tileIndex, std::int32_t workerIndex)
{
    const RenderTile& tile = tiles[tileIndex];
    RenderTileData request;
    request.frame = frameNumber.load(std::memory_order_acquire);
    request.tileIndex = std::int32_t(tileIndex);
    request.LOD = std::uint16_t(tile.passesDone);
    request.claimCount = std::uint16_t(tile.claims.load(std::memory_order_acquire));
    request.cameraIndex = tile.view;
    request.accumulate = tile.accumulate;
    request.x0 = tile.x0, request.y0 = tile.y0, request.x1 = tile.x1, request.y1 = tile.y1;
    request.imageWidth = std::uint16_t(width);
    request.imageHeight = std::uint16_t(height);
    request.workerIndex = workerIndex;
    request.rank = 0;
    request.pixelCount = 0;
    // Marked before the event is posted, since FitsFrame drops an answer that finds no mark.
    requested[tileIndex].store(1, std::memory_order_release);
    const std::uint16_t sceneID = scene ? scene->GetSceneID() : 0xFFFF;
    host.PostToSecondQueue(NewEvent<Event::RENDER_TILE_REQUEST>(sceneID, host.CameraNodeID(), request));
}

// Renders one view into a picture, blocking until it is done, and then restarts the interrupted
// frame unless in slave mode. The result tells whether the picture was made, not whether it was
// saved or added to the scene.
bool WhittedRenderer::RenderImage(SceneShadow* newShadow, const RayTracerCamera* view, std::uint32_t newWidth,
                                  std::uint32_t newHeight, const wxString& fileName, SceneBVH* sceneBVH,
                                  bool& rebuildBVH, bool& rebuildLights, bool save, bool addToScene,
                                  std::int32_t index, const wxString& imageName)
{
    WaitForFrame();
    ApplyDeferred();

    // The interrupted frame starts again afterwards, on the mirror given here: the one it ran on may be
    // gone (the module shows another scene now).
    const std::vector<const RayTracerCamera*> savedViews = views;
    const std::uint32_t savedWidth = width, savedHeight = height;
    const std::vector<Vector4*> savedOutputs = outputs;

    shadow = newShadow;
    scene = shadow ? shadow->GetScene() : CountedPtr<Scene>();
    const RayTracerCamera* const imageViews[1] = {view};
    const std::uint32_t kept = StoreViews(1, imageViews);
    std::vector<Vector4> imageBuffers[3];
    bool made = false;
    try {
        for (auto& buffer : imageBuffers) buffer.assign(std::size_t(newWidth) * newHeight, Vector4{0, 0, 0, 0});
    } catch (const std::bad_alloc&) {
        LogHelper("<WhittedRenderer::RenderImage> Cannot allocate image", LOG_ERROR);
        // Without views no tiles are laid out, but the function runs on to its end, so that the
        // slave mode and the interrupted frame are still restored.
        views.clear();
    }
    outputs.assign(std::size_t(kept) * 3, nullptr);
    if (!views.empty())
        for (std::size_t i = 0; i < 3; ++i) outputs[i] = imageBuffers[i].data();
    else
        outputs.clear();
    width = newWidth;
    height = newHeight;
    abort.store(false, std::memory_order_release);

    // The workers first build every bottom hierarchy the update queues, without tiles to take: a
    // worker that found the queue empty would otherwise trace tiles while another still builds, and
    // the one image would miss that geometry.
    tiles.clear();
    BeginSceneUpdate(sceneBVH, rebuildBVH, rebuildLights, renderThreads);
    top.EndUpdate();
    WaitForFrame();

    // The flags were cleared by the first update, so this one starts the workers again without a
    // second rebuild.
    BeginSceneUpdate(sceneBVH, rebuildBVH, rebuildLights, renderThreads);
    LayOutTiles(std::uint32_t(views.size()));
    ResetTiles();
    outstandingRequests.store(0, std::memory_order_relaxed);
    nextTile.store(-1, std::memory_order_relaxed);
    tilePassLimit.store(GetPassCount(samplesPerPixel) * std::int32_t(tiles.size()), std::memory_order_relaxed);
    samplesTaken.store(0, std::memory_order_relaxed);
    timeOfLastLog.store(host.TimeMicroseconds(), std::memory_order_relaxed);
    samplesAtLastLog.store(0, std::memory_order_relaxed);
    const bool wasSlave = slaveMode;
    if (wasSlave) SetSlaveMode(false);
    top.EndUpdate();

    LogHelper(wxString::Format("The global cost of BVH is %f.", double(top.TotalCost())), LOG_MESSAGE_LEVEL);
    WaitForFrame();

    if (!views.empty()) {
        const std::optional<ToneMapping> mapping = MakeToneMapping(host.KeyValue(), host.WhitePoint());
        std::vector<std::uint8_t> rgb;
        if (mapping) {
            rgb = ToneMapBuffer(imageBuffers[0].data(), width, height, *mapping);
            if (rgb.empty() && width > 0 && height > 0)
                LogHelper("<WhittedRenderer::RenderImage> Cannot allocate image", LOG_ERROR);
        }
        PixelImageToolkit* toolkit = host.ImageToolkit();
        if (mapping && !rgb.empty()) {
            if (!toolkit) {
                LogHelper("<WhittedRenderer::RenderImage> Cannot create image", LOG_ERROR);
            } else {
                // The image's rows run from the top; pictures hold their bottom row first.
                PixelPicture picture;
                picture.width = std::int32_t(width);
                picture.height = std::int32_t(height);
                picture.rgb.resize(rgb.size());
                const std::size_t rowBytes = std::size_t(width) * 3;
                for (std::uint32_t y = 0; y < height; ++y)
                    std::copy_n(rgb.data() + std::size_t(y) * rowBytes, rowBytes,
                                picture.rgb.data() + std::size_t(height - 1 - y) * rowBytes);
                made = true;
                if (addToScene) {
                    // Made before the save job below, which takes the picture's pixels by move.
                    CountedPtr<Image> image = toolkit->FromPixels(picture, -1, false);
                    if (image)
                        host.PostToMainThread(NewEvent<Event::SCENE_IMAGE_ADD>(fileName, image, index, imageName));
                }
                if (save) host.AddJob(std::make_unique<SceneImageSaveJob>(std::move(picture), fileName, host));
            }
        }
    }

    if (wasSlave) SetSlaveMode(true);
    if (slaveMode) {
        // A slave renders what its master asks for next; the interrupted frame is not started again.
        views.clear();
        outputs.clear();
        // The waits above took the posts and no frame follows here, so one is given back for the
        // next WaitForFrame.
        frameDone.Post();
        return made;
    }
    bool noRebuild = false, noLights = false;
    Render(newShadow, std::uint32_t(savedViews.size()), savedViews.data(), savedWidth, savedHeight,
           savedOutputs.data(), sceneBVH, noRebuild, noLights);
    return made;
}

// Callers come here only for a tile's first result in a frame, so the count reaches the number of
// tiles once and a single worker posts.
void WhittedRenderer::CountFirstResult()
{
    if (tilesWithFirstResult.fetch_add(1, std::memory_order_acq_rel) + 1 == std::int32_t(tiles.size())) firstResult.Post();
}

// The upper half of a replaced pixel's count word: bit 30 is set and bits 16 to 29 hold half the
// frame number. Frame 7 gives 7 >> 1 = 3 and so 0x40030000, the same as frame 6. The low 16 bits
// stay 0 so that the sample count can be put in with an OR.
std::uint32_t WhittedRenderer::FrameStamp() const
{
    const std::uint32_t frame = std::uint32_t(frameNumber.load(std::memory_order_acquire));
    return (1u << 30) | (((frame >> 1) & 0x3FFFu) << 16);
}

}  // namespace KELO
