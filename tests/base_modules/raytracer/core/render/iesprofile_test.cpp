// IES photometric profiles: reading, refusing broken files, interpolation and the lookup angles.
#include "raytracer/core/render/iesprofile.h"

#include "base/text/textparser.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cmath>

namespace KELO {
namespace {

using Testing::LogCapture;
using Testing::TempDir;

// Three vertical angles by two horizontal ones, candela multiplier 2.
const char* const PROFILE =
    "IESNA:LM-63-2002\r\n[TEST] lamp\r\n[MANUFAC] nobody\r\nTILT=NONE\r\n"
    "1 1000 2 3 2 1 1 0.5 0.5 0\n"
    "1 1 100\n"
    "0 45 90\n"
    "0 90\n"
    "100 80 40\n"
    "60 50 20\n";

// The name is used in messages only; the text comes from memory. The test of broken files looks
// for it in the log.
bool ReadText(IESProfile& profile, const char* text)
{
    TextParser parser(text);
    return profile.Read(parser, "test.ies");
}

TEST(IESProfile, ReadsTheHeaderAnglesAndCandelaValuesTimesTheMultiplier)
{
    IESProfile profile;
    // The first number line holds ten values: lamps, lumens, multiplier, the vertical and then the
    // horizontal count, type, units and three sizes. The next line ends with the watts.
    ASSERT_TRUE(ReadText(profile, PROFILE));
    EXPECT_EQ(profile.lampCount, 1);
    EXPECT_EQ(profile.lumensPerLamp, 1000.0f);
    EXPECT_EQ(profile.candelaMultiplier, 2.0f);
    EXPECT_EQ(profile.verticalCount, 3);
    EXPECT_EQ(profile.horizontalCount, 2);
    EXPECT_EQ(profile.photometricType, 1);
    EXPECT_EQ(profile.width, 0.5f);
    EXPECT_EQ(profile.height, 0.0f);
    EXPECT_EQ(profile.inputWatts, 100.0f);
    EXPECT_EQ(profile.verticalAngles, (std::vector<float>{0, 45, 90}));
    EXPECT_EQ(profile.horizontalAngles, (std::vector<float>{0, 90}));
    // Stored by horizontal angle first, with all vertical values of one angle together, so the
    // index is h * verticalCount + v. The multiplier 2 is already applied, and Sample does not
    // apply it again.
    EXPECT_EQ(profile.candela, (std::vector<float>{200, 160, 80, 120, 100, 40}));
}

TEST(IESProfile, SamplesBilinearlyAndGivesZeroOutsideItsAngles)
{
    IESProfile profile;
    ASSERT_TRUE(ReadText(profile, PROFILE));
    // The horizontal angle comes before the vertical one, as in Sample.
    struct Case {
        float h, v, want;
    };
    // At (45, 22.5) the vertical step gives 180 for horizontal 0 and 110 for 90, and their mean is
    // 145. The end angles themselves still count, as (90, 90) shows, but beyond them the result is
    // 0 rather than the nearest value.
    const Case cases[] = {
        {0, 0, 200},   {90, 45, 100},   {0, 90, 80},  {90, 90, 40},
        {45, 0, 160},  {45, 22.5f, 145}, {0, 67.5f, 120},
        {0, -10, 0},   {91, 0, 0},      {-1, 0, 0},   {0, 90.5f, 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(profile.Sample(c.h, c.v), c.want, 1e-4f) << c.h << ", " << c.v;

    // A single horizontal angle serves only that angle.
    IESProfile single;
    // With one horizontal angle there is no interval to interpolate in, so only the vertical step
    // remains: halfway between 10 and 30 is 20.
    ASSERT_TRUE(ReadText(single, "TILT=NONE\n1 1 1 2 1 1 1 0 0 0\n1 1 1\n0 90\n0\n10 30\n"));
    EXPECT_NEAR(single.Sample(0, 45), 20, 1e-5f);
    EXPECT_EQ(single.Sample(5, 45), 0);
    // A profile that was never read has no angles and must not be indexed.
    EXPECT_EQ(IESProfile().Sample(0, 0), 0);
}

TEST(IESProfile, LookupAnglesInTheLightsFrame)
{
    float h, v;
    // The matrix leads from the world into the light's frame, where the light shines along -z;
    // that axis is zero in both angles.
    IESProfile::Angles(Matrix4(), {0, 0, -1}, h, v);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(v, 0);
    // The vertical angle keeps its sign. A profile whose angles start at 0 therefore gives no
    // light for this direction.
    IESProfile::Angles(Matrix4(), {0, -1, -1}, h, v);
    EXPECT_NEAR(h, 0, 1e-4f);
    EXPECT_NEAR(v, -45, 1e-3f);
    // The length of 2 must not matter, as callers pass directions that are not normalised.
    IESProfile::Angles(Matrix4(), {2, 0, 0}, h, v);
    EXPECT_NEAR(h, 90, 1e-3f);
    EXPECT_EQ(v, 0);
    IESProfile::Angles(Matrix4(), {0, 0, 1}, h, v);
    EXPECT_NEAR(h, 180, 1e-3f);
    EXPECT_NEAR(v, 180, 1e-3f);
    // A light turned to shine along world -y: straight down is its axis.
    Matrix4 inverse;
    // The second column becomes (0, 0, 1) and the third (0, -1, 0), so (0, -3, 0) turns into (0,
    // 0, -3), which lies on the axis.
    inverse.m[5] = 0;
    inverse.m[6] = 1;
    inverse.m[9] = -1;
    inverse.m[10] = 0;
    IESProfile::Angles(inverse, {0, -3, 0}, h, v);
    EXPECT_NEAR(h, 0, 1e-4f);
    EXPECT_NEAR(v, 0, 1e-4f);
}

TEST(IESProfile, BrokenFilesAreRefusedWithAMessageAndLeaveAnEmptyProfile)
{
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    };
    // Each text breaks off at a different stage of reading, and the message names that stage with
    // the count it wanted. In "lying counts" the product of the counts would overflow 32 bits, but
    // the shortage of vertical angles is reported first. A word such as "ninety" ends the numbers
    // just as the end of the text does.
    const Case cases[] = {
        {"no tilt line", "IESNA:LM-63-2002\n1 1 1 1 1 1 1 0 0 0\n1 1 1\n0\n0\n5\n", "no \"TILT=NONE\" line"},
        {"tilt data included", "TILT=INCLUDE\n1\n2\n0 90\n1 1\n1 1 1 1 1 1 1 0 0 0\n1 1 1\n0\n0\n5\n",
         "no \"TILT=NONE\" line"},
        {"empty", "", "no \"TILT=NONE\" line"},
        {"no angles", "TILT=NONE\n1 1 1 0 2 1 1 0 0 0\n1 1 1\n0 90\n", "angle counts 0 x 2"},
        {"negative count", "TILT=NONE\n1 1 1 -3 2 1 1 0 0 0\n1 1 1\n", "angle counts -3 x 2"},
        {"counts missing", "TILT=NONE\n1 1 1\n", "angle counts 0 x 0"},
        {"short vertical angles", "TILT=NONE\n1 1 1 3 1 1 1 0 0 0\n1 1 1\n0 45\n", "before its 3 vertical angles"},
        {"short horizontal angles", "TILT=NONE\n1 1 1 1 3 1 1 0 0 0\n1 1 1\n0\n0 90\n",
         "before its 3 horizontal angles"},
        {"truncated candela", "TILT=NONE\n1 1 1 2 2 1 1 0 0 0\n1 1 1\n0 90\n0 90\n1 2 3\n",
         "before its 4 candela values"},
        {"lying counts", "TILT=NONE\n1 1 1 2000000000 2000000000 1 1 0 0 0\n1 1 1\n0 90\n",
         "before its 2000000000 vertical angles"},
        {"text for numbers", "TILT=NONE\n1 1 1 2 1 1 1 0 0 0\n1 1 1\n0 ninety\n0\n1 2\n",
         "before its 2 vertical angles"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One capture per case, so that a message from an earlier case cannot satisfy a later
        // check.
        LogCapture log;
        IESProfile profile;
        profile.candela = {1};   // left from before: must go
        EXPECT_FALSE(ReadText(profile, c.text));
        EXPECT_TRUE(profile.IsEmpty());
        EXPECT_TRUE(profile.verticalAngles.empty());
        // The header counts are reset along with the arrays; a count without its values would lead
        // Sample past the end.
        EXPECT_EQ(profile.verticalCount, 0);
        EXPECT_EQ(profile.Sample(0, 0), 0);
        EXPECT_TRUE(log.Contains(c.message));
        EXPECT_TRUE(log.Contains("test.ies"));
    }
}

TEST(IESProfile, TheCacheReadsAFileOnceAndKeepsUnreadableOnesEmpty)
{
    LogCapture log;
    TempDir dir;
    const std::string path = dir.Write("lamp.ies", PROFILE);
    IESProfileCache cache;
    const IESProfile* first = cache.Get(path);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->candela.size(), 6u);
    dir.Write("lamp.ies", "TILT=NONE\n");   // a changed file is not read again
    // The same pointer comes back, so light records that share a file can hold it.
    EXPECT_EQ(cache.Get(path), first);
    EXPECT_EQ(first->candela.size(), 6u);

    const IESProfile* missing = cache.Get(dir.File("missing.ies"));
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->IsEmpty());
    // The failure is stored as an entry of its own, so a missing file does not have to be tried
    // again for each light. The two requests for lamp.ies count once.
    EXPECT_EQ(cache.Size(), 2u);
    EXPECT_TRUE(log.Contains("missing.ies"));
}

}  // namespace
}  // namespace KELO
