// The real program opening an FHS file named on its command line: the scene takes the model's name,
// and its geometry is there to be written out again.
#include "e2e/scriptrun.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace KELO {
namespace {

// A line counts only if it begins with start: rfind from position 0 can match nowhere else. The
// trailing space in "v " therefore keeps "vn" and "vt" lines out of the vertex count.
int CountLines(const std::string& text, const std::string& start)
{
    std::istringstream lines(text);
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(start, 0) == 0) ++count;
    return count;
}

TEST(FhsImport, OpensAnFhsFileFromTheCommandLine)
{
    Testing::TempDir dir;
    // The pool holds four corners of a unit square, and the six indices split it into triangles 0
    // 1 2 and 0 2 3, which share corners 0 and 2.
    const std::string fhs = dir.Write("bracket.fhs", "MODEL \"Bracket\"\nFHSVERSION 1200\nPOINTORDER COUNTERCLOCKWISE\n"
                                                     "DEFMAT steel { DIFFUSE ( 0.5 0.5 0.6 ) }\n"
                                                     "ASSEMBLY part TRANSLATE ( 0 0 1 ) {\n"
                                                     "  GEOMETRY plate USEMAT steel POLYPOOL { P(0 0 0) P(1 0 0) P(1 1 0) P(0 1 0) }\n"
                                                     "  { TRIANGLES { 0 1 2 0 2 3 } }}\n");
    const std::string script = dir.Write("export.cfg", "listscenes\nexportscene 0 " + dir.File("out.obj") + "\nexit\n");
    const Testing::ProcessResult result = Testing::RunInFolder(KELO_BINARY, {fhs, script}, dir.Path());
    // Stops the test here, since a run cut short has no complete log or export to check.
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("<IOFhs>Scene parsed in "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("SceneID = 0, name = Bracket"), std::string::npos) << result.err;
    // An error from any part of the program fails the test, not just one from the importer.
    EXPECT_EQ(result.err.find("Error: "), std::string::npos) << result.err;
    const std::string obj = Testing::ReadFile(dir.File("out.obj"));
    // Shared corners must be written once: 4 vertices, not 6.
    EXPECT_EQ(CountLines(obj, "v "), 4) << obj;
    EXPECT_EQ(CountLines(obj, "f "), 2) << obj;
}

}  // namespace
}  // namespace KELO
