/*
 * Checks SameFileName against a table of path pairs. Each row holds two paths, a mask of the parts
 * to compare and the verdict expected, and one loop puts the pair to the function in both orders.
 */
#include "base/text/samefilename.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

constexpr std::uint32_t NAME = FILE_NAME_PART_NAME;
constexpr std::uint32_t EXT = FILE_NAME_PART_EXTENSION;
constexpr std::uint32_t DIR = FILE_NAME_PART_DIRECTORY;

struct SameCase {
    const char* a;
    const char* b;
    std::uint32_t mask;
    bool want;
};

// A worked row: wood.tar.gz splits at its last point into wood.tar and gz, so against wood.gz the
// extensions agree and the names do not. With mask 0 no part is compared, and even a path and an
// empty text count as the same.
const SameCase SAME_CASES[] = {
    {"/a/wood.png", "/b/wood.png", NAME | EXT, true},
    {"/a/wood.png", "/b/wood.png", NAME | EXT | DIR, false},
    {"/a/wood.png", "/a/wood.png", NAME | EXT | DIR, true},
    {"/a/wood.png", "/a/wood.jpg", NAME, true},
    {"/a/wood.png", "/a/wood.jpg", EXT, false},
    {"/a/wood.png", "/a/oak.png", EXT | DIR, true},
    {"/a/wood.png", "/a/Wood.png", NAME, false},   // case counts
    {"/a/wood.png", "/a/wood.PNG", EXT, false},
    {"C:\\cad\\wood.png", "/tmp/wood.png", NAME | EXT, true},
    {"C:\\cad\\wood.png", "D:\\cad\\wood.png", DIR, false},   // the volume is part of the directory
    {"C:\\cad\\wood.png", "C:/cad/wood.png", DIR, false},   // directories compare as texts
    {"/a/wood.tar.gz", "/b/wood.tar.gz", NAME | EXT, true},
    {"/a/wood.tar.gz", "/b/wood.gz", EXT, true},   // after the last point
    {"/a/wood.tar.gz", "/b/wood.gz", NAME, false},
    {"/a.b/wood", "/a.b/wood.", NAME, true},   // a point in a folder is no extension
    {"/a.b/wood", "/c/wood", EXT, true},
    {"", "", NAME | EXT | DIR, true},
    {"/a/wood.png", "", 0, true},
};

TEST(SameFileName, ComparesTheChosenParts)
{
    for (const SameCase& c : SAME_CASES) {
        EXPECT_EQ(SameFileName(c.a, c.b, c.mask), c.want) << c.a << " / " << c.b << " mask " << c.mask;
        // The verdict must not depend on which path comes first.
        EXPECT_EQ(SameFileName(c.b, c.a, c.mask), c.want) << c.b << " / " << c.a << " mask " << c.mask;
    }
}

}  // namespace
}  // namespace KELO
