#include "scene/materials/light.h"

#include <charconv>

namespace KELO {
namespace {

// Six decimals, as "%f" prints them, but always with a decimal point whatever the C locale says.
wxString FixedSixDecimals(float x)
{
    char text[400];   // room for FLT_MAX in fixed notation
    const auto result = std::to_chars(text, text + sizeof text, double(x), std::chars_format::fixed, 6);
    return wxString::FromAscii(text, static_cast<std::size_t>(result.ptr - text));
}

}  // namespace

wxString Light::ToString() const
{
    return wxString::Format("Light type: %i\nDiffuse: ", static_cast<int>(type)) + diffuse.ToString() +
           "\nAngle (spot): " + FixedSixDecimals(angle) + "\nExponent (spot): " + FixedSixDecimals(exponent) +
           "\nAttenuation: " + attenuation.ToString() + "\n";
}

}  // namespace KELO
