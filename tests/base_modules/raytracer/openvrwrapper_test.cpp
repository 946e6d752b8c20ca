/*
 * Drives the headset output wrapper against a substitute OpenVR runtime, a library loaded by the
 * fixture whose state the tests set and read under its lock. A test describes devices, models and
 * failures there, opens a wrapper on a headset scene, queues runtime events, and steps the wrapper
 * with PollDevices or lets its own thread do so. Results are read back from the scene's nodes, the
 * recorded tracking data, the log and the fake's counters. Devices connected before opening are
 * picked up by it; a later one needs an activation event.
 */
#include "raytracer/openvrwrapper.h"

#include "base/math/matrix4.h"
#include "raytracer/core/cpusupport.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/nodes/geometrynode.h"
#include "support/tempdir.h"
#include "support/waituntil.h"

#include "../../core/scene/scenetesting.h"
#include "headsettesting.h"

#include <future>

namespace KELO::Testing {
namespace {

namespace OVR = Platform::OpenVR;

// The runtime's matrices are three rows of four, so the translation is the last column. With the
// rotation part at identity, PoseAt(0.1f, 0.2f, 0.3f) should reach the scene as the translation
// 100, 200, 300 at 1000 units.
FakeOpenVR::Matrix34 PoseAt(float x, float y, float z)
{
    FakeOpenVR::Matrix34 m{};
    m[0][0] = m[1][1] = m[2][2] = 1;
    m[0][3] = x;
    m[1][3] = y;
    m[2][3] = z;
    return m;
}

// The braces fill the event by position: type, device index, then button number.
FakeOpenVR::QueuedEvent ButtonEvent(std::uint32_t type, std::uint32_t device, std::uint32_t button)
{
    return {type, device, button};
}

// Device events carry no button, so that slot is filled with 0.
FakeOpenVR::QueuedEvent DeviceEvent(std::uint32_t type, std::uint32_t device) { return {type, device, 0}; }

// Fixture shared by the headset tests. The tests keep their wrapper in a local variable, so it is
// destroyed before these members and can still reach the fake runtime, the scene and the tracking
// recorder while it closes.
class OpenVROutput : public testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP and ASSERT_TRUE return from SetUp, and googletest then leaves out the test
        // body, so the tests may use the fake and the scene without checking them again.
        if (!OpenVRTestRuntimeBuilt()) GTEST_SKIP() << OPENVR_SKIP_MESSAGE;
        ASSERT_TRUE(fake) << "the substitute runtime in " << HeadsetFolder() << " did not load";
        scene = HeadsetScene();
    }

    // By default no thread is started, so a test decides when a poll happens and sees its results
    // as soon as PollDevices returns. Units multiplies the runtime's lengths, and body is the
    // tracker ID of the display. Opened this way, tracking moves the nodes and device nodes are
    // made until a test switches either off.
    std::unique_ptr<OpenVRWrapper> Open(bool startThread = false, float units = 1000.0f, std::int32_t body = 0)
    {
        return std::make_unique<OpenVRWrapper>(scene, HMD_CAMERA, units, startThread, true, true, body, tracking.Sink());
    }

    // Changes the fake's device table without queuing an event. Before Open that is enough; on an
    // open wrapper the caller also queues EVENT_DEVICE_ACTIVATED for the same index.
    void Connect(std::uint32_t index, std::int32_t deviceClass, const std::string& serial, const std::string& model)
    {
        std::lock_guard<std::recursive_mutex> hold(fake->lock);
        auto& device = fake->devices[index];
        device.connected = true;
        device.deviceClass = deviceClass;
        device.serial = serial;
        device.renderModel = model;
    }

    // Makes a one-triangle model that can be recognised after loading: its third vertex has y =
    // 0.2, which becomes 200 at 1000 units. The models share texture 4, whose 16 bytes hold four
    // RGBA pixels.
    void AddModel(const std::string& name, int loadingLooks = 0)
    {
        std::lock_guard<std::recursive_mutex> hold(fake->lock);
        FakeOpenVR::Model model;
        model.vertices = {{{0, 0, 0}, {0, 0, 1}, {0, 0}}, {{0.1f, 0, 0}, {0, 0, 1}, {1, 0}}, {{0, 0.2f, 0}, {0, 0, 1}, {0, 1}}};
        model.indices = {0, 1, 2};
        model.textureID = 4;
        model.loadingLooks = loadingLooks;
        fake->models[name] = model;
        fake->textures[4] = std::vector<std::uint8_t>(16, 200);
    }

