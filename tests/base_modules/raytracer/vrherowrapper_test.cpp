/*
 * Runs VRHeroWrapper against substitute display and tracker libraries whose answers each test sets
 * beforehand. A test fills the substitutes' fields under their locks, opens a wrapper, and then
 * either polls it by hand or lets its device thread run. What comes out is read from the captured
 * log, the recorded tracking data and the call counts kept by the substitutes. The fields must be
 * set before the open or poll that reads them, and a lock must not be held while a wrapper with a
 * running thread is destroyed.
 */
#include "raytracer/vrherowrapper.h"

#include "support/tempdir.h"
#include "support/waituntil.h"

#include "headsettesting.h"

#include <cstring>

namespace KELO::Testing {
namespace {

// Each wrapper is a local of a test body, so it is gone before these members are destroyed: the
// substitutes, the scene and the tracking sink still exist while it closes.
class VRHeroOutput : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so the tests may use display and
        // tracker without checking them again.
        ASSERT_TRUE(display) << "the substitute display library in " << HeadsetFolder() << " did not load";
        ASSERT_TRUE(tracker);
        scene = HeadsetScene();
    }

    // Without the thread nothing is polled until the test calls PollDevices, which makes the
    // number of records exact. Lengths from the library are multiplied by units, so 0.001 becomes
    // 1 at the default 1000. The display reports under the ID given as body, and the controllers
    // under the IDs after it.
    std::unique_ptr<VRHeroWrapper> Open(bool startThread = false, float units = 1000.0f, std::int32_t body = 0)
    {
        return std::make_unique<VRHeroWrapper>(scene, HMD_CAMERA, units, startThread, true, true, body, tracking.Sink());
    }

    // A controller's records as the library fills them.
    void SetController(std::uint32_t id, float x, float y, float z, std::uint64_t buttons, bool valid = true)
    {
        std::lock_guard<std::recursive_mutex> hold(tracker->lock);
        FakeVRHeroTracker::Controller c;
        // The position comes first, then a quaternion with its w last, so 0, 0, 0, 1 means no
        // turn.
        const float pose[7] = {x, y, z, 0, 0, 0, 1};
        std::memcpy(c.pose, pose, sizeof pose);
        c.pose[56] = 1;
        // A controller with this second flag clear sends no record when polled, though it still
        // uses up a tracker ID.
        c.pose[57] = valid ? 1 : 0;
        std::memcpy(c.state + 8, &buttons, sizeof buttons);
        const float axes[2] = {0.5f, -0.25f};
        std::memcpy(c.state + 24, axes, sizeof axes);
        // This sets the record alone; which controllers are listed, and in what order, is set
        // separately in tracker->ids.
        tracker->controllers[id] = c;
    }

    LogCapture log;
    FakeLibrary<FakeVRHero> display{HeadsetFolder(), Platform::VRHERO_LIBRARY, "FakeVRHeroControl"};
    FakeLibrary<FakeVRHeroTracker> tracker{HeadsetFolder(), Platform::VRHERO_TRACKER_LIBRARY, "FakeVRHeroTrackerControl"};
    CountedPtr<Scene> scene;
    TrackingRecorder tracking;
};

// Each way the opening ends, the lines it logs after the version line, and whether the display is
// closed again: only a display that was opened is.
struct OpenCase {
    const char* what;
    std::int32_t initError;
    const char* lastError;
    std::uint16_t devices;
    std::vector<std::pair<std::string, int>> lines;
    // Serves as the expected number of free calls and also of the imu calls made while the wrapper
    // is destroyed.
    int closes;
};

