#pragma once
// Decimal float texts as every text reader of the program takes them: an optional sign, digits with an
// optional point, an optional exponent ("7e" reads as 7), and the "1.#INF", "1.#IND", "1.#QNAN" and
// "1.#QO" texts older files hold. Values are correctly rounded. The scan gathers up to 19 significant
// digits and the power of ten on the way, so that most numbers need no second look at their bytes.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace KELO::Decimal {

// Exponents are counted up to here and no further: far beyond any float, and no int can overflow.
constexpr std::int64_t EXPONENT_CEILING = 1'000'000;
// The significant digits gathered into one 64-bit integer at most.
constexpr int MAX_EXACT_DIGITS = 19;

// What a scan of a decimal float text found: its extent and its digits gathered on the way, up to 19
// significant digits in one integer, with the power of ten that scales it.
struct Text {
    std::uint64_t length = 0;    // bytes of the token; where a scan stopped when it failed
    std::uint64_t special = 0;   // after "1.#": the index of the byte after '#', else 0
    std::uint64_t mantissa = 0;
    int significantDigits = 0;   // in mantissa, from its first nonzero digit
    std::int64_t power = 0;      // of the last digit in mantissa, with the exponent
    bool negative = false;
    bool plus = false;
    bool digits = false;
    bool exact = true;           // mantissa holds every nonzero digit
};

inline bool IsDigitByte(int c) { return c >= '0' && c <= '9'; }

// byteAt(i): the byte i places after the cursor, or a value that is no digit, sign, point, '#' or
// exponent mark where the bytes end. The scan looks at the bytes in order and at none beyond the one that
// ends the token.
template <typename ByteAt>
Text Scan(ByteAt byteAt)
{
    Text text;
    const int first = byteAt(0);
    text.negative = first == '-';
    text.plus = first == '+';
    std::uint64_t i = text.negative || text.plus ? 1 : 0;
    for (int c; IsDigitByte(c = byteAt(i)); ++i) {
        text.digits = true;
        if (text.significantDigits < MAX_EXACT_DIGITS) {
            text.mantissa = text.mantissa * 10 + static_cast<unsigned>(c - '0');
            text.significantDigits += text.mantissa != 0;
        } else {
            ++text.power;
            text.exact &= c == '0';
        }
    }
    if (byteAt(i) == '.') {
        ++i;
        if (byteAt(i) == '#') {
            text.special = i + 1;
            text.length = i + 1;
            return text;
        }
        for (int c; IsDigitByte(c = byteAt(i)); ++i) {
            text.digits = true;
            if (text.significantDigits < MAX_EXACT_DIGITS) {
                text.mantissa = text.mantissa * 10 + static_cast<unsigned>(c - '0');
                text.significantDigits += text.mantissa != 0;
                --text.power;
            } else {
                text.exact &= c == '0';
            }
        }
    }
    // A number needs a mantissa digit: "e5" or a lone sign or point is no number.
    if (!text.digits) {
        text.length = i;
        return text;
    }
    std::int64_t exponent = 0;
    const int e = byteAt(i);
    if (e == 'e' || e == 'E') {
        // The mark is consumed even without digits after it ("7e" reads as 7), as it always was.
        ++i;
        const int sign = byteAt(i);
        const bool down = sign == '-';
        if (sign == '-' || sign == '+') ++i;
        for (int c; IsDigitByte(c = byteAt(i)); ++i) exponent = std::min(exponent * 10 + (c - '0'), EXPONENT_CEILING);
        if (down) exponent = -exponent;
    }
    text.power += exponent;
    text.length = i;
    return text;
}

// The correctly rounded float of a scanned text with a mantissa digit that is not "1.#"; token is its
// first byte, and all of its bytes are in memory.
float Value(const Text& text, const char* token);

// The number most model files hold, scanned in one pass from memory that a byte no number has ends: at
// most 19 digits and a power of ten within 10^±22. Then its correctly rounded value, the one Value gives,
// and at moves past it. False, with at unmoved, for every other text (and for the rare halfway case),
// which Scan and Value read.
bool Quick(const char*& at, float& out);

// The value of a "1.#" text whose word starts i bytes after the cursor; i moves past the word and the
// digits after it. An unknown word reads as an infinity, as it always did; the sign counts.
template <typename ByteAt>
float Special(ByteAt byteAt, bool negative, std::uint64_t& i)
{
    static const char* const SPECIALS[] = {"IND", "INF", "QO", "QNAN"};
    auto lower = [](int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    bool notANumber = false;
    for (const char* special : SPECIALS) {
        std::uint64_t k = 0;
        while (special[k] && lower(byteAt(i + k)) == lower(special[k])) ++k;
        if (!special[k]) {
            i += k;
            notANumber = std::strcmp(special, "INF") != 0;
            break;
        }
    }
    while (IsDigitByte(byteAt(i))) ++i;
    const float value = notANumber ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    return negative ? -value : value;
}

// The float a scanned text reads as, token being its first byte in memory and byteAt as for Scan:
// a "1.#" text's special value, else the correctly rounded value. length is how many bytes it took. False,
// with out a zero of the text's sign and length 0, for a text without a mantissa digit.
template <typename ByteAt>
bool Read(const Text& text, const char* token, ByteAt byteAt, float& out, std::uint64_t& length)
{
    if (text.special) {
        length = text.special;
        out = Special(byteAt, text.negative, length);
        return true;
    }
    if (!text.digits) {
        out = text.negative ? -0.0f : 0.0f;
        length = 0;
        return false;
    }
    out = Value(text, token);
    length = text.length;
    return true;
}

}  // namespace KELO::Decimal