    // The event waits in the fake until a poll takes it, so several queued in a row can be handled
    // by one PollDevices call.
    void Queue(const FakeOpenVR::QueuedEvent& event)
    {
        std::lock_guard<std::recursive_mutex> hold(fake->lock);
        fake->events.push_back(event);
    }

    LogCapture log;
    // Tested as a bool it tells whether the library loaded; the arrow reaches the state that the
    // tests share with the runtime's functions. A device thread may use that state at the same
    // time, hence the lock around the accesses.
    FakeLibrary<FakeOpenVR> fake{HeadsetFolder(), Platform::OPENVR_LIBRARY, "FakeOpenVRControl"};
    CountedPtr<Scene> scene;
    TrackingRecorder tracking;
};

// Each step of opening the runtime that can fail, with its message, and whether the runtime is closed
// again: only a runtime that was opened is.
struct OpenCase {
    const char* what;
    // 0 lets the initialisation succeed; another value is the runtime error it fails with.
    std::int32_t initError;
    bool versionValid, renderModels, compositor;
    // Null marks the case that opens; the test derives the expected initialised state and thread
    // state from it.
    const char* message;
    // 0 belongs to the case where the initialisation itself fails. The later failures come after
    // the runtime was opened, so they must close it once, as a normal end does.
    int shutdowns;
};
// Each failing row breaks a single step and leaves the others working, so the expected message can
// come from that step alone.
const OpenCase OPEN_CASES[] = {
    {"runtime error", 126, true, true, true, "<OpenVRWrapper::initializeOpenVR> Unable to init VR runtime: Hmd Not Found Presence Failed (126)", 0},
    {"system version", 0, false, true, true,
     "<OpenVRWrapper::initializeOpenVR> Unable to init VR runtime: Interface Not Found (105)", 1},
    {"render models", 0, true, false, true,
     "<OpenVRWrapper::initializeOpenVR> Unable to get render model interface: Interface Not Found (105)", 1},
    {"compositor", 0, true, true, false, "<OpenVRWrapper::initializeOpenVR> Compositor initialization failed.", 1},
    {"success", 0, true, true, true, nullptr, 1},
};

TEST_F(OpenVROutput, OpensOrSaysWhichStepFailed)
{
    for (const OpenCase& c : OPEN_CASES) {
        SCOPED_TRACE(c.what);
        // The shut-down counter and the switches are to start afresh for each case; otherwise a
        // count would include the cases before it.
        fake->Reset();
        {
            std::lock_guard<std::recursive_mutex> hold(fake->lock);
            fake->initError = c.initError;
            fake->systemVersionValid = c.versionValid;
            fake->hasRenderModels = c.renderModels;
            fake->hasCompositor = c.compositor;
            fake->width = 640;
            fake->height = 480;
            fake->projection[1][0][1] = 7;   // transposed into the matrix
        }
        // Drops the previous case's messages, so that a match below comes from this opening.
        log.Clear();
        // A thread is asked for in the failing cases too; otherwise finding none alive would prove
        // nothing.
        auto wrapper = Open(true);
        EXPECT_EQ(wrapper->IsInitialised(), c.message == nullptr);
        EXPECT_EQ(wrapper->ThreadAlive(), c.message == nullptr) << "a failed opening starts no thread";
        if (c.message) {
            EXPECT_TRUE(log.Has(c.message, LOG_ERROR));
        } else {
            EXPECT_EQ(wrapper->RenderWidth(), 640u);
            EXPECT_EQ(wrapper->RenderHeight(), 480u);
            // Row 0, column 1 of eye 1 was set to 7. With columns stored one after the other, that
            // element is at 1 * 4 + 0 = 4.
            EXPECT_EQ(wrapper->Projection(1)[4], 7.0f);
        }
        // The successful case closes the runtime when the wrapper is deleted, so the count is
        // complete only after this. The lock is taken afterwards, because deleting joins a device
        // thread that uses the same fake.
        wrapper.reset();
        std::lock_guard<std::recursive_mutex> hold(fake->lock);
        EXPECT_EQ(fake->shutdownCalls, c.shutdowns);
    }
}

