#pragma once
// The ray tracer's output to an OpenVR headset: the runtime opened as a scene application, the per-eye
// render size and matrices the module renders with, the frame handed to the compositor, and a device-read
// thread that follows the tracked devices: their poses move the headset's eyes and the devices' geometry
// nodes under the camera, and every display, controller and button change goes out as TRACKING_DATA.
// Tracked devices may get scene geometry from the runtime's render models.
//
// The runtime is loaded when a wrapper is made, never before: without it the wrapper says so once and
// stays uninitialised, and the module returns to "Mono".
//
// When the runtime quits, the device-read thread says so and ends; the wrapper is then no longer
// initialised, and the module goes back to "Mono" and deletes it, which closes the runtime.
//
// Threads: the module's thread makes, drives and deletes the wrapper; the device-read thread polls. The
// module's per-frame calls (the eye matrices, the submit) wait for no runtime call: the poll takes the
// pose lock only to publish the display's pose and eye offsets, and waits for the compositor's poses
// and loads render models outside it. The device nodes and the render models have a lock of their
// own, which only the poll step and the "createGeometries" switch take. Everything the runtime hands
// back is checked before it is used.

#include "base/countedptr.h"
#include "base/math/matrix4.h"
#include "platform/openvrruntime.h"
#include "raytracer/hmdtracking.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KELO {

class Scene;
class SceneManager;

// The scene geometry and material made from one render model, shared by every device that shows it.
struct TrackedDeviceModel {
    TrackedDeviceModel(CountedPtr<Scene> scene, std::string name);
    ~TrackedDeviceModel();
    TrackedDeviceModel(const TrackedDeviceModel&) = delete;
    TrackedDeviceModel& operator=(const TrackedDeviceModel&) = delete;
    // Builds the geometry (positions x scale) and a white material textured with the model's picture,
    // stored in the image cache under the model's name when images is given.
    void Init(const Platform::OpenVR::RenderModel& model, const Platform::OpenVR::ModelTexture& texture, float scale,
              SceneManager* images);

    CountedPtr<Scene> scene;
    std::uint32_t geometryID;
    std::uint32_t materialID;
    std::string name;
};

class OpenVRWrapper {
public:
    // Opens the runtime; without success IsInitialised is false and no thread runs. startThread false:
    // no device thread (tests step it with PollDevices).
    OpenVRWrapper(CountedPtr<Scene> scene, std::uint32_t cameraID, float sceneUnits, bool startThread, bool trackingEnable,
                  bool createGeometries, std::int32_t trackingBodyID, TrackingSink sink, SceneManager* images = nullptr);
    ~OpenVRWrapper();
    OpenVRWrapper(const OpenVRWrapper&) = delete;
    OpenVRWrapper& operator=(const OpenVRWrapper&) = delete;

    // False when the runtime could not be opened, and once it has quit.
    bool IsInitialised() const { return initialised.load(); }
    // The runtime quit while the wrapper was open.
    bool RuntimeQuit() const { return quit.load(); }
    std::uint32_t RenderWidth() const { return renderWidth; }
    std::uint32_t RenderHeight() const { return renderHeight; }
    // Per eye, 0 left and 1 right.
    Matrix4 Projection(int eye) const;
    Matrix4 EyeWorld(int eye) const;
    Matrix4 HMDPose() const;
    // The eyes' camera-to-world matrices of this frame from the camera's world matrix.
    void UpdateEyeMatrices(const Matrix4& cameraWorld);
    // Hands the frame (a GL texture, left eye in its upper half) to the compositor.
    void SubmitToHMD(std::uint32_t texture);

    void SetTrackingEnable(bool on) { trackingEnable = on; }
    void SetCreateGeometries(bool on);
    void SetTrackingBodyID(std::int32_t id) { trackingBodyID = id; }
    void SetSceneUnits(float units) { sceneUnits = units; }

    // The geometry node of a device index, NODE_ID_NONE for none.
    std::uint32_t DeviceNode(std::uint32_t device) const;
    std::size_t ModelCount() const;
    bool ThreadAlive() const { return thread.Alive(); }
    // One poll step, as the device thread runs it.
    void PollDevices();

private:
    bool InitializeOpenVR();
    void ShutdownOpenVR();
    void RemoveDeviceNodes();
    void SetupRenderModelForTrackedDevice(std::uint32_t device, bool visible);
    TrackedDeviceModel* FindOrLoadRenderModel(const std::string& name);
    std::string DeviceString(std::uint32_t device, std::int32_t property);
    std::int32_t DeviceID(std::uint32_t device, std::int32_t fallback);
    void FetchEyeToHead();
    const Platform::OpenVR::SystemTable* System();
    void OnRuntimeQuit();
    // Sets the device node's matrix when it differs from the one it was last given.
    void PostDeviceMatrix(std::uint32_t device, const Matrix4& matrix);

    // Guards hmdPose, projection, eyeToHead and eyeWorld: held only to read or publish them.
    mutable std::mutex poseLock;
    // Guards createGeometries, modelCache, deviceNodeID and postedMatrix.
    mutable std::recursive_mutex modelLock;
    // Guards the fetch of the tables when the runtime's init token changes.
    std::mutex tablesLock;
    CountedPtr<Scene> scene;
    std::uint32_t cameraID;
    TrackingSink sink;
    SceneManager* images;
    std::atomic<bool> initialised{false};
    std::atomic<bool> quit{false};
    // The runtime was opened and not yet shut down: only then is it called to close.
    bool opened = false;
    Matrix4 hmdPose;
    std::atomic<bool> trackingEnable;
    bool createGeometries;
    std::atomic<std::int32_t> trackingBodyID;
    std::atomic<float> sceneUnits;
    std::vector<std::unique_ptr<TrackedDeviceModel>> modelCache;
    std::array<std::uint32_t, Platform::OpenVR::MAX_DEVICES> deviceNodeID{};
    // The matrix each device node was last given, and whether it was given one.
    std::array<Matrix4, Platform::OpenVR::MAX_DEVICES> postedMatrix;
    std::array<bool, Platform::OpenVR::MAX_DEVICES> posted{};

    Platform::OpenVR::Runtime runtime;
    std::uint32_t initToken = 0;
    std::atomic<const Platform::OpenVR::SystemTable*> system{nullptr};
    std::atomic<const Platform::OpenVR::CompositorTable*> compositor{nullptr};
    std::atomic<const Platform::OpenVR::RenderModelsTable*> renderModels{nullptr};

    Matrix4 projection[2];
    Matrix4 eyeToHead[2];
    Matrix4 eyeWorld[2];
    std::uint32_t renderWidth = 0, renderHeight = 0;

    // The device thread's own state.
    std::array<std::uint32_t, Platform::OpenVR::MAX_DEVICES> buttons{};
    std::array<std::vector<float>, Platform::OpenVR::MAX_DEVICES> axes;
    std::array<Platform::OpenVR::DevicePose, Platform::OpenVR::MAX_DEVICES> poses{};
    std::array<Matrix4, Platform::OpenVR::MAX_DEVICES> deviceMatrix;
    std::map<std::string, std::int32_t> serialToID;
    std::int32_t nextID = 1;
    bool hmdsRegistered = false;
    std::array<bool, Platform::OpenVR::MAX_DEVICES> dirty{};
    DeviceReadThread thread;
};

}  // namespace KELO
