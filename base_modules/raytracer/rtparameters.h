#pragma once
// The ray tracer module's parameter helpers that need no module: the item lists of its three choices,
// the choice look-up and the readers of its list-valued parameters.

#include <wx/string.h>

#include <array>
#include <cstdint>
#include <vector>

namespace KELO {

inline const std::array<const char*, 5> RT_CAMERA_TYPES = {"Pinhole Camera", "Cylindrical Camera (Horizon)",
                                                           "Spherical Camera", "Omni Ortho Sphere Camera",
                                                           "3D Panoramic Camera"};
inline const std::array<const char*, 15> RT_SAMPLING_STRATEGIES = {
    "Uniform 8x8",          "Uniform 4x4",          "Uniform 2x2",
    "Uniform 1x1",          "Uniform 0.5x0.5",      "Uniform 0.25x0.25",
    "Halton",               "FPS",                  "FPS32",
    "Infinite Uniform 2x2", "Infinite Uniform 4x4 half", "Infinite Uniform 4x4",
    "Infinite Uniform 8x8", "Infinite Uniform 1spp", "Adaptive Uniform"};
inline const std::array<const char*, 5> RT_STEREO_MODES = {"Mono", "Left on top", "Left on bottom", "OpenVR",
                                                           "VRHero"};

// The first item equal to text; else the last item that text is a leading part of; else -1.
template <std::size_t N>
int FindChoiceIndex(const std::array<const char*, N>& items, const wxString& text)
{
    for (std::size_t i = 0; i < N; ++i)
        if (text == items[i]) return int(i);
    int prefix = -1;
    for (std::size_t i = 0; i < N; ++i)
        if (wxString(items[i]).StartsWith(text)) prefix = int(i);
    return prefix;
}

// 180, then each read angle that is between 0 and the last one kept, then 0.
std::vector<std::int32_t> ParseViewConeAngles(const wxString& text);

// The four "optimization" values; missing or unreadable ones read as 0.
struct OptimizationValues {
    std::int32_t ratio = 1, maxIterations = 1, threshold = 1, randomThreshold = 0;
    // Only such values may reach the hierarchy passes: a ratio of 0 would divide by zero there.
    bool Valid() const { return ratio > 0 && maxIterations >= 0 && threshold >= 0 && randomThreshold >= 0; }
};
OptimizationValues ParseOptimization(const wxString& text);

// Integers separated by " ,\t"; an unreadable or missing one reads as 0.
void ParseIntList(const wxString& text, std::int32_t* out, std::size_t count);

}  // namespace KELO
