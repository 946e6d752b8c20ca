#include "base/floattostring.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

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
    {0.3f, "0.30000002"},   // the float nearest 0.3 is 0.300000012, and digits are cut, not rounded
    {-2.5f, "-2.5"},
    {-0.5f, "-0.5"},        // the sign survives an integer part of 0
    {45.0f, "45"},
    {1e8f, "1e8"},
    {1.23456789e8f, "1.234567e8"},
    {0.0005f, "5e-4"},
    {0.001f, "0.001"},
    {3.14159265f, "3.1415927"},
    {1e-38f, "0"},
    {std::numeric_limits<float>::quiet_NaN(), "1.#IND000"},
    {-std::numeric_limits<float>::infinity(), "-1.#INF000"},
    // Beyond the basic table: signs, limits and the borders of the fixed form.
    {std::numeric_limits<float>::infinity(), "1.#INF000"},
    {-std::numeric_limits<float>::quiet_NaN(), "1.#IND000"},
    {-0.0f, "0"},                                   // never "-0"
    {1e-40f, "0"},                                  // denormal
    {-std::numeric_limits<float>::denorm_min(), "0"},
    {FLT_MIN, "0"},                                 // 1.17e-38 is below the 3.4e-38 floor
    {3.5e-38f, "3.5e-38"},
    {FLT_MAX, "3.402823e38"},
    {-FLT_MAX, "-3.402823e38"},
    {1e20f, "1e20"},
    {1e-10f, "1e-10"},
    {9.5367431640625e-07f, "9.536743e-7"},          // 2^-20: exact, and cut after six decimals
    {12345678.0f, "12345678"},                      // decimal exponent 7: still fixed
    {99999992.0f, "99999992"},                      // the largest float below 1e8
    {0.0025f, "0.0025"},                            // decimal exponent -2: still fixed
    {0.000999f, "9.99e-4"},                         // just below 0.001: exponent form
    {0.01f, "0.01"},
    {123.456f, "123.456"},
    {0.99999994f, "0.99999992"},                    // the scaled fraction is a float too
    {-1e-5f, "-10e-6"},                             // the mantissa rounds up to 10 in single precision
    {65536.0f, "65536"},
};

TEST(FloatToString, GivesTheShortText)
{
    for (const TextCase& c : TEXT_CASES) EXPECT_EQ(Text(c.input), c.want) << "input " << double(c.input);
}

TEST(FloatToString, FloorIsInclusiveAt3Point4EMinus38)
{
    // The comparison is made in double, so the float nearest 3.4e-38 and its neighbours fall on the side
    // their exact values put them.
    for (float x : {std::nextafter(3.4e-38f, 0.0f), 3.4e-38f, std::nextafter(3.4e-38f, 1.0f)}) {
        const bool zero = double(x) <= 3.4e-38;
        EXPECT_EQ(Text(x) == "0", zero) << double(x) << " gave " << Text(x);
        EXPECT_EQ(Text(-x) == "0", zero) << double(-x) << " gave " << Text(-x);
    }
}

TEST(FloatToString, WritesWholeNumbersExactly)
{
    for (long value : {1L, 7L, 10L, 100L, 1000L, 4096L, 99999L, 1000001L, 9999999L, 10000000L, 16777216L, 50000000L})
        for (long sign : {1L, -1L}) {
            const float x = float(sign * value);
            EXPECT_EQ(Text(x), std::to_string(sign * value));
        }
}

TEST(FloatToString, TextsReadBackCloseToTheValue)
{
    // Eight significant digits in fixed form, seven in exponent form, cut off: the text is a plain C
    // number whose value lies within a few parts in ten million of the float.
    std::mt19937 random(20240601);
    std::uniform_real_distribution<float> mantissa(1.0f, 10.0f);
    std::uniform_int_distribution<int> exponent(-37, 37);
    std::uniform_int_distribution<int> sign(0, 1);
    for (int k = 0; k < 20000; ++k) {
        const float x = (sign(random) ? -1.0f : 1.0f) * mantissa(random) * std::pow(10.0f, float(exponent(random)));
        if (!std::isfinite(x) || std::fabs(double(x)) <= 3.4e-38) continue;
        const std::string text = Text(x);
        ASSERT_LE(text.size(), FLOAT_TEXT_CAPACITY);
        char* end = nullptr;
        const double back = std::strtod(text.c_str(), &end);
        ASSERT_EQ(*end, '\0') << text;
        EXPECT_NEAR(back, double(x), 1.5e-6 * std::fabs(double(x))) << text;
    }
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
