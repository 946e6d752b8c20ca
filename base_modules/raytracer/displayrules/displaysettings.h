#pragma once
// What the ray tracer module tells its display for one step: its display parameters, and the facts of
// the frame being shown. Plain records, no GL.

#include "base/math/matrix4.h"
#include "base/math/vector3.h"

#include <cstdint>

namespace KELO {

// The module's display parameters.
struct DisplaySettings {
    std::int32_t filterRadius = 3;
    std::int32_t keyValue = 50;     // hundredths
    std::int32_t whitePoint = 100;  // hundredths
    bool temporal = false;          // "useTemporalPathTracing"
    float temporalSmoothness = 100;
    float filterStrength = 100;
    float steepnessMask = 20;
    bool useReproject = false;
    bool showAlbedo = true;
};

// What the renderer and the module tell about the frame being shown.
struct FrameFacts {
    float averageLuminance = 0.5f;
    std::int32_t frameNumber = 0;
    std::uint64_t samplesTraced = 0;
    std::uint32_t frameWidth = 0;
    std::uint32_t frameHeight = 0;
    std::int32_t samplingStrategy = 0;
    // This display step starts a new frame (the module's redraw flag before it clears it).
    bool redraw = false;
    // The view-0 camera: world to clip, clip to world, and its position.
    Matrix4 viewProjection;
    Matrix4 unprojection;
    Vector3 origin;
    // Where the last pass draws: the window (0) or a head-mounted display's render target (a GL
    // framebuffer name).
    std::uint32_t targetFramebuffer = 0;
};

}  // namespace KELO
