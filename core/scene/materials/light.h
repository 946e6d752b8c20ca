#pragma once
// The light record that a light node holds and that light requests carry.
//
// Copying copies the values and the text and shares the attached object (one reference more);
// destruction releases that reference. Light editors and importers fill a local record and hand a copy
// on, so the record is a plain value apart from that shared object.

#include "base/countedptr.h"
#include "base/math/vector3.h"
#include "base/math/vector4.h"

#include <wx/string.h>

#include <cstdint>

namespace KELO {

struct Light {
    // Stored as a 32-bit integer; a value read from a file may lie outside these.
    enum LIGHT_TYPE : std::int32_t {
        POINT = 0,
        DIRECTIONAL = 1,
        SPOT = 2,
        ENVIRONMENT_LIGHT = 3,
        UNKNOWN = 4,
    };

    LIGHT_TYPE type = UNKNOWN;
    Vector4 diffuse{0, 0, 0, 1};     // red, green, blue and the intensity
    float angle = 0;                 // half-angle of a spot light's cone, in degrees
    float exponent = 1;              // a spot light falls off as cos(angle off its axis) to this power
    Vector3 attenuation{1, 0, 0};    // constant, linear and quadratic coefficients of distance
    wxString name;                   // the IES profile's file name
    CountedPtr<CountableCounterTemplate<wxAtomicReferenceCounter>> attached;

    // "Light type: <type>\nDiffuse: (r, g, b, i)\nAngle (spot): <%f>\nExponent (spot): <%f>\n
    // Attenuation: (c, l, q)\n". The name and the attached object are not printed.
    wxString ToString() const;
};

}  // namespace KELO
