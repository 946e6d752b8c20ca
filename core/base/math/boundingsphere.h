#pragma once
// A centre and a radius, all 0 when fresh.

#include "base/math/vector3.h"

#include <wx/string.h>

namespace KELO {

struct BoundingSphere {
    Vector3 center;
    float radius = 0;

    // "Center: " + the centre's text + "\nRadius: " + the radius's text + "\n".
    wxString ToString() const;
};

}  // namespace KELO
