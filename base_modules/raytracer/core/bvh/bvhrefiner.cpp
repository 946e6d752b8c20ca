/*
 * Runs refinement steps on one background thread, kept apart from the callers of Allow. Allow
 * raises a limit and sets a flag under the lock; Entry wakes on the flag, copies the limit and
 * calls step until it returns false, then passEnd. Both callbacks run with the lock released, so
 * Allow does not wait for a step.
 */
#include "raytracer/core/bvh/bvhrefiner.h"

#include "base/loghelper.h"
#include "raytracer/core/bvh/bvhbuilder.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace KELO {

BVHRefiner::BVHRefiner(std::function<bool(std::uint64_t)> step, std::function<void()> passEnd)
    : step(std::move(step)), passEnd(std::move(passEnd))
{
}

BVHRefiner::~BVHRefiner()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stop = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
}

void BVHRefiner::Allow(std::uint64_t shownBefore)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (stop) return;
        // The limit only rises, whatever order the calls come in. Calls made during a pass merge
        // into one further pass.
        allowed = std::max(allowed, shownBefore);
        pending = true;
        if (!thread.joinable()) thread = std::thread([this] { Entry(); });
    }
    wake.notify_one();
}

void BVHRefiner::Entry()
{
    // Started by the render worker that ended a frame, and so pinned to that worker's core.
    UnpinCurrentThread();
    for (;;) {
        std::uint64_t shownBefore;
        {
            std::unique_lock<std::mutex> guard(lock);
            wake.wait(guard, [this] { return stop || pending; });
            if (stop) return;
            pending = false;
            shownBefore = allowed;
        }
        bool stopping = false;
        try {
            for (;;) {
                {
                    std::lock_guard<std::mutex> guard(lock);
                    stopping = stop;
                }
                // The stop flag is read again before each step, so the destructor waits for one
                // step at most.
                if (stopping || !step(shownBefore)) break;
            }
        } catch (const std::exception& e) {
            // The hierarchy stays as built: it traces the same, only slower.
            LogHelper(wxString("<BVHTop> A hierarchy's refinement stopped: ") + e.what(), LOG_ERROR);
        }
        if (passEnd) passEnd();
        if (stopping) return;
    }
}

}  // namespace KELO
