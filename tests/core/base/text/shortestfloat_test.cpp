#include "base/text/shortestfloat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace KELO {
namespace {

// The digits (without trailing zeros) and the decimal exponent of the first, "-" before a negative
// number: as std::to_chars writes x in its shortest scientific form, and as ShortestFloatDecimal gives it.
std::string Reference(float x)
{
    char text[64];
    const char* const end = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific).ptr;
    std::string digits;
    const char* p = text;
    std::string sign;
    if (*p == '-') sign = *p++;
    for (; p != end && *p != 'e'; ++p)
        if (*p != '.') digits += *p;
    int exponent = 0;
    if (p != end) std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
    return sign + digits + "e" + std::to_string(exponent);
}

std::string Ours(float x)
{
    const ShortestDecimal d = ShortestFloatDecimal(x);
    std::uint32_t value = d.digits;
    int exponent = d.exponent;
    while (value != 0 && value % 10 == 0) {
        value /= 10;
        ++exponent;
    }
    const std::string digits = std::to_string(value);
    if (value == 0) exponent = 0;
    return (d.negative ? "-" : "") + digits + "e" + std::to_string(exponent + static_cast<int>(digits.size()) - 1);
}

std::string Hex(std::uint32_t bits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", bits);
    return text;
}

TEST(ShortestFloatDecimal, GivesTheDigitsOfTheStandardLibraryForAwkwardValues)
{
    const float values[] = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                            std::bit_cast<float>(0x007FFFFFu), FLT_MIN, FLT_MAX, -FLT_MAX, 1.0f, 0.1f, 0.3f, 1e-7f, 1e21f,
                            1e8f, 99999992.0f, 16777216.0f, 16777217.0f, 1.2345679e8f, 3.1415927f, 0.99999994f, 5e-4f,
                            9.536743e-7f, 2.0f / 3, 1e-45f, 1e-40f, 8.589973e9f, 6.7108864e7f, 1.00000012f, 4.7223665e21f};
    for (const float x : values) EXPECT_EQ(Ours(x), Reference(x)) << Hex(std::bit_cast<std::uint32_t>(x));
}

// Every binary exponent, each with its smallest and largest mantissas (powers of two, the interval that
// is narrower below than above, the last before the next power) and random ones between; both signs.
TEST(ShortestFloatDecimal, GivesTheDigitsOfTheStandardLibraryOnEveryExponent)
{
    std::mt19937 random(20261216);
    std::size_t differences = 0;
    for (std::uint32_t exponent = 0; exponent < 255; ++exponent) {
        for (std::uint32_t k = 0; k < 4096; ++k) {
            const std::uint32_t mantissa = k < 1024 ? k : k < 2048 ? 0x7FFFFFu - (k - 1024) : random() & 0x7FFFFFu;
            const std::uint32_t bits = (k % 2 ? 0x80000000u : 0) | exponent << 23 | mantissa;
            const float x = std::bit_cast<float>(bits);
            const std::string want = Reference(x), got = Ours(x);
            if (got != want && ++differences <= 10) ADD_FAILURE() << Hex(bits) << ": " << got << " for " << want;
        }
    }
    EXPECT_EQ(differences, 0u);
}

// All four thousand million floats: minutes on a desktop, so run by hand after a change here
// (--gtest_also_run_disabled_tests).
TEST(ShortestFloatDecimal, DISABLED_GivesTheDigitsOfTheStandardLibraryForEveryFloat)
{
    std::atomic<std::uint64_t> differences{0};
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (std::uint64_t bits = t; bits < (std::uint64_t(1) << 32); bits += threads) {
                const float x = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
                if (std::isfinite(x) && Ours(x) != Reference(x)) ++differences;
            }
        });
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(differences.load(), 0u);
}

}  // namespace
}  // namespace KELO
