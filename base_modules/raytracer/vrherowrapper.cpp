/*
 * Opens a head-mounted display through a run-time loaded library, reads its resolution,
 * projections and eye offsets once, then polls it for poses. Each poll converts the display's and
 * the controllers' raw data to matrices and passes them to the sink as tracking events. The
 * display's pose is also kept, and UpdateEyeMatrices combines it with the eye offsets and a camera
 * matrix into the per-eye matrices that EyeWorld returns. One recursive mutex guards the matrices
 * and library calls shared by the poll thread and the callers.
 */
#include "raytracer/vrherowrapper.h"

#include "base/loghelper.h"
#include "platform/openvrruntime.h"
#include "scene/nodes/camera.h"
#include "scene/scene.h"

#include <cstring>
#include <vector>

namespace KELO {

namespace VRH = Platform::VRHero;

namespace {

// More controllers than this in one list is a broken answer: the rest are not read.
constexpr std::int32_t MAX_CONTROLLERS = 64;

// Copies the bytes out because a byte record promises no alignment for T. The caller must keep
// offset plus sizeof(T) within the record.
template <typename T> T ReadAt(const std::uint8_t* record, std::size_t offset)
{
    T value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

}  // namespace

VRHeroWrapper::VRHeroWrapper(CountedPtr<Scene> scene_, std::uint32_t cameraID_, float units, bool startThread,
                             bool trackingEnable_, bool createGeometries_, std::int32_t trackingBodyID_, TrackingSink sink_)
    : scene(std::move(scene_)), cameraID(cameraID_), sink(std::move(sink_)), trackingEnable(trackingEnable_),
      createGeometries(createGeometries_), trackingBodyID(trackingBodyID_)
{
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        initialised = InitializeVRHero(units);
    }
    // The thread idles while the display is not initialised; it ends with the wrapper.
    if (startThread) thread.Start([this] { return initialised.load(); }, [this] { PollDevices(); });
}

VRHeroWrapper::~VRHeroWrapper()
{
    // Stopped before the lock is taken: a poll in progress needs that lock to finish.
    thread.Stop();
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (opened) {
        device.Display().setHMDIMU(0, 0);
        device.Display().freeHMDDevices();
        opened = false;
    }
}

bool VRHeroWrapper::InitializeVRHero(float units)
{
    sceneUnits = units;
    // These clipping distances stay in use when the scene is null or cameraID does not name a
    // camera node.
    float nearPlane = 1, farPlane = 10000;
    if (CountedPtr<SceneNode> node = scene ? scene->GetNode(cameraID) : CountedPtr<SceneNode>();
        node && node->type == SceneNode::CAMERA) {
        nearPlane = static_cast<const Camera*>(node.Get())->nearPlane;
        farPlane = static_cast<const Camera*>(node.Get())->farPlane;
    }
    if (!device.LoadDisplay()) {
        LogHelper("VRHeroWrapper::_initializeVRHero Error: " + wxString::FromUTF8(device.Error().c_str()), LOG_ERROR);
        return false;
    }
    const VRH::DisplayLibrary& hmd = device.Display();
    LogHelper(wxString::Format("VRHeroWrapper::_initializeVRHero Version=%i", int(hmd.getVersion())), LOG_MESSAGE_LEVEL);
    std::int32_t error = 0;
    hmd.initHMDDevice(0, &error);
    if (error != 0) {
        const std::string text = Platform::OpenVR::BoundedText(hmd.getHMDLastError(), 1024);
        if (!text.empty() && text != "No error.")
            LogHelper("VRHeroWrapper::_initializeVRHero Error: " + wxString::FromUTF8(text.c_str()), LOG_ERROR);
        return false;
    }
    // Set before the device count is checked, so the destructor also closes a display library that
    // opened but reported no devices.
    opened = true;
    const int count = hmd.getHMDDeviceCount();
    LogHelper(wxString::Format("VRHeroWrapper::_initializeVRHero number of devices=%i", count), LOG_MESSAGE_LEVEL);
    if (count == 0) return false;

    // The library fills fixed buffers and need not terminate the names: both are read within them.
    char left[VRH::MONITOR_NAME_BYTES + 1] = {}, right[VRH::MONITOR_NAME_BYTES + 1] = {};
    hmd.getHMDMonitors(0, left, right);
    left[VRH::MONITOR_NAME_BYTES] = right[VRH::MONITOR_NAME_BYTES] = '\0';
    LogHelper("VRHeroWrapper::left monitor: " + wxString::FromUTF8(Platform::OpenVR::BoundedText(left, VRH::MONITOR_NAME_BYTES).c_str()) +
                  ", right monitor: " + wxString::FromUTF8(Platform::OpenVR::BoundedText(right, VRH::MONITOR_NAME_BYTES).c_str()),
              LOG_MESSAGE_LEVEL);
    hmd.setHMDIMU(0, 0);
    hmd.initHMDPositionTracker(0, 0);
    hmd.setHMDPositionCalibration(0);
    std::uint32_t rate = 0;
    hmd.getHMDResolutionFramerate(0, &renderWidth, &renderHeight, &rate);
    // The result is not checked here: the display works without the controller library, and
    // PollDevices asks HasTracker before using it.
    device.LoadTracker();

    float* projections[2] = {nullptr, nullptr};
    hmd.getGLProjectionMatrices(0, &projections[0], &projections[1], nearPlane, farPlane);
    // The library returns pointers to its own matrices, so the values are copied. A null pointer
    // leaves that eye's matrix as it was.
    for (int eye = 0; eye < 2; ++eye)
        if (projections[eye]) std::memcpy(projection[eye].m, projections[eye], sizeof projection[eye].m);
    for (int eye = 0; eye < 2; ++eye) {
        float first = 0, second = 0;
        hmd.getHMDIPDinM(0, &first, &second);
        eyeToHead[eye] = Matrix4();
        // Element 12 is the sideways shift. With 100 units per metre and 0.032 m for both eyes,
        // eye 0 gets -3.2 and eye 1 gets 3.2.
        eyeToHead[eye][12] = eye == 0 ? -first * units : second * units;
    }
    return true;
}

Matrix4 VRHeroWrapper::Projection(int eye) const
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    // The mask keeps the index within the two eyes: 2 reads eye 0 and 3 reads eye 1.
    return projection[eye & 1];
}

