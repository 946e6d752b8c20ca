#pragma once
// The ray tracer's output to a VRHero head-mounted display (the first one): its per-eye resolution,
// projections and eye distance, and a device-read thread that follows the display's pose and the
// controllers of the companion library, handing each as TRACKING_DATA to the listening modules. The
// display shows the module's render window; no frame is handed to the library.
//
// The libraries are loaded when a wrapper is made, never before: without them the wrapper says so once
// and stays uninitialised, and the module returns to "Mono". The display is closed only when it was
// opened.

#include "base/countedptr.h"
#include "base/math/matrix4.h"
#include "platform/vrherodevice.h"
#include "raytracer/hmdtracking.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

namespace KELO {

class Scene;

class VRHeroWrapper {
public:
    // startThread false: no device thread (tests step it with PollDevices).
    VRHeroWrapper(CountedPtr<Scene> scene, std::uint32_t cameraID, float sceneUnits, bool startThread, bool trackingEnable,
                  bool createGeometries, std::int32_t trackingBodyID, TrackingSink sink);
    ~VRHeroWrapper();
    VRHeroWrapper(const VRHeroWrapper&) = delete;
    VRHeroWrapper& operator=(const VRHeroWrapper&) = delete;

    bool IsInitialised() const { return initialised.load(); }
    std::uint32_t RenderWidth() const { return renderWidth; }
    std::uint32_t RenderHeight() const { return renderHeight; }
    Matrix4 Projection(int eye) const;
    Matrix4 EyeWorld(int eye) const;
    Matrix4 HMDPose() const;
    void UpdateEyeMatrices(const Matrix4& cameraWorld);

    void SetTrackingEnable(bool on) { trackingEnable = on; }
    void SetCreateGeometries(bool on) { createGeometries = on; }
    void SetTrackingBodyID(std::int32_t id) { trackingBodyID = id; }
    void SetSceneUnits(float units) { sceneUnits = units; }

    bool ThreadAlive() const { return thread.Alive(); }
    // One poll step, as the device thread runs it.
    void PollDevices();

private:
    bool InitializeVRHero(float units);

    mutable std::recursive_mutex lock;
    CountedPtr<Scene> scene;
    std::uint32_t cameraID;
    TrackingSink sink;
    Platform::VRHero::Device device;
    std::atomic<bool> initialised{false};
    // The display was opened (its set-up call succeeded): only then is it closed.
    bool opened = false;
    Matrix4 hmdPose;
    std::atomic<bool> trackingEnable;
    std::atomic<bool> createGeometries;
    std::atomic<std::int32_t> trackingBodyID;
    std::atomic<float> sceneUnits{1.0f};
    Matrix4 projection[2];
    Matrix4 eyeToHead[2];
    Matrix4 eyeWorld[2];
    std::uint32_t renderWidth = 0, renderHeight = 0;
    // Controller IDs as the library names them, numbered in the order they were first seen: a
    // controller keeps its tracker ID when the library lists its controllers in another order.
    std::map<std::uint32_t, std::uint32_t> controllerNumber;
    DeviceReadThread thread;
};

}  // namespace KELO
