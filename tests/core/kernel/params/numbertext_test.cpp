/*
 * Checks the arithmetic on number steps and the two text forms of a double. PowerOfTenStep and
 * ScaleStep both give a power of ten, and ScaleStep also moves it up or down. FormatNumberShort,
 * FormatNumberExact and ParseNumberText cover the way to text and back, and one test sends exact
 * texts through the parser again.
 */
#include "kernel/params/numbertext.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <optional>

namespace KELO {
namespace {

TEST(NumberText, StepsArePowersOfTen)
{
    struct Case {
        double step;
        double want;
    };
    const Case cases[] = {{0.5, 1}, {5, 1}, {0.05, 0.1}, {50, 10}, {1, 1}, {0, 1}, {-3, 1}, {NAN, 1},
                          {DBL_TRUE_MIN, 1e-307}, {1e-320, 1e-307}, {INFINITY, 1e308}, {DBL_MAX, 1e308}};
    for (const Case& c : cases) EXPECT_EQ(PowerOfTenStep(c.step), c.want) << "step " << c.step;
}

TEST(NumberText, ScaledStepsMoveOnePowerAndStayInRange)
{
    struct Case {
        double step;
        int direction;
        double want;
    };
    // The expected values fit a move made before the exponent is cut toward zero. Step 0.5 has the
    // exponent -0.3: one up is 0.7, cut to 0, so the result is 1 and not 10; one down is -1.3, cut
    // to -1, so it is 0.1.
    const Case cases[] = {{1, 1, 10}, {1, -1, 0.1}, {0.5, 1, 1}, {0.5, -1, 0.1}, {0, 1, 1}, {-2, -1, 1},
                          {1e308, 1, 1e308}, {1e-307, -1, 1e-307}};
    for (const Case& c : cases) EXPECT_EQ(ScaleStep(c.step, c.direction), c.want) << c.step << " " << c.direction;
}

TEST(NumberText, TheShownTextIsShortAndTheSentTextExact)
{
    EXPECT_EQ(FormatNumberShort(1234567), "1.23457e+06");
    EXPECT_EQ(FormatNumberShort(0.1), "0.1");
    EXPECT_EQ(FormatNumberShort(-2.5), "-2.5");
    EXPECT_EQ(FormatNumberShort(NAN), "nan");
    // The value travels as typed: every digit the double holds, and it reads back bit for bit.
    EXPECT_EQ(FormatNumberExact(1234567), "1234567");
    EXPECT_EQ(FormatNumberExact(0.1), "0.1");
    for (double x : {0.1 + 0.2, 1.0 / 3.0, DBL_MAX, -DBL_MIN, 123456.789012345})
        EXPECT_EQ(ParseNumberText(FormatNumberExact(x)), x) << FormatNumberExact(x);
}

TEST(NumberText, ReadsOnlyWholeNumbers)
{
    struct Case {
        const char* text;
        std::optional<double> want;
    };
    const Case cases[] = {{"12", 12},       {" -1.5e2 ", -150}, {"+3", 3},         {"1e999", INFINITY},
                          {"12abc", {}},    {"abc", {}},        {"", {}},          {"  ", {}},
                          {"1,5", {}},      {"+-1", {}},        {"0x10", {}}};
    for (const Case& c : cases) EXPECT_EQ(ParseNumberText(c.text), c.want) << '"' << c.text << '"';
    // NaN equals nothing, itself included, so it can't be a row of the table.
    const std::optional<double> nan = ParseNumberText("nan");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
}

}  // namespace
}  // namespace KELO
