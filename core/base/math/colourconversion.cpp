/*
 * Converts colours between RGB, HSV, XYZ, L*a*b* and black-body temperature. A ColourConverter
 * derives a matrix pair from its system's chromaticities once, in the constructor, and its
 * conversions then only read them. The L*a*b* conversions go through linear RGB and XYZ, with the
 * sRGB curve applied at the RGB end, and colours that do not fit are brought into range by
 * ShiftAndNormalise. The HSV, temperature and byte functions are free functions that need no
 * colour system; the temperature ones work from the constant tables here.
 */
#include "base/math/colourconversion.h"

#include "base/loghelper.h"

#include <algorithm>
#include <cmath>

namespace KELO {

namespace {

// "HDTV" takes the red and green primaries of "NTSC" and the blue primary and white point of "CIE REC
// 709"; "CIE" has the equal-energy white point.
constexpr ColourSystem COLOUR_SYSTEMS[] = {
    {"NTSC", 0.67, 0.33, 0.21, 0.71, 0.14, 0.08, 0.3101, 0.3162},
    {"EBU (PAL/SECAM)", 0.64, 0.33, 0.29, 0.60, 0.15, 0.06, 0.3127, 0.3291},
    {"SMPTE", 0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.3291},
    {"HDTV", 0.67, 0.33, 0.21, 0.71, 0.15, 0.06, 0.3127, 0.3291},
    {"CIE", 0.7355, 0.2645, 0.2658, 0.7243, 0.1669, 0.0085, 0.33333333, 0.33333333},
    {"CIE REC 709", 0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3291},
};

// The L*a*b* reference white.
constexpr double WHITE_X = 0.9505;
constexpr double WHITE_Z = 1.089;
// The cube-root and linear pieces of the L*a*b* curve meet at this ratio, (6/29)^3. Its product
// with LAB_KAPPA is 216 / 27 = 8, which is why CIELabToRGB can test L against 8.
constexpr double LAB_EPSILON = 216.0 / 24389.0;
constexpr double LAB_KAPPA = 24389.0 / 27.0;

// The sRGB transfer curve.
double Expand(double c) { return c > 0.04045 ? std::pow((c + 0.055) / 1.055, 2.4) : c / 12.92; }
// The inverse of Expand; the thresholds correspond, as 0.04045 / 12.92 is about 0.0031308.
// Negative input takes the linear piece and so never reaches pow.
double Compress(double c) { return c > 0.0031308 ? 1.055 * std::pow(c, 1.0 / 2.4) - 0.055 : 12.92 * c; }

// Both pieces give 6/29 at the threshold, since (8 + 16) / 116 = 24 / 116, so the curve has no
// jump there.
double LabF(double t) { return t > LAB_EPSILON ? std::cbrt(t) : (LAB_KAPPA * t + 16.0) / 116.0; }

// The CIE 1931 2° standard observer's x̄, ȳ, z̄ from 380 nm to 780 nm in steps of 5 nm, to four decimals.
constexpr double COLOUR_MATCH[81][3] = {
    {0.0014, 0.0000, 0.0065}, {0.0022, 0.0001, 0.0105}, {0.0042, 0.0001, 0.0201}, {0.0076, 0.0002, 0.0362},
    {0.0143, 0.0004, 0.0679}, {0.0232, 0.0006, 0.1102}, {0.0435, 0.0012, 0.2074}, {0.0776, 0.0022, 0.3713},
    {0.1344, 0.0040, 0.6456}, {0.2148, 0.0073, 1.0391}, {0.2839, 0.0116, 1.3856}, {0.3285, 0.0168, 1.6230},
    {0.3483, 0.0230, 1.7471}, {0.3481, 0.0298, 1.7826}, {0.3362, 0.0380, 1.7721}, {0.3187, 0.0480, 1.7441},
    {0.2908, 0.0600, 1.6692}, {0.2511, 0.0739, 1.5281}, {0.1954, 0.0910, 1.2876}, {0.1421, 0.1126, 1.0419},
    {0.0956, 0.1390, 0.8130}, {0.0580, 0.1693, 0.6162}, {0.0320, 0.2080, 0.4652}, {0.0147, 0.2586, 0.3533},
    {0.0049, 0.3230, 0.2720}, {0.0024, 0.4073, 0.2123}, {0.0093, 0.5030, 0.1582}, {0.0291, 0.6082, 0.1117},
    {0.0633, 0.7100, 0.0782}, {0.1096, 0.7932, 0.0573}, {0.1655, 0.8620, 0.0422}, {0.2257, 0.9149, 0.0298},
    {0.2904, 0.9540, 0.0203}, {0.3597, 0.9803, 0.0134}, {0.4334, 0.9950, 0.0087}, {0.5121, 1.0000, 0.0057},
    {0.5945, 0.9950, 0.0039}, {0.6784, 0.9786, 0.0027}, {0.7621, 0.9520, 0.0021}, {0.8425, 0.9154, 0.0018},
    {0.9163, 0.8700, 0.0017}, {0.9786, 0.8163, 0.0014}, {1.0263, 0.7570, 0.0011}, {1.0567, 0.6949, 0.0010},
    {1.0622, 0.6310, 0.0008}, {1.0456, 0.5668, 0.0006}, {1.0026, 0.5030, 0.0003}, {0.9384, 0.4412, 0.0002},
    {0.8544, 0.3810, 0.0002}, {0.7514, 0.3210, 0.0001}, {0.6424, 0.2650, 0.0000}, {0.5419, 0.2170, 0.0000},
    {0.4479, 0.1750, 0.0000}, {0.3608, 0.1382, 0.0000}, {0.2835, 0.1070, 0.0000}, {0.2187, 0.0816, 0.0000},
    {0.1649, 0.0610, 0.0000}, {0.1212, 0.0446, 0.0000}, {0.0874, 0.0320, 0.0000}, {0.0636, 0.0232, 0.0000},
    {0.0468, 0.0170, 0.0000}, {0.0329, 0.0119, 0.0000}, {0.0227, 0.0082, 0.0000}, {0.0158, 0.0057, 0.0000},
    {0.0114, 0.0041, 0.0000}, {0.0081, 0.0029, 0.0000}, {0.0058, 0.0021, 0.0000}, {0.0041, 0.0015, 0.0000},
    {0.0029, 0.0010, 0.0000}, {0.0020, 0.0007, 0.0000}, {0.0014, 0.0005, 0.0000}, {0.0010, 0.0004, 0.0000},
    {0.0007, 0.0002, 0.0000}, {0.0005, 0.0002, 0.0000}, {0.0003, 0.0001, 0.0000}, {0.0002, 0.0001, 0.0000},
    {0.0002, 0.0001, 0.0000}, {0.0001, 0.0000, 0.0000}, {0.0001, 0.0000, 0.0000}, {0.0001, 0.0000, 0.0000},
    {0.0000, 0.0000, 0.0000},
};

// Planck's radiation constants: W·m² and m·K.
constexpr double FIRST_RADIATION = 3.74183e-16;
constexpr double SECOND_RADIATION = 0.014388;

// Robertson's isotemperature lines (u, v, slope t) in the CIE 1960 UCS, with 0.24792 in the line of
// 325 per megakelvin where the published table misprints 0.24702.
struct IsotemperatureLine {
    // A point on the black-body curve and the slope dv/du of the isotemperature line through it.
    double u, v, t;
};
// Entry i belongs to entry i of RECIPROCAL_TEMPERATURES, and the order matters: the search
// interpolates between neighbours.
constexpr IsotemperatureLine ISOTEMPERATURE_LINES[31] = {
    {0.18006, 0.26352, -0.24341}, {0.18066, 0.26589, -0.25479}, {0.18133, 0.26846, -0.26876},
    {0.18208, 0.27119, -0.28539}, {0.18293, 0.27407, -0.30470}, {0.18388, 0.27709, -0.32675},
    {0.18494, 0.28021, -0.35156}, {0.18611, 0.28342, -0.37915}, {0.18740, 0.28668, -0.40955},
    {0.18880, 0.28997, -0.44278}, {0.19032, 0.29326, -0.47888}, {0.19462, 0.30141, -0.58204},
    {0.19962, 0.30921, -0.70471}, {0.20525, 0.31647, -0.84901}, {0.21142, 0.32312, -1.0182},
    {0.21807, 0.32909, -1.2168},  {0.22511, 0.33439, -1.4512},  {0.23247, 0.33904, -1.7298},
    {0.24010, 0.34308, -2.0637},  {0.24792, 0.34655, -2.4681},  {0.25591, 0.34951, -2.9641},
    {0.26400, 0.35200, -3.5814},  {0.27218, 0.35407, -4.3633},  {0.28039, 0.35577, -5.3762},
    {0.28863, 0.35714, -6.7262},  {0.29685, 0.35823, -8.5955},  {0.30505, 0.35907, -11.324},
    {0.31320, 0.35968, -15.628},  {0.32129, 0.36011, -23.325},  {0.32931, 0.36038, -40.770},
    {0.33724, 0.36051, -116.45},
};
// The lines' reciprocal temperatures per kelvin. The first line stands for an infinite temperature;
// the smallest normal double keeps its reciprocal finite.
constexpr double RECIPROCAL_TEMPERATURES[31] = {
    2.2250738585072014e-308, 10e-6,  20e-6,  30e-6,  40e-6,  50e-6,  60e-6,  70e-6,  80e-6,  90e-6,  100e-6,
    125e-6,                  150e-6, 175e-6, 200e-6, 225e-6, 250e-6, 275e-6, 300e-6, 325e-6, 350e-6, 375e-6,
    400e-6,                  425e-6, 450e-6, 475e-6, 500e-6, 525e-6, 550e-6, 575e-6, 600e-6,
};

// Treats v as a column: component i of the result is row i of m times v.
Colour3 Apply(const double (&m)[3][3], const Colour3& v)
{
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

wxString Triple(const Colour3& v) { return wxString::Format("[%g, %g, %g]", v[0], v[1], v[2]); }

}  // namespace

// The span refers to the static table, so it stays valid for the whole run.
std::span<const ColourSystem> ColourSystems() { return COLOUR_SYSTEMS; }

// Builds toRGB from the primaries and white point, then inverts it into toXYZ. The system is
// copied, but its name remains a borrowed pointer. The primaries must not lie on one line, and the
// white point must not lie on a line through two of them, or a divisor below becomes 0.
ColourConverter::ColourConverter(const ColourSystem& colourSystem) : system(colourSystem)
{
    const ColourSystem& s = system;
    // The three chromaticity coordinates sum to 1, so z follows from x and y.
    const double zRed = 1.0 - (s.xRed + s.yRed);
    const double zGreen = 1.0 - (s.xGreen + s.yGreen);
    const double zBlue = 1.0 - (s.xBlue + s.yBlue);
    const double zWhite = 1.0 - (s.xWhite + s.yWhite);
    // Each row is the cross product of the other two primaries: the red row is green × blue. It is
    // therefore perpendicular to both, and pure green or pure blue gives r = 0. Only the scale of
    // each row is still open.
    double m[3][3] = {
        {s.yGreen * zBlue - s.yBlue * zGreen, s.xBlue * zGreen - s.xGreen * zBlue, s.xGreen * s.yBlue - s.xBlue * s.yGreen},
        {s.yBlue * zRed - s.yRed * zBlue, s.xRed * zBlue - s.xBlue * zRed, s.xBlue * s.yRed - s.xRed * s.yBlue},
        {s.yRed * zGreen - s.yGreen * zRed, s.xGreen * zRed - s.xRed * zGreen, s.xRed * s.yGreen - s.xGreen * s.yRed},
    };
    // Each row scaled so that the white point of luminance 1 maps to r = g = b = 1.
    for (auto& row : m) {
        // White of luminance 1 is (xWhite / yWhite, 1, zWhite / yWhite); this is what the unscaled
        // row makes of it.
        const double white = (row[0] * s.xWhite + row[1] * s.yWhite + row[2] * zWhite) / s.yWhite;
        for (double& x : row) x /= white;
    }
    std::copy(&m[0][0], &m[0][0] + 9, &toRGB[0][0]);

    // The inverse by cofactors, in double precision; none of the systems has a singular matrix.
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // Transposed cofactors over the determinant. They are taken from the already scaled m, so RGB
    // (1, 1, 1) maps back to the white point with Y = 1.
    toXYZ[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    toXYZ[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    toXYZ[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    toXYZ[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    toXYZ[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    toXYZ[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    toXYZ[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    toXYZ[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    toXYZ[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
}

// Nothing is clamped: a colour outside the gamut gives negative components, which CIELabToRGB
// looks for.
Colour3 ColourConverter::XYZToRGB(const Colour3& xyz) const { return Apply(toRGB, xyz); }

Colour3 ColourConverter::RGBToXYZ(const Colour3& rgb) const { return Apply(toXYZ, rgb); }

Colour3 ColourConverter::RGBToCIELab(const Colour3& rgb) const
{
    // The matrix holds for linear light only, so the sRGB curve has to be undone first.
    const Colour3 xyz = RGBToXYZ({Expand(rgb[0]), Expand(rgb[1]), Expand(rgb[2])});
    const double fx = LabF(xyz[0] / WHITE_X);
    const double fy = LabF(xyz[1]);
    const double fz = LabF(xyz[2] / WHITE_Z);
    // The reference white is fixed, so RGB white is neutral only in systems whose white point is
    // close to it. In "CIE", (1, 1, 1) has XYZ (1, 1, 1) and gives L = 100, a ≈ 8.5 and b ≈ 5.6.
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

Colour3 ColourConverter::CIELabToRGB(const Colour3& lab) const
{
    // Undoes the last step of RGBToCIELab: L gives fy, and a and b are the offsets of fx and fz
    // from it.
    const double fy = (lab[0] + 16.0) / 116.0;
    const double fx = lab[1] / 500.0 + fy;
    const double fz = fy - lab[2] / 200.0;
    const double fx3 = fx * fx * fx;
    const double fz3 = fz * fz * fz;
    // Inverts LabF piece by piece. For Y the linear piece shortens to L / LAB_KAPPA, because 116 *
    // fy - 16 is L itself. The linear piece can go below 0: L = 0 and a = -100 give fx ≈ -0.062
    // and an X of about -0.026 before scaling by WHITE_X.
    Colour3 xyz = {fx3 > LAB_EPSILON ? fx3 : (116.0 * fx - 16.0) / LAB_KAPPA,
                   lab[0] > 8.0 ? fy * fy * fy : lab[0] / LAB_KAPPA,
                   fz3 > LAB_EPSILON ? fz3 : (116.0 * fz - 16.0) / LAB_KAPPA};
    xyz[0] *= WHITE_X;
    xyz[2] *= WHITE_Z;
    // Negative XYZ is only warned about; the conversion goes on with those components set to 0.
    // This must come before the matrix, which would spread them over all three RGB components.
    if (std::min({xyz[0], xyz[1], xyz[2]}) < 0.0) {
        LogHelper("CIELabToRGB() - conversion failed (negative values of CIE XYZ " + Triple(xyz) + ")", LOG_WARNING);
        for (double& c : xyz) c = std::max(c, 0.0);
    }
    Colour3 rgb = XYZToRGB(xyz);
    if (std::min({rgb[0], rgb[1], rgb[2]}) < 0.0) {
        LogHelper("CIELabToRGB() - conversion failed (negative values of RGB " + Triple(rgb) + ")", LOG_WARNING);
        rgb = ShiftAndNormalise(rgb);
    } else if (std::max({rgb[0], rgb[1], rgb[2]}) > 1.0) {
        // Too bright for the system, without leaving its gamut: scaled down like the colours outside
        // it, so that the colour shown in the RGB fields is the colour that is used.
        rgb = ShiftAndNormalise(rgb);
    }
    // By now the components lie within 0..1, and Compress maps 0 to 0 and 1 to 1, so the result
    // stays in that range.
    return {Compress(rgb[0]), Compress(rgb[1]), Compress(rgb[2])};
}

Colour3 RGBToHSV(const Colour3& rgb)
{
    const auto [r, g, b] = rgb;
    const double v = std::max({r, g, b});
    const double m = std::min({r, g, b});
    // Black has no saturation or hue, and v is the divisor in the next step.
    if (v == 0.0) return {0.0, 0.0, 0.0};
    const double s = (v - m) / v;
    // A grey has no hue; returning 0 here also avoids dividing by v - m = 0.
    if (v == m) return {0.0, s, v};
    double h = 0.0;
    // The largest component picks the centre of a 120° span (red 0, green 2, blue 4, in units of
    // 60°) and the other two shift it by at most 1. On a tie the branches agree: r = g gives 1 by
    // either formula.
    if (r == v) h = (g - b) / (v - m);
    else if (g == v) h = (b - r) / (v - m) + 2.0;
    else h = (r - g) / (v - m) + 4.0;
    h *= 60.0;
    // Reds leaning toward blue come out negative: (1, 0, 0.5) gives -30, which becomes 330.
    if (h < 0.0) h += 360.0;
    return {h, s, v};
}

Colour3 HSVToRGB(const Colour3& hsv)
{
    const auto [hue, s, v] = hsv;
    if (s == 0.0) return {v, v, v};
    const double h = hue / 60.0;
    const double whole = std::floor(h);
    // Wraps whole turns, so a hue of 360 gives sector 6 and then 0.
    double sector = std::fmod(whole, 6.0);
    // fmod keeps the sign of its first argument: a hue of -30 gives whole = -1, and sector -1
    // becomes 5.
    if (sector < 0.0) sector += 6.0;
    const double f = h - whole;
    // Within a sector one component stays at v and one at p, while the third falls (q) or rises
    // (t) with f. Hue 330 with s = v = 1 has sector 5 and f = 0.5, so the result is (1, 0, 0.5).
    const double p = v * (1.0 - s);
    const double q = v * (1.0 - s * f);
    const double t = v * (1.0 - s * (1.0 - f));
    switch (static_cast<int>(sector)) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
    }
}

// Sums Planck's spectrum, weighted by the observer's curves, over the 81 table rows. The
// temperature has to be above 0: at 0 every exitance is 0 and the final division gives NaN.
Colour3 TemperatureToXYZ(double kelvin)
{
    double x = 0.0, y = 0.0, z = 0.0;
    for (int i = 0; i < 81; ++i) {
        // In metres, to match the radiation constants; row 35 is 555 nm.
        const double wavelength = (380.0 + 5.0 * i) * 1e-9;
        const double exitance = FIRST_RADIATION * std::pow(wavelength, -5.0) / (std::exp(SECOND_RADIATION / (wavelength * kelvin)) - 1.0);
        x += exitance * COLOUR_MATCH[i][0];
        y += exitance * COLOUR_MATCH[i][1];
        z += exitance * COLOUR_MATCH[i][2];
    }
    // Dividing by the sum cancels the brightness, and with it the 5 nm step width that the sums
    // leave out.
    const double sum = x + y + z;
    return {x / sum, y / sum, z / sum};
}

// Finds the two neighbouring isotemperature lines between which the colour lies and interpolates
// between them. Only chromaticity counts: scaling all of xyz cancels out in u and v.
std::optional<double> XYZToCorrelatedTemperature(const Colour3& xyz)
{
    const auto [x, y, z] = xyz;
    if (x < 1e-20 && y < 1e-20 && z < 1e-20) return std::nullopt;
    const double d = x + 15.0 * y + 3.0 * z;
    // Only reachable with negative components; no chromaticity, so no temperature.
    if (!(d > 0.0)) return std::nullopt;
    const double u = 4.0 * x / d;
    const double v = 6.0 * y / d;
    double dm = 0.0;
    double di = 0.0;
    int i = 0;
    for (; i < 31; ++i) {
        const IsotemperatureLine& line = ISOTEMPERATURE_LINES[i];
        // The signed offset in v from line i. Its sign tells the side, which is enough for the
        // search, so the scaling to a true distance waits until the pair is found.
        di = (v - line.v) - line.t * (u - line.u);
        // A change of sign means the colour lies between lines i - 1 and i. The first line has no
        // predecessor to compare with.
        if (i > 0 && ((di < 0.0 && dm >= 0.0) || (dm < 0.0 && di >= 0.0))) break;
        dm = di;
    }
    if (i == 31) return std::nullopt;
    // Perpendicular distances are needed for the ratio, because the two lines differ in slope.
    di /= std::sqrt(1.0 + ISOTEMPERATURE_LINES[i].t * ISOTEMPERATURE_LINES[i].t);
    dm /= std::sqrt(1.0 + ISOTEMPERATURE_LINES[i - 1].t * ISOTEMPERATURE_LINES[i - 1].t);
    // The signs differ, so the divisor is not 0 and p lies in 0..1. The interpolation runs in
    // reciprocal temperature: dm = 0.001 and di = -0.003 give p = 0.25, and between 100e-6 and
    // 125e-6 that is 106.25e-6, or about 9412 K.
    const double p = dm / (dm - di);
    return 1.0 / (RECIPROCAL_TEMPERATURES[i - 1] + p * (RECIPROCAL_TEMPERATURES[i] - RECIPROCAL_TEMPERATURES[i - 1]));
}

Colour3 ShiftAndNormalise(const Colour3& rgb)
{
    Colour3 out = rgb;
    // The 0.0 in the list keeps w at 0 when no component is negative, so such a colour is not
    // shifted.
    const double w = -std::min({0.0, out[0], out[1], out[2]});
    if (w > 0.0)
        for (double& c : out) c += w;
    const double m = std::max({out[0], out[1], out[2]});
    // After the shift all components are at least 0, so m = 0 means black, which is left alone.
    // Otherwise the largest becomes exactly 1: (-0.1, 0.2, 0.3) shifts to (0, 0.3, 0.4) and ends
    // as (0, 0.75, 1).
    if (m > 0.0)
        for (double& c : out) c /= m;
    return out;
}

std::uint8_t ColourByte(double component)
{
    // Written as a negation so that NaN, which fails every comparison, also returns 0.
    if (!(component > 0.0)) return 0;
    const double scaled = 255.0 * component + 0.5;
    // The limit is tested before the cast, since converting a value outside the byte's range is
    // undefined. A component of 0.5 scales to 128 and gives 128.
    return scaled >= 255.0 ? 255 : static_cast<std::uint8_t>(scaled);
}

}  // namespace KELO
