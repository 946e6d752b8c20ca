#pragma once
// Converts a table of motion values (rows of time, translation x y z and rotation angles in degrees)
// into the three text files an animation tool reads: the times from 0 to 1, the translations and the
// rotations as axis and angle.

#include "base/math/matrix4.h"

#include <wx/string.h>

namespace KELO {

// Reads fileName and writes fileName + "_time.txt", "_tran.txt" and "_rot.txt". Failures are logged.
void AdamsToDeltaGen(const wxString& fileName);

// The rotation Z(a) × X(b) × Z(c) of three angles in degrees, each turned by t = (angle / -180) × 3.14159.
Matrix4 AdamsRotation(float a, float b, float c);

struct AxisAngle {
    float x = 0.0f, y = 1.0f, z = 0.0f;
    float angle = 0.0f;
};
// The axis and angle of a rotation matrix, in single precision.
AxisAngle RotationAxisAngle(const Matrix4& m);

}  // namespace KELO
