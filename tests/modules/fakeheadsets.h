#pragma once
// Substitute headset runtimes for the tests: shared libraries with the names and entry points the
// program loads, which answer from a control record that the test fills. A test reaches a library's
// record through the library's own accessor (FakeOpenVRControl, FakeVRHeroControl,
// FakeVRHeroTrackerControl), looked up in the same library file the program loads. Every call from the
// program's device threads reads the record under its lock.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace KELO::Testing {

// The substitute OpenVR runtime is built from the runtime's published headers and hands the program
// the records and tables those headers define; its control record speaks in plain numbers, so that
// nothing of the program's own declarations reaches the runtime's side.
struct FakeOpenVRState {
    static constexpr std::uint32_t DEVICES = 16;
    using Matrix34 = std::array<std::array<float, 4>, 3>;
    using Matrix44 = std::array<std::array<float, 4>, 4>;

    // Opening.
    std::int32_t initError = 0;
    bool systemVersionValid = true;
    bool hasRenderModels = true;
    bool hasCompositor = true;
    std::uint32_t token = 1;
    int initCalls = 0, shutdownCalls = 0;
    std::uint32_t width = 60, height = 40;
    Matrix44 projection[2] = {};
    Matrix34 eyeToHead[2] = {};
    // The interface names the program asked for, in order.
    std::vector<std::string> asked;

    struct Device {
        bool connected = false;
        std::int32_t deviceClass = 0;
        std::string serial, renderModel, trackingSystem = "fake";
        bool poseValid = false;
        Matrix34 pose = {};
        bool hasState = false;
        float axisX = 0, axisY = 0;
    };
    Device devices[DEVICES];
    struct QueuedEvent {
        std::uint32_t type = 0;
        std::uint32_t device = 0;
        std::uint32_t button = 0;
    };
    std::deque<QueuedEvent> events;

    struct Vertex {
        float position[3];
        float normal[3];
        float texCoord[2];
    };
    struct Model {
        std::vector<Vertex> vertices;
        std::vector<std::uint16_t> indices;
        std::int32_t textureID = 0;
        std::int32_t error = 0;
        int loadingLooks = 0;   // answers "still loading" this many times first
    };
    std::map<std::string, Model> models;
    std::map<std::int32_t, std::vector<std::uint8_t>> textures;   // RGBA 2 x 2
    std::int32_t textureFormat = 0;                                // the format the textures are said to have
    int modelLoads = 0;   // completed model loads
    int outstandingModels = 0, outstandingTextures = 0;

    struct Submitted {
        std::int32_t eye;
        std::uintptr_t texture;
        float bounds[4];   // u and v minimum, u and v maximum
    };
    std::vector<Submitted> submits;
    // What the runtime was asked, in order: "poll" and "shutdown".
    std::vector<std::string> calls;
    std::int32_t submitError = 0;
    int polls = 0;   // WaitGetPoses calls

    // A call that waits, as a real compositor's WaitGetPoses waits for the headset's next frame: while
    // its hold is set, WaitGetPoses or a render model's load waits (with waiting set, and the lock let
    // go) until the test clears it.
    bool holdPoses = false, holdModels = false;
    bool waitingInPoses = false, waitingInModels = false;
};
struct FakeVRHeroState {
    std::int32_t version = 7;
    std::int32_t initError = 0;
    std::string lastError = "No error.";
    std::uint16_t deviceCount = 1;
    char leftMonitor[32] = {}, rightMonitor[32] = {};
    std::uint32_t width = 48, height = 32, rate = 90;
    float projection[2][16] = {};
    float ipdFirst = 0.03f, ipdSecond = 0.034f;
    float position[3] = {0, 0, 0};
    float orientation[4] = {0, 0, 0, 0};
    int initCalls = 0, imuCalls = 0, freeCalls = 0, poseReads = 0;
    // What the library was asked, in order: "pose" and "free".
    std::vector<std::string> calls;
};

struct FakeVRHeroTrackerState {
    std::vector<std::uint32_t> ids;
    struct Controller {
        std::uint8_t pose[64] = {};
        std::uint8_t state[32] = {};
    };
    std::map<std::uint32_t, Controller> controllers;
};

// A state with its lock; Reset brings back the first answers.
template <class State> struct Locked : State {
    std::recursive_mutex lock;
    void Reset()
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        static_cast<State&>(*this) = State{};
    }
};
using FakeOpenVR = Locked<FakeOpenVRState>;
using FakeVRHero = Locked<FakeVRHeroState>;
using FakeVRHeroTracker = Locked<FakeVRHeroTrackerState>;

using FakeOpenVRAccess = FakeOpenVR* (*)();
using FakeVRHeroAccess = FakeVRHero* (*)();
using FakeVRHeroTrackerAccess = FakeVRHeroTracker* (*)();

}  // namespace KELO::Testing
