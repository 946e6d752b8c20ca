/*
 * Compares the returned text with the expected decimal digits for zero, small values, 4294967296,
 * which is one past the 32-bit range, and the largest 64-bit value.
 */
#include "base/text/unsignedtostring.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace KELO {
namespace {

TEST(UnsignedToString, WritesPlainDecimalDigits)
{
    struct Case {
        std::uint64_t value;
        const char* want;
    };
    const Case cases[] = {{0, "0"}, {7, "7"}, {10, "10"}, {1000000, "1000000"}, {4294967296u, "4294967296"},
                          {18446744073709551615u, "18446744073709551615"}};
    for (const Case& c : cases) EXPECT_EQ(UnsignedToString(c.value), c.want) << c.want;
}

}  // namespace
}  // namespace KELO
