/*
 * Runs one render thread from start to join: it sleeps until woken, does one frame's work and
 * reports back through FrameDone. Hierarchy work comes first in a frame, then the mode picks
 * between claiming tile passes and answering a master's requests. Pixel work goes through the
 * renderer, with scratch memory that belongs to this worker alone.
 */
#include "raytracer/core/render/whittedrendererworker.h"

#include "base/loghelper.h"
#include "kernel/events/event.h"
#include "platform/platform.h"
#include "raytracer/core/render/rendererhost.h"
#include "raytracer/core/render/whittedrenderer.h"
#include "scene/scene.h"

#include <cerrno>
#include <exception>

namespace KELO {

WhittedRendererWorker::WhittedRendererWorker(WhittedRenderer& renderer, std::int32_t index)
    : renderer(renderer), index(index), buffers(std::make_unique<WorkerBuffers>())
{
    thread = std::thread([this] { Entry(); });
}

WhittedRendererWorker::~WhittedRendererWorker()
{
    // Set before the wake-up below, so that Entry finds it when its wait returns and leaves
    // without starting a frame.
    stop.store(true, std::memory_order_release);
    // A slave's worker waits for requests rather than for its semaphore.
    renderer.WakeSlaveWaiters();
    wake.Post();
    if (thread.joinable()) thread.join();
}

void WhittedRendererWorker::Entry()
{
    // The mask has 64 bits, so indices wrap: worker 70 gets bit 6, as worker 6 does. On failure
    // the thread carries on unpinned.
    if (!Platform::SetCurrentThreadAffinity(std::uint64_t(1) << (index & 63)))
        LogHelper(wxString::Format("WhittedRendererWorker: SetThreadAffinityMask error %i", errno), LOG_MESSAGE_LEVEL);
    for (;;) {
        wake.Wait();
        if (stop.load(std::memory_order_acquire)) return;
        // An exception leaving a thread's function would end the process; caught here, the worker
        // still reaches FrameDone and can be woken again.
        try {
            RenderFrame();
        } catch (const std::exception& e) {
            LogHelper(wxString("<RayTracer> A render worker stopped its frame: ") + e.what(), LOG_ERROR);
        }
        renderer.FrameDone();
    }
}

void WhittedRendererWorker::RenderFrame()
{
    while (!renderer.IsAborted() && renderer.BuildPendingBVH()) {
    }
    // Hierarchies published during an earlier frame get their wide trees now, while the other workers
    // trace with the binary ones: a fresh model's first picture does not wait for the collapse.
    while (!renderer.IsAborted() && renderer.WidenPublishedBVH()) {
    }
    if (mode.load(std::memory_order_acquire) == WhittedRenderer::MODE_SLAVE)
        ServeSlaveRequests();
    else
        RenderLocalAndRemote();
}

void WhittedRendererWorker::RenderLocalAndRemote()
{
    std::uint32_t tile;
    while (!renderer.IsAborted()) {
        if (!renderer.NextTile(tile)) break;
        // A claimed pass takes one route: out as a request if another may be outstanding,
        // otherwise rendered here.
        if (renderer.TryAddOutstandingRequest())
            renderer.RequestTile(tile, index);
        else
            renderer.RenderTilePass(tile, *buffers);
        MergeResults();
    }
}

void WhittedRendererWorker::MergeResults()
{
    // An abort alone does not end merging: with 299 of 300 tiles begun, queued results are still
    // taken. An empty queue ends it at once, without waiting.
    while (!renderer.IsAborted() || renderer.GetTilesWithFirstResult() < std::int32_t(renderer.GetTileCount())) {
        std::shared_ptr<RenderTileData> result = renderer.PopTileData();
        if (!result) return;
        renderer.MergeTileResult(*result);
    }
}

void WhittedRendererWorker::ServeSlaveRequests()
{
    // The request also carries the answer: its pixels are filled in place, then sent. A null
    // request ends the loop.
    while (std::unique_ptr<RenderTileData> request = renderer.WaitForSlaveRequest(stop)) {
        // Before its first frame a slave has no views and answers nothing.
        if (renderer.GetViewCount() == 0 || !renderer.RenderRequestedTile(*request, *buffers)) continue;
        const CountedPtr<Scene>& scene = renderer.scene;
        const std::uint16_t sceneID = scene ? scene->GetSceneID() : 0xFFFF;
        renderer.GetHost().DistributeEvent(
            Event::CreateRenderTileResult(sceneID, renderer.GetHost().CameraNodeID(), *request));
    }
}

}  // namespace KELO