TEST_F(OpenVROutput, WithoutTheRuntimeSaysSoOnce)
{
    TempDir empty;
    // An empty folder holds no runtime library to load, so the opening fails before any runtime
    // function can be called.
    Platform::SetHMDLibraryFolder(empty.Path().string());
    auto wrapper = Open(true);
    EXPECT_FALSE(wrapper->IsInitialised());
    EXPECT_FALSE(wrapper->ThreadAlive());
    // Exactly one record: the failure is not reported a second time by a later step. It is an
    // ASSERT because the next lines read element 0.
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].level, LOG_ERROR);
    // Searching backwards from position 0 can match only at the start, so this compares the
    // beginning and leaves the rest of the message open.
    EXPECT_EQ(log.Records()[0].text.rfind("<OpenVRWrapper::initializeOpenVR> Unable to init VR runtime: ", 0), 0u)
        << log.Records()[0].text;
    wrapper->SubmitToHMD(3);   // nothing to hand it to
}

// Tracker IDs: the display is trackingBodyID, the others follow in the order they first report, known by
// serial number, so that a device keeps its number when the runtime moves it to another index. Devices
// without a serial number are told apart by index.
TEST_F(OpenVROutput, TrackerIDsAndButtonBits)
{
    Connect(0, OVR::CLASS_DISPLAY, "HMD-1", "");
    Connect(3, OVR::CLASS_CONTROLLER, "CTRL-B", "");
    Connect(5, OVR::CLASS_CONTROLLER, "CTRL-A", "");
    Connect(7, 3, "", "");
    Connect(8, 3, "", "");
    // With 10 as the display's ID the other devices count from 11. In the steps below index 5
    // reports first and gets 11, index 3 gets 12, and the two without a serial get 13 and 14.
    auto wrapper = Open(false, 1000.0f, 10);
    ASSERT_TRUE(wrapper->IsInitialised());

    // The events of a step are handled by one poll. A device with several events gives one record
    // holding the final buttons, and an empty want means that nothing may be sent.
    struct Step {
        std::vector<FakeOpenVR::QueuedEvent> events;
        std::vector<std::pair<std::uint32_t, std::int32_t>> want;   // tracker ID and buttons, in order
    };
    // The buttons add up as bits: menu 1, grip 2, touchpad 4, trigger 8, and button 40 gives 128.
    // Index 3 goes from menu and trigger, 1 + 8 = 9, to 13 with the touchpad. The steps build on
    // each other, so their order matters.
    const Step steps[] = {
        {{ButtonEvent(OVR::EVENT_BUTTON_PRESSED, 5, OVR::BUTTON_GRIP)}, {{11, 2}}},
        {{ButtonEvent(OVR::EVENT_BUTTON_PRESSED, 3, OVR::BUTTON_MENU), ButtonEvent(OVR::EVENT_BUTTON_PRESSED, 3, OVR::BUTTON_TRIGGER)},
         {{12, 9}}},
        {{ButtonEvent(OVR::EVENT_BUTTON_RELEASED, 5, OVR::BUTTON_GRIP)}, {{11, 0}}},
        // A release whose press was missed leaves the button released.
        {{ButtonEvent(OVR::EVENT_BUTTON_RELEASED, 5, OVR::BUTTON_GRIP)}, {{11, 0}}},
        {{ButtonEvent(OVR::EVENT_BUTTON_RELEASED, 3, OVR::BUTTON_GRIP)}, {{12, 9}}},
        {{ButtonEvent(OVR::EVENT_BUTTON_PRESSED, 3, OVR::BUTTON_TOUCHPAD), ButtonEvent(OVR::EVENT_BUTTON_PRESSED, 7, 40)},
         {{12, 13}, {13, 128}}},
        {{ButtonEvent(OVR::EVENT_BUTTON_PRESSED, 8, OVR::BUTTON_MENU)}, {{14, 1}}},
        // An index past the device table is ignored.
        {{ButtonEvent(OVR::EVENT_BUTTON_PRESSED, 16, OVR::BUTTON_MENU), ButtonEvent(OVR::EVENT_BUTTON_PRESSED, 0xFFFFFFFF, 1)}, {}},
    };
    for (const Step& step : steps) {
        for (const FakeOpenVR::QueuedEvent& event : step.events) Queue(event);
        wrapper->PollDevices();
        std::vector<std::pair<std::uint32_t, std::int32_t>> got;
        // Take hands over the records since the last call, so each step is compared with its own
        // poll alone.
        for (const TrackingData& data : tracking.Take()) {
            EXPECT_EQ(data.kind, 1u);
            EXPECT_EQ(data.value, 0.0f);
            EXPECT_EQ(data.pose, Matrix4()) << "no pose seen yet";
            EXPECT_EQ(AxesOf(data), (std::vector<float>{0, 0}));
            EXPECT_TRUE(data.devices.empty());
            got.emplace_back(data.trackerID, data.buttons);
        }
        EXPECT_EQ(got, step.want) << "after " << step.events.size() << " events";
    }

    // The runtime swaps the two controllers' indices: each keeps its number with its serial.
    {
        std::lock_guard<std::recursive_mutex> hold(fake->lock);
        // Only the serials change places; what the wrapper remembers by index stays. Index 3 held
        // 13, so the grip press below makes 13 + 2 = 15, reported under CTRL-A's number 11.
        std::swap(fake->devices[3].serial, fake->devices[5].serial);
    }
    Queue(ButtonEvent(OVR::EVENT_BUTTON_PRESSED, 3, OVR::BUTTON_GRIP));
    wrapper->PollDevices();
    const std::vector<TrackingData> swapped = tracking.Take();
    ASSERT_EQ(swapped.size(), 1u);
    EXPECT_EQ(swapped[0].trackerID, 11u) << "CTRL-A, now at index 3";
    EXPECT_EQ(swapped[0].buttons, 15) << "the buttons belong to the index";
}

