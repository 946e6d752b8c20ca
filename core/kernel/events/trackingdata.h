#pragma once
// A pose report from a tracked device, as the head-mounted-display threads send it.

#include "base/math/matrix4.h"
#include "base/math/vector3.h"

#include <cstdint>
#include <vector>

namespace KELO {

struct TrackingDeviceEntry {
    Matrix4 pose;
    Vector3 vector;
    std::uint64_t value = 0;
    std::uint32_t flags = 0;

    bool operator==(const TrackingDeviceEntry&) const = default;
};

struct TrackingData {
    std::uint32_t trackerID = 0;
    std::uint32_t kind = 0;         // carpets follow kinds 1 and 3
    float value = 0.0f;
    Matrix4 pose;                   // rotation in the upper 3x3, position in elements 12-14
    std::int32_t buttons = 0;
    std::vector<std::uint32_t> buttonList;
    std::uint32_t extra = 0;
    std::vector<TrackingDeviceEntry> devices;

    bool operator==(const TrackingData&) const = default;
};

}  // namespace KELO
