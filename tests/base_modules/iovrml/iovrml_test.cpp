#include "iovrml/iovrml.h"

#include "base_modules/importtesting.h"
#include "scene/materials/material.h"

#include <gtest/gtest.h>

#include <wx/mstream.h>
#include <wx/zstream.h>

namespace KELO {
namespace {

const std::string SCENE = "#VRML V2.0 utf8\n"
                          "DEF Part Transform { translation 0 0 1 children [\n"
                          "  DEF Plate Shape { appearance Appearance { material Material { diffuseColor 0 0 1 } }\n"
                          "    geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 1 1 0, 0 1 0] } coordIndex [0 1 2 3 -1] } }\n"
                          "] }\n"
                          "Transform { translation 5 0 0 children USE Part }\n";

std::string Gzip(const std::string& text)
{
    wxMemoryOutputStream memory;
    {
        wxZlibOutputStream zip(memory, -1, wxZLIB_GZIP);
        zip.Write(text.data(), text.size());
    }
    std::string out(memory.GetSize(), '\0');
    memory.CopyTo(out.data(), out.size());
    return out;
}

class IOVrmlTest : public Testing::ImportFixture {
protected:
    IOVrmlTest() : ImportFixture("IOVrml", &IOVrml::Create) {}
};

TEST_F(IOVrmlTest, ImportsPlainAndCompressedFilesWhateverTheirNames)
{
    const std::string files[] = {dir.Write("plain.wrl", SCENE), dir.Write("packed.wrl", Gzip(SCENE)),
                                 dir.Write("packed.wrz", Gzip(SCENE)), dir.Write("twice.wrl.gz", Gzip(SCENE))};
    for (const std::string& file : files) {
        CountedPtr<Scene> scene = Import(file);
        ASSERT_TRUE(scene) << file;
        // The DEF'd part and its copy under the second Transform.
        const auto nodes = GeometryNodes(*scene);
        ASSERT_EQ(nodes.size(), 2u) << file;
        EXPECT_EQ(ImportedOf(scene->GetSceneID()).nodesWithGeometry, 2u) << file;
        for (const auto& node : nodes) {
            EXPECT_EQ(node->name, "Plate");
            const CountedPtr<GeometryTriangles> mesh = MeshOf(*scene, *node);
            ASSERT_TRUE(mesh);
            EXPECT_EQ(mesh->indices, (std::vector<std::uint32_t>{0, 1, 2, 3}));
            const CountedPtr<Material> material = MaterialOf(*scene, *node);
            ASSERT_TRUE(material);
            EXPECT_EQ(material->diffuse, (Vector4{0, 0, 1, 1}));
        }
        // Both share one geometry; the copy sits 5 to the right of the original.
        EXPECT_EQ(nodes[0]->geometryID.load(), nodes[1]->geometryID.load());
        const Vector3 a = scene->GetNodeWorldMatrix(nodes[0]->id.load()).TransformPoint({0, 0, 0});
        const Vector3 b = scene->GetNodeWorldMatrix(nodes[1]->id.load()).TransformPoint({0, 0, 0});
        EXPECT_EQ(a, (Vector3{0, 0, 1})) << file;
        EXPECT_EQ(b, (Vector3{5, 0, 1})) << file;
    }
    DrainLog();
    EXPECT_TRUE(log.Contains("<IOVrml>Scene parsed in "));
}

TEST_F(IOVrmlTest, ABrokenFileKeepsWhatWasReadAndIsStillAnnounced)
{
    const std::string broken = dir.Write("broken.wrl", SCENE + "Shape { geometry Box { size 1 2 } }\n");
    const std::string truncated = dir.Write("cut.wrz", Gzip(SCENE).substr(0, 60));
    const std::string empty = dir.Write("empty.wrl", "");
    const std::size_t kept[] = {3, 0, 0};   // the parts read before the bad Box, and its node
    std::size_t k = 0;
    for (const std::string& file : {broken, truncated, empty}) {
        CountedPtr<Scene> scene = ImportIntoExistingScene(file);
        ASSERT_TRUE(scene) << file;
        EXPECT_EQ(GeometryNodes(*scene).size(), kept[k++]) << file;
    }
    EXPECT_TRUE(Logged("<VRMLParser>Scene not loaded properly", 1));
}

}  // namespace
}  // namespace KELO
