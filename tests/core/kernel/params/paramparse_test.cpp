/*
 * Checks the parsers that turn a parameter's text into a typed field. They return whether the text
 * was accepted, and the tests expect a refusal to leave the field as it was and to log the type
 * and the parameter's ID. The table tests check both outcomes by filling the field with a marker
 * value first and capturing the log anew for each case.
 */
#include "kernel/params/paramparse.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

const ParameterID ID("Nav", "speed", "0");

struct IntCase {
    const char* text;
    bool ok;
    std::int32_t value;
};

TEST(ParamParse, Integers)
{
    const IntCase cases[] = {
        {"42", true, 42}, {"  -7", true, -7}, {"+8px", true, 8}, {"\t12 34", true, 12},
        {"2147483647", true, 2147483647}, {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0}, {"99999999999999999999999", false, 0},   // overflow is refused, not wrapped
        {"", false, 0}, {"abc", false, 0}, {"-", false, 0}, {"+ 5", false, 0},
    };
    for (const IntCase& c : cases) {
        Testing::LogCapture log;
        // No case expects 99, so a field that still holds it shows that the refused text wrote
        // nothing.
        std::int32_t field = 99;
        EXPECT_EQ(ParseIntParam(c.text, ID, field), c.ok) << c.text;
        EXPECT_EQ(field, c.ok ? c.value : 99) << c.text;
        EXPECT_EQ(log.Has("<Param>Invalid parameter type (INT)Nav.speed.0", 1), !c.ok) << c.text;
    }
}

struct ULongCase {
    const char* text;
    bool ok;
    std::uint32_t value;
};

TEST(ParamParse, UnsignedAndIDs)
{
    const ULongCase ulongs[] = {{"500ms", true, 500}, {" +250", true, 250}, {"4294967295", true, 4294967295u},
                                {"4294967297", false, 0}, {"-5", false, 0}, {"", false, 0}};
    for (const ULongCase& c : ulongs) {
        Testing::LogCapture log;
        std::uint32_t field = 1;
        EXPECT_EQ(ParseULongParam(c.text, ID, field), c.ok) << c.text;
        EXPECT_EQ(field, c.ok ? c.value : 1u) << c.text;
        EXPECT_EQ(log.Has("<Param>Invalid parameter type (ULONG)Nav.speed.0", 1), !c.ok) << c.text;
    }

    // For an ID, -1 is accepted and gives the none ID, all bits set; -2 is refused instead of
    // being wrapped.
    const ULongCase ids[] = {{"-1", true, 0xFFFFFFFFu}, {"17", true, 17}, {"4294967296", false, 0}, {"-2", false, 0}};
    for (const ULongCase& c : ids) {
        Testing::LogCapture log;
        std::uint32_t field = 3;
        EXPECT_EQ(ParseIDParam(c.text, ID, field), c.ok) << c.text;
        EXPECT_EQ(field, c.ok ? c.value : 3u) << c.text;
        EXPECT_EQ(log.Has("<Param>Invalid parameter type (ID)Nav.speed.0", 1), !c.ok) << c.text;
    }
    std::uint16_t scene = 4;
    // In a 16-bit field the none ID is 0xFFFF, so -1 and 65535 end in the same value, and 65536 is
    // the first number out of range.
    EXPECT_TRUE(ParseIDParam("-1", ID, scene));
    EXPECT_EQ(scene, 0xFFFF);
    EXPECT_FALSE(ParseIDParam("65536", ID, scene));
    EXPECT_TRUE(ParseIDParam("65535", ID, scene));
}

TEST(ParamParse, FloatsAndVectors)
{
    Testing::LogCapture log;
    float f = 2.0f;
    EXPECT_TRUE(ParseFloatParam(" 1.5e1", ID, f));
    EXPECT_EQ(f, 15.0f);
    EXPECT_FALSE(ParseFloatParam("fast", ID, f));
    EXPECT_EQ(f, 15.0f);
    EXPECT_TRUE(log.Has("<Param>Invalid parameter type (FLOAT) Nav.speed.0 fast", 1));

    float v[3] = {9, 9, 9};
    // Commas and blanks both separate numbers, and a text with fewer numbers than the count asks
    // for is refused.
    EXPECT_TRUE(ParseVectorParam("1, 2 3", ID, v, 3));
    EXPECT_EQ(v[2], 3.0f);
    EXPECT_FALSE(ParseVectorParam("1 2", ID, v, 3));
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_TRUE(log.Has("<Param>Invalid parameter type (VECTOR)Nav.speed.0 1 2", 1));
}

}  // namespace
}  // namespace KELO
