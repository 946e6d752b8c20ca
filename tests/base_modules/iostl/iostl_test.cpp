/*
 * Runs the STL module through the import and export calls that the application side offers, with
 * files written into a test folder. An import is judged by the nodes, meshes, materials and log
 * lines it leaves; an export by the file's size or beginning and by importing it again. Most tests
 * start from a binary cube whose stated normals are deliberately wrong for five of its six faces,
 * which shows whether normals came from the file or from the corners. Settings reach the module in
 * two ways: set before it exists, they are taken at registration; changed later, they arrive with
 * a delay that the test must wait out.
 */
#include "iostl/iostl.h"

#include "base_modules/importtesting.h"
#include "support/sampledata.h"
#include "kernel/params/parameterregistry.h"
#include "scene/materials/material.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace KELO {
namespace {

using Testing::ReadFile;

// Puts out the raw four bytes of each value, so a vector of three takes 12. A facet is four such
// vectors and two more bytes, 50 in all.
void AppendFloats(std::string& out, std::initializer_list<float> values)
{
    for (float value : values) {
        char bytes[4];
        std::memcpy(bytes, &value, 4);   // the test machines are little-endian, as the format is
        out.append(bytes, 4);
    }
}

// The unit cube's twelve facets in binary form, every stated normal (0, 0, 1), announcing `announced`
// facets.
std::string BinaryCube(std::uint32_t announced = 12)
{
    // The header must be exactly 80 bytes. The eight characters replace eight blanks, so the
    // length stays, and the text does not begin with "solid" as an ASCII file would.
    std::string out(80, ' ');
    out.replace(0, 8, "STLB cub");
    // The count goes out lowest byte first: 12 as 0C 00 00 00, and 1000 as E8 03 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((announced >> (8 * i)) & 0xFF));
    const Vector3 p[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    // Seen from outside, the corners of each face run counter-clockwise, so normals computed from
    // them point outwards. For the first face, 0 3 2 1, that is (0, 0, -1).
    const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    for (const auto& q : quads) {
        // Cut along the diagonal from the first to the third corner, which keeps the direction: 0
        // 3 2 1 becomes 0 3 2 and 0 2 1.
        const int triangles[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
        for (const auto& t : triangles) {
            AppendFloats(out, {0, 0, 1});
            for (int c : t) AppendFloats(out, {p[c].x, p[c].y, p[c].z});
            // The two-byte attribute field that ends a facet. With it the file has 80 + 4 + 12 *
            // 50 = 684 bytes.
            out.append(2, '\0');
        }
    }
    return out;
}

class IOStlTest : public Testing::ImportFixture {
protected:
    IOStlTest() : ImportFixture("IOStl", &IOStl::Create) {}

    // Finds the module by its file extension. The result is empty if there is none or if it is of
    // another type.
    std::shared_ptr<IOStl> Module()
    {
        return std::dynamic_pointer_cast<IOStl>(IO().FindModuleForExtension("stl"));
    }

    // Reports a count other than one but carries on: with several nodes the first is returned,
    // with none an empty pointer, which the caller has to check before using it.
    static CountedPtr<GeometryNode> OnlyNode(const Scene& scene)
    {
        const auto nodes = GeometryNodes(scene);
        EXPECT_EQ(nodes.size(), 1u);
        return nodes.empty() ? CountedPtr<GeometryNode>() : nodes[0];
    }
};

TEST_F(IOStlTest, ImportsABinaryFileIntoOneNodeWithTheSharedMaterial)
{
    const std::string file = dir.Write("cube.stl", BinaryCube());
    ASSERT_EQ(std::filesystem::file_size(file), 684u);
    CountedPtr<Scene> scene = Import(file);
    ASSERT_TRUE(scene);
    CountedPtr<GeometryNode> node = OnlyNode(*scene);
    ASSERT_TRUE(node);
    // A binary file has no solid name, so the node is named after the file.
    EXPECT_EQ(node->name, "cube_node");
    EXPECT_EQ(node->parentID.load(), scene->GetRootID());

    CountedPtr<GeometryTriangles> mesh = MeshOf(*scene, *node);
    ASSERT_TRUE(mesh);
    // Corners are not merged: 12 facets give 36 vertices although the cube has only eight, and the
    // indices simply count up.
    ASSERT_EQ(mesh->vertices.size(), 36u);
    ASSERT_EQ(mesh->normals.size(), 36u);
    const std::vector<GeometryTriangles::Primitive> oneList{{0, GeometryTriangles::TRI_LIST}};
    EXPECT_EQ(mesh->primitives, oneList);
    for (std::uint32_t k = 0; k < 36; ++k) EXPECT_EQ(mesh->indices[k], k);
    // "recomputeNormals" is on by default: the bottom face's normals come from its corners.
    EXPECT_EQ(mesh->normals[0], (Vector3{0, 0, -1}));

    CountedPtr<Material> material = MaterialOf(*scene, *node);
    ASSERT_TRUE(material);
    EXPECT_EQ(material->name, "STLDefault");
    EXPECT_EQ(material->diffuse, (Vector4{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(material->specular, (Vector4{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(material->renderStateFlags, Material::RENDER_DOUBLE_SIDED);

    const auto imported = ImportedOf(scene->GetSceneID());
    EXPECT_EQ(imported.nodesWithGeometry, 1u);
    DrainLog();
    EXPECT_TRUE(log.Contains("<IOStl>Scene parsed in "));
}

// The name is the whole rest of the "solid" line, blank and number included. The colour's three
// values go into both diffuse and specular, with 1 as the fourth.
TEST_F(IOStlTest, AnAsciiSolidNamesTheNodeAndItsColourTheMaterial)
{
    const std::string file = dir.Write("part.stl", "solid Bracket 7\n"
                                                   "color 1 0.25 0\n"
                                                   "facet normal 0 0 5\n outer loop\n"
                                                   "  vertex 0 0 0\n  vertex 1 0 0\n  vertex 0 1 0\n"
                                                   " endloop\nendfacet\n"
                                                   "endsolid Bracket 7\n");
    CountedPtr<Scene> scene = Import(file);
    ASSERT_TRUE(scene);
    CountedPtr<GeometryNode> node = OnlyNode(*scene);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->name, "Bracket 7");
    CountedPtr<Material> material = MaterialOf(*scene, *node);
    ASSERT_TRUE(material);
    EXPECT_EQ(material->diffuse, (Vector4{1, 0.25f, 0, 1}));
    EXPECT_EQ(material->specular, (Vector4{1, 0.25f, 0, 1}));
    CountedPtr<GeometryTriangles> mesh = MeshOf(*scene, *node);
    ASSERT_TRUE(mesh);
    // The file states a normal of length 5. The mesh must have length 1, in the direction that the
    // corners give as well.
    EXPECT_EQ(mesh->normals, std::vector<Vector3>(3, Vector3{0, 0, 1}));
}

// The first solid has a tab after the keyword and two facets, the second a blank and one facet, so
// 6 and 3 corners show that no facet went to the wrong node. Without a colour line both get the
// default material, yet their geometries must be two different ones.
TEST_F(IOStlTest, EachSolidOfAFileIsANodeOfItsOwn)
{
    const std::string facet = "facet normal 0 0 1\n outer loop\n  vertex 0 0 0\n  vertex 1 0 0\n  vertex 0 1 0\n"
                              " endloop\nendfacet\n";
    const std::string file = dir.Write("assembly.stl", "solid\tbase\n" + facet + facet + "endsolid base\n" +
                                                         "solid cover\n" + facet + "endsolid cover\n");
    CountedPtr<Scene> scene = Import(file);
    ASSERT_TRUE(scene);
    const auto nodes = GeometryNodes(*scene);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->name, "base");
    EXPECT_EQ(nodes[1]->name, "cover");
    std::size_t corners[2] = {};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(nodes[i]->parentID.load(), scene->GetRootID());
        CountedPtr<GeometryTriangles> mesh = MeshOf(*scene, *nodes[i]);
        ASSERT_TRUE(mesh) << i;
        corners[i] = mesh->vertices.size();
        EXPECT_EQ(MaterialOf(*scene, *nodes[i])->name, "STLDefault");
    }
    EXPECT_EQ(corners[0], 6u);
    EXPECT_EQ(corners[1], 3u);
    EXPECT_NE(nodes[0]->geometryID.load(), nodes[1]->geometryID.load());
    EXPECT_EQ(ImportedOf(scene->GetSceneID()).nodesWithGeometry, 2u);
}

TEST_F(IOStlTest, WithoutRecomputedNormalsTheFileNormalsStay)
{
    // Set before the module exists: it takes the setting when it registers its parameter.
    kernel->GetParameters().Set(ParameterID("IOStl", "recomputeNormals", "*"), "0", wxString());
    CountedPtr<Scene> scene = Import(dir.Write("cube.stl", BinaryCube()));
    ASSERT_TRUE(scene);
    ASSERT_TRUE(Module());
    EXPECT_FALSE(Module()->GetRecomputeNormals());
    CountedPtr<GeometryTriangles> mesh = MeshOf(*scene, *OnlyNode(*scene));
    ASSERT_TRUE(mesh);
    // All 36 are the stated (0, 0, 1), even on the bottom face, where computing would have given
    // (0, 0, -1).
    EXPECT_EQ(mesh->normals, std::vector<Vector3>(36, Vector3{0, 0, 1}));
}

// The text case breaks off in its second facet, after a complete first one; the binary case
// announces 1000 facets but holds 12. In both nothing of the mesh may be kept, while the node and
// its material remain. Three errors are expected: the exact cause, the parser's general one and
// the module's with the file's path.
TEST_F(IOStlTest, AFailedFileLeavesItsNodeAndMaterialWithoutGeometry)
{
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"bad.stl",
         "solid bad\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n"
         "facet outer\n",
         "<STLParser>Unexpected token: 'facet outer'"},
        {"count.stl", BinaryCube(1000), "Error parsing STL count"},
    };
    for (const auto& c : cases) {
        const std::string file = dir.Write(c.name, c.bytes);
        CountedPtr<Scene> scene = ImportIntoExistingScene(file);
        ASSERT_TRUE(scene) << c.name;
        CountedPtr<GeometryNode> node = OnlyNode(*scene);
        ASSERT_TRUE(node) << c.name;
        EXPECT_FALSE(MeshOf(*scene, *node)) << c.name;
        EXPECT_TRUE(MaterialOf(*scene, *node)) << c.name;
        EXPECT_TRUE(Logged(c.message, LOG_ERROR)) << c.name;
        EXPECT_TRUE(Logged("<STLParser>Scene not loaded properly", LOG_ERROR)) << c.name;
        EXPECT_TRUE(Logged("<IOStl>Scene not loaded from '" + file + "'", LOG_ERROR)) << c.name;
    }
}

TEST_F(IOStlTest, ExportsBinaryOrAsciiAndReadsItBack)
{
    CountedPtr<Scene> scene = Import(dir.Write("cube.stl", BinaryCube()));
    ASSERT_TRUE(scene);
    // The shift is on the node and not in the mesh, so the files show whether the export applies
    // the node's transform.
    scene->SetTranslation(OnlyNode(*scene)->id, {0, 0, 10});

    const std::string binary = dir.File("out.stl");
    IO().ExportScene(scene, scene->GetRootID(), wxString::FromUTF8(binary));
    EXPECT_EQ(ReadFile(binary).size(), 684u);

    // By now the import has brought the module into being, so the new value has to travel to it.
    kernel->GetParameters().Set(ParameterID("IOStl", "saveBinary", "0"), "0", wxString());
    // PARAM_CHANGED travels through the main queue to the module's thread.
    ASSERT_TRUE(Testing::WaitUntil([&] {
        DrainLog();
        return !Module()->GetSaveBinary();
    }));
    const std::string ascii = dir.File("ascii.stl");
    IO().ExportScene(scene, scene->GetRootID(), wxString::FromUTF8(ascii));
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with "solid ".
    EXPECT_EQ(ReadFile(ascii).rfind("solid ", 0), 0u);

    // Both read back as the same twelve facets, moved up by the node's translation.
    for (const std::string& file : {binary, ascii}) {
        CountedPtr<Scene> back = Import(file);
        ASSERT_TRUE(back) << file;
        CountedPtr<GeometryTriangles> mesh = MeshOf(*back, *OnlyNode(*back));
        ASSERT_TRUE(mesh) << file;
        CountedPtr<GeometryTriangles> original = MeshOf(*scene, *OnlyNode(*scene));
        ASSERT_EQ(mesh->vertices.size(), original->vertices.size()) << file;
        for (std::size_t k = 0; k < mesh->vertices.size(); ++k) {
            // Comparing for equality works because the cube's coordinates and the shift are small
            // whole numbers, which floats hold exactly: (1, 1, 1) must come back as (1, 1, 11).
            // The normals stay, since a shift does not turn them.
            EXPECT_EQ(mesh->vertices[k], original->vertices[k] + Vector3({0, 0, 10})) << file << " corner " << k;
            EXPECT_EQ(mesh->normals[k], original->normals[k]) << file << " corner " << k;
        }
    }
}

TEST_F(IOStlTest, AnExportThatCannotBeWrittenIsReportedAndLeavesNothing)
{
    CountedPtr<Scene> scene = Import(dir.Write("cube.stl", BinaryCube()));
    ASSERT_TRUE(scene);
    // The folders in this path do not exist, and the export must not create them.
    const std::string target = dir.File("missing/folder/out.stl");
    IO().ExportScene(scene, scene->GetRootID(), wxString::FromUTF8(target));
    EXPECT_TRUE(log.Has("<IOStl>File '" + target + "' cannot be created: No such file or directory", LOG_ERROR));
    EXPECT_FALSE(std::filesystem::exists(target));

    // A folder in the way is refused before anything is written: reported, not announced as saved.
    const std::string folder = dir.File("taken.stl");
    std::filesystem::create_directory(folder);
    IO().ExportScene(scene, scene->GetRootID(), wxString::FromUTF8(folder));
    EXPECT_TRUE(log.Has("<IOStl>File '" + folder + "' cannot be created: it is a folder", LOG_ERROR));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_FALSE(log.Contains("Scene saved in"));
    // Just "cube.stl" and the folder "taken.stl" may be there. A "missing" folder or a leftover of
    // either export would raise the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);   // no temporary file left
}

// Reads each sample, exports it in binary form and reads the copy. Nothing is moved in between, so
// the vertices must be equal in value and order.
TEST_F(IOStlTest, SampleFilesRoundTrip)
{
    KELO_SKIP_WITHOUT_SAMPLE("stl");
    const std::filesystem::path folder = Testing::SamplePath("stl");
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // The comparison is case-sensitive, so a file ending in ".STL" is passed over and not
        // counted.
        if (entry.path().extension() != ".stl") continue;
        ++files;
        const std::string name = entry.path().filename().string();
        CountedPtr<Scene> scene = Import(entry.path().string());
        ASSERT_TRUE(scene) << name;
        CountedPtr<GeometryTriangles> mesh = MeshOf(*scene, *OnlyNode(*scene));
        ASSERT_TRUE(mesh) << name;
        EXPECT_GT(mesh->vertices.size(), 0u) << name;

        const std::string copy = dir.File("copy-" + name);
        IO().ExportScene(scene, scene->GetRootID(), wxString::FromUTF8(copy));
        // 84 bytes of header and count, then 50 per facet. Multiplying before dividing loses
        // nothing, as the corners come in threes: 36 would give 1800 / 3 + 84 = 684.
        EXPECT_EQ(ReadFile(copy).size(), 84 + 50 * mesh->vertices.size() / 3) << name;
        CountedPtr<Scene> back = Import(copy);
        ASSERT_TRUE(back) << name;
        CountedPtr<GeometryTriangles> again = MeshOf(*back, *OnlyNode(*back));
        ASSERT_TRUE(again) << name;
        EXPECT_EQ(again->vertices, mesh->vertices) << name;
    }
    // Keeps the test from passing when the folder is there but holds few or no matching files.
    EXPECT_GE(files, 5);
}

}  // namespace
}  // namespace KELO