TEST_F(OpenVROutput, PosesMoveTheHeadsetAndTheDeviceNodes)
{
    Connect(0, OVR::CLASS_DISPLAY, "HMD-1", "");
    Connect(2, OVR::CLASS_CONTROLLER, "CTRL", "ctrl");
    AddModel("ctrl");
    {
        std::lock_guard<std::recursive_mutex> hold(fake->lock);
        fake->devices[0].poseValid = true;
        fake->devices[0].pose = PoseAt(0.1f, 0.2f, 0.3f);
        // An off-diagonal element shows the transposition, which the identity rotation would hide.
        // It stays 0.5 at 1000 units because the scale applies to the translation, not to the
        // rotation part.
        fake->devices[0].pose[0][1] = 0.5f;   // row 0, column 1 of the runtime's matrix
        fake->devices[2].poseValid = true;
        fake->devices[2].pose = PoseAt(-1, 0, 2);
        fake->devices[2].hasState = true;
        fake->devices[2].axisX = 0.25f;
        fake->devices[2].axisY = -0.5f;
    }
    auto wrapper = Open(false, 1000.0f);
    ASSERT_TRUE(wrapper->IsInitialised());
    // The node exists before the first poll: opening made it for the connected controller, whose
    // model the runtime has.
    const std::uint32_t node = wrapper->DeviceNode(2);
    ASSERT_NE(node, NODE_ID_NONE);

    wrapper->PollDevices();
    const Matrix4 hmd = wrapper->HMDPose();
    ExpectTranslation(hmd, 100, 200, 300, "display pose in scene units");
    EXPECT_EQ(hmd[4], 0.5f) << "the runtime's rows become columns";
    ExpectTranslation(scene->GetNode(node)->localMatrix, -1000, 0, 2000, "controller node");
    std::vector<TrackingData> sent = tracking.Take();
    // No event was queued: a valid pose is enough for a record at a poll. The display comes first,
    // with tracker ID 0 from Open's default.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].trackerID, 0u);
    EXPECT_EQ(sent[0].pose, hmd);
    EXPECT_EQ(sent[1].trackerID, 1u);
    EXPECT_EQ(AxesOf(sent[1]), (std::vector<float>{0.25f, -0.5f}));

    // The eyes: eye-to-head x pose x camera.
    Matrix4 camera;
    // Moves the camera 5 along x, so the eye is expected at 100 + 5 = 105; the fake's eye-to-head
    // matrix adds no offset here.
    camera[12] = 5;
    wrapper->UpdateEyeMatrices(camera);
    ExpectTranslation(wrapper->EyeWorld(0), 105, 200, 300, "left eye");

    // Tracking off: the headset and the nodes stay, the records keep coming with the live pose.
    wrapper->SetTrackingEnable(false);
    {
        std::lock_guard<std::recursive_mutex> hold(fake->lock);
        // Both poses change after tracking went off. If they stayed the same, a node that still
        // followed the device would look like one that is held.
        fake->devices[0].pose = PoseAt(0, 0, 0);
        fake->devices[2].pose = PoseAt(0, 0, 0);
    }
    wrapper->PollDevices();
    ExpectTranslation(wrapper->HMDPose(), 100, 200, 300, "held display pose");
    ExpectTranslation(scene->GetNode(node)->localMatrix, -1000, 0, 2000, "held controller node");
    sent = tracking.Take();
    ASSERT_EQ(sent.size(), 2u);
    ExpectTranslation(sent[0].pose, 0, 0, 0, "live display pose");
}

