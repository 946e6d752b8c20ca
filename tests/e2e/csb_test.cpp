// The real program opening a CSB file named on its command line together with the DeltaGen variant file
// beside it, and a script writing the scene back out as CSB with "exportscene".
#include "base_modules/iocsb/csbbytes.h"
#include "e2e/scriptrun.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>

namespace KELO {
namespace {

using namespace Testing;

// A door (one triangle, material "paint") in a group "body" moved up by 2.
std::string CarFile()
{
    Bytes nodes = ShapeElement(0, {0}, "door");
    nodes.Append(TranslationElement({0, 2, 0}, {0}));
    nodes.Append(GroupElement({1}, "body"));
    return CsbFile()
        .List(0, 1, MaterialRecord("", {0.8f, 0.1f, 0.1f}))
        .List(3, 1, AppearanceRecord({.material = 0, .name = "paint"}))
        .List(4, 1, FloatArray(2, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0}))
        .List(8, 1, IndexArray({0, 1, 2}))
        .List(14, 1, GeosetElement(68, {.coords = 0, .coordIndices = 0}))
        .List(16, 1, Bytes().I32s({14, 0}))
        .List(17, 3, nodes)
        .End(2)
        .Data();
}

const char* const VARIANTS = R"(<?xml version="1.0" encoding="UTF-8"?>
<stateMachine>
<version>2.0</version>
<stateEngine autoType="geometry">
 <stateObject name="doors"><state>shut</state><state>open</state><activeState>open</activeState></stateObject>
 <condition><actionListName>openList</actionListName>
  <stateCondition><state>open</state><stateObjectName>doors</stateObjectName></stateCondition></condition>
 <actionList name="openList"><action type="component"><actor>door</actor><value>1</value></action></actionList>
</stateEngine>
</stateMachine>
)";

TEST(CsbFiles, OpensACsbFileWithItsVariantsAndExportsItAsCsb)
{
    TempDir dir;
    const std::string model = dir.Write("model.csb", CarFile());
    dir.Write("model.xml", VARIANTS);
    const std::string exported = dir.File("exported.csb");
    // The export waits for the import of the command line's file, and "exit" for the export.
    const std::string script = dir.Write("export.cfg", "listscenes\n"
                                                       "exportscene 0 " + exported + "\n"
                                                       "exit\n");
    const ProcessResult result = RunInFolder(KELO_BINARY, {model, script}, dir.Path());
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("<IOCsb>Scene parsed in "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("<DeltaGenVariantParser>File version: 2.0"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Scene saved in"), std::string::npos) << result.err;
    std::istringstream lines(result.err);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Error: ") == std::string::npos && line.find("Warning: ") == std::string::npos) continue;
        for (const char* tag : {"<IOCsb>", "<IOCSB>", "<CSBParser>", "<DeltaGenVariantParser>", "<IOModule>", "<IOManager>"})
            EXPECT_EQ(line.find(tag), std::string::npos) << line;
    }

    // The export: a CSB file of the writer's version holding the scene's names and the door's triangle.
    const std::string bytes = ReadFile(exported);
    ASSERT_GE(bytes.size(), 16u);
    std::int32_t header[2];
    std::memcpy(header, bytes.data(), sizeof header);
    EXPECT_EQ(std::uint32_t(header[0]), 0xdb0c3d00u);
    EXPECT_EQ(header[1], -868);
    for (const char* name : {"door", "body", "paint"}) EXPECT_NE(bytes.find(name), std::string::npos) << name;
    std::int32_t end[3];
    std::memcpy(end, bytes.data() + bytes.size() - sizeof end, sizeof end);
    EXPECT_EQ(end[0], -1);
    EXPECT_EQ(end[1], 17);
}

}  // namespace
}  // namespace KELO
