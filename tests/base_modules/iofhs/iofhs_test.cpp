/*
 * Runs small scene texts through the importer and checks both the scene that results and the log
 * lines left behind. The fixture's tests import in the background and look at the result once the
 * import has finished, while the last test runs an import job directly on its own thread. A
 * failure is recognised by its log message together with the absence of a "Scene parsed" message.
 */
#include "iofhs/iofhs.h"

#include "base_modules/importtesting.h"
#include "scene/materials/material.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

const std::string SCENE = "MODEL \"Bracket\"\nFHSVERSION 1200\nPOINTORDER COUNTERCLOCKWISE\n"
                          "DEFMAT steel { DIFFUSE ( 0.5 0.5 0.6 ) }\n"
                          "ASSEMBLY part TRANSLATE ( 0 0 1 ) {\n"
                          "  GEOMETRY plate DESCX \"SIZES 4 1 0\" USEMAT steel POLYPOOL { P(0 0 0) P(1 0 0) P(1 1 0) P(0 1 0) }\n"
                          "  { QUADS { 0 1 2 3 } }\n"
                          "  GEOMETRY copy TRANSLATE ( 5 0 0 ) FROM plate\n"
                          "}\n";

class IOFhsTest : public Testing::ImportFixture {
protected:
    IOFhsTest() : ImportFixture("IOFhs", &IOFhs::Create) {}
};

TEST_F(IOFhsTest, ImportsHierarchyGeometryAndMaterialsAndNamesTheScene)
{
    CountedPtr<Scene> scene = Import(dir.Write("bracket.fhs", SCENE));
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->GetName(), "Bracket");
    const auto nodes = GeometryNodes(*scene);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(ImportedOf(scene->GetSceneID()).nodesWithGeometry, 2u);
    // FROM shares the mesh: both nodes carry one geometry ID.
    EXPECT_EQ(nodes[0]->geometryID.load(), nodes[1]->geometryID.load());
    const CountedPtr<GeometryTriangles> mesh = MeshOf(*scene, *nodes[0]);
    ASSERT_TRUE(mesh);
    // The quad keeps its four corners as four indices; split into two triangles it would have six.
    EXPECT_EQ(mesh->indices, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    const CountedPtr<Material> material = MaterialOf(*scene, *nodes[0]);
    ASSERT_TRUE(material);
    EXPECT_EQ(material->name, "steel");
    // The assembly's (0, 0, 1) and the copy's own (5, 0, 0) add up to (5, 0, 1), so losing the
    // parent's translation fails here.
    const Vector3 at = scene->GetNodeWorldMatrix(nodes[1]->id.load()).TransformPoint({0, 0, 0});
    EXPECT_EQ(at, (Vector3{5, 0, 1}));
    EXPECT_TRUE(Logged("<FHSParser>Nodes parsed: 3 (2 geometry nodes, 0 light nodes)", 3));
}

TEST_F(IOFhsTest, KeepsTheNameOfASceneNamedOtherwise)
{
    CountedPtr<Scene> scene = ImportIntoExistingScene(dir.Write("named.fhs", SCENE));
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->GetName(), "existing");
    EXPECT_EQ(GeometryNodes(*scene).size(), 2u);
}

TEST_F(IOFhsTest, ABrokenFileIsReportedAsAFailure)
{
    const std::string file = dir.Write("broken.fhs", "MODEL m\nASSEMBLY a {\n");
    const std::uint16_t sceneID = IO().ImportScene(wxString::FromUTF8(file), 0xFFFF, 0);
    // A scene ID comes back although the assembly's brace is left open; the failure shows in the
    // log once the import has ended.
    ASSERT_NE(sceneID, 0xFFFF);
    ASSERT_TRUE(WaitImported(sceneID));
    EXPECT_TRUE(Logged("<IOFhs>Scene not loaded from '" + file + "'", 1));
    for (const auto& record : log.Records()) EXPECT_EQ(record.text.find("Scene parsed"), std::string::npos) << record.text;
}

// A file that is gone by the time its job runs.
TEST(IOFhsImportJob, AMissingFileIsReportedAsAFailure)
{
    Testing::LogCapture log;
    Testing::TempDir dir;
    const std::string file = dir.File("gone.fhs");
    IOFhs::IOFhsImportJob job(ImportTarget{}, wxString::FromUTF8(file), 3, 0);
    job.Run();
    EXPECT_TRUE(log.Has("<IOFhs>Scene not loaded from '" + file + "'", 1));
    for (const auto& record : log.Records()) EXPECT_EQ(record.text.find("Scene parsed"), std::string::npos) << record.text;
}

}  // namespace
}  // namespace KELO
