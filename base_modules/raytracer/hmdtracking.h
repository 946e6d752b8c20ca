#pragma once
// What the two head-mounted-display outputs share: the device-read thread, the pose conversions and the
// tracking records they hand to the listening modules.

#include "base/math/matrix4.h"
#include "base/math/quaternion.h"
#include "base/math/vector3.h"
#include "kernel/events/event.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace KELO {

// Where the device threads hand their TRACKING_DATA records: straight to the listening modules in the
// program (EventHandler::DistributeEvent), a recorder in tests.
using TrackingSink = std::function<void(EventPtr)>;

// A device-read thread: runs its step every 2 ms while the device is ready, and looks again once a
// second while it is not. It is a joined std::thread that stops through an atomic flag; a stop request
// wakes it at once, so a shut-down never waits out a pause.
class DeviceReadThread {
public:
    static constexpr std::chrono::milliseconds STEP_PAUSE{2};
    static constexpr std::chrono::milliseconds IDLE_PAUSE{1000};

    DeviceReadThread() = default;
    ~DeviceReadThread() { Stop(); }
    DeviceReadThread(const DeviceReadThread&) = delete;
    DeviceReadThread& operator=(const DeviceReadThread&) = delete;

    // Starts the thread; false (nothing runs) when it cannot be made.
    bool Start(std::function<bool()> ready, std::function<void()> step);
    // Asks the thread to end after its current step; safe from the thread itself.
    void RequestStop();
    // Asks it to end and joins it. From the thread itself it only asks.
    void Stop();
    // Whether the thread body is still running.
    bool Alive() const { return alive.load(); }
    bool StopRequested() const { return stop.load(); }

private:
    void Body(std::function<bool()> ready, std::function<void()> step);

    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> alive{false};
    std::mutex pauseLock;
    std::condition_variable wake;
};

// A pose from a position in metres and an orientation: rotate, then translate by position x scale.
Matrix4 PoseFromPositionOrientation(const Vector3& position, const Quaternion& orientation, float scale);

// A TRACKING_DATA record as the head-mounted displays send it: kind 1, value 0, the axis values as their
// bit patterns in the number list, no device entries.
EventPtr MakeTrackingEvent(std::uint32_t trackerID, const Matrix4& pose, std::int32_t buttons,
                           const std::vector<float>& axes);

}  // namespace KELO
