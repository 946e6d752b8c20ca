#include "base/math/quaternion.h"

#include <algorithm>
#include <cmath>

namespace KELO {

Vector4 Quaternion::ToAxisAngle() const
{
    Quaternion q = *this;
    const float n = std::sqrt(x * x + y * y + z * z + w * w);
    if (n != 0)
        q = {x / n, y / n, z / n, w / n};
    else
        q = {};
    // Rounding in the normalisation can leave |w| a hair above 1, where acos has no value.
    const float half = std::acos(std::clamp(q.w, -1.0f, 1.0f));
    const double s = std::sin(double(half));
    Vector4 axisAngle{0, 0, 0, 2 * half};
    if (std::fabs(s) > 1e-6) {
        axisAngle.x = float(q.x / s);
        axisAngle.y = float(q.y / s);
        axisAngle.z = float(q.z / s);
    }
    return axisAngle;
}

}  // namespace KELO