Matrix4 VRHeroWrapper::EyeWorld(int eye) const
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    return eyeWorld[eye & 1];
}

Matrix4 VRHeroWrapper::HMDPose() const
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    return hmdPose;
}

void VRHeroWrapper::UpdateEyeMatrices(const Matrix4& cameraWorld)
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    // The order matters: eye offset, then head pose, then camera. The result is a snapshot, so a
    // newer head pose shows only after the next call.
    for (int eye = 0; eye < 2; ++eye) eyeWorld[eye] = eyeToHead[eye] * hmdPose * cameraWorld;
}

void VRHeroWrapper::PollDevices()
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    // The thread has its own check, but PollDevices is public and may be called directly on a
    // wrapper whose set-up failed.
    if (!initialised) return;
    const VRH::DisplayLibrary& hmd = device.Display();
    const float scale = sceneUnits.load();
    const std::int32_t body = trackingBodyID.load();
    float p1 = 0, p2 = 0, p3 = 0, o1 = 0, o2 = 0, o3 = 0, o4 = 1;
    hmd.getHMDPositionOrientation(0, &p1, &p2, &p3, &o1, &o2, &o3, &o4);
    // The display's axes are reordered and one is negated: a reported position of (1, 2, 3)
    // becomes (-2, 3, 1) before scaling.
    const Matrix4 pose = PoseFromPositionOrientation({-p2, p3, p1}, Quaternion{o1, o4, o2, o3}, scale);
    // Turning tracking off only freezes the stored pose used for the eye matrices; the event below
    // is still sent.
    if (trackingEnable) hmdPose = pose;
    // The sink runs with the lock held. It may call this wrapper back on the same thread because
    // the mutex is recursive, but it must not wait for another thread that needs the lock.
    if (sink) sink(MakeTrackingEvent(std::uint32_t(body), pose, 0, {}));

    if (!device.HasTracker()) return;
    std::uint32_t* ids = nullptr;
    std::int32_t count = 0;
    device.Tracker().getControllerIDs(&ids, &count);
    if (!ids || count <= 0) return;
    count = std::min(count, MAX_CONTROLLERS);
    // The list belongs to the library: it is copied before the next call may change it.
    const std::vector<std::uint32_t> listed(ids, ids + count);
    for (std::uint32_t id : listed) {
        if (controllerNumber.find(id) == controllerNumber.end()) {
            // The map's size is the next free number. A first list of 7, 3 numbers them 0 and 1; a
            // later list of 3, 9 leaves 3 at 1 and gives 9 the number 2. Numbering precedes the
            // pose check, so a controller without a valid pose takes one too.
            const std::uint32_t number = std::uint32_t(controllerNumber.size());
            controllerNumber.emplace(id, number);
        }
    }
    for (std::uint32_t id : listed) {
        // Zeroed for each controller, so a call that writes nothing leaves the validity bytes 0
        // and the controller is skipped.
        std::uint8_t poseRecord[VRH::CONTROLLER_RECORD_BYTES] = {};
        std::uint8_t stateRecord[VRH::CONTROLLER_RECORD_BYTES] = {};
        device.Tracker().getControllerData(id, poseRecord, stateRecord);
        if (poseRecord[VRH::POSE_VALID_A] == 0 || poseRecord[VRH::POSE_VALID_B] == 0) continue;
        const float a = ReadAt<float>(poseRecord, 0), b = ReadAt<float>(poseRecord, 4), c = ReadAt<float>(poseRecord, 8);
        const float q1 = ReadAt<float>(poseRecord, 12), q2 = ReadAt<float>(poseRecord, 16);
        const float q3 = ReadAt<float>(poseRecord, 20), q4 = ReadAt<float>(poseRecord, 24);
        const Matrix4 controllerPose = PoseFromPositionOrientation({-a, b, c}, Quaternion{q3, q4, q1, q2}, scale);
        const std::uint64_t word = ReadAt<std::uint64_t>(stateRecord, VRH::STATE_BUTTONS);
        // Packs four scattered button bits into the low four: bits 1, 2, 32 and 33 become 1, 2, 4
        // and 8. A word with bits 1 and 33 set gives 9.
        std::int32_t bits = 0;
        if (word & (1ull << 1)) bits |= 1;
        if (word & (1ull << 2)) bits |= 2;
        if (word & (1ull << 32)) bits |= 4;
        if (word & (1ull << 33)) bits |= 8;
        const std::vector<float> axisValues{ReadAt<float>(stateRecord, VRH::STATE_AXIS_X),
                                            ReadAt<float>(stateRecord, VRH::STATE_AXIS_Y)};
        // Controllers follow the display's own ID: with body 10 the display reports as 10 and the
        // controllers as 11, 12 and so on. The look-up finds an entry because the loop above
        // numbered every listed ID.
        const std::uint32_t trackerID = std::uint32_t(body + 1) + controllerNumber[id];
        if (sink) sink(MakeTrackingEvent(trackerID, controllerPose, bits, axisValues));
    }
}

}  // namespace KELO
