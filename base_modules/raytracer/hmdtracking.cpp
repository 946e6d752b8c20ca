/*
 * Runs a polling loop on a thread of its own and builds the poses and tracking records of
 * head-mounted displays. Start launches Body, which asks ready, pauses and calls step in turn
 * until stop is set or an exception ends it. The condition variable cuts a pause short once stop
 * is set.
 */
#include "raytracer/hmdtracking.h"

#include "base/loghelper.h"

#include <bit>
#include <exception>

namespace KELO {

bool DeviceReadThread::Start(std::function<bool()> ready, std::function<void()> step)
{
    Stop();
    stop = false;
    // Set before the thread exists: set afterwards, it could overwrite the false that a quickly
    // ending Body writes.
    alive = true;
    try {
        thread = std::thread(&DeviceReadThread::Body, this, std::move(ready), std::move(step));
    } catch (const std::exception&) {
        // A thread that cannot be made leaves nothing to wait for.
        alive = false;
        return false;
    }
    return true;
}

void DeviceReadThread::RequestStop()
{
    {
        // Without the lock the flag could change between the wait's test and its sleep, and the
        // wake-up would be lost until the pause ran out.
        std::lock_guard<std::mutex> hold(pauseLock);
        stop = true;
    }
    wake.notify_all();
}

void DeviceReadThread::Stop()
{
    RequestStop();
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
}

void DeviceReadThread::Body(std::function<bool()> ready, std::function<void()> step)
{
    try {
        while (!stop.load()) {
            const bool on = ready();
            {
                std::unique_lock<std::mutex> hold(pauseLock);
                wake.wait_for(hold, on ? STEP_PAUSE : IDLE_PAUSE, [this] { return stop.load(); });
            }
            if (stop.load()) break;
            if (on) step();
        }
    } catch (const std::exception& e) {
        LogHelper(wxString("<DeviceReadThread> ") + e.what(), LOG_ERROR);
    }
    alive = false;
}

Matrix4 PoseFromPositionOrientation(const Vector3& position, const Quaternion& orientation, float scale)
{
    const Vector4 axisAngle = orientation.ToAxisAngle();
    Matrix4 pose = Matrix4::Rotation({axisAngle.x, axisAngle.y, axisAngle.z}, axisAngle.w);
    // A zero axis gives no direction to turn about. This must come before the translation is
    // written, which it would wipe out.
    if (axisAngle.x == 0 && axisAngle.y == 0 && axisAngle.z == 0) pose = Matrix4();
    pose[12] = position.x * scale;
    pose[13] = position.y * scale;
    pose[14] = position.z * scale;
    return pose;
}

EventPtr MakeTrackingEvent(std::uint32_t trackerID, const Matrix4& pose, std::int32_t buttons,
                           const std::vector<float>& axes)
{
    TrackingData data;
    data.trackerID = trackerID;
    data.kind = 1;
    data.value = 0.0f;
    data.pose = pose;
    data.buttons = buttons;
    // The bits are kept, not the value: 1.0f goes in as 0x3F800000.
    for (float axis : axes) data.buttonList.push_back(std::bit_cast<std::uint32_t>(axis));
    data.extra = 0;
    return NewEvent<Event::TRACKING_DATA>(std::move(data));
}

}  // namespace KELO
