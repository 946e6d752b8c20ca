/*
 * Checks the text that StreamWriter and WriteDecimalInt put into a wxMemoryOutputStream, number by
 * number and as chained pieces. The writer holds text back, so a test has to flush it or let it be
 * destroyed before it looks at the stream with Contents. One test reads the written numbers back
 * through TextParser, which ties the written form of infinities and NaN to the reader.
 */
#include "base/text/streamwriter.h"

#include "base/text/textparser.h"
#include "support/memorystream.h"

#include <gtest/gtest.h>
#include <wx/mstream.h>

#include <cmath>
#include <limits>
#include <string>

namespace KELO {
namespace {

using Testing::Contents;

struct FloatCase {
    float value;
    const char* want;
};

TEST(StreamWriter, WritesFloatsInTheShortForm)
{
    const float inf = std::numeric_limits<float>::infinity();
    const FloatCase cases[] = {
        {1.5f, "1.5"},   {0.25f, "0.25"}, {12345678.0f, "12345678"}, {1e9f, "1e9"},
        {-0.5f, "-0.5"}, {0.0f, "0"},     {1e-39f, "1e-39"},             {-2.0f, "-2"},
        {std::numeric_limits<float>::quiet_NaN(), "1.#IND000"},      {-inf, "-1.#INF000"},
        {inf, "1.#INF000"},
    };
    for (const FloatCase& c : cases) {
        wxMemoryOutputStream out;
        // The temporary writer is destroyed at the end of this statement, and that hands its text
        // to the stream. A named writer would need a Flush before Contents could show the number.
        StreamWriter(out).WriteFloat(c.value);
        EXPECT_EQ(Contents(out), c.want) << c.want;
    }
}

TEST(StreamWriter, WritesDecimalIntegers)
{
    // The smallest value has no positive counterpart in 32 bits: negating -2147483648 as a signed
    // number overflows, so this row shows whether the digits are taken without that step.
    const struct {
        std::int32_t value;
        const char* want;
    } cases[] = {{0, "0"}, {7, "7"}, {-1, "-1"}, {100, "100"}, {-40010, "-40010"},
                 {std::numeric_limits<std::int32_t>::max(), "2147483647"},
                 {std::numeric_limits<std::int32_t>::min(), "-2147483648"}};
    for (const auto& c : cases) {
        wxMemoryOutputStream out;
        WriteDecimalInt(out, c.value);
        EXPECT_EQ(Contents(out), c.want) << c.want;
        wxMemoryOutputStream chained;
        StreamWriter(chained).WriteInt(c.value);
        EXPECT_EQ(Contents(chained), c.want) << c.want;
    }
}

TEST(StreamWriter, ChainsALine)
{
    wxMemoryOutputStream out;
    StreamWriter writer(out);
    writer.WriteString("v ").WriteFloat(1.0f).WriteString(" ").WriteFloat(0.5f).WriteString(" ").WriteFloat(-2.0f);
    writer.WriteString("").WriteString(nullptr).WriteString("\r\n");   // empty texts write nothing
    writer.Flush();
    EXPECT_EQ(Contents(out), "v 1 0.5 -2\r\n");
}

TEST(StreamWriter, SpecialValuesReadBackAsThemselves)
{
    wxMemoryOutputStream out;
    StreamWriter writer(out);
    writer.WriteFloat(std::numeric_limits<float>::quiet_NaN()).WriteString(" ");
    writer.WriteFloat(-std::numeric_limits<float>::infinity()).WriteString(" ");
    writer.WriteFloat(std::numeric_limits<float>::infinity()).WriteString(" ").WriteFloat(0.25f);
    writer.Flush();
    TextParser parser(Contents(out).c_str());
    float value = 0;
    ASSERT_TRUE(parser.ReadFloat(value, nullptr));
    // NaN compares unequal to itself, so EXPECT_EQ cannot check it.
    EXPECT_TRUE(std::isnan(value));
    for (float want : {-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), 0.25f}) {
        ASSERT_TRUE(parser.ReadFloat(value, nullptr));
        EXPECT_EQ(value, want);
    }
}

// The writer hands its text over in blocks: whatever the mix of short pieces, numbers and texts longer
// than a block, the stream gets every byte in order once the writer flushes or goes.
TEST(StreamWriter, EveryPieceReachesTheStreamInOrderAcrossBlocks)
{
    std::string want;
    wxMemoryOutputStream out;
    {
        StreamWriter writer(out);
        // Sent while short pieces may still wait in the writer: those must reach the stream first.
        // The lines before it come to about 289 KB and those after it to about 300 KB, so blocks
        // fill up on both sides.
        const std::string longText(200 * 1024, 'L');
        for (int i = 0; i < 60000; ++i) {
            writer.WriteInt(i).WriteString(" ").WriteFloat(0.5f).WriteString("\n");
            want += std::to_string(i) + " 0.5\n";
            if (i == 30000) {
                writer.WriteString(longText.c_str());
                want += longText;
            }
        }
        writer.Flush();
        EXPECT_EQ(Contents(out), want);
        char buffer[16] = "in a buffer";   // an array is written up to its zero byte, not whole
        writer.WriteString(buffer).WriteString("tail");   // written when the writer goes
        want += "in a buffertail";
    }
    EXPECT_EQ(Contents(out), want);
}

}  // namespace
}  // namespace KELO