TEST_F(OpenVROutput, RenderModelsBecomeSceneGeometry)
{
    Connect(1, OVR::CLASS_TRACKING_REFERENCE, "BASE", "base");
    Connect(2, OVR::CLASS_CONTROLLER, "C1", "ctrl");
    Connect(3, OVR::CLASS_CONTROLLER, "C2", "ctrl");
    Connect(4, OVR::CLASS_CONTROLLER, "C3", "CTR");       // begins the cached name, in another case
    Connect(5, OVR::CLASS_CONTROLLER, "C4", "missing");   // the runtime has no such model
    Connect(6, OVR::CLASS_CONTROLLER, "C5", "broken");    // an index past its vertices
    AddModel("base");
    AddModel("ctrl", 3);
    AddModel("broken");
    {
        std::lock_guard<std::recursive_mutex> hold(fake->lock);
        // The model has three vertices, so index 9 points past them. The wrapper must refuse the
        // whole model instead of building geometry that reads outside its vertices.
        fake->models["broken"].indices = {0, 1, 9};
    }
    auto wrapper = Open(false, 1000.0f);
    ASSERT_TRUE(wrapper->IsInitialised());
    {
        std::lock_guard<std::recursive_mutex> hold(fake->lock);
        EXPECT_EQ(fake->modelLoads, 3) << "base, ctrl once for three devices, and the broken one";
        // What the runtime handed out must be given back, for the refused model as well as for
        // those that became geometry.
        EXPECT_EQ(fake->outstandingModels, 0);
        EXPECT_EQ(fake->outstandingTextures, 0);
    }
    // Two models serve four devices: base for one, and ctrl for indices 2, 3 and 4. CTR finds the
    // cached ctrl because names match by their beginning without regard to case. That needs ctrl
    // to be loaded before index 4 is handled.
    EXPECT_EQ(wrapper->ModelCount(), 2u);
    EXPECT_TRUE(log.Has("<OpenVRWrapper::findOrLoadRenderModel> Unable to load render model missing - NotFound", LOG_ERROR));
    EXPECT_TRUE(log.Has("<OpenVRWrapper::setupRenderModelForTrackedDevice> Unable to load render model for tracked device 5 "
                        "(fake.missing)",
                        LOG_ERROR));
    EXPECT_TRUE(log.Has("<OpenVRWrapper::findOrLoadRenderModel> Unable to load render model broken - malformed model",
                        LOG_ERROR));
    EXPECT_EQ(wrapper->DeviceNode(5), NODE_ID_NONE);
    EXPECT_EQ(wrapper->DeviceNode(6), NODE_ID_NONE);

    const std::uint32_t nodes[] = {wrapper->DeviceNode(1), wrapper->DeviceNode(2), wrapper->DeviceNode(3), wrapper->DeviceNode(4)};
    for (std::uint32_t id : nodes) {
        ASSERT_NE(id, NODE_ID_NONE);
        CountedPtr<SceneNode> node = scene->GetNode(id);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->parentID, HMD_CAMERA);
        // Asserted because the cast to GeometryNode below is not checked at run time.
        ASSERT_EQ(node->type, SceneNode::GEOMETRY);
    }
    // The temporary counted pointer ends with this statement, so the plain pointer is good only
    // while the scene holds the node. Nothing may read it after SetCreateGeometries(false).
    const auto* controller = static_cast<const GeometryNode*>(scene->GetNode(nodes[1]).Get());
    EXPECT_EQ(controller->geometryID, static_cast<const GeometryNode*>(scene->GetNode(nodes[3]).Get())->geometryID);
    CountedPtr<Geometry> geometry = scene->GetGeometry(controller->geometryID);
    ASSERT_TRUE(geometry);
    const auto* mesh = static_cast<const GeometryTriangles*>(geometry.Get());
    ASSERT_EQ(mesh->vertices.size(), 3u);
    // The third vertex has y = 0.2 in the runtime's model, and 0.2 * 1000 = 200. The tolerance
    // allows for float rounding.
    EXPECT_NEAR(mesh->vertices[2].y, 200.0f, 1e-3f) << "positions in scene units";
    EXPECT_EQ(mesh->indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_TRUE(scene->GetMaterial(controller->materialID));
    const std::uint32_t geometryID = controller->geometryID;   // the node goes below

    // The base station stays hidden through activation; a controller follows it.
    EXPECT_EQ(scene->GetNode(nodes[0])->active.load(), 0);
    Queue(DeviceEvent(OVR::EVENT_DEVICE_ACTIVATED, 1));
    Queue(DeviceEvent(OVR::EVENT_DEVICE_DEACTIVATED, 2));
    wrapper->PollDevices();
    EXPECT_EQ(scene->GetNode(nodes[0])->active.load(), 0);
    EXPECT_EQ(scene->GetNode(nodes[1])->active.load(), 0);

    // Off: every device node goes; on: the connected devices get new ones.
    wrapper->SetCreateGeometries(false);
    for (std::uint32_t id : nodes) EXPECT_FALSE(scene->GetNode(id)) << id;
    wrapper->SetCreateGeometries(true);
    EXPECT_NE(wrapper->DeviceNode(2), NODE_ID_NONE);
    // The node is made anew rather than shown again, so IDs taken from DeviceNode before the
    // switch must not be kept.
    EXPECT_NE(wrapper->DeviceNode(2), nodes[1]);

    // The wrapper takes its nodes, geometry and materials with it.
    const std::uint32_t node = wrapper->DeviceNode(2);
    wrapper.reset();
    EXPECT_FALSE(scene->GetNode(node));
    EXPECT_FALSE(scene->GetGeometry(geometryID));
}

