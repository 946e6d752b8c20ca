/*
 * Holds the settings and per-frame state common to renderers and passes the heavier work to its
 * samplers, materials and top-level hierarchy. Setters check their input and keep the old value
 * when it is out of range. StoreViews has to run before UpdateHeadlights and GetTileSampler, which
 * read the stored views. Tile requests travel through a mutex-guarded queue: PushSlaveRequest
 * adds, WaitForSlaveRequest blocks until there is one or the frame is aborted, and
 * KeepSlaveRequestsFrom discards those of older frames.
 */
#include "raytracer/core/render/abstractrenderer.h"

#include "base/loghelper.h"
#include "raytracer/core/bvh/bvhbottom.h"
#include "raytracer/core/mirror/sceneshadow.h"
#include "raytracer/core/render/rendererhost.h"

#include <cmath>
#include <numbers>

namespace KELO {

AbstractRenderer::AbstractRenderer(RendererHost& host, SceneManager* images, GlyphAtlasSource glyphs)
    : host(host), materials(images, std::move(glyphs))
{
    traversalOptions.SetTop(true);
    traversalOptions.SetBottom(true);
}

AbstractRenderer::~AbstractRenderer() = default;

void AbstractRenderer::SetMaxLights(std::int32_t value)
{
    if (value >= 0) maxLights = value;
}

void AbstractRenderer::SetMaxRecursionDepth(std::int32_t value)
{
    // The cast folds both limits into one comparison: -1 becomes 4294967295 and is refused like 9,
    // while 0 to 8 are accepted.
    if (std::uint32_t(value) <= 8) maxRecursionDepth = value;
}

void AbstractRenderer::SetTrianglesPerLeaf(std::int32_t value)
{
    if (value > 0) trianglesPerLeaf = value;
}

bool AbstractRenderer::SetSamplingStrategy(std::int32_t value)
{
    if (!IsSamplingStrategy(value)) {
        LogHelper(wxString::Format("<RayTracer> Sampling strategy %d does not exist; keeping %d", value,
                                   samplingStrategy),
                  LOG_WARNING);
        return false;
    }
    samplingStrategy = value;
    return true;
}

void AbstractRenderer::SetSamplesPerPixel(std::int32_t value)
{
    // Negative values are fractions of a sample per pixel, down to 1/64; SampleTarget does the
    // conversion.
    if (value >= -64 && value <= 1024) samplesPerPixel = value;
}

void AbstractRenderer::SetHeadlight(float r, float g, float b, float a)
{
    headlightColour = {r, g, b, a};
    // Alpha doubles as the switch: 0 turns the headlight off, whatever the colour.
    headlightOn = a != 0;
}

void AbstractRenderer::SetShadows(float intensity)
{
    shadowIntensity = intensity;
    shadowsOn = intensity != 0;
}

void AbstractRenderer::SetViewConeAngles(const std::vector<std::int32_t>& degrees)
{
    // The cosines are computed once per change of the setting, so that GetTileSampler can hand
    // them on for every tile without repeating the work.
    viewConeCosines = ConeCosines(degrees);
}

void AbstractRenderer::SetTemporalPathTracing(bool on)
{
    useTemporalPathTracing = on;
    pathTracingCount = on ? 3 : 1;
}

void AbstractRenderer::ApplyDeferred()
{
    // A change may defer another: it waits for the next frame.
    std::vector<std::function<void(AbstractRenderer&)>> changes;
    // The swap leaves the member empty before the first change runs, so a change that appends to
    // it cannot invalidate this loop.
    changes.swap(deferred);
    for (auto& change : changes) change(*this);
}

bool AbstractRenderer::HasLight(std::uint32_t nodeID) const
{
    return HasLightNode(sceneLights, nodeID);
}

void AbstractRenderer::AbortFrame()
{
    // The flag has to be set before the wake-up: a worker woken earlier would find its condition
    // still false and go back to sleep.
    abort.store(true, std::memory_order_release);
    WakeSlaveWaiters();
}

// Also needed after setting the stop flag passed to WaitForSlaveRequest, since a sleeping worker
// looks at that flag only when it is woken.
void AbstractRenderer::WakeSlaveWaiters()
{
    // Taking the lock orders the wake-up after any waiter's look at the flags: a worker that found
    // them clear is already waiting when the notification comes.
    { std::lock_guard<std::mutex> hold(slaveLock); }
    slaveRequestQueued.notify_all();
}

void AbstractRenderer::PushSlaveRequest(std::unique_ptr<RenderTileData> request)
{
    // A null request is never queued, because WaitForSlaveRequest returns null to say that the
    // worker should stop waiting.
    if (!request) return;
    {
        std::lock_guard<std::mutex> hold(slaveLock);
        slaveRequests.push_back(std::move(request));
    }
    slaveRequestQueued.notify_one();
}

// Keeps requests of the given frame or later in their order and returns how many were dropped.
// With queued frames 3, 5, 4 and frame 4, the queue becomes 5, 4, kept is 2 and the result is 1.
std::size_t AbstractRenderer::KeepSlaveRequestsFrom(std::int32_t frame, std::size_t& kept)
{
    // Declared outside the locked block, so the dropped requests are destroyed after the lock is
    // released and do not hold up the workers.
    std::deque<std::unique_ptr<RenderTileData>> dropped;
    {
        std::lock_guard<std::mutex> hold(slaveLock);
        std::deque<std::unique_ptr<RenderTileData>> keep;
        for (auto& request : slaveRequests) (request->frame >= frame ? keep : dropped).push_back(std::move(request));
        slaveRequests.swap(keep);
        kept = slaveRequests.size();
    }
    return dropped.size();
}

// A snapshot: other threads may change the queue as soon as the lock is released.
std::size_t AbstractRenderer::GetSlaveRequestCount() const
{
    std::lock_guard<std::mutex> hold(slaveLock);
    return slaveRequests.size();
}

std::unique_ptr<RenderTileData> AbstractRenderer::WaitForSlaveRequest(const std::atomic<bool>& stop)
{
    std::unique_lock<std::mutex> hold(slaveLock);
    slaveRequestQueued.wait(hold, [&] {
        return stop.load(std::memory_order_acquire) || IsAborted() || !slaveRequests.empty();
    });
    // Stop and abort take precedence over waiting work. The requests stay in the queue, from which
    // KeepSlaveRequestsFrom can remove them later.
    if (stop.load(std::memory_order_acquire) || IsAborted()) return nullptr;
    std::unique_ptr<RenderTileData> front = std::move(slaveRequests.front());
    slaveRequests.pop_front();
    return front;
}

std::int32_t AbstractRenderer::GetPassCount(std::int32_t value) const
{
    return samplers.PassCount(samplingStrategy, value);
}

const AbstractSampler* AbstractRenderer::GetTileSampler(const RenderTile& tile) const
{
    // The sign is tested before the cast, which would turn a negative view into a huge index.
    // Callers get null for an unknown view, and NextSamples then returns false.
    if (tile.view < 0 || std::size_t(tile.view) >= views.size() || !views[std::size_t(tile.view)]) return nullptr;
    const RayTracerCamera& view = *views[std::size_t(tile.view)];
    return samplers.ForTile(samplingStrategy, tile, width, height, view.inverseViewProjection, view.eye, view.axis,
                            viewConeCosines);
}

bool AbstractRenderer::NextSamples(SamplePoint* samples, RenderTile& tile) const
{
    const AbstractSampler* sampler = GetTileSampler(tile);
    return sampler && sampler->NextSamples(samples, tile);
}

bool AbstractRenderer::BuildPendingBVH()
{
    // The wait is reached only when BuildNextPending returns false, so a thread that got a build
    // to do does not wait as well.
    return top.BuildNextPending(scene, optimize) || top.WaitForBuildsUnderWay();
}

bool AbstractRenderer::WidenPublishedBVH() { return top.WidenNextPublished(publishedAtFrameStart); }

void AbstractRenderer::UpdateLights()
{
    // Cleared even without a mirror, so that HasLight does not answer from the lights of an
    // earlier scene.
    sceneLights.clear();
    if (shadow) BuildSceneLights(*shadow, profiles, sceneLights);
}

void AbstractRenderer::UpdateHeadlights()
{
    std::vector<Vector3> eyes;
    eyes.reserve(views.size());
    // A null view still contributes an eye, at the default position, which keeps the eyes aligned
    // with the view indices.
    for (const RayTracerCamera* view : views) eyes.push_back(view ? view->eye : Vector3{});
    BuildHeadlights(headlightOn, headlightColour, eyes, headlights);
}

// Places T, B and N side by side in a matrix and applies its inverse to n. For an orthonormal
// frame the inverse equals the transpose. The three axes must be linearly independent, or there is
// no inverse. The fourth row and column are those of the identity and leave the 3x3 part
// unaffected.
Vector3 AbstractRenderer::TangentToWorld(const Vector3& n, const Vector3& T, const Vector3& B, const Vector3& N)
{
    Matrix4 frame;
    frame[0] = T.x, frame[1] = B.x, frame[2] = N.x, frame[3] = 0;
    frame[4] = T.y, frame[5] = B.y, frame[6] = N.y, frame[7] = 0;
    frame[8] = T.z, frame[9] = B.z, frame[10] = N.z, frame[11] = 0;
    frame[12] = 0, frame[13] = 0, frame[14] = 0, frame[15] = 1;
    frame.Invert();
    return Normalise(frame.TransformVector(n));
}

// Examples: 16 gives 16, -4 gives 0.25, one sample for every four pixels, and 0 counts as 1.
float AbstractRenderer::SampleTarget() const
{
    if (samplesPerPixel == 0) return 1.0f;
    if (samplesPerPixel < 0) return 1.0f / float(-samplesPerPixel);
    return float(samplesPerPixel);
}

// All or nothing: a null array with a nonzero count, or a single null entry, empties the list and
// returns 0. Only the pointers are stored, so the cameras must outlive their use through views.
std::uint32_t AbstractRenderer::StoreViews(std::uint32_t viewCount, const RayTracerCamera* const* newViews)
{
    views.assign(newViews ? newViews : nullptr, newViews ? newViews + viewCount : nullptr);
    bool missing = !newViews && viewCount > 0;
    for (const RayTracerCamera* view : views) missing = missing || !view;
    if (missing) {
        LogHelper(wxString::Format("<RayTracer> Frame %d has a missing view; nothing is rendered",
                                   frameNumber.load()),
                  LOG_WARNING);
        views.clear();
    }
    return std::uint32_t(views.size());
}

}  // namespace KELO
