// The real program opening OBJ, STL, DOF and own scene files named on its command line, with their
// material library and textures, and a script writing the scenes back out with "exportscene".
#include "base_modules/iodof/dofbytes.h"
#include "e2e/scriptrun.h"
#include "support/sampledata.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>

namespace KELO {
namespace {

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
    // Each export waits for the import of its scene, and "exit" for the exports.
    const std::string script = dir.Write("export.cfg", "listscenes\n"
                                                       "exportscene 0 " + dir.File("oak.obj") + "\n"
                                                       "exportscene 1 " + dir.File("part.stl") + "\n"
                                                       "exit\n");
    const Testing::ProcessResult result = Testing::RunInFolder(KELO_BINARY, {obj.string(), stl.string(), script}, dir.Path());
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

std::uint32_t WordAt(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

// A DOF file's counts of material and geometry records, after checking its frame: "DOF1", a length that
// reaches "EDOF", "MATS" first and "GEOB" right after the materials.
std::pair<std::uint32_t, std::uint32_t> DofCounts(const std::string& bytes)
{
    EXPECT_GE(bytes.size(), 36u);
    if (bytes.size() < 36) return {0, 0};
    EXPECT_EQ(bytes.substr(0, 4), "DOF1");
    EXPECT_EQ(WordAt(bytes, 4), bytes.size() - 12);
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "EDOF");
    EXPECT_EQ(bytes.substr(8, 4), "MATS");
    const std::size_t geob = 16 + WordAt(bytes, 12);
    EXPECT_EQ(bytes.substr(geob, 4), "GEOB");
    EXPECT_EQ(geob + 8 + WordAt(bytes, geob + 4), bytes.size() - 4);
    return {WordAt(bytes, 16), WordAt(bytes, geob + 8)};
}

// A DOF track and an OBJ model with its library and texture; the script writes both as DOF, reads the
// one from OBJ back and writes that again, which must give the same bytes.
TEST(IOFormats, OpensDofFilesAndWritesScenesAsDof)
{
    Testing::TempDir dir;
    using Testing::DofTriangle;
    const std::string png("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08"
                          "\x02\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xdf\xc0\x00"
                          "\x00\x04\x01\x01\x80\xc5\x2a\x18\x5d\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
                          69);   // a 1 x 1 PNG image
    dir.Write("road.png", png);
    dir.Write("tread.png", png);
    const std::string dof = dir.Write("model.dof", Testing::DofFile({{"asphalt", {0.1f, 0.1f, 0.1f, 1}, {0.3f, 0.3f, 0.3f, 1}, 5, 0, {"road.png"}},
                                                                    {"glass", {0, 0, 0, 1}, {0.5f, 0.5f, 1, 0.5f}, 90, 1, {}}},
                                                                   {DofTriangle(0), DofTriangle(1, 1), DofTriangle(0, 2)}));
    dir.Write("parts.mtl", "newmtl rubber\nKa 0.1 0.1 0.1\nKd 0.2 0.2 0.2\nKs 0 0 0\nNs 10\nmap_Kd tread.png\n"
                           "newmtl paint\nKd 0.9 0.1 0.1\nKs 0 0 0\nd 0.5\n");
    const std::string obj = dir.Write("parts.obj", "mtllib parts.mtl\n"
                                                   "v 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\nv 0 0 3\n"
                                                   "vt 0 0\nvt 1 0\nvt 1 1\nvt 0.5 1\nvn 0 0 1\nvn 0 1 0\n"
                                                   "g tyre\nusemtl rubber\nf 1/1/1 2/2/1 3/3/1 4/4/1\n"
                                                   "g body\nusemtl paint\nf 1/1/2 2/2/2 5/4/2\n");
    // Each export waits for the import of its scene; the import of a file waits for its export.
    const std::string script = dir.Write("export.cfg", "listscenes\n"
                                                       "exportscene 0 " + dir.File("out.dof") + "\n"
                                                       "exportscene 1 " + dir.File("fromobj.dof") + "\n"
                                                       "importscene " + dir.File("fromobj.dof") + "\n"
                                                       "listscenes\n"
                                                       "exportscene 2 " + dir.File("again.dof") + "\n"
                                                       "exit\n");
    const Testing::ProcessResult result = Testing::RunInFolder(KELO_BINARY, {dof, obj, script}, dir.Path());
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    int parsed = 0;
    for (std::size_t at = result.err.find("<IODof>Scene parsed in "); at != std::string::npos;
         at = result.err.find("<IODof>Scene parsed in ", at + 1))
        ++parsed;
    EXPECT_EQ(parsed, 2) << result.err;
    std::istringstream lines(result.err);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Error: ") == std::string::npos) continue;
        for (const char* tag : {"<IODof>", "<IODOF>", "<DOFParser>", "<IOObj>", "<OBJParser>", "<MTLParser>", "<IOModule>", "<IOManager>"})
            EXPECT_EQ(line.find(tag), std::string::npos) << line;
    }