TEST_F(VRHeroOutput, OpensOrSaysWhy)
{
    const OpenCase cases[] = {
        {"quiet error", 3, "No error.", 1, {}, 0},
        {"empty error", 3, "", 1, {}, 0},
        {"error", 3, "cable unplugged", 1, {{"VRHeroWrapper::_initializeVRHero Error: cable unplugged", LOG_ERROR}}, 0},
        {"no device", 0, "No error.", 0, {{"VRHeroWrapper::_initializeVRHero number of devices=0", LOG_MESSAGE_LEVEL}}, 1},
        {"success",
         0,
         "No error.",
         2,
         {{"VRHeroWrapper::_initializeVRHero number of devices=2", LOG_MESSAGE_LEVEL},
          {"VRHeroWrapper::left monitor: L, right monitor: R", LOG_MESSAGE_LEVEL}},
         1},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one substitute, so its counts have to start afresh: the last two cases
        // each expect one free call, and a count carried over would read 2 in the last.
        display->Reset();
        {
            // The inner block gives the lock back before Open starts the device thread.
            std::lock_guard<std::recursive_mutex> hold(display->lock);
            display->initError = c.initError;
            display->lastError = c.lastError;
            display->deviceCount = c.devices;
            display->leftMonitor[0] = 'L';
            display->rightMonitor[0] = 'R';
            // An off-diagonal element shows whether the matrix is transposed on the way: it must
            // arrive at index 3 of the second eye, where a transposed copy would have it at 12.
            display->projection[1][3] = 9;
        }
        log.Clear();
        auto wrapper = Open(true);
        // The case without a device is the one where the display was opened, and so must be
        // closed, but the wrapper still does not count as initialised.
        EXPECT_EQ(wrapper->IsInitialised(), c.closes == 1 && c.devices > 0);
        std::vector<std::pair<std::string, int>> lines;
        for (const LogRecord& record : log.Records()) lines.emplace_back(record.text, record.level);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), std::make_pair(std::string("VRHeroWrapper::_initializeVRHero Version=7"), int(LOG_MESSAGE_LEVEL)));
        // The version line comes first in every case, even when opening fails, so it is checked
        // once and taken off before the rest is compared.
        lines.erase(lines.begin());
        EXPECT_EQ(lines, c.lines);
        if (wrapper->IsInitialised()) {
            EXPECT_EQ(wrapper->RenderWidth(), 48u);
            EXPECT_EQ(wrapper->RenderHeight(), 32u);
            EXPECT_EQ(wrapper->Projection(1)[3], 9.0f) << "copied as it comes";
        }
        std::lock_guard<std::recursive_mutex> hold(display->lock);
        const int imuBefore = display->imuCalls;
        // The lock is released by hand while the wrapper is destroyed, since a device thread
        // waiting for it could never be joined. It is taken again afterwards because the guard
        // unlocks it at the end of the round.
        display->lock.unlock();
        wrapper.reset();
        display->lock.lock();
        EXPECT_EQ(display->freeCalls, c.closes);
        EXPECT_EQ(display->imuCalls - imuBefore, c.closes);
    }
}

TEST_F(VRHeroOutput, WithoutTheLibrarySaysSoOnce)
{
    TempDir empty;
    Platform::SetHMDLibraryFolder(empty.Path().string());
    auto wrapper = Open(true);
    EXPECT_FALSE(wrapper->IsInitialised());
    // Destroyed before the log is read, so that a line written while closing would be counted too.
    wrapper.reset();
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].level, LOG_ERROR);
    // Searching backwards from position 0 can match nowhere but at the start, so this tests the
    // prefix and leaves the loader's own wording open.
    EXPECT_EQ(log.Records()[0].text.rfind("VRHeroWrapper::_initializeVRHero Error: ", 0), 0u) << log.Records()[0].text;
}

// The library fills the names' buffers to the last byte and leaves them unterminated.
TEST_F(VRHeroOutput, MonitorNamesAreReadWithinTheirBuffers)
{
    {
        std::lock_guard<std::recursive_mutex> hold(display->lock);
        std::memset(display->leftMonitor, 'L', sizeof display->leftMonitor);
        std::memset(display->rightMonitor, 'R', sizeof display->rightMonitor);
    }
    auto wrapper = Open();
    ASSERT_TRUE(wrapper->IsInitialised());
    // Exactly 32 letters are expected for each name: reading on past a buffer's end would add
    // characters, and insisting on a terminator would lose the last one.
    EXPECT_TRUE(log.Has("VRHeroWrapper::left monitor: " + std::string(32, 'L') + ", right monitor: " + std::string(32, 'R'),
                        LOG_MESSAGE_LEVEL));
}

TEST_F(VRHeroOutput, EyesComeFromTheEyeDistance)
{
    auto wrapper = Open(false, 1000.0f);
    ASSERT_TRUE(wrapper->IsInitialised());
    Matrix4 camera;
    camera[13] = 7;
    wrapper->UpdateEyeMatrices(camera);
    // The eyes are 64 units apart but not centred on the camera, 30 to the left and 34 to the
    // right. Swapped eyes would give -34 and 30, and an evenly halved distance -32 and 32. The
    // camera's own height of 7 must carry through to both.
    ExpectTranslation(wrapper->EyeWorld(0), -30, 7, 0, "left eye");
    ExpectTranslation(wrapper->EyeWorld(1), 34, 7, 0, "right eye");
}

