/*
 * Checks that a cube map name joins name, ID and suffix with underscores, and that an empty name
 * keeps the leading underscore.
 */
#include "scene/materials/cubemapname.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

TEST(CubemapName, JoinsNameIDAndSuffix)
{
    EXPECT_EQ(MakeCubemapName("Hood", 17), "Hood_17_cubemap");
    EXPECT_EQ(MakeCubemapName("", 3), "_3_cubemap");
    EXPECT_EQ(MakeCubemapName(wxString::FromUTF8("Kühler"), 0), wxString::FromUTF8("Kühler_0_cubemap"));
    EXPECT_TRUE(MakeCubemapName("Hood", 17).EndsWith(CUBEMAP_SUFFIX));
}

}  // namespace
}  // namespace KELO
