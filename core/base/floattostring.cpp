#include "base/floattostring.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace KELO {
namespace {

// Powers of ten as the nearest floats, for exponents -38 .. 38. 1e-38f lies below FLT_MIN and is a
// denormal; it is still within half a unit of the last place of 1e-38.
constexpr int POW10_LOWEST = -38;
constexpr float POW10[] = {
    1e-38f, 1e-37f, 1e-36f, 1e-35f, 1e-34f, 1e-33f, 1e-32f, 1e-31f, 1e-30f, 1e-29f, 1e-28f, 1e-27f, 1e-26f,
    1e-25f, 1e-24f, 1e-23f, 1e-22f, 1e-21f, 1e-20f, 1e-19f, 1e-18f, 1e-17f, 1e-16f, 1e-15f, 1e-14f, 1e-13f,
    1e-12f, 1e-11f, 1e-10f, 1e-9f,  1e-8f,  1e-7f,  1e-6f,  1e-5f,  1e-4f,  1e-3f,  1e-2f,  1e-1f,  1e0f,
    1e1f,   1e2f,   1e3f,   1e4f,   1e5f,   1e6f,   1e7f,   1e8f,   1e9f,   1e10f,  1e11f,  1e12f,  1e13f,
    1e14f,  1e15f,  1e16f,  1e17f,  1e18f,  1e19f,  1e20f,  1e21f,  1e22f,  1e23f,  1e24f,  1e25f,  1e26f,
    1e27f,  1e28f,  1e29f,  1e30f,  1e31f,  1e32f,  1e33f,  1e34f,  1e35f,  1e36f,  1e37f,  1e38f,
};
constexpr int POW10_HIGHEST = POW10_LOWEST + int(sizeof(POW10) / sizeof(POW10[0])) - 1;

float PowerOfTen(int exponent)
{
    if (exponent < POW10_LOWEST) exponent = POW10_LOWEST;
    if (exponent > POW10_HIGHEST) exponent = POW10_HIGHEST;
    return POW10[exponent - POW10_LOWEST];
}

// Appends the decimal digits of value (at least minDigits of them, zero-padded on the left).
std::size_t PutDigits(std::uint64_t value, int minDigits, char* out)
{
    char reversed[24];
    int count = 0;
    do {
        reversed[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count < minDigits && count < int(sizeof(reversed))) reversed[count++] = '0';
    for (int k = 0; k < count; ++k) out[k] = reversed[count - 1 - k];
    return std::size_t(count);
}

std::size_t PutText(const char* text, char* out)
{
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return length;
}

}  // namespace

std::size_t FloatToChars(float x, char* out)
{
    if (std::fabs(double(x)) <= 3.4e-38) return PutText("0", out);
    if (std::isnan(x)) return PutText("1.#IND000", out);
    if (std::isinf(x)) return PutText(x < 0 ? "-1.#INF000" : "1.#INF000", out);

    // The decimal exponent, truncated toward zero: 0 for every magnitude between 0.1 and 10.
    int p = int(std::log10(std::fabs(double(x))));
    int q = 0;
    bool exponentForm = false;
    float m = x;
    if (p < -2 || p > 7) {
        exponentForm = true;
        q = p < 0 ? p - 1 : p;
        m = x / PowerOfTen(q);
        // A thread that treats denormals as zero sees 1e-38f as 0; take the same quotient in double then.
        if (!std::isfinite(m)) m = float(double(x) / std::pow(10.0, q));
        p = 1;
    }

    const float integral = std::trunc(m);
    const float fraction = std::fabs(m - integral);
    int n = 7 - p + (integral == 0 ? 1 : 0);
    // Digits are cut off, not rounded: the scaled fraction is truncated, in single precision like the rest.
    std::uint64_t g = std::uint64_t(PowerOfTen(n) * fraction);

    std::size_t length = 0;
    if (x < 0) out[length++] = '-';
    length += PutDigits(std::uint64_t(std::fabs(integral)), 1, out + length);
    if (g != 0) {
        while (g % 10 == 0) {
            g /= 10;
            --n;
        }
        out[length++] = '.';
        length += PutDigits(g, n, out + length);
    }
    if (exponentForm) {
        out[length++] = 'e';
        if (q < 0) out[length++] = '-';
        length += PutDigits(std::uint64_t(q < 0 ? -q : q), 1, out + length);
    }
    return length;
}

wxString FloatToString(float x)
{
    char text[FLOAT_TEXT_CAPACITY];
    const std::size_t length = FloatToChars(x, text);
    return wxString::FromAscii(text, length);
}

wxString FloatsToString(const float* values, std::size_t count, const wxString& separator)
{
    wxString text;
    for (std::size_t k = 0; k < count; ++k) {
        if (k != 0) text += separator;
        text += FloatToString(values[k]);
    }
    return text;
}

}  // namespace KELO
