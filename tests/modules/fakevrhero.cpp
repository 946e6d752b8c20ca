// A substitute VRHero display library for the tests (see fakeheadsets.h).
#include "modules/fakeheadsets.h"

#include <cstring>

using namespace KELO::Testing;

namespace {
// The function-local static is built on the first call, and every entry point and
// FakeVRHeroControl reach this one record, so what a test writes through the accessor is what the
// program is answered.
FakeVRHero& State()
{
    static FakeVRHero state;
    return state;
}
using Hold = std::lock_guard<std::recursive_mutex>;
}  // namespace

#define KELO_EXPORT extern "C" __attribute__((visibility("default")))

// Takes no lock itself: a test holds the record's lock while it reads or changes fields.
KELO_EXPORT FakeVRHero* FakeVRHeroControl() { return &State(); }
KELO_EXPORT std::int32_t getVersion()
{
    Hold hold(State().lock);
    return State().version;
}
// The outcome goes out through error alone; the return value is 0 even when initError is set, and
// a failed call is counted too.
KELO_EXPORT std::int32_t initHMDDevice(std::int32_t, std::int32_t* error)
{
    Hold hold(State().lock);
    ++State().initCalls;
    *error = State().initError;
    return 0;
}
// The pointer leads into the record's own string and outlives the lock, so changing lastError or
// calling Reset can invalidate it while a caller still reads.
KELO_EXPORT const char* getHMDLastError()
{
    Hold hold(State().lock);
    return State().lastError.c_str();
}
KELO_EXPORT std::uint16_t getHMDDeviceCount()
{
    Hold hold(State().lock);
    return State().deviceCount;
}
// The names fill their buffers to the last byte, unterminated, as the library may leave them.
KELO_EXPORT void getHMDMonitors(std::int32_t, char* left, char* right)
{
    Hold hold(State().lock);
    // Copies all 32 bytes whatever they hold, so each buffer needs room for 32.
    std::memcpy(left, State().leftMonitor, 32);
    std::memcpy(right, State().rightMonitor, 32);
}
KELO_EXPORT void setHMDIMU(std::int32_t, std::int32_t)
{
    Hold hold(State().lock);
    ++State().imuCalls;
}
KELO_EXPORT void initHMDPositionTracker(std::int32_t, std::int32_t) {}
KELO_EXPORT void setHMDPositionCalibration(std::int32_t) {}
KELO_EXPORT void getHMDResolutionFramerate(std::int32_t, std::uint32_t* width, std::uint32_t* height, std::uint32_t* rate)
{
    Hold hold(State().lock);
    *width = State().width;
    *height = State().height;
    *rate = State().rate;
}
// Hands out pointers to the record's arrays, not copies: a later change by the test shows through
// them. The two float arguments have no effect on the matrices.
KELO_EXPORT void getGLProjectionMatrices(std::int32_t, float** left, float** right, float, float)
{
    Hold hold(State().lock);
    *left = State().projection[0];
    *right = State().projection[1];
}
KELO_EXPORT void getHMDIPDinM(std::int32_t, float* first, float* second)
{
    Hold hold(State().lock);
    *first = State().ipdFirst;
    *second = State().ipdSecond;
}
KELO_EXPORT void getHMDPositionOrientation(std::int32_t, float* p1, float* p2, float* p3, float* o1, float* o2, float* o3,
                                           float* o4)
{
    Hold hold(State().lock);
    ++State().poseReads;
    // Shares one list with freeHMDDevices, so a "pose" after a "free" reveals a read that came too
    // late; the counters alone could not show the order.
    State().calls.push_back("pose");
    *p1 = State().position[0];
    *p2 = State().position[1];
    *p3 = State().position[2];
    *o1 = State().orientation[0];
    *o2 = State().orientation[1];
    *o3 = State().orientation[2];
    *o4 = State().orientation[3];
}
// Only notes the call; the record stays intact and later calls are still answered.
KELO_EXPORT void freeHMDDevices()
{
    Hold hold(State().lock);
    ++State().freeCalls;
    State().calls.push_back("free");
}
