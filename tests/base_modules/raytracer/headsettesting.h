#pragma once
// Head-mounted-display tests: the substitute runtimes of tests/modules (loaded from the build's
// "testheadsets" folder, which the program is pointed at), a scene with a camera, and a recorder of
// the tracking records the device threads send.

#include "base/math/matrix4.h"
#include "kernel/events/event.h"
#include "modules/fakeheadsets.h"
#include "platform/dynamiclibrary.h"
#include "platform/hmdlibraries.h"
#include "scene/nodes/camera.h"
#include "scene/scene.h"
#include "raytracer/hmdtracking.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <bit>
#include <mutex>
#include <string>
#include <vector>

namespace KELO::Testing {

constexpr std::uint32_t HMD_CAMERA = 1;

// The tracking records a device thread sent, in order.
class TrackingRecorder {
public:
    TrackingSink Sink()
    {
        return [this](EventPtr event) {
            ASSERT_TRUE(event);
            ASSERT_EQ(event->type, Event::TRACKING_DATA);
            std::lock_guard<std::mutex> hold(lock);
            records.push_back(PayloadOf<Event::TRACKING_DATA>(*event).data);
        };
    }
    std::vector<TrackingData> Take()
    {
        std::lock_guard<std::mutex> hold(lock);
        return std::exchange(records, {});
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> hold(lock);
        return records.size();
    }

private:
    std::mutex lock;
    std::vector<TrackingData> records;
};

inline std::vector<float> AxesOf(const TrackingData& data)
{
    std::vector<float> axes;
    for (std::uint32_t bits : data.buttonList) axes.push_back(std::bit_cast<float>(bits));
    return axes;
}

// The substitute OpenVR runtime is built from the runtime's published headers, only where they are.
inline bool OpenVRTestRuntimeBuilt()
{
#ifdef KELO_TEST_OPENVR_HEADERS
    return true;
#else
    return false;
#endif
}
inline constexpr const char* OPENVR_SKIP_MESSAGE =
    "the published OpenVR headers are not in ../shared/peers/openvr: the substitute OpenVR runtime was not built";

inline std::string HeadsetFolder(const std::string& sub = "")
{
    return std::string(KELO_TEST_HEADSETS_DIR) + (sub.empty() ? "" : "/" + sub);
}

// The substitute library of a fixture: loaded by the test itself to reach its control record, reset to
// its first answers; the program is pointed at its folder.
template <class Fake> class FakeLibrary {
public:
    FakeLibrary(const std::string& folder, const char* fileName, const char* accessor)
    {
        Platform::SetHMDLibraryFolder(folder);
        if (!library.Load(folder + "/" + fileName)) return;
        if (auto access = library.GetFunction<Fake* (*)()>(accessor)) fake = access();
        if (fake) fake->Reset();
    }
    ~FakeLibrary() { Platform::SetHMDLibraryFolder(""); }
    Fake* operator->() const { return fake; }
    Fake& operator*() const { return *fake; }
    explicit operator bool() const { return fake != nullptr; }

private:
    Platform::DynamicLibrary library;
    Fake* fake = nullptr;
};

inline CountedPtr<Scene> HeadsetScene()
{
    CountedPtr<Scene> scene(new Scene(0, nullptr, nullptr));
    scene->Insert(CountedPtr<SceneNode>(new SceneNode("root", SceneNode::ASSEMBLY)), NODE_ID_NONE);
    CountedPtr<Camera> camera(new Camera("camera"));
    EXPECT_EQ(scene->Insert(camera, 0), HMD_CAMERA);
    return scene;
}

inline bool LogHasLevel(const LogCapture& log, const std::string& text, int level)
{
    for (const LogRecord& record : log.Records())
        if (record.text == text && record.level == level) return true;
    return false;
}

inline void ExpectTranslation(const Matrix4& m, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(m[12], x, 1e-3f) << what;
    EXPECT_NEAR(m[13], y, 1e-3f) << what;
    EXPECT_NEAR(m[14], z, 1e-3f) << what;
}

}  // namespace KELO::Testing
