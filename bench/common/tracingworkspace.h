// What one worker of a tracing pass traces with: its ray stream, the walks' stacks and the shadow rays'
// transmittance, kept from pass to pass as a renderer's worker keeps its buffers from frame to frame.
#pragma once

#include "raytracer/core/bvh/raybatch.h"
#include "raytracer/core/bvh/traversal.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace KELO::Bench {

struct TracingWorkspace {
    std::unique_ptr<RayBatch> batch = std::make_unique<RayBatch>();
    std::unique_ptr<TraversalStacks> stacks = std::make_unique<TraversalStacks>();
    std::vector<Vector4> transmittance = std::vector<Vector4>(STREAM_RAYS);
};

// Worker k's workspace, for k below the processor count: all are made at the first call (before a pass is
// timed) and kept for the life of the program.
inline TracingWorkspace& WorkerWorkspace(unsigned worker)
{
    static std::vector<std::unique_ptr<TracingWorkspace>> spaces = [] {
        std::vector<std::unique_ptr<TracingWorkspace>> made;
        for (unsigned k = 0; k < std::max(1u, std::thread::hardware_concurrency()); ++k)
            made.push_back(std::make_unique<TracingWorkspace>());
        return made;
    }();
    return *spaces[worker];
}

}  // namespace KELO::Bench
