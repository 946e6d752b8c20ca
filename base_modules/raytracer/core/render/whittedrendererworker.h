#pragma once
// One render thread of a WhittedRenderer. Made with the renderer and kept for its whole life: pinned to
// its own core, it sleeps on its own semaphore between frames; in a frame it first builds pending
// bottom-level hierarchies, then claims and renders tile passes (or, as a cluster master, asks other
// renderers for some of them and merges what comes back), or as a slave renders the passes a master
// asked for.

#include "raytracer/core/render/semaphore.h"
#include "raytracer/core/render/workerbuffers.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace KELO {

class WhittedRenderer;

class WhittedRendererWorker {
public:
    // Starts the thread; it waits for its first wake-up.
    WhittedRendererWorker(WhittedRenderer& renderer, std::int32_t index);
    // Stops and joins the thread.
    ~WhittedRendererWorker();
    WhittedRendererWorker(const WhittedRendererWorker&) = delete;
    WhittedRendererWorker& operator=(const WhittedRendererWorker&) = delete;

    void Wake() { wake.Post(); }
    void SetMode(std::int32_t newMode) { mode.store(newMode, std::memory_order_release); }
    std::int32_t GetMode() const { return mode.load(std::memory_order_acquire); }
    std::int32_t GetIndex() const { return index; }

private:
    void Entry();
    void RenderFrame();
    void RenderLocalAndRemote();
    void MergeResults();
    void ServeSlaveRequests();

    WhittedRenderer& renderer;
    const std::int32_t index;
    RenderSemaphore wake{0};
    std::atomic<bool> stop{false};
    std::atomic<std::int32_t> mode{0};
    std::unique_ptr<WorkerBuffers> buffers;
    std::thread thread;
};

}  // namespace KELO
