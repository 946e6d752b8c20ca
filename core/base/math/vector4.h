#pragma once
// Four single-precision floats: homogeneous points, planes, axis-and-angle pairs and RGBA colours
// (r, g, b, a are x, y, z, w). A fresh one is the homogeneous origin (0, 0, 0, 1), which as a colour
// is opaque black.

#include <wx/string.h>

namespace KELO {

struct Vector4 {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 1;

    // Component-wise; != is true when any of the four components differs.
    bool operator==(const Vector4&) const = default;

    // "(" + the four components in the short float text joined by ", " + ")".
    wxString ToString() const;
};

}  // namespace KELO
