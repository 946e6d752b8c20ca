#pragma once
// What a renderer needs of the module that owns it and of the kernel behind that module: the module's
// display settings and camera, a clock, and the places its events and jobs go. The module implements
// it over the kernel's queues and thread pool; tests and benchmarks implement it over a recorder, so
// the renderer never reaches for the kernel itself.

#include "kernel/events/event.h"
#include "kernel/threads/threadpool.h"

#include <cstdint>

namespace KELO {

class PixelImageToolkit;

class RendererHost {
public:
    virtual ~RendererHost() = default;

    // The module's synchronized-rendering flag: frames are shown only once every tile has a result.
    virtual bool SyncRendering() const = 0;
    // Tone mapping of off-line images: key value and white point, both in hundredths.
    virtual std::int32_t KeyValue() const = 0;
    virtual std::int32_t WhitePoint() const = 0;
    // The node ID of the module's camera, carried by tile requests and results.
    virtual std::uint32_t CameraNodeID() const = 0;
    // A monotonic clock in microseconds.
    virtual std::uint64_t TimeMicroseconds() const = 0;

    // Each takes the record or job over.
    virtual void PostToSecondQueue(EventPtr event) = 0;
    // Posts into the main-thread queue and wakes the GUI thread's event loop.
    virtual void PostToMainThread(EventPtr event) = 0;
    // Hands the record straight to the listening modules.
    virtual void DistributeEvent(EventPtr event) = 0;
    virtual void AddJob(ThreadPoolJobPtr job) = 0;
    // Where off-line images are saved and made into scene images; null: neither is possible.
    virtual PixelImageToolkit* ImageToolkit() const = 0;
};

}  // namespace KELO