    // The DOF model: its two materials and three geometries.
    EXPECT_EQ(DofCounts(Testing::ReadFile(dir.File("out.dof"))), (std::pair<std::uint32_t, std::uint32_t>{2, 3}));
    // The OBJ model: two materials, two geometries; read back and written again, not a byte changes.
    const std::string fromObj = Testing::ReadFile(dir.File("fromobj.dof"));
    EXPECT_EQ(DofCounts(fromObj), (std::pair<std::uint32_t, std::uint32_t>{2, 2}));
    EXPECT_NE(fromObj.find("tread.png"), std::string::npos);
    EXPECT_EQ(Testing::ReadFile(dir.File("again.dof")), fromObj);
}

TEST(IOFormats, AnOBJModelComesBackThroughAKeloFile)
{
    KELO_SKIP_WITHOUT_SAMPLE("obj/oak/oak.obj");
    const fs::path obj = Testing::SamplePath("obj/oak/oak.obj");

    Testing::TempDir dir;
    // OBJ in, the own format and OBJ out; then the own file in and OBJ out again.
    const std::string first = dir.Write("first.cfg", "exportscene 0 " + dir.File("oak.kelo") + "\n"
                                                     "exportscene 0 " + dir.File("direct.obj") + "\n"
                                                     "exit\n");
    Testing::ProcessResult result = Testing::RunInFolder(KELO_BINARY, {obj.string(), first}, dir.Path());
    ASSERT_FALSE(result.timedOut) << result.err;
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_TRUE(fs::exists(dir.File("oak.kelo"))) << result.err;

    const std::string second = dir.Write("second.cfg", "exportscene 0 " + dir.File("through.obj") + "\n"
                                                       "exit\n");
    result = Testing::RunInFolder(KELO_BINARY, {dir.File("oak.kelo"), second}, dir.Path());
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

// A node name whose bytes decode beyond Unicode (F4 90 80 80) reaches both writers as U+FFFD. Writing
// the undecodable character raised the toolkit's assertion, whose dialog held the program for good: no
// later script line, no exit, the export's temporary file left behind.
TEST(IOFormats, ANameBeyondUnicodeIsExportedAndTheRunEnds)
{
    Testing::TempDir dir;
    // The header, then one block adding an assembly node: block kind 0, scene 0, node type 0, file ID 1
    // under the file's root 0, active, its name.
    const std::string kelo = dir.Write("named.kelo", std::string("KELO\0\0", 6) + std::string("\0\0\0\x01\0\0\0\0\0\0\0\x01", 12) +
                                                         std::string("a\xF4\x90\x80\x80z\0", 7));
    const std::string script = dir.Write("export.cfg", "exportscene 0 " + dir.File("out.kelo") + "\n"
                                                       "exportscene 0 " + dir.File("out.csb") + "\n"
                                                       "exit\n");
    const Testing::ProcessResult result = Testing::RunInFolder(KELO_BINARY, {kelo, script}, dir.Path());
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err.find("Assertion failed"), std::string::npos) << result.err;
    for (const char* out : {"out.kelo", "out.csb"}) {
        const std::string bytes = Testing::ReadFile(dir.File(out));
        EXPECT_NE(bytes.find("a\xEF\xBF\xBDz"), std::string::npos) << out;
        EXPECT_EQ(bytes.find("\xF4\x90"), std::string::npos) << out;
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("KELO_") || !name.ends_with(".log")) left.push_back(name);   // the run's log
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"data", "export.cfg", "named.kelo", "out.csb", "out.kelo"}));
}

// Names from an older disk are Latin-1 bytes, no UTF-8: named on the command line or in a script, such
// a file opens all the same.
TEST(IOFormats, OpensFilesWhoseNamesAreNoUtf8)
{
    Testing::TempDir dir;
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    const std::string fromLine = dir.Write("caf\xE9.obj", triangle);
    const std::string fromScript = dir.Write("na\xEFve.obj", triangle);
    const std::string script = dir.Write("open.cfg", "importscene " + fromScript + "\nlistscenes\nexit\n");
    const Testing::ProcessResult result = Testing::RunInFolder(KELO_BINARY, {fromLine, script}, dir.Path());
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
