// The real program opening OBJ and STL files named on its command line, with their material library and
// textures, and a script writing the scenes back out with "exportscene".
#include "support/process.h"
#include "support/sampledata.h"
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
    KELO_SKIP_WITHOUT_SAMPLE("obj/oak/oak.obj");
    KELO_SKIP_WITHOUT_SAMPLE("stl/plug-aligner.stl");
    const fs::path obj = Testing::SamplePath("obj/oak/oak.obj");
    const fs::path stl = Testing::SamplePath("stl/plug-aligner.stl");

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

// Names from an older disk are Latin-1 bytes, no UTF-8: named on the command line or in a script, such
// a file opens all the same.
TEST(IOFormats, OpensFilesWhoseNamesAreNoUtf8)
{
    Testing::TempDir dir;
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    const std::string fromLine = dir.Write("caf\xE9.obj", triangle);
    const std::string fromScript = dir.Write("na\xEFve.obj", triangle);
    const std::string script = dir.Write("open.cfg", "importscene " + fromScript + "\nwait 1500\nlistscenes\nexit\n");
    const std::map<std::string, std::string> env = {{"TMPDIR", dir.Path().string()},
                                                    {"XDG_DATA_HOME", (dir.Path() / "data").string()},
                                                    {"KELO_LOG_STDERR", "1"},
                                                    {"NO_AT_BRIDGE", "1"},
                                                    {"GDK_BACKEND", "x11"}};
    const Testing::ProcessResult result =
        Testing::RunProcess(KELO_BINARY, {fromLine, script}, env, dir.Path().string(), 90s);
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::size_t parsed = 0;
    for (std::size_t at = result.err.find("<IOObj>Scene parsed in "); at != std::string::npos;
         at = result.err.find("<IOObj>Scene parsed in ", at + 1))
        ++parsed;
    EXPECT_EQ(parsed, 2u) << result.err;
    EXPECT_EQ(result.err.find("<IOModule>File '"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("couldn't be converted"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace KELO
