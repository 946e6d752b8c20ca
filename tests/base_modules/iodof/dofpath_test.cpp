#include "iodof/dofpath.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

struct PathCase {
    const char* name;
    std::optional<wxString> want;
};

TEST(DofPathInFolder, KeepsNamesBelowTheFolder)
{
    const PathCase cases[] = {
        {"road.dof", "/t/road.dof"},
        {"maps\\asphalt.dds", "/t/maps/asphalt.dds"},
        {"maps/./sub//x.png", "/t/maps/sub/x.png"},
        {"C:\\textures\\x.png", "/t/textures/x.png"},   // a drive of its own is dropped
        {"d:x.png", "/t/x.png"},
        {"/abs/x.png", "/t/abs/x.png"},                 // so is a root
        {"\\\\server\\share\\x.png", "/t/server/share/x.png"},
        {"..\\x.png", std::nullopt},                    // climbing out is refused
        {"maps/../../x.png", std::nullopt},
        {"maps/..", std::nullopt},
        {"", std::nullopt},
        {"./", std::nullopt},
        {"C:", std::nullopt},
        {"1:x.png", "/t/1:x.png"},                      // no drive letter: an ordinary name
        {"..x.png", "/t/..x.png"},
    };
    for (const PathCase& c : cases) EXPECT_EQ(DofPathInFolder("/t/", c.name), c.want) << c.name;
    EXPECT_EQ(DofPathInFolder("", "a\\b.dof"), wxString("a/b.dof"));
}

}  // namespace
}  // namespace KELO
