#include "base/text/floattostring.h"

#include "base/text/shortestfloat.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace KELO {
namespace {

std::size_t PutText(const char* text, char* out)
{
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return length;
}

// "00" to "99".
constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal exponents printed without an exponent: 0.001 to 99999999.
constexpr int FIXED_LOWEST = -3;
constexpr int FIXED_HIGHEST = 7;

}  // namespace

std::size_t FloatToChars(float x, char* out)
{
    if (std::isnan(x)) return PutText("1.#IND000", out);
    if (std::isinf(x)) return PutText(x < 0 ? "-1.#INF000" : "1.#INF000", out);

    // The shortest digits that read back as x (those of std::to_chars), without trailing zeros, and the
    // decimal exponent of the first.
    std::size_t length = 0;
    if (std::signbit(x)) out[length++] = '-';   // also for -0, which reads back as -0 only with its sign
    // By the bits: a thread that treats denormals as zero would also take the smallest values for 0.
    if ((std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu) == 0) {
        out[length++] = '0';
        return length;
    }
    const ShortestDecimal shortest = ShortestFloatDecimal(x);
    std::uint32_t value = shortest.digits;
    int exponent = shortest.exponent;
    while (value != 0 && value % 10 == 0) {
        value /= 10;
        ++exponent;
    }
    // The digits, put in from the last two at a time.
    char digitText[16];
    char* const digitsEnd = digitText + sizeof digitText;
    char* digits = digitsEnd;
    for (; value >= 100; value /= 100) {
        digits -= 2;
        std::memcpy(digits, DIGIT_PAIRS + 2 * (value % 100), 2);
    }
    if (value >= 10) {
        digits -= 2;
        std::memcpy(digits, DIGIT_PAIRS + 2 * value, 2);
    } else {
        *--digits = static_cast<char>('0' + value);
    }
    const auto count = static_cast<std::size_t>(digitsEnd - digits);
    exponent += static_cast<int>(count) - 1;

    if (exponent < FIXED_LOWEST || exponent > FIXED_HIGHEST) {
        // d[.ddd]e[-]X: no '+' and no leading zeros in the exponent.
        out[length++] = digits[0];
        if (count > 1) {
            out[length++] = '.';
            std::memcpy(out + length, digits + 1, count - 1);
            length += count - 1;
        }
        out[length++] = 'e';
        if (exponent < 0) out[length++] = '-';
        char power[8];
        const char* const powerEnd = std::to_chars(power, power + sizeof power, std::abs(exponent)).ptr;
        std::memcpy(out + length, power, static_cast<std::size_t>(powerEnd - power));
        return length + static_cast<std::size_t>(powerEnd - power);
    }
    if (exponent < 0) {
        out[length++] = '0';
        out[length++] = '.';
        for (int zeros = -exponent - 1; zeros > 0; --zeros) out[length++] = '0';
        std::memcpy(out + length, digits, count);
        return length + count;
    }
    const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
    if (count <= integerDigits) {
        // A whole number: its exact digits, which the shortest ones padded with zeros need not be
        // (99999992 would print as 99999990).
        char whole[16];
        const char* const wholeEnd = std::to_chars(whole, whole + sizeof whole, static_cast<std::uint64_t>(std::fabs(x))).ptr;
        std::memcpy(out + length, whole, static_cast<std::size_t>(wholeEnd - whole));
        return length + static_cast<std::size_t>(wholeEnd - whole);
    }
    std::memcpy(out + length, digits, integerDigits);
    length += integerDigits;
    out[length++] = '.';
    std::memcpy(out + length, digits + integerDigits, count - integerDigits);
    return length + count - integerDigits;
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