TEST_F(OpenVROutput, SubmitsTheFrameWithTheLeftEyeInTheUpperHalf)
{
    auto wrapper = Open();
    ASSERT_TRUE(wrapper->IsInitialised());
    wrapper->SubmitToHMD(42);
    {
        // The references into the list of submissions are used only while the lock is held, and
        // the block ends it before the next submission.
        std::lock_guard<std::recursive_mutex> hold(fake->lock);
        ASSERT_EQ(fake->submits.size(), 2u);
        const FakeOpenVR::Submitted& left = fake->submits[0];
        const FakeOpenVR::Submitted& right = fake->submits[1];
        EXPECT_EQ(left.eye, 0);
        EXPECT_EQ(left.texture, 42u);
        // The bounds are two corners, u and v of each. Texture v runs upwards, so v from 0.5 to 1
        // is the upper half for the left eye, and the right eye gets 0 to 0.5 of the same texture.
        EXPECT_EQ(std::vector<float>(std::begin(left.bounds), std::end(left.bounds)), (std::vector<float>{0, 0.5f, 1, 1}));
        EXPECT_EQ(right.eye, 1);
        EXPECT_EQ(right.texture, 42u);
        EXPECT_EQ(std::vector<float>(std::begin(right.bounds), std::end(right.bounds)), (std::vector<float>{0, 0, 1, 0.5f}));
        // Makes the following submissions fail. Both messages are expected below, so an error for
        // the left eye must not keep the right eye from being submitted.
        fake->submitError = 6;
    }
    wrapper->SubmitToHMD(42);
    EXPECT_TRUE(log.Has("OpenVRWrapper::submitToHMD: vr::VRCompositor()->Submit left error: 6", LOG_MESSAGE_LEVEL));
    EXPECT_TRUE(log.Has("OpenVRWrapper::submitToHMD: vr::VRCompositor()->Submit right error: 6", LOG_MESSAGE_LEVEL));
}

