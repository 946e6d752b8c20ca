#include "base/text/floattostring.h"

#include "base/text/textparser.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace KELO {
namespace {

std::string Text(float x) { return FloatToString(x).ToStdString(); }

struct TextCase {
    float input;
    const char* want;
};

const TextCase TEXT_CASES[] = {
    {0.0f, "0"},
    {1.5f, "1.5"},
    {0.25f, "0.25"},
    {0.1f, "0.1"},
    {0.3f, "0.3"},   // the float nearest 0.3 is 0.300000012, and "0.3" reads back as it
    {-2.5f, "-2.5"},
    {-0.5f, "-0.5"},   // the sign survives an integer part of 0
    {45.0f, "45"},
    {1e8f, "1e8"},
    {1.23456789e8f, "1.2345679e8"},   // 123456792: seven digits would name another float
    {0.0005f, "5e-4"},
    {0.001f, "0.001"},
    {3.14159265f, "3.1415927"},
    {1e-38f, "1e-38"},
    {std::numeric_limits<float>::quiet_NaN(), "1.#IND000"},
    {-std::numeric_limits<float>::infinity(), "-1.#INF000"},
    // Beyond the basic table: signs, limits and the borders of the fixed form.
    {std::numeric_limits<float>::infinity(), "1.#INF000"},
    {-std::numeric_limits<float>::quiet_NaN(), "1.#IND000"},
    {-0.0f, "-0"},
    {1e-40f, "1e-40"},   // denormal
    {-std::numeric_limits<float>::denorm_min(), "-1e-45"},
    {FLT_MIN, "1.1754944e-38"},
    {3.5e-38f, "3.5e-38"},
    {FLT_MAX, "3.4028235e38"},
    {-FLT_MAX, "-3.4028235e38"},
    {1e20f, "1e20"},
    {1e-10f, "1e-10"},
    {9.5367431640625e-07f, "9.536743e-7"},   // 2^-20: seven digits name it
    {12345678.0f, "12345678"},               // decimal exponent 7: still fixed
    {99999992.0f, "99999992"},               // the largest float below 1e8: exact, not "99999990"
    {0.0025f, "0.0025"},
    {0.000999f, "9.99e-4"},                  // just below 0.001: exponent form
    {0.0001f, "1e-4"},
    {0.01f, "0.01"},
    {123.456f, "123.456"},
    {0.99999994f, "0.99999994"},
    {-1e-5f, "-1e-5"},
    {65536.0f, "65536"},
    {1234567.1f, "1234567.1"},
    {-3.78186011f, "-3.78186"},
};

TEST(FloatToString, GivesTheShortText)
{
    for (const TextCase& c : TEXT_CASES) EXPECT_EQ(Text(c.input), c.want) << "input " << double(c.input);
}

TEST(FloatToString, WritesWholeNumbersExactly)
{
    for (long value : {1L, 7L, 10L, 100L, 1000L, 4096L, 99999L, 1000001L, 9999999L, 10000000L, 16777216L, 50000000L})
        for (long sign : {1L, -1L}) {
            const float x = float(sign * value);
            EXPECT_EQ(Text(x), std::to_string(sign * value));
        }
}

// Reads text through the program's own reader; false unless it reads the whole text as one float.
bool ReadBack(const std::string& text, float& value)
{
    TextParser parser(text.c_str());
    return parser.ReadFloat(value) && parser.Cursor() == parser.End();
}

std::uint32_t Bits(float x) { return std::bit_cast<std::uint32_t>(x); }

TEST(FloatToString, EveryFloatReadsBackBitForBit)
{
    // Random bit patterns: every exponent as often as any other, both signs, subnormals and zeros. The
    // text must come back as the same float through our reader and through the C library's.
    std::mt19937 random(20240601);
    std::uniform_int_distribution<std::uint32_t> bits;
    std::vector<float> values = {0.0f, -0.0f, FLT_MIN, -FLT_MIN, FLT_MAX, -FLT_MAX,
                                 std::numeric_limits<float>::denorm_min(), std::nextafter(FLT_MIN, 0.0f),
                                 16777216.0f, 16777218.0f, 99999992.0f, 1e8f, 0.001f, 0.00099999993f};
    while (values.size() < 100000) {
        const float x = std::bit_cast<float>(bits(random));
        if (std::isfinite(x)) values.push_back(x);
    }
    int failures = 0;
    for (const float x : values) {
        const std::string text = Text(x);
        ASSERT_LE(text.size(), FLOAT_TEXT_CAPACITY);
        float ours = 0;
        const bool read = ReadBack(text, ours);
        const float theirs = std::strtof(text.c_str(), nullptr);
        if (!read || Bits(ours) != Bits(x) || Bits(theirs) != Bits(x)) {
            ADD_FAILURE() << "bits " << std::hex << Bits(x) << " wrote \"" << text << "\", read back bits "
                          << Bits(ours) << " (ours) and " << Bits(theirs) << " (C library)";
            if (++failures == 10) return;
        }
    }
}

TEST(FloatToString, InfinitiesAndNaNReadBackAsThemselves)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (const float x : {inf, -inf}) {
        float back = 0;
        ASSERT_TRUE(ReadBack(Text(x), back)) << Text(x);
        EXPECT_EQ(back, x) << Text(x);
    }
    float back = 0;
    ASSERT_TRUE(ReadBack(Text(std::numeric_limits<float>::quiet_NaN()), back));
    EXPECT_TRUE(std::isnan(back));
}

