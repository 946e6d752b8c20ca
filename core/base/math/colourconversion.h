#pragma once
// The forms in which the colour dialog shows one colour, and the conversions between them: RGB, HSV,
// CIE XYZ, CIE L*a*b* and the correlated colour temperature of a black body.
//
// RGB <-> XYZ depends on a colour system (three primaries and a white point), chosen by the user, so
// those conversions belong to a ColourConverter made for one system. L*a*b* always refers to the same
// white (Xn 0.9505, Yn 1, Zn 1.089), whatever the system, and takes and gives gamma-encoded (sRGB
// curve) components; XYZToRGB and RGBToXYZ work on linear ones. Components are nominally in 0..1. All
// arithmetic is in double precision.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace KELO {

// Three components: r, g, b; X, Y, Z; L, a, b; H, S, V; or a chromaticity x, y, z.
using Colour3 = std::array<double, 3>;

struct ColourSystem {
    const char* name;
    double xRed, yRed;
    double xGreen, yGreen;
    double xBlue, yBlue;
    double xWhite, yWhite;
};

// The six systems the dialog offers, in the order of its list: "NTSC", "EBU (PAL/SECAM)", "SMPTE",
// "HDTV", "CIE", "CIE REC 709".
std::span<const ColourSystem> ColourSystems();

class ColourConverter {
public:
    explicit ColourConverter(const ColourSystem& system);

    // Linear RGB of the system; its white point of luminance 1 gives r = g = b = 1.
    Colour3 XYZToRGB(const Colour3& xyz) const;
    Colour3 RGBToXYZ(const Colour3& rgb) const;
    // From gamma-encoded RGB.
    Colour3 RGBToCIELab(const Colour3& rgb) const;
    // To gamma-encoded RGB, always within 0..1: a colour outside the system's gamut is logged (when a
    // component came out negative), desaturated toward white and scaled down until it fits.
    Colour3 CIELabToRGB(const Colour3& lab) const;

    const ColourSystem& System() const { return system; }

private:
    ColourSystem system;
    double toRGB[3][3];
    double toXYZ[3][3];
};

// H in degrees (0..360), S and V in 0..1.
Colour3 RGBToHSV(const Colour3& rgb);
// A hue of 360 is a hue of 0.
Colour3 HSVToRGB(const Colour3& hsv);

// The chromaticity (x, y, z; summing to 1) of a black body at that temperature in kelvin.
Colour3 TemperatureToXYZ(double kelvin);
// Robertson's method; none for black, for very dim colours and for colours below about 1666.7 K or
// too far toward blue for the isotemperature lines.
std::optional<double> XYZToCorrelatedTemperature(const Colour3& xyz);

// Adds -min(0, r, g, b) to all three (a negative component desaturates the colour toward white), then
// divides them by the largest when it is above 0.
Colour3 ShiftAndNormalise(const Colour3& rgb);

// A component as the 8-bit value a swatch shows: (255·c + 0.5) truncated, within 0..255 (NaN is 0).
std::uint8_t ColourByte(double component);

}  // namespace KELO