// The device thread is joined before the runtime is closed: no poll comes after the shut-down, and the
// runtime is closed once, also when it quit by itself first.
TEST_F(OpenVROutput, TheDeviceThreadEndsBeforeTheRuntimeCloses)
{
    auto wrapper = Open(true);
    ASSERT_TRUE(wrapper->IsInitialised());
    // Waits for polls to be seen, so that the wrapper is deleted while its thread is at work and
    // not before it got going.
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::recursive_mutex> hold(fake->lock);
        return fake->polls >= 3;
    }));
    wrapper.reset();
    {
        std::lock_guard<std::recursive_mutex> hold(fake->lock);
        ASSERT_FALSE(fake->calls.empty());
        // The last recorded call being the shut-down shows that the thread was joined first: a
        // poll after it would stand at the end instead.
        EXPECT_EQ(fake->calls.back(), "shutdown");
        EXPECT_EQ(fake->shutdownCalls, 1);
        // The calls and the counter are emptied for the second half, whose single shut-down is
        // then counted from 0.
        fake->calls.clear();
        fake->shutdownCalls = 0;
    }

    // The runtime quits: the thread says so and ends, the wrapper takes no more frames, and deleting it
    // closes the runtime once.
    wrapper = Open(true);
    ASSERT_TRUE(wrapper->IsInitialised());
    log.Clear();
    Queue(DeviceEvent(OVR::EVENT_QUIT, 0));
    // The device thread takes the quit event in its own time; the state and the message are
    // checked once it has ended.
    ASSERT_TRUE(WaitUntil([&] { return !wrapper->ThreadAlive(); }));
    EXPECT_FALSE(wrapper->IsInitialised());
    EXPECT_TRUE(wrapper->RuntimeQuit());
    EXPECT_TRUE(log.Has("<OpenVRWrapper> The VR runtime quit; the headset output stops", LOG_WARNING));
    // After the quit a frame must be dropped without reaching the compositor; the empty list of
    // submissions at the end shows it.
    wrapper->SubmitToHMD(1);
    wrapper.reset();
    std::lock_guard<std::recursive_mutex> hold(fake->lock);
    EXPECT_EQ(fake->shutdownCalls, 1);
    EXPECT_TRUE(fake->submits.empty());
}

// The module's per-frame calls wait for nothing the runtime does: not for the compositor's poses, which
// a real compositor hands out at the headset's next frame, nor for a render model still loading.
TEST_F(OpenVROutput, FramesDoNotWaitForTheRuntime)
{
    Connect(0, OVR::CLASS_DISPLAY, "HMD-1", "");
    // The pointers to members let one loop run both cases: hold makes the fake block in a call,
    // and waiting tells that a caller has arrived there.
    struct Case {
        const char* what;
        bool FakeOpenVRState::*hold;
        bool FakeOpenVRState::*waiting;
    };
    const Case cases[] = {
        {"the compositor's poses", &FakeOpenVRState::holdPoses, &FakeOpenVRState::waitingInPoses},
        {"a render model's load on a device's activation", &FakeOpenVRState::holdModels, &FakeOpenVRState::waitingInModels},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto wrapper = Open(false);
        ASSERT_TRUE(wrapper->IsInitialised());
        // A controller switched on now: its model is loaded at its activation.
        Connect(3, OVR::CLASS_CONTROLLER, "CTRL", "ctrl");
        AddModel("ctrl");
        Queue(DeviceEvent(OVR::EVENT_DEVICE_ACTIVATED, 3));
        {
            std::lock_guard<std::recursive_mutex> hold(fake->lock);
            (*fake).*c.hold = true;
        }
        std::thread device([&] { wrapper->PollDevices(); });
        // The frame's calls mean something only while the device step is blocked, so this waits
        // for that. The result is kept and checked after the join: returning early with a joinable
        // std::thread would end the program.
        const bool waiting = WaitUntil([&] {
            std::lock_guard<std::recursive_mutex> hold(fake->lock);
            return (*fake).*c.waiting;
        });
        // The frame's calls, on another thread, while the device step waits in the runtime.
        auto frame = std::async(std::launch::async, [&] {
            wrapper->UpdateEyeMatrices(Matrix4());
            (void)wrapper->EyeWorld(0);
            (void)wrapper->Projection(1);
            wrapper->SubmitToHMD(7);
        });
        // The time limit turns a blocked frame into a failed expectation. Without it the test
        // would hang, since the hold is released only afterwards.
        const bool done = frame.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        {
            std::lock_guard<std::recursive_mutex> hold(fake->lock);
            (*fake).*c.hold = false;
        }
        // Possible only after the hold was released, because PollDevices stays in the runtime
        // until then. The frame is waited for next, as its calls use the wrapper that is deleted
        // below.
        device.join();
        frame.wait();
        EXPECT_TRUE(waiting) << "the device step never waited";
        EXPECT_TRUE(done) << "the frame waited for the runtime";
        EXPECT_NE(wrapper->DeviceNode(3), NODE_ID_NONE) << "the model arrived after all";
        wrapper.reset();
        // Resetting the fake after the wrapper has closed clears its devices, so the display is
        // connected again for the next case.
        fake->Reset();
        Connect(0, OVR::CLASS_DISPLAY, "HMD-1", "");
    }
}

