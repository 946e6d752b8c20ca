#pragma once
// Two single-precision floats (u, v): texture coordinates.

#include <wx/string.h>

namespace KELO {

struct Vector2 {
    float u = 0;
    float v = 0;

    bool operator==(const Vector2&) const = default;

    // "(" + u and v in the short float text joined by ", " + ")".
    wxString ToString() const;
};

}  // namespace KELO
