#include "raytracer/hmdtracking.h"

#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>

namespace KELO::Testing {
namespace {

// Stopping joins the thread: it returns only once the step in progress has ended, and the thread with
// it. (A thread left to run would still be inside the device's library while its wrapper goes.)
TEST(DeviceReadThread, StopWaitsForTheStepInProgress)
{
    std::atomic<bool> inside{false}, open{false}, stepEnded{false};
    DeviceReadThread thread;
    ASSERT_TRUE(thread.Start([] { return true; },
                             [&] {
                                 inside = true;
                                 while (!open.load()) std::this_thread::yield();
                                 stepEnded = true;
                             }));
    ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
    std::atomic<bool> stopped{false};
    auto stopping = std::async(std::launch::async, [&] {
        thread.Stop();
        stopped = true;
    });
    // While the step is held, Stop cannot have returned; given a moment, a Stop that does not wait
    // would have.
    EXPECT_FALSE(WaitUntil([&] { return stopped.load(); }, std::chrono::milliseconds(200)));
    open = true;
    stopping.get();
    EXPECT_TRUE(stepEnded.load());
    EXPECT_FALSE(thread.Alive());
}

TEST(DeviceReadThread, ANotReadyDeviceIsNotSteppedAndStopsAtOnce)
{
    std::atomic<int> looks{0}, steps{0};
    DeviceReadThread thread;
    ASSERT_TRUE(thread.Start([&] { return ++looks > 0 && false; }, [&] { ++steps; }));
    ASSERT_TRUE(WaitUntil([&] { return looks.load() > 0; }));
    thread.Stop();   // wakes it from its long pause
    EXPECT_FALSE(thread.Alive());
    EXPECT_EQ(steps.load(), 0);
}

struct PoseCase {
    Vector3 position;
    Quaternion orientation;
    float scale;
    Vector3 wantPosition;
    Vector3 wantXAxis;   // the first row
};
const PoseCase POSE_CASES[] = {
    {{1, 2, 3}, {0, 0, 0, 1}, 1000, {1000, 2000, 3000}, {1, 0, 0}},
    {{1, 2, 3}, {0, 0, 0, 0}, 2, {2, 4, 6}, {1, 0, 0}},   // a zero quaternion is no turn
    {{0, 0, 0}, {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)}, 1, {0, 0, 0}, {0, 1, 0}},   // a quarter turn about z
    {{0.5f, 0, 0}, {0, 0, 2, 0}, 10, {5, 0, 0}, {-1, 0, 0}},   // normalised first: a half turn about z
};

TEST(HeadsetPoses, RotateThenTranslateInSceneUnits)
{
    for (const PoseCase& c : POSE_CASES) {
        const Matrix4 pose = PoseFromPositionOrientation(c.position, c.orientation, c.scale);
        EXPECT_NEAR(pose[12], c.wantPosition.x, 1e-4f);
        EXPECT_NEAR(pose[13], c.wantPosition.y, 1e-4f);
        EXPECT_NEAR(pose[14], c.wantPosition.z, 1e-4f);
        EXPECT_NEAR(pose[0], c.wantXAxis.x, 1e-5f);
        EXPECT_NEAR(pose[1], c.wantXAxis.y, 1e-5f);
        EXPECT_NEAR(pose[2], c.wantXAxis.z, 1e-5f);
        EXPECT_EQ(pose[15], 1.0f);
    }
}

}  // namespace
}  // namespace KELO::Testing
