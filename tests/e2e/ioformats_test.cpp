// The real program opening OBJ, STL and own scene files named on its command line, with their material
// library and textures, and a script writing the scenes back out with "exportscene".
#include "support/process.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace KELO {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

int CountLines(const std::string& text, const std::string& start)
{
    std::istringstream lines(text);
    std::string line;
    int count = 0;
    while (std::getline(lines, line))
        if (line.rfind(start, 0) == 0) ++count;
    return count;
}

TEST(IOFormats, OpensModelsFromTheCommandLineAndExportsThem)
{
    const fs::path data(KELO_DATA_DIR);
    const fs::path obj = data / "obj" / "oak" / "oak.obj";
    const fs::path stl = data / "stl" / "plug-aligner.stl";
    if (!fs::exists(obj) || !fs::exists(stl)) GTEST_SKIP() << "no sample files at " << data;

    Testing::TempDir dir;
    const std::string script = dir.Write("export.cfg", "wait 2000\n"
                                                       "listscenes\n"
                                                       "exportscene 0 " + dir.File("oak.obj") + "\n"
                                                       "exportscene 1 " + dir.File("part.stl") + "\n"
                                                       "wait 300\n"
                                                       "exit\n");
    const std::map<std::string, std::string> env = {{"TMPDIR", dir.Path().string()},
                                                    {"XDG_DATA_HOME", (dir.Path() / "data").string()},
                                                    {"KELO_LOG_STDERR", "1"},
                                                    {"NO_AT_BRIDGE", "1"},
                                                    {"GDK_BACKEND", "x11"}};
    const Testing::ProcessResult result =
        Testing::RunProcess(KELO_BINARY, {obj.string(), stl.string(), script}, env, dir.Path().string(), 90s);
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("<IOObj>Scene parsed in "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("<IOStl>Scene parsed in "), std::string::npos) << result.err;
    // Neither the files, nor their library, nor the textures' folder gave an error.
    std::istringstream lines(result.err);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Error: ") == std::string::npos) continue;
        for (const char* tag : {"<IOObj>", "<OBJParser>", "<MTLParser>", "<IOStl>", "<STLParser>", "<IOModule>", "<IOManager>"})
            EXPECT_EQ(line.find(tag), std::string::npos) << line;
    }

    // The oak: its three groups of faces, as triangles.
    const std::string oak = Testing::ReadFile(dir.File("oak.obj"));
    EXPECT_EQ(CountLines(oak, "o "), 1) << oak.substr(0, 200);
    EXPECT_EQ(CountLines(oak, "g "), 3);
    EXPECT_EQ(CountLines(oak, "f "), 555);   // all triangles already
    EXPECT_EQ(CountLines(oak, "vt "), CountLines(oak, "v "));

    // The part: as many facets as the file it came from (2484 bytes, binary).
    EXPECT_EQ(fs::file_size(dir.File("part.stl")), fs::file_size(stl));
}

TEST(IOFormats, AnOBJModelComesBackThroughAKeloFile)
{
    const fs::path obj = fs::path(KELO_DATA_DIR) / "obj" / "oak" / "oak.obj";
    if (!fs::exists(obj)) GTEST_SKIP() << "no sample files at " << obj;

    Testing::TempDir dir;
    const std::map<std::string, std::string> env = {{"TMPDIR", dir.Path().string()},
                                                    {"XDG_DATA_HOME", (dir.Path() / "data").string()},
                                                    {"KELO_LOG_STDERR", "1"},
                                                    {"NO_AT_BRIDGE", "1"},
                                                    {"GDK_BACKEND", "x11"}};
    // OBJ in, the own format and OBJ out; then the own file in and OBJ out again.
    const std::string first = dir.Write("first.cfg", "wait 2000\n"
                                                     "exportscene 0 " + dir.File("oak.kelo") + "\n"
                                                     "exportscene 0 " + dir.File("direct.obj") + "\n"
                                                     "wait 300\n"
                                                     "exit\n");
    Testing::ProcessResult result = Testing::RunProcess(KELO_BINARY, {obj.string(), first}, env, dir.Path().string(), 90s);
    ASSERT_FALSE(result.timedOut) << result.err;
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_TRUE(fs::exists(dir.File("oak.kelo"))) << result.err;

    const std::string second = dir.Write("second.cfg", "wait 2000\n"
                                                       "exportscene 0 " + dir.File("through.obj") + "\n"
                                                       "wait 300\n"
                                                       "exit\n");
    result = Testing::RunProcess(KELO_BINARY, {dir.File("oak.kelo"), second}, env, dir.Path().string(), 90s);
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("<IOKelo>Scene parsed in "), std::string::npos) << result.err;
    std::istringstream lines(result.err);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Error: ") == std::string::npos) continue;
        for (const char* tag : {"<IOKelo>", "<KELODeSerializer>", "<KELOSerializer>", "<IOModule>", "<IOManager>"})
            EXPECT_EQ(line.find(tag), std::string::npos) << line;
    }

    // The same groups, vertices and faces; only the scene's name on the first line differs.
    const std::string direct = Testing::ReadFile(dir.File("direct.obj"));
    const std::string through = Testing::ReadFile(dir.File("through.obj"));
    EXPECT_EQ(CountLines(through, "f "), 555);
    EXPECT_EQ(direct.substr(direct.find('\n')), through.substr(through.find('\n')));
}

}  // namespace
}  // namespace KELO
