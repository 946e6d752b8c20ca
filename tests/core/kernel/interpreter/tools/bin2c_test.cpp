/*
 * Checks bin2c, which writes a file's bytes as a C array into a header named after the input plus
 * ".h". A table of small inputs runs through the Interpreter command and is compared with the
 * exact header text; a large input and a blocked output go straight to WriteBin2C. The failure
 * test also checks the log and what is left in the folder.
 */
#include "kernel/interpreter/interpreter.h"
#include "kernel/interpreter/tools/bin2c.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace KELO {
namespace {

using Testing::ReadFile;

struct Bin2CCase {
    // The array takes its name from this, with each dot turned into an underscore: my.data.bin
    // gives my_data_bin.
    const char* name;
    // A std::string, since the input may hold zero bytes, where a plain C string would end.
    std::string bytes;
    std::string header;
};

std::string Counting(int count)
{
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += char(i);
    return bytes;
}

const Bin2CCase BIN2C_CASES[] = {
    {"a.bin", "\x01\x02\xff", "static const unsigned char a_bin[3]={\n0x01, 0x02, 0xff};\n"},
    {"empty.dat", "", "static const unsigned char empty_dat[0]={};\n"},
    {"my.data.bin", std::string("\0", 1), "static const unsigned char my_data_bin[1]={\n0x00};\n"},
    // 25 values a line: the 26th starts the next one.
    {"b.bin", Counting(26),
     "static const unsigned char b_bin[26]={\n0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, "
     "0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, \n0x19};\n"},
    {"noext", "A", "static const unsigned char noext[1]={\n0x41};\n"},
};

TEST(Bin2C, WritesTheBytesAsACArray)
{
    Testing::TempDir dir;
    Interpreter interpreter;
    for (const Bin2CCase& c : BIN2C_CASES) {
        const std::string input = dir.Write(c.name, c.bytes);
        EXPECT_TRUE(interpreter.Execute("bin2c \"" + wxString::FromUTF8(input) + "\"")) << c.name;
        EXPECT_EQ(ReadFile(input + ".h"), c.header) << c.name;
    }
}

TEST(Bin2C, LongInputIsStreamedWhole)
{
    Testing::TempDir dir;
    const std::string input = dir.Write("big.bin", std::string(200000, '\x7f'));
    ASSERT_TRUE(WriteBin2C(wxString::FromUTF8(input)));
    const std::string header = ReadFile(input + ".h");
    EXPECT_EQ(header.rfind("static const unsigned char big_bin[200000]={\n0x7f, 0x7f", 0), 0u);
    // 200000 bytes fill 8000 lines: one line feed after the opening brace, 7999 between lines and
    // one at the end make 8001. A full last line adds no empty one.
    EXPECT_EQ(std::count(header.begin(), header.end(), '\n'), 200000 / 25 + 1);
    EXPECT_EQ(header.substr(header.size() - 9), ", 0x7f};\n");
}

TEST(Bin2C, FailuresAreReportedAndLeaveNoTrace)
{
    Testing::TempDir dir;
    Testing::LogCapture log;
    Interpreter interpreter;
    const std::string missing = dir.File("missing.bin");
    EXPECT_FALSE(interpreter.Execute("bin2c " + wxString::FromUTF8(missing)));
    EXPECT_TRUE(log.Has("<Interpreter>bin2c '" + missing + "' not found", 1));

    // An output that cannot be replaced stays as it was, and no temporary file is left behind.
    const std::string input = dir.Write("c.bin", "abc");
    std::filesystem::create_directory(input + ".h");
    // With a file inside, the folder in the output's place cannot be cleared away by a plain
    // remove.
    dir.Write("c.bin.h/keep", "kept");
    EXPECT_FALSE(WriteBin2C(wxString::FromUTF8(input)));
    EXPECT_TRUE(log.Has("<Interpreter>bin2c cannot write '" + input + ".h'", 1));
    EXPECT_EQ(ReadFile(input + ".h/keep"), "kept");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) ++entries;
    // Just c.bin and the folder c.bin.h: the iterator does not descend to "keep", and the missing
    // input left no header.
    EXPECT_EQ(entries, 2u);
}

}  // namespace
}  // namespace KELO