TEST(FloatToString, ShortFractionsReadBackExactly)
{
    // Values with few binary digits have a short exact decimal form, which the text must give in full.
    for (int numerator = -64; numerator <= 64; ++numerator) {
        const float x = float(numerator) / 16.0f;
        const std::string text = Text(x);
        EXPECT_EQ(std::strtof(text.c_str(), nullptr), x) << text;
    }
}

#if defined(__SSE__)
TEST(FloatToString, SmallestExponentsSurviveDenormalsAsZero)
{
    // Render threads may switch on flush-to-zero and denormals-are-zero. The power of ten for the lowest
    // exponent, 1e-38, is a denormal; the texts must not change (nor turn into garbage) under those modes.
    const float values[] = {3.5e-38f, 5e-38f, -9.5e-38f, 1e-37f, 2.5e-37f};
    std::string plain[std::size(values)];
    for (std::size_t k = 0; k < std::size(values); ++k) plain[k] = Text(values[k]);
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved | 0x8040);   // FTZ and DAZ
    std::string flushed[std::size(values)];
    for (std::size_t k = 0; k < std::size(values); ++k) flushed[k] = Text(values[k]);
    _mm_setcsr(saved);
    for (std::size_t k = 0; k < std::size(values); ++k) EXPECT_EQ(flushed[k], plain[k]);
    EXPECT_EQ(plain[1], "5e-38");
}
#endif

TEST(FloatsToString, JoinsWithTheSeparatorOnlyBetweenValues)
{
    const float values[] = {1.0f, 0.5f, -2.0f, 0.0f};
    EXPECT_EQ(FloatsToString(values, 4, ", "), "1, 0.5, -2, 0");
    EXPECT_EQ(FloatsToString(values, 1, ", "), "1");
    EXPECT_EQ(FloatsToString(values, 0, ", "), "");
    EXPECT_EQ(FloatsToString(nullptr, 0, " "), "");
    EXPECT_EQ(FloatsToString(values, 3, ""), "10.5-2");
}

TEST(FloatToChars, WritesTheSameTextWithoutTerminator)
{
    char buffer[FLOAT_TEXT_CAPACITY + 1];
    for (const TextCase& c : TEXT_CASES) {
        std::fill(std::begin(buffer), std::end(buffer), '#');
        const std::size_t length = FloatToChars(c.input, buffer);
        EXPECT_EQ(std::string(buffer, length), c.want);
        EXPECT_EQ(buffer[length], '#');
    }
}

}  // namespace
}  // namespace KELO