// A device node gets a new matrix when its pose moved, not at every poll: each one is a notification
// to every listener of the scene.
TEST_F(OpenVROutput, DeviceNodesHearOnlyOfMovedPoses)
{
    SceneEvents events;
    std::shared_ptr<ListeningModule> listener = events.Listen({Event::SCENE_NODE_MATRIX_CHANGED});
    // Replaces the fixture's scene by one that sends its notifications to the listener. It must
    // happen before Open, which hands the scene to the wrapper.
    scene = NewScene(0, "headset", events.Handler());
    scene->Insert(CountedPtr<SceneNode>(new SceneNode("root", SceneNode::ASSEMBLY)), NODE_ID_NONE);
    // The root comes first and serves as the parent with ID 0. The camera must then get
    // HMD_CAMERA, the ID the wrapper is opened with.
    ASSERT_EQ(scene->Insert(CountedPtr<Camera>(new Camera("camera")), 0), HMD_CAMERA);
    Connect(2, OVR::CLASS_CONTROLLER, "CTRL", "ctrl");
    AddModel("ctrl");
    {
        std::lock_guard<std::recursive_mutex> hold(fake->lock);
        fake->devices[2].poseValid = true;
        fake->devices[2].pose = PoseAt(1, 0, 0);
    }
    auto wrapper = Open(false, 1.0f);
    ASSERT_TRUE(wrapper->IsInitialised());
    const std::uint32_t node = wrapper->DeviceNode(2);
    ASSERT_NE(node, NODE_ID_NONE);
    // Takes away the notifications from setting up and opening, so that counting starts with the
    // polls.
    SceneEvents::Take(*listener, 100);
    // Counts the matrix notifications for this node in scene 0 and empties the queue, so each call
    // covers the polls since the previous one.
    const auto moves = [&] {
        std::size_t count = 0;
        for (const std::string& text : SceneEvents::Take(*listener, 100))
            if (text.rfind("SCENE_NODE_MATRIX_CHANGED 0 " + std::to_string(node), 0) == 0) ++count;
        return count;
    };
    // The first poll gives the node its pose, the other four find the same pose and must stay
    // silent: one notification in all.
    for (int poll = 0; poll < 5; ++poll) wrapper->PollDevices();
    EXPECT_EQ(moves(), 1u) << "five polls of one pose";
    {
        std::lock_guard<std::recursive_mutex> hold(fake->lock);
        fake->devices[2].pose = PoseAt(2, 0, 0);
    }
    for (int poll = 0; poll < 3; ++poll) wrapper->PollDevices();
    EXPECT_EQ(moves(), 1u) << "one move";
    ExpectTranslation(scene->GetNode(node)->localMatrix, 2, 0, 0, "the moved node");
    // A node made again (geometries switched off and on) is given its pose even though it did not move.
    wrapper->SetCreateGeometries(false);
    wrapper->SetCreateGeometries(true);
    const std::uint32_t again = wrapper->DeviceNode(2);
    ASSERT_NE(again, NODE_ID_NONE);
    // The device has not moved since the last poll. If the wrapper compared only with the last
    // pose it saw, the new node would never be placed.
    wrapper->PollDevices();
    ExpectTranslation(scene->GetNode(again)->localMatrix, 2, 0, 0, "the new node");
}

// A render model whose picture is not 8-bit RGBA (the runtime also hands out compressed blocks) is shown
// untextured: the picture is never read as RGBA.
TEST_F(OpenVROutput, AModelPictureInAnotherFormatIsNotRead)
{
    Connect(2, OVR::CLASS_CONTROLLER, "CTRL", "ctrl");
    AddModel("ctrl");
    {
        std::lock_guard<std::recursive_mutex> hold(fake->lock);
        fake->textureFormat = 3;   // block-compressed
    }
    auto wrapper = Open(false);
    ASSERT_TRUE(wrapper->IsInitialised());
    EXPECT_NE(wrapper->DeviceNode(2), NODE_ID_NONE) << "the model itself is shown";
    // Written as a message and not as an error, because the model is still shown.
    EXPECT_TRUE(log.Has("<OpenVRWrapper::findOrLoadRenderModel> The texture of render model ctrl is not an RGBA picture "
                        "(format 3): the model is shown untextured",
                        LOG_MESSAGE_LEVEL));
    std::lock_guard<std::recursive_mutex> hold(fake->lock);
    // The texture was obtained from the runtime before its format was refused, so it still has to
    // be given back.
    EXPECT_EQ(fake->outstandingTextures, 0);
}

}  // namespace
}  // namespace KELO::Testing
