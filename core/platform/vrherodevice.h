#pragma once
// The VRHero head-mounted display as this program reaches it: the vendor's display library (hmd64) and
// its controller companion (hmd64t), both loaded by name when a render window first asks for the
// display. Only the calls the display output makes are declared, with the records it reads.

#include "platform/dynamiclibrary.h"

#include <cstdint>
#include <string>

namespace KELO::Platform::VRHero {

// The monitor names come in buffers of this size; the library need not terminate them.
constexpr std::size_t MONITOR_NAME_BYTES = 32;
// The controller records are read at these offsets; the library is handed larger, zeroed buffers.
constexpr std::size_t CONTROLLER_RECORD_BYTES = 256;
constexpr std::size_t POSE_VALID_A = 56, POSE_VALID_B = 57;
constexpr std::size_t STATE_BUTTONS = 8, STATE_AXIS_X = 24, STATE_AXIS_Y = 28;

struct DisplayLibrary {
    std::int32_t (*getVersion)() = nullptr;
    std::int32_t (*initHMDDevice)(std::int32_t device, std::int32_t* error) = nullptr;
    const char* (*getHMDLastError)() = nullptr;
    std::uint16_t (*getHMDDeviceCount)() = nullptr;
    void (*getHMDMonitors)(std::int32_t device, char* left, char* right) = nullptr;
    void (*setHMDIMU)(std::int32_t device, std::int32_t mode) = nullptr;
    void (*initHMDPositionTracker)(std::int32_t device, std::int32_t mode) = nullptr;
    void (*setHMDPositionCalibration)(std::int32_t device) = nullptr;
    void (*getHMDResolutionFramerate)(std::int32_t device, std::uint32_t* width, std::uint32_t* height,
                                      std::uint32_t* rate) = nullptr;
    void (*getGLProjectionMatrices)(std::int32_t device, float** left, float** right, float nearPlane,
                                    float farPlane) = nullptr;
    void (*getHMDIPDinM)(std::int32_t device, float* first, float* second) = nullptr;
    void (*getHMDPositionOrientation)(std::int32_t device, float* p1, float* p2, float* p3, float* o1, float* o2,
                                      float* o3, float* o4) = nullptr;
    void (*freeHMDDevices)() = nullptr;
};

struct TrackerLibrary {
    void (*getControllerIDs)(std::uint32_t** ids, std::int32_t* count) = nullptr;
    void (*getControllerData)(std::uint32_t id, void* pose, void* state) = nullptr;
};

// The two libraries. The display library is all or nothing; the companion is optional.
class Device {
public:
    // Loads the display library and looks up every call; false with Error() saying why.
    bool LoadDisplay();
    // Loads the companion; false (nothing said) when it or one of its two calls is missing.
    bool LoadTracker();
    const std::string& Error() const { return error; }
    const DisplayLibrary& Display() const { return display; }
    const TrackerLibrary& Tracker() const { return tracker; }
    bool HasTracker() const { return tracker.getControllerIDs && tracker.getControllerData; }

private:
    DynamicLibrary displayLibrary, trackerLibrary;
    DisplayLibrary display;
    TrackerLibrary tracker;
    std::string error;
};

}  // namespace KELO::Platform::VRHero
