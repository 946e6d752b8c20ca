// A large OBJ file read as the import reads it: the file in pieces, its chunks and the numbering of a
// large group on real threads, which must give exactly what reading in order on one thread gives. Run
// under ThreadSanitizer: the threads share the file's bytes and the group's look-up tables.
#include "ioobj/objparser.h"

#include "base_modules/ioobj/objtesting.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <wx/wfstream.h>

#include <random>
#include <sstream>
#include <vector>

namespace KELO {
namespace {

using Testing::OnFourThreads;
using Testing::SameBits;

TEST(OBJParserStress, ThreadsReadALargeFileAsOneThreadDoes)
{
    // Positions that repeat, some that are no numbers, faces of three and four corners, absolute and
    // relative numbers, over 8 MB: read in pieces, in chunks and numbered on several threads.
    std::mt19937 random(21);
    std::ostringstream text;
    for (int k = 0; k < 200000; ++k)
        text << "v " << (k % 997 == 5 ? std::string("-1.#IND") : std::to_string(random() % 500)) << ' ' << k % 300 << " 1\n";
    text << "g part\n";
    for (int k = 0; k < 300000; ++k) {
        text << "f " << random() % 200000 + 1 << ' ' << -1 - static_cast<int>(random() % 1000) << ' ' << random() % 200000 + 1;
        if (k % 10 == 0) text << ' ' << random() % 200000 + 1;
        text << '\n';
    }
    const std::string file = text.str();
    ASSERT_GT(file.size(), 8u << 20);
    Testing::TempDir folder;
    const std::string path = folder.Write("large.obj", file);

    ObjScene inOrder;
    OBJParser one("large.obj");
    one.SetShareVertices(true);
    ASSERT_TRUE(one.Parse(std::span(reinterpret_cast<const std::byte*>(file.data()), file.size()), inOrder));
    ASSERT_EQ(inOrder.groups.size(), 1u);
    const ObjGeometry& want = inOrder.groups[0].geometry;

    for (int round = 0; round < 3; ++round) {
        wxFileInputStream stream(path);
        ASSERT_TRUE(stream.IsOk());
        OBJParser parser("large.obj");
        parser.SetShareVertices(true);
        parser.SetParallelFor(OnFourThreads);
        ObjScene read;
        ASSERT_TRUE(parser.Parse(stream, read));
        ASSERT_EQ(read.groups.size(), 1u);
        const ObjGeometry& got = read.groups[0].geometry;
        EXPECT_TRUE(SameBits(got.vertices, want.vertices)) << "round " << round;
        EXPECT_EQ(got.corners, want.corners) << "round " << round;
        EXPECT_EQ(got.indices, want.indices) << "round " << round;
        EXPECT_EQ(got.primitives, want.primitives) << "round " << round;
    }
}

}  // namespace
}  // namespace KELO
