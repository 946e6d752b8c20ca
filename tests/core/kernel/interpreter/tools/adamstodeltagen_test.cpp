/*
 * Checks the adamstodeltagen command, which turns a table of positions and angles into three text
 * files beside the input: times, translations and axis-angle rotations. The table tests hand their
 * text to Convert, which runs the command through an Interpreter and returns what the three files
 * hold. The last test calls RotationAxisAngle directly, on matrices built by Rows.
 */
#include "kernel/interpreter/interpreter.h"
#include "kernel/interpreter/tools/adamstodeltagen.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace KELO {
namespace {

using Testing::ReadFile;

struct TableFiles {
    std::string time, tran, rot;
};

// The table goes into the caller's folder, so the outputs last as long as that folder. A caller
// that counts log records must create its LogCapture before this call.
TableFiles Convert(const Testing::TempDir& dir, const std::string& table)
{
    const std::string input = dir.Write("motion.tab", table);
    Interpreter interpreter;
    EXPECT_TRUE(interpreter.Execute("adamstodeltagen " + wxString::FromUTF8(input)));
    return {ReadFile(input + "_time.txt"), ReadFile(input + "_tran.txt"), ReadFile(input + "_rot.txt")};
}

// Times run evenly from 0 to 1, so the middle one of three rows gets 1 / 2 = 0.5. The fourth
// column turns about z, the fifth about x.
TEST(AdamsToDeltaGen, WritesTimesTranslationsAndRotations)
{
    Testing::TempDir dir;
    // No rotation, a half turn about z and a half turn about x.
    const TableFiles files = Convert(dir, "1 2 3 0 0 0\n4 5 6 180 0 0\n7.5 -8 9 0 180 0\n");
    EXPECT_EQ(files.time, "\t\t0\r\n\t\t0.5\r\n\t\t1\r\n");
    EXPECT_EQ(files.tran, "\t\t1 2 3 \r\n\t\t4 5 6 \r\n\t\t7.5 -8 9 \r\n");
    EXPECT_EQ(files.rot, "\t\t0 1 0 0 \r\n\t\t0 0 1 -3.14159 \r\n\t\t1 0 0 -3.14159 \r\n");
}

// The blank line starts no section, so 4 5 6 is still the second row. The rows after "Rotation"
// fill the next columns from the first row down: the second ends as 4 5 6 180 0 0.
TEST(AdamsToDeltaGen, LaterSectionsAddColumnsToTheSameRows)
{
    Testing::TempDir dir;
    Testing::LogCapture log;
    const TableFiles files = Convert(dir,
                                     "# exported motion\n"
                                     "Time X Y Z\n"
                                     "1 2 3\n"
                                     "\n"
                                     "4 5 6\n"
                                     "Rotation\n"
                                     "0 0 0\n"
                                     "180\t0 0\n");
    EXPECT_EQ(files.tran, "\t\t1 2 3 \r\n\t\t4 5 6 \r\n");
    EXPECT_EQ(files.rot, "\t\t0 1 0 0 \r\n\t\t0 0 1 -3.14159 \r\n");
    int sections = 0;
    for (const auto& record : log.Records()) sections += record.text == "Start new section";
    EXPECT_EQ(sections, 2);
}

TEST(AdamsToDeltaGen, ASingleRowHasTheTimeZeroByZero)
{
    Testing::TempDir dir;
    const TableFiles files = Convert(dir, "1 2 3 4 5 6\n");
    // The expected text is how older Windows C runtimes print the result of 0 / 0, wanted here on
    // every platform.
    EXPECT_EQ(files.time, "\t\t1.#IND000\r\n");
}

TEST(AdamsToDeltaGen, ShortRowsCountMissingValuesAsZero)
{
    Testing::TempDir dir;
    const TableFiles files = Convert(dir, "1 2\n3 4 5 180\n");
    EXPECT_EQ(files.tran, "\t\t1 2 0 \r\n\t\t3 4 5 \r\n");
    EXPECT_EQ(files.rot, "\t\t0 1 0 0 \r\n\t\t0 0 1 -3.14159 \r\n");
}

TEST(AdamsToDeltaGen, AMissingFileIsReported)
{
    Testing::TempDir dir;
    Testing::LogCapture log;
    Interpreter interpreter;
    const std::string missing = dir.File("none.tab");
    // The command returns true even though the file is missing; the log record and the absent
    // output tell of the failure.
    EXPECT_TRUE(interpreter.Execute("adamstodeltagen " + wxString::FromUTF8(missing)));
    EXPECT_TRUE(log.Has("<AdamsToDeltaGen>File '" + missing + "' not found", 1));
    EXPECT_FALSE(std::filesystem::exists(missing + "_time.txt"));
}

struct AxisCase {
    Matrix4 m;
    AxisAngle want;
};

// Takes the upper 3x3 part row by row, so the fourth value lands in m[4]. It needs nine values, as
// fewer would be read past their end.
Matrix4 Rows(std::initializer_list<float> upper)
{
    Matrix4 m;
    auto value = upper.begin();
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) m[4 * row + column] = *value++;
    return m;
}

TEST(AdamsToDeltaGen, AxisAndAngleOfEachKindOfMatrix)
{
    const float halfPi = 1.57079637f;   // acos(0) in single precision
    // The half-turn angle is not the float nearest to pi but about 11 float steps below it;
    // EXPECT_FLOAT_EQ allows 4, so pi cannot stand in for it.
    const AxisCase CASES[] = {
        {Rows({1, 0, 0, 0, 1, 0, 0, 0, 1}), {0, 1, 0, 0}},                        // identity
        {Rows({-1, 0, 0, 0, 1, 0, 0, 0, -1}), {0, 1, 0, -3.14159012f}},          // half turn about y
        {Rows({-1, 0, 0, 0, -1, 0, 0, 0, -1}), {0.7071f, 0.7071f, 0, -3.14159012f}},   // all diagonal small
        {Rows({0, 1, 0, -1, 0, 0, 0, 0, 1}), {0, 0, -1, -halfPi}},               // a quarter turn
        {Rows({1, 0, 0, 0, 0, -1, 0, 1, 0}), {1, 0, 0, -halfPi}},
    };
    for (const AxisCase& c : CASES) {
        const AxisAngle got = RotationAxisAngle(c.m);
        EXPECT_FLOAT_EQ(got.x, c.want.x) << c.m.ToString();
        EXPECT_FLOAT_EQ(got.y, c.want.y) << c.m.ToString();
        EXPECT_FLOAT_EQ(got.z, c.want.z) << c.m.ToString();
        EXPECT_FLOAT_EQ(got.angle, c.want.angle) << c.m.ToString();
    }
}

}  // namespace
}  // namespace KELO
