#include "base/text/decimalfloat.h"

#include <bit>
#include <charconv>
#include <system_error>

namespace KELO::Decimal {

namespace {

// A decimal mantissa up to 2^53 and a power of ten up to 10^22 are both doubles exactly, so their
// product or quotient, rounded once, is the correctly rounded double of the text, and its magnitude lies
// between 1e-22 and 1e38: a zero or a normal float. Rounding that double to float gives the correctly
// rounded float unless the double lies exactly halfway between two floats (the exact value may have
// been on either side); only that case needs the full reader.
constexpr std::uint64_t MAX_EXACT_MANTISSA = std::uint64_t(1) << 53;
constexpr std::int64_t MAX_EXACT_POWER = 22;
constexpr double DOUBLE_POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                           1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// The same for floats alone: a mantissa up to 2^24 and a power of ten up to 10^10 (5^10 < 2^24).
constexpr std::uint64_t MAX_EXACT_FLOAT_MANTISSA = std::uint64_t(1) << 24;
constexpr std::int64_t MAX_EXACT_FLOAT_POWER = 10;
constexpr float FLOAT_POWERS_OF_TEN[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
// The bits a double has below a float's 24-bit significand, and their pattern at a halfway point.
constexpr std::uint64_t BELOW_FLOAT_BITS = (std::uint64_t(1) << 29) - 1;
constexpr std::uint64_t HALFWAY_BITS = std::uint64_t(1) << 28;

}  // namespace

float Value(const Text& text, const char* token)
{
    const std::int64_t power = text.power;
    // Most numbers take the exact path below; the rest go to std::from_chars. Both round correctly.
    if (text.mantissa == 0) return text.negative ? -0.0f : 0.0f;   // every digit a zero, whatever the exponent
    if (text.exact && text.mantissa <= MAX_EXACT_MANTISSA && power >= -MAX_EXACT_POWER && power <= MAX_EXACT_POWER) {
        const double m = static_cast<double>(text.mantissa);
        const double scaled = power >= 0 ? m * DOUBLE_POWERS_OF_TEN[power] : m / DOUBLE_POWERS_OF_TEN[-power];
        if ((std::bit_cast<std::uint64_t>(scaled) & BELOW_FLOAT_BITS) != HALFWAY_BITS) {
            const auto value = static_cast<float>(scaled);
            return text.negative ? -value : value;
        }
    }
    // from_chars takes no '+'; a '-' it reads itself.
    float value = 0.0f;
    const std::from_chars_result result =
        std::from_chars(token + (text.plus ? 1 : 0), token + text.length, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond the largest float, or below half the smallest: the infinity or zero of that sign. The
        // power of ten of the first significant digit tells which.
        value = power + text.significantDigits - 1 > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
        if (text.negative) value = -value;
    }
    return value;
}

bool Quick(const char*& at, float& out)
{
    const char* p = at;
    const bool negative = *p == '-';
    p += negative || *p == '+';
    const char* digits = p;
    // Wraps beyond 19 digits, and then is thrown away.
    std::uint64_t mantissa = 0;
    while (IsDigitByte(*p)) mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
    std::int64_t count = p - digits;
    std::int64_t power = 0;
    if (*p == '.') {
        const char* fraction = ++p;
        while (IsDigitByte(*p)) mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
        power = fraction - p;
        count += p - fraction;
    }
    if (count == 0 || count > MAX_EXACT_DIGITS || *p == '#') return false;
    if ((*p | 0x20) == 'e') {
        ++p;
        const bool down = *p == '-';
        p += down || *p == '+';
        std::int64_t exponent = 0;
        while (IsDigitByte(*p)) exponent = std::min<std::int64_t>(exponent * 10 + (*p++ - '0'), EXPONENT_CEILING);
        power += down ? -exponent : exponent;
    }
    if (mantissa > MAX_EXACT_MANTISSA || power < -MAX_EXACT_POWER || power > MAX_EXACT_POWER) return false;
    float value = 0.0f;
    if (mantissa <= MAX_EXACT_FLOAT_MANTISSA && power >= -MAX_EXACT_FLOAT_POWER && power <= MAX_EXACT_FLOAT_POWER) {
        // Both operands are floats exactly: one rounding, the correct one, and no halfway case to fear.
        const auto m = static_cast<float>(mantissa);
        value = power >= 0 ? m * FLOAT_POWERS_OF_TEN[power] : m / FLOAT_POWERS_OF_TEN[-power];
    } else if (mantissa != 0) {
        const double m = static_cast<double>(mantissa);
        const double scaled = power >= 0 ? m * DOUBLE_POWERS_OF_TEN[power] : m / DOUBLE_POWERS_OF_TEN[-power];
        if ((std::bit_cast<std::uint64_t>(scaled) & BELOW_FLOAT_BITS) == HALFWAY_BITS) return false;
        value = static_cast<float>(scaled);
    }
    out = negative ? -value : value;
    at = p;
    return true;
}

}  // namespace KELO::Decimal
