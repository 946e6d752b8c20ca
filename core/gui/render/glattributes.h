#pragma once
// The pixel format every render window asks for, as a zero-terminated list of the toolkit's GL
// attributes: 8 stencil bits, RGBA, double buffered, at least 10 bits per colour, and stereo (quad
// buffer) when asked for. Where the display does not offer it, stereo is dropped (and reported) and
// the colour minimums fall to 8 bits.

#include <functional>
#include <vector>

namespace KELO {

// Answers whether the display offers a pixel format for a zero-terminated attribute list.
using GLDisplaySupport = std::function<bool(const int* attributes)>;

// The list to create the canvas with; stereoGranted tells whether stereo is in it. The display is asked
// through supported (the toolkit's own test by default).
std::vector<int> ChooseGLAttributes(bool wantStereo, bool& stereoGranted, const GLDisplaySupport& supported = {});

}  // namespace KELO