TEST_F(VRHeroOutput, DisplayAndControllersReportWithStableIDs)
{
    {
        std::lock_guard<std::recursive_mutex> hold(display->lock);
        const float position[3] = {0.3f, 0.1f, 0.2f};   // the display's axes: (-p2, p3, p1) in the scene
        std::memcpy(display->position, position, sizeof position);
        display->orientation[3] = 1;   // o4 is the quaternion's y: a turn about y by 180 degrees
    }
    {
        std::lock_guard<std::recursive_mutex> hold(tracker->lock);
        // IDs are given out in this order after the display's 20: 7 gets 21, 9 gets 22, 11 gets 23
        // and 13 gets 24.
        tracker->ids = {7, 9, 11, 13};
    }
    SetController(7, 0.001f, 0, 0, 0);
    SetController(9, 0, 0, 0, 0, false);                                // second validity flag clear
    SetController(11, 0, 0.002f, 0, (1ull << 1) | (1ull << 33));        // menu and trigger
    SetController(13, 0, 0, 0, (1ull << 2) | (1ull << 32) | (1ull << 5));   // grip, touchpad, an unknown bit
    auto wrapper = Open(false, 1000.0f, 20);
    ASSERT_TRUE(wrapper->IsInitialised());

    wrapper->PollDevices();
    std::vector<TrackingData> sent = tracking.Take();
    // One record for the display and three for the controllers; number 9 is invalid and is left
    // out.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].trackerID, 20u);
    EXPECT_EQ(sent[0].buttons, 0);
    EXPECT_TRUE(sent[0].buttonList.empty());
    ExpectTranslation(sent[0].pose, -100, 200, 300, "display");
    EXPECT_NEAR(sent[0].pose[0], -1, 1e-5f) << "turned about y";
    EXPECT_EQ(wrapper->HMDPose(), sent[0].pose);
    // ID 22 is skipped because controller 9 holds it. Each recognised button adds one bit, so two
    // buttons give 9 = 8 + 1 and two others 6 = 4 + 2, while the unknown bit adds nothing.
    const std::pair<std::uint32_t, std::int32_t> want[] = {{21, 0}, {23, 9}, {24, 6}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[1 + i].trackerID, want[i].first);
        EXPECT_EQ(sent[1 + i].buttons, want[i].second);
        EXPECT_EQ(AxesOf(sent[1 + i]), (std::vector<float>{0.5f, -0.25f}));
    }
    ExpectTranslation(sent[1].pose, -1, 0, 0, "controller 7");
    ExpectTranslation(sent[2].pose, 0, 2, 0, "controller 11");

    // The library lists its controllers in another order: each keeps its tracker ID.
    {
        std::lock_guard<std::recursive_mutex> hold(tracker->lock);
        tracker->ids = {13, 11, 7};
    }
    wrapper->PollDevices();
    sent = tracking.Take();
    ASSERT_EQ(sent.size(), 4u);
    // Records follow the library's new order, 13, 11, 7, but the IDs stay with the controllers
    // instead of being dealt out again by position.
    EXPECT_EQ(sent[1].trackerID, 24u);
    EXPECT_EQ(sent[2].trackerID, 23u);
    EXPECT_EQ(sent[3].trackerID, 21u);

    // Tracking off: the headset holds its pose, the records carry the live one.
    wrapper->SetTrackingEnable(false);
    {
        std::lock_guard<std::recursive_mutex> hold(display->lock);
        // This component feeds the scene's z, so the live pose drops from 300 to 0 there while the
        // held one keeps 300.
        display->position[0] = 0;
    }
    wrapper->PollDevices();
    sent = tracking.Take();
    ASSERT_FALSE(sent.empty());
    ExpectTranslation(wrapper->HMDPose(), -100, 200, 300, "held");
    ExpectTranslation(sent[0].pose, -100, 200, 0, "live");
}

TEST_F(VRHeroOutput, WithoutTheControllerLibraryOnlyTheDisplayReports)
{
    // Its folder has the display library without the tracker's. Declared before the wrapper, it is
    // also destroyed after it.
    FakeLibrary<FakeVRHero> alone{HeadsetFolder("displayonly"), Platform::VRHERO_LIBRARY, "FakeVRHeroControl"};
    ASSERT_TRUE(alone);
    auto wrapper = Open();
    ASSERT_TRUE(wrapper->IsInitialised());
    wrapper->PollDevices();
    EXPECT_EQ(tracking.Count(), 1u);
}

// The device thread is joined before the display is let go: no pose is read after it.
TEST_F(VRHeroOutput, TheDeviceThreadEndsBeforeTheDisplayCloses)
{
    auto wrapper = Open(true);
    ASSERT_TRUE(wrapper->IsInitialised());
    // Waiting for records proves that the thread is really polling before the wrapper is
    // destroyed; otherwise the order checked below would mean little.
    ASSERT_TRUE(WaitUntil([&] { return tracking.Count() >= 3; }));
    wrapper.reset();
    std::lock_guard<std::recursive_mutex> hold(display->lock);
    ASSERT_FALSE(display->calls.empty());
    // A thread still running after the close would leave a later call behind this one.
    EXPECT_EQ(display->calls.back(), "free");
    EXPECT_EQ(display->freeCalls, 1);
}

}  // namespace
}  // namespace KELO::Testing
