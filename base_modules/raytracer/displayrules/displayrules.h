#pragma once
// The arithmetic of the ray tracer's display that needs no GL: how big the renderer's image and the
// filter's pyramid are, where each stereo view lies in the channel buffers, and the per-frame values the
// display programs are fed. Kept apart so that it is tested headless.

#include <cstdint>

namespace KELO {

// The "Stereo" index: 0 Mono, 1 Left on top, 2 Left on bottom, 3 OpenVR, 4 VRHero; -1 no item.
enum StereoIndex : std::int32_t {
    STEREO_NONE = -1,
    STEREO_MONO = 0,
    STEREO_LEFT_ON_TOP = 1,
    STEREO_LEFT_ON_BOTTOM = 2,
    STEREO_OPENVR = 3,
    STEREO_VRHERO = 4,
};

// What the renderer traces for a display of width x height at downscale ratio r: the view count, the
// size of each view, and where views 0 and 1 start in each channel buffer (in pixels from its start).
// Two stereo views of an odd height are one row apart in size: both get the larger half, and the
// buffer holds both in full, so that no displayed row is left unwritten.
struct ViewLayout {
    std::uint32_t viewCount = 1;
    std::uint32_t viewWidth = 0;
    std::uint32_t viewHeight = 0;
    std::uint64_t viewOffset[2] = {0, 0};
    // The rows the renderer writes in all (both views), and the pixels each channel buffer holds.
    std::uint32_t imageHeight = 0;
    std::uint64_t bufferPixels = 0;
};
ViewLayout LayOutViews(std::uint32_t width, std::uint32_t height, std::uint32_t ratio, std::int32_t stereoIndex);

// Whether this display step starts a new frame: something changed, and rendering is not frozen. Only a
// head-mounted display freezes on "trackingEnable" off (its pose stops); the desktop views keep following
// the scene.
bool ShouldStartFrame(bool redraw, bool trackingEnable, std::int32_t stereoIndex);

// The display program's "filterRadius": the parameter when it is 0 or more; a negative one scales with
// the samples per pixel traced so far (|radius| x spp + 2 once there is at least one, else 3). A frame
// of no pixels has traced nothing per pixel. logRadius tells whether the radius follows the samples.
float DisplayRadius(std::int32_t filterRadius, std::uint64_t samplesTraced, std::uint32_t frameWidth,
                    std::uint32_t frameHeight, bool& logRadius);

// "frameId": the renderer's frame number halved (arithmetic shift), low 16 bits.
std::uint32_t FrameId(std::int32_t frameNumber);

// "smoothU" of the wavelet passes from "Temporal smoothness" (a percentage): t squared above 1.
float SmoothU(float temporalSmoothness);

// "accum": 0 for the "Infinite Uniform" sampling strategies (9-13), which restart every pixel each pass.
std::int32_t Accumulate(std::int32_t samplingStrategy);

// One level of the normal-depth pyramid: the size divided, but never below one pixel.
std::int32_t PyramidSize(std::int32_t size, std::int32_t divisor);

}  // namespace KELO
