/*
 * Checks conversions between RGB, CIE XYZ, L*a*b*, HSV and colour temperature against known values
 * and by round trips. A ColourConverter is bound to one colour system, while the temperature, HSV
 * and byte functions stand outside it, so temperatures and RGB meet in XYZ. The enumerators index
 * ColourSystems(), which is why the order of that table is itself under test.
 */
#include "base/math/colourconversion.h"

#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace KELO {
namespace {

enum SystemIndex { NTSC = 0, EBU = 1, SMPTE = 2, HDTV = 3, CIE = 4, REC709 = 5 };

ColourConverter Converter(SystemIndex index) { return ColourConverter(ColourSystems()[index]); }

void ExpectNear(const Colour3& got, const Colour3& want, double tolerance, const std::string& what)
{
    // A NaN fails here, since its difference lies within no tolerance; a tolerance of 0 asks for
    // equality.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << ", component " << i;
}

// The colour the dialog makes of a temperature: black-body chromaticity, the system's linear RGB,
// brought to full brightness.
Colour3 BlackBody(SystemIndex system, double kelvin)
{
    // TemperatureToXYZ() fixes the ratios alone, with X + Y + Z = 1, so the brightness means
    // nothing until the largest component is brought to 1.
    return ShiftAndNormalise(Converter(system).XYZToRGB(TemperatureToXYZ(kelvin)));
}

TEST(ColourConversion, TheSixSystemsInTheirOrder)
{
    const auto systems = ColourSystems();
    ASSERT_EQ(systems.size(), 6u);
    const char* names[] = {"NTSC", "EBU (PAL/SECAM)", "SMPTE", "HDTV", "CIE", "CIE REC 709"};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_STREQ(systems[i].name, names[i]);
    // Every system's white point of luminance 1 is r = g = b = 1.
    for (const ColourSystem& system : systems) {
        const ColourConverter converter(system);
        // Turns the chromaticity into XYZ with Y = 1 by dividing x, y and 1 - x - y by y. A white
        // at x = y = 1/3 becomes (1, 1, 1).
        const double x = system.xWhite / system.yWhite;
        const double z = (1.0 - system.xWhite - system.yWhite) / system.yWhite;
        ExpectNear(converter.XYZToRGB({x, 1.0, z}), {1, 1, 1}, 1e-12, system.name);
    }
}

TEST(ColourConversion, WhiteInXYZAndLabFollowsTheReferenceWhiteNotTheSystem)
{
    struct Case {
        SystemIndex system;
        Colour3 xyz, lab;
        double xyzTolerance, labTolerance;
    };
    // L is 100 in both rows since Y is 1. a and b measure the distance from one fixed reference
    // white, which is close to the white of REC709 but not equal to it, hence -0.058 and 0.035.
    const Case cases[] = {
        {REC709, {0.9502, 1.0, 1.0884}, {100.0, -0.058, 0.035}, 5e-5, 5e-4},
        // The equal-energy white of "CIE" is not the L*a*b* reference white.
        {CIE, {1.0, 1.0, 1.0}, {100.0, 8.53, 5.60}, 1e-6, 5e-3},
    };
    for (const Case& c : cases) {
        const ColourConverter converter = Converter(c.system);
        ExpectNear(converter.RGBToXYZ({1, 1, 1}), c.xyz, c.xyzTolerance, converter.System().name);
        ExpectNear(converter.RGBToCIELab({1, 1, 1}), c.lab, c.labTolerance, converter.System().name);
    }
    // The cube root formula alone would give black L = -16; 0 needs the straight segment near
    // zero.
    ExpectNear(Converter(REC709).RGBToCIELab({0, 0, 0}), {0, 0, 0}, 1e-12, "black");
}

TEST(ColourConversion, BlackBodyColours)
{
    struct Case {
        double kelvin;
        Colour3 rgb;
    };
    const Case cases[] = {
        {6500, {1, 0.9419, 0.9917}},
        {2000, {1, 0.2564, 0.0081}},
        {10000, {0.6096, 0.6949, 1}},
    };
    for (const Case& c : cases) ExpectNear(BlackBody(REC709, c.kelvin), c.rgb, 5e-5, std::to_string(c.kelvin) + " K");
    const Colour3 chromaticity = TemperatureToXYZ(5000);
    EXPECT_NEAR(chromaticity[0] + chromaticity[1] + chromaticity[2], 1.0, 1e-12);
}

TEST(ColourConversion, CorrelatedTemperatures)
{
    struct Case {
        SystemIndex system;
        Colour3 rgb;
        double kelvin;   // 0: none
    };
    const Case cases[] = {
        {NTSC, {1, 1, 1}, 6771.3},
        {REC709, {1, 1, 1}, 6502.9},
        // Between the isotemperature lines of 375 and 400 per megakelvin.
        {NTSC, {1, 0.5, 0.25}, 2602.6},
        {NTSC, {0, 0, 0}, 0},
        {NTSC, {1e-21, 0, 1e-25}, 0},   // all below 1e-20
        {NTSC, {1, 0, 0}, 0},           // far below 1666.7 K
        {REC709, {0, 0, 1}, 0},         // too far toward blue
    };
    for (const Case& c : cases) {
        const auto kelvin = XYZToCorrelatedTemperature(Converter(c.system).RGBToXYZ(c.rgb));
        const std::string what = std::to_string(c.rgb[0]) + ", " + std::to_string(c.rgb[1]) + ", " + std::to_string(c.rgb[2]);
        if (c.kelvin == 0) {
            EXPECT_FALSE(kelvin.has_value()) << what;
        } else {
            ASSERT_TRUE(kelvin.has_value()) << what;
            EXPECT_NEAR(*kelvin, c.kelvin, 0.05) << what;
        }
    }
    // Colours no sum can place are no temperature either, rather than a NaN.
    EXPECT_FALSE(XYZToCorrelatedTemperature({-1, -1, -1}).has_value());
    // The parts add up to 0, so forming a chromaticity would divide by zero.
    EXPECT_FALSE(XYZToCorrelatedTemperature({1, -1, 0}).has_value());
}

TEST(ColourConversion, ABlackBodyGivesBackItsTemperature)
{
    // 1700 lies just above the lower limit of 1666.7 K. The tolerance is relative: half a percent
    // is 8.5 K there and 150 K at 30000.
    for (double kelvin : {1700.0, 2000.0, 2700.0, 4000.0, 5500.0, 6500.0, 9000.0, 15000.0, 30000.0}) {
        const auto found = XYZToCorrelatedTemperature(TemperatureToXYZ(kelvin));
        ASSERT_TRUE(found.has_value()) << kelvin;
        EXPECT_NEAR(*found / kelvin, 1.0, 0.005) << kelvin;
    }
}

TEST(ColourConversion, LabOutsideTheGamutIsBroughtIntoRange)
{
    // Has to exist before the first conversion. Clear() between the steps keeps a message of one
    // conversion from satisfying the check of the next.
    Testing::LogCapture log;
    const Colour3 lab = {50, 127, -127};

    // Green comes out negative: logged, desaturated toward white and normalised.
    ExpectNear(Converter(REC709).CIELabToRGB(lab), {0.5613, 0, 1}, 5e-5, "CIE REC 709");
    EXPECT_EQ(log.Count(), 1u);
    EXPECT_TRUE(log.Contains("CIELabToRGB() - conversion failed (negative values of RGB ["));

    // Under "CIE" no component is negative but blue would be 1.3295: scaled down in linear light like a
    // colour outside the gamut, so that what the RGB fields show is the colour used.
    log.Clear();
    const Colour3 rgb = Converter(CIE).CIELabToRGB(lab);
    EXPECT_EQ(log.Count(), 0u);
    ExpectNear(rgb, {0.3517, 0.3196, 1}, 5e-5, "CIE");
    EXPECT_DOUBLE_EQ(rgb[2], 1.0);

    // A Y below zero from L < 0: the XYZ warning, then black.
    log.Clear();
    ExpectNear(Converter(REC709).CIELabToRGB({-10, 0, 0}), {0, 0, 0}, 1e-12, "L -10");
    EXPECT_TRUE(log.Contains("CIELabToRGB() - conversion failed (negative values of CIE XYZ ["));
}

TEST(ColourConversion, LabSegmentsMeetAtLEight)
{
    const ColourConverter converter = Converter(REC709);
    const Colour3 at = converter.CIELabToRGB({8, 0, 0});
    const Colour3 above = converter.CIELabToRGB({8.000001, 0, 0});
    ExpectNear(at, above, 1e-6, "L 8");
    EXPECT_GT(at[0], 0.0);
}

TEST(ColourConversion, HSV)
{
    struct Case {
        Colour3 hsv, rgb;
    };
    // Hue is in degrees, and 360 is the same as 0. The lowest component is v * (1 - s): for (60,
    // 0.5, 1) that is 0.5. With s = 0 the hue has no effect.
    const Case cases[] = {
        {{0, 1, 1}, {1, 0, 0}},       {{360, 1, 1}, {1, 0, 0}},   {{120, 1, 1}, {0, 1, 0}},
        {{240, 1, 1}, {0, 0, 1}},     {{60, 0.5, 1}, {1, 1, 0.5}}, {{300, 1, 0.5}, {0.5, 0, 0.5}},
        {{200, 0, 0.3}, {0.3, 0.3, 0.3}},
    };
    for (const Case& c : cases)
        ExpectNear(HSVToRGB(c.hsv), c.rgb, 1e-12, "HSV " + std::to_string(c.hsv[0]));
    ExpectNear(RGBToHSV({1, 0, 0}), {0, 1, 1}, 1e-12, "red");
    // Saturation divides by the largest component and hue by the spread, both 0 here, so black
    // needs its own answer.
    ExpectNear(RGBToHSV({0, 0, 0}), {0, 0, 0}, 0, "black");
    ExpectNear(RGBToHSV({0.4, 0.4, 0.4}), {0, 0, 0.4}, 1e-12, "grey");
    // With red largest the hue is 60 * (0 - 0.5) / 1 = -30, and 360 is added.
    ExpectNear(RGBToHSV({1, 0, 0.5}), {330, 1, 1}, 1e-12, "a negative hue wraps");
}

TEST(ColourConversion, RoundTripsInEverySystem)
{
    // All components lie within 0 to 1, so no desaturation or scaling interferes with the way
    // back. L*a*b* gets the looser 1e-9 as it goes through cube roots and cubes.
    const Colour3 colours[] = {{0.2, 0.4, 0.6}, {1, 0.5, 0.25}, {0.9, 0.9, 0.1}, {0.01, 0.02, 0.5}, {0.5, 0.5, 0.5}, {1, 1, 1}};
    for (const ColourSystem& system : ColourSystems()) {
        const ColourConverter converter(system);
        for (const Colour3& rgb : colours) {
            ExpectNear(converter.XYZToRGB(converter.RGBToXYZ(rgb)), rgb, 1e-12, system.name);
            ExpectNear(converter.CIELabToRGB(converter.RGBToCIELab(rgb)), rgb, 1e-9, system.name);
            ExpectNear(HSVToRGB(RGBToHSV(rgb)), rgb, 1e-12, system.name);
        }
    }
}

TEST(ColourConversion, SwatchBytesAreClamped)
{
    struct Case {
        double component;
        int byte;
    };
    // The byte is component * 255, rounded: 0.5 gives 127.5 and so 128, 0.002 gives 0.51 and so 1.
    // Converting 1e300 or NaN to an integer is undefined in C++, so clamping has to come before
    // the cast.
    const Case cases[] = {
        {0, 0},      {1, 255},     {0.5, 128},      {0.001, 0},  {0.002, 1},
        {1.3295, 255}, {-0.2, 0},  {1e300, 255},    {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 255},
    };
    for (const Case& c : cases) EXPECT_EQ(ColourByte(c.component), c.byte) << c.component;
}

}  // namespace
}  // namespace KELO
