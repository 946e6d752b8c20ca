/*
 * Runs OBJ files through import and export of the module and checks the scenes that come out. The
 * tests write OBJ and MTL text into a temporary folder, import it through the fixture and look at
 * nodes, merged meshes, materials and log messages. Expected counts follow from the text itself,
 * such as shared corners and rows on group borders. Merging and texture loading run on other
 * threads, so some checks wait for a result or repeat the import. Export is tested by importing
 * the written file again and comparing it with the first scene.
 */
#include "ioobj/ioobj.h"
#include "ioobj/objmerge.h"
#include "ioobj/objparser.h"

#include "base_modules/importtesting.h"
#include "kernel/params/parameterregistry.h"
#include "scene/materials/material.h"
#include "support/sampledata.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>

#include <filesystem>
#include <map>

namespace KELO {
namespace {

using Testing::ReadFile;

// The first four positions have z = 0 and the next four z = 1. OBJ counts from 1, so the faces use
// the numbers 1 to 8.
const char* const CUBE_POSITIONS = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n";
// Six quads name 24 corners but only eight positions, which gives the tests 8 vertices merged, 24
// unmerged and 12 triangles.
const char* const CUBE_QUADS = "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 3 4 8 7\nf 2 3 7 6\nf 1 5 8 4\n";

// A height field of side x side positions, two triangles per cell, in `groups` groups of rows.
std::string Grid(int side, int groups)
{
    // x and y differ between any two positions, so a merge by value cannot join two of them. The
    // height just varies between 0 and 4.
    std::string text;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            text += "v " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string((x * 7 + y * 3) % 5) + "\n";
    // Rounds up so that no more than the requested groups come out: with side 300 and 6 groups,
    // 299 rows of cells give 304 / 6 = 50 per group, and the last group gets the remaining 49.
    const int rowsPerGroup = (side - 1 + groups - 1) / groups;
    for (int y = 0; y + 1 < side; ++y) {
        if (y % rowsPerGroup == 0) text += "g rows" + std::to_string(y) + "\n";
        for (int x = 0; x + 1 < side; ++x) {
            // Corners of one cell, counted from 1. With side 3 the first cell has a = 1, b = 2, c
            // = 4 and d = 5, giving the triangles 1 2 5 and 1 5 4 that share the diagonal.
            const int a = y * side + x + 1, b = a + 1, c = a + side, d = c + 1;
            text += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(d) + "\nf " +
                    std::to_string(a) + " " + std::to_string(d) + " " + std::to_string(c) + "\n";
        }
    }
    return text;
}

class IOObjTest : public Testing::ImportFixture {
protected:
    IOObjTest() : ImportFixture("IOObj", &IOObj::Create) {}

    std::map<wxString, CountedPtr<Material>> Materials(const Scene& scene)
    {
        std::vector<CountedPtr<Material>> all;
        scene.GetMaterials(all);
        std::map<wxString, CountedPtr<Material>> byName;
        // Should two materials share a name, the later one in the scene's list wins.
        for (const auto& material : all)
            if (material) byName[material->name] = material;
        return byName;
    }

    static std::size_t Triangles(const GeometryTriangles& mesh)
    {
        std::vector<std::uint32_t> indices;
        // The mesh may hold quads, so its own indices cannot be counted in threes. The index list
        // asked for here is already split into triangles, and a quad counts as two.
        mesh.GetTriangleIndices(indices, false);
        return indices.size() / 3;
    }
};

TEST_F(IOObjTest, ACubesCornersMergeIntoEightVertices)
{
    CountedPtr<Scene> scene = Import(dir.Write("cube.obj", std::string(CUBE_POSITIONS) + CUBE_QUADS));
    ASSERT_TRUE(scene);
    const auto nodes = GeometryNodes(*scene);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->name, "cube_node");
    CountedPtr<GeometryTriangles> mesh = MeshOf(*scene, *nodes[0]);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->vertices.size(), 8u);
    // Merging lowers the number of vertices, not of corners: the faces stay quads with four
    // indices each.
    EXPECT_EQ(mesh->indices.size(), 24u);
    EXPECT_EQ(mesh->primitives.size(), 6u);
    EXPECT_EQ(Triangles(*mesh), 12u);
    // The grey, double-sided default of a file without materials.
    CountedPtr<Material> material = MaterialOf(*scene, *nodes[0]);
    ASSERT_TRUE(material);
    EXPECT_EQ(material->name, "OBJDefault");
    EXPECT_EQ(material->diffuse, (Vector4{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(material->specular, (Vector4{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(material->renderStateFlags, Material::RENDER_DOUBLE_SIDED);
    DrainLog();
    EXPECT_TRUE(log.Contains("<IOObj>Scene parsed in "));
}

// A large group whose corners name positions only comes merged from the reader: in the scene it must be
// what the merge of its shared vertices gives, positions named twice under other numbers included.
TEST_F(IOObjTest, ALargeGroupOfPositionsImportsAsTheMergeGivesIt)
{
    std::string text = Grid(560, 1);   // 1.9 million corners: numbered on several threads
    // The number of grid positions, 313600, which is also the OBJ number of the last one; the
    // repeated positions start one above it.
    const int first = 560 * 560;
    // Each line repeats a position of the grid's first row: k = 3 gives "3 0 1", the same as grid
    // position 4. From k = 560 on the row starts over, and since 560 * 7 is divisible by 5 the
    // heights match again, so some positions exist three times.
    for (int k = 0; k < 1000; ++k) text += "v " + std::to_string(k % 560) + " 0 " + std::to_string((k * 7) % 5) + "\n";
    for (int k = 0; k < 1000; ++k)
        text += "f " + std::to_string(first + k + 1) + " " + std::to_string(k + 2) + " " + std::to_string(k + 562) + "\n";
    ObjGeometry want;
    {
        // Builds the expected mesh without the module, by parsing with shared vertices and merging
        // them in a separate step. The inner scope frees the parsed scene before the import
        // starts.
        OBJParser parser("grid.obj");
        parser.SetShareVertices(true);
        ObjScene read;
        ASSERT_TRUE(parser.Parse(std::as_bytes(std::span<const char>(text)), read));
        ASSERT_EQ(read.groups.size(), 1u);
        want = std::move(read.groups[0].geometry);
        ObjMerge::MergeShared({want.vertices, want.normals, want.texCoords, want.indices}, want.corners, want.parts);
    }
    CountedPtr<Scene> scene = Import(dir.Write("grid.obj", text));
    ASSERT_TRUE(scene);
    const auto nodes = GeometryNodes(*scene);
    ASSERT_EQ(nodes.size(), 1u);
    CountedPtr<GeometryTriangles> mesh = MeshOf(*scene, *nodes[0]);
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->vertices.size(), want.vertices.size());
    // Compares the bits, so vertex order and exact values must match. The size check before it has
    // to stay an ASSERT, or this could read past the end of the shorter array.
    EXPECT_EQ(std::memcmp(mesh->vertices.data(), want.vertices.data(), want.vertices.size() * sizeof(Vector3)), 0);
    EXPECT_EQ(mesh->indices, want.indices);
    EXPECT_EQ(mesh->primitives, want.primitives);
    // Its working memory goes back to the system once the imports are idle, not at once: an import
    // right after it would fault it all in again.
    EXPECT_TRUE(Testing::WaitUntil([&] { return IO().SharedIdleRelease()->Waiting(); }));
}

TEST_F(IOObjTest, WithoutOptimizeEveryCornerStaysAVertex)
{
    // Has to be set before the import it is meant to affect.
    kernel->GetParameters().Set(ParameterID("IOObj", "optimize", "*"), "0", wxString());
    CountedPtr<Scene> scene = Import(dir.Write("cube.obj", std::string(CUBE_POSITIONS) + CUBE_QUADS));
    ASSERT_TRUE(scene);
    CountedPtr<GeometryTriangles> mesh = MeshOf(*scene, *GeometryNodes(*scene).at(0));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->vertices.size(), 24u);
}

TEST_F(IOObjTest, GroupsAndMaterialsMakeNodesUnderTheRoot)
{
    // Faces, not names, make nodes: the bare "g" is followed by "g hub" with no face between them
    // and leaves nothing behind. A change of material inside "wheel" splits it, so four nodes are
    // expected from three named or default groups.
    const std::string text = std::string("mtllib mats/lib.mtl more.mtl\n") + CUBE_POSITIONS +
                             "f 1 2 3\n"              // before any name: the file's node, "OBJDefault"
                             "g wheel\nusemtl rubber\nf 1 2 3\n"
                             "usemtl chrome\nf 4 5 6\n"   // a second node of the same name
                             "g\ng hub\nusemtl rubber\nf 6 7 8\n";
    // The texture path counts from the library's folder, not from that of the OBJ file, so it must
    // become mats/tread.png. Both materials name the same texture with options of different
    // length, three numbers after -s and one word after -clamp, to show that neither ends up in
    // the path and that the file is requested once.
    dir.Write("mats/lib.mtl", "newmtl rubber\nKd 0.1 0.1 0.1\nmap_Kd -s 2 2 1 tread.png\n"
                              "newmtl other\nmap_Kd -clamp on tread.png\n");
    // No face uses "paint", yet the material has to reach the scene and its texture has to be
    // loaded.
    dir.Write("more.mtl", "newmtl paint\nKd 1 0 0\nmap_Kd /textures/shared.png\n");
    const std::string file = dir.Write("car.obj", text);
    CountedPtr<Scene> scene = Import(file);
    ASSERT_TRUE(scene);

    const auto nodes = GeometryNodes(*scene);
    ASSERT_EQ(nodes.size(), 4u);
    const char* const names[] = {"car_node", "wheel", "wheel", "hub"};
    const char* const materials[] = {"OBJDefault", "rubber", "chrome", "rubber"};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(nodes[i]->name, names[i]) << i;
        EXPECT_EQ(nodes[i]->parentID.load(), scene->GetRootID()) << i;
        CountedPtr<Material> material = MaterialOf(*scene, *nodes[i]);
        ASSERT_TRUE(material) << i;
        EXPECT_EQ(material->name, materials[i]) << i;
        EXPECT_EQ(Triangles(*MeshOf(*scene, *nodes[i])), 1u) << i;
    }

    // The library's material replaced the default of its name; "chrome" kept the default.
    auto byName = Materials(*scene);
    ASSERT_TRUE(byName.count("rubber"));
    EXPECT_EQ(byName["rubber"]->diffuse, (Vector4{0.1f, 0.1f, 0.1f, 1}));
    // Zero flags show that the library's material took over, because the default would still be
    // double-sided.
    EXPECT_EQ(byName["rubber"]->renderStateFlags, 0u);
    EXPECT_EQ(byName["rubber"]->imageName, wxString::FromUTF8(dir.File("mats/tread.png")));
    ASSERT_TRUE(byName.count("chrome"));
    EXPECT_EQ(byName["chrome"]->renderStateFlags, Material::RENDER_DOUBLE_SIDED);
    ASSERT_TRUE(byName.count("paint"));
    EXPECT_EQ(byName["paint"]->imageName, "/textures/shared.png");

    // Each texture is loaded once on the pool, the map options not part of its name, an absolute one as
    // it is, and the scene manager keeps it for the materials that name it.
    Testing::WaitUntil([&] { return ImagesRequested().size() >= 2; });
    auto loaded = ImagesRequested();
    // The pool may take the textures in either order.
    std::sort(loaded.begin(), loaded.end());
    EXPECT_EQ(loaded, (std::vector<wxString>{"/textures/shared.png", wxString::FromUTF8(dir.File("mats/tread.png"))}));
    for (const wxString& path : loaded)
        EXPECT_TRUE(kernel->GetSceneManager()->LoadImage(path, false, -1, "", false, 0)) << path;
}

TEST_F(IOObjTest, TheImportIsAnnouncedAfterEveryMergedGeometryIsInTheScene)
{
    // Large enough that merging takes longer than the event thread needs for the node requests.
    const std::string file = dir.Write("grid.obj", Grid(300, 6));
    // Repeated because the order of merging and announcing depends on thread timing, and one good
    // round proves little.
    for (int round = 0; round < 3; ++round) {
        CountedPtr<Scene> scene = Import(file);
        ASSERT_TRUE(scene);
        const auto imported = ImportedOf(scene->GetSceneID());
        EXPECT_EQ(imported.geometryNodes, 6u);
        // Compared with the state recorded at the announcement: a count below 6 means the import
        // was announced while a geometry was still being merged.
        EXPECT_EQ(imported.nodesWithGeometry, 6u) << "round " << round;
        std::size_t vertices = 0;
        for (const auto& node : GeometryNodes(*scene))
            if (CountedPtr<GeometryTriangles> mesh = MeshOf(*scene, *node)) vertices += mesh->vertices.size();
        // That is 91500: the five borders between groups each add one row of 300 positions.
        // Counted by group, five have 51 rows and the last has 50.
        EXPECT_EQ(vertices, 300u * 300u + 5 * 300u);   // rows shared by two groups belong to both
    }
}

TEST_F(IOObjTest, AMalformedFileFailsCleanlyKeepingTheGroupsBeforeTheError)
{
    // What survives depends on where the error falls. In index.obj "g next" closes the first group
    // before the bad face, so one node stays, while in token.obj the error hits the group still
    // being filled and none does. The number in huge.obj does not fit 64 bits and is reported as
    // the largest signed value instead of wrapping into a valid index.
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> messages;   // the errors, in order, before the job's own
        std::size_t nodes;
    } cases[] = {
        {"index.obj",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\ng next\nf 1 2 7 # seven\n",
         {"<OBJParser>Error parseIndices, v=7, maxV=3  # seven", "<OBJParser>Error parsing 'f'."},
         1},
        {"huge.obj",
         "v 0 0 0\nf 1 1 99999999999999999999999999\n",
         {"<OBJParser>Error parseIndices, v=9223372036854775807, maxV=1 ", "<OBJParser>Error parsing 'f'."},
         0},
        // The group being filled when the error comes is dropped.
        {"token.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nbogus 1 2\n", {"<OBJParser>Unexpected token: 'bogus 1 2'"}, 0},
        {"short.obj", "v 0 0\n", {"<OBJParser>Error parsing 'v'."}, 0},
        {"texture.obj", "v 0 0 0\nf 1/1 1/1 1/1\n", {"<OBJParser>Error parseIndices, vt=1, maxVT=0  1/1 1/1", "<OBJParser>Error parsing 'f'."}, 0},
    };
    for (const auto& c : cases) {
        // Several cases expect the same message, such as the one about parsing 'f', so leftovers
        // from the case before could hide a missing one.
        log.Clear();
        const std::string file = dir.Write(c.name, c.text);
        // The load is meant to fail, so it goes into a scene that exists beforehand and can still
        // be examined.
        CountedPtr<Scene> scene = ImportIntoExistingScene(file);
        ASSERT_TRUE(scene) << c.name;
        EXPECT_EQ(GeometryNodes(*scene).size(), c.nodes) << c.name;
        for (const auto& node : GeometryNodes(*scene)) EXPECT_TRUE(MeshOf(*scene, *node)) << c.name;
        std::vector<std::string> expected = c.messages;
        // After the parser's specific errors come its own summary and then the module's, which
        // names the file.
        expected.push_back("<OBJParser>Scene not loaded properly");
        expected.push_back("<IOObj>Scene not loaded from '" + file + "'");
        for (const std::string& message : expected) EXPECT_TRUE(Logged(message, LOG_ERROR)) << c.name << ": " << message;
        EXPECT_FALSE(log.Contains("<IOObj>Scene parsed in")) << c.name;
    }
}

TEST_F(IOObjTest, AMissingLibraryLeavesTheDefaults)
{
    const std::string file = dir.Write("lonely.obj", std::string("mtllib gone.mtl\nusemtl steel\n") + CUBE_POSITIONS + CUBE_QUADS);
    CountedPtr<Scene> scene = Import(file);
    ASSERT_TRUE(scene);
    // A missing library is logged as an error but does not fail the import.
    EXPECT_TRUE(Logged("<IOModule>File '" + dir.File("gone.mtl") + "' not found", LOG_ERROR));
    CountedPtr<Material> material = MaterialOf(*scene, *GeometryNodes(*scene).at(0));
    ASSERT_TRUE(material);
    // The name comes from usemtl alone. With no library entry to replace it, the material keeps
    // the double-sided default.
    EXPECT_EQ(material->name, "steel");
    EXPECT_EQ(material->renderStateFlags, Material::RENDER_DOUBLE_SIDED);
}

TEST_F(IOObjTest, AnExportThatCannotReplaceItsTargetIsReported)
{
    CountedPtr<Scene> scene = Import(dir.Write("cube.obj", std::string(CUBE_POSITIONS) + CUBE_QUADS));
    ASSERT_TRUE(scene);
    const std::string folder = dir.File("taken.obj");
    // A folder at the target path cannot be replaced by a file, which makes the export fail
    // without depending on access rights.
    std::filesystem::create_directory(folder);
    IO().ExportScene(scene, scene->GetRootID(), wxString::FromUTF8(folder));
    EXPECT_TRUE(log.Has("<IOObj>File '" + folder + "' cannot be created: it is a folder", LOG_ERROR));
    EXPECT_FALSE(log.Contains("Scene saved in"));
    // Fails for another reason, a parent folder that does not exist, and the message has to carry
    // the system's own text.
    const std::string missing = dir.File("no/such/folder.obj");
    IO().ExportScene(scene, scene->GetRootID(), wxString::FromUTF8(missing));
    EXPECT_TRUE(log.Has("<IOObj>File '" + missing + "' cannot be created: No such file or directory", LOG_ERROR));
}

TEST_F(IOObjTest, RoundTripKeepsGroupsFacesWorldPositionsAndNormals)
{
    // Corners of the lid name position, texture coordinate and normal. In the body the first quad
    // names normals and the second only positions, so that group has no complete set.
    const std::string text = std::string(CUBE_POSITIONS) + "vn 0 0 -1\nvn 0 0 1\nvt 0 0\nvt 1 0\nvt 1 1\n" +
                             "g lid\nf 5/1/2 6/2/2 7/3/2\n"
                             "g body\nf 1//1 4//1 3//1 2//1\nf 1 2 6 5\n";
    CountedPtr<Scene> scene = Import(dir.Write("box.obj", text));
    ASSERT_TRUE(scene);
    auto nodes = GeometryNodes(*scene);
    ASSERT_EQ(nodes.size(), 2u);
    // Moves the node, not its vertices, so the written file has the new place only if the export
    // applies the world matrix.
    scene->SetTranslation(nodes[0]->id, {0, 0, 3});   // the lid moves up
    const std::string out = dir.File("out.obj");
    IO().ExportScene(scene, scene->GetRootID(), wxString::FromUTF8(out));

    CountedPtr<Scene> back = Import(out);
    ASSERT_TRUE(back);
    const auto again = GeometryNodes(*back);
    ASSERT_EQ(again.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(again[i]->name, nodes[i]->name);
        CountedPtr<GeometryTriangles> before = MeshOf(*scene, *nodes[i]);
        CountedPtr<GeometryTriangles> after = MeshOf(*back, *again[i]);
        ASSERT_TRUE(before && after);
        EXPECT_EQ(Triangles(*after), Triangles(*before)) << i;
        const Matrix4 world = scene->GetNodeWorldMatrix(nodes[i]->id);
        std::vector<std::uint32_t> a, b;
        before->GetTriangleIndices(a, false);
        after->GetTriangleIndices(b, false);
        ASSERT_EQ(a.size(), b.size());
        // Goes corner by corner through the triangles, because the second import may number its
        // vertices differently.
        for (std::size_t k = 0; k < a.size(); ++k) {
            const Vector3& p = before->vertices[a[k]];
            // Elements 12 to 14 hold the translation. Adding them is enough because nothing here
            // rotates or scales: the lid's corner (0, 0, 1) must come back as (0, 0, 4). For the
            // same reason the normals below are compared unchanged.
            const Vector3 moved{p.x + world[12], p.y + world[13], p.z + world[14]};
            EXPECT_EQ(after->vertices[b[k]], moved) << i << " corner " << k;
        }
        // A mesh counts as having normals when there is one per vertex, and both meshes must agree
        // on that; the same goes for texture coordinates.
        EXPECT_EQ(after->normals.size() == after->vertices.size(), before->normals.size() == before->vertices.size()) << i;
        EXPECT_EQ(after->texCoords.size() == after->vertices.size(), before->texCoords.size() == before->vertices.size()) << i;
        if (after->normals.size() == after->vertices.size()) {
            for (std::size_t k = 0; k < a.size(); ++k) EXPECT_EQ(after->normals[b[k]], before->normals[a[k]]) << i;
        }
    }
    // The lid kept its normals and texture coordinates; the body, whose corners did not all name one, has none.
    EXPECT_EQ(MeshOf(*back, *again[0])->normals.size(), 3u);
    EXPECT_EQ(MeshOf(*back, *again[0])->texCoords.size(), 3u);
    EXPECT_TRUE(MeshOf(*back, *again[1])->normals.empty());
}

TEST_F(IOObjTest, SampleFilesLoadWithTheirLibrariesAndTextures)
{
    KELO_SKIP_WITHOUT_SAMPLE("obj");
    const std::filesystem::path data = Testing::SampleDataDir();
    const struct {
        const char* file;
        std::size_t nodes;
        std::size_t vertices;   // after merging
    } cases[] = {
        {"obj/teapot.obj", 1, 3241},
        {"obj/cow.obj", 1, 2903},
        {"obj/spot/spot_quadrangulated.obj", 1, 3225},
        {"obj/oak/oak.obj", 3, 631},
    };
    for (const auto& c : cases) {
        const std::string path = (data / c.file).string();
        CountedPtr<Scene> scene = Import(path);
        ASSERT_TRUE(scene) << c.file;
        const auto nodes = GeometryNodes(*scene);
        ASSERT_EQ(nodes.size(), c.nodes) << c.file;
        std::size_t vertices = 0, triangles = 0;
        for (const auto& node : nodes) {
            CountedPtr<GeometryTriangles> mesh = MeshOf(*scene, *node);
            ASSERT_TRUE(mesh) << c.file;
            vertices += mesh->vertices.size();
            triangles += Triangles(*mesh);
        }
        EXPECT_EQ(vertices, c.vertices) << c.file;

        // Written and read again: the same groups and triangles.
        const std::string copy = dir.File(std::filesystem::path(c.file).filename().string());
        IO().ExportScene(scene, scene->GetRootID(), wxString::FromUTF8(copy));
        CountedPtr<Scene> back = Import(copy);
        ASSERT_TRUE(back) << c.file;
        const auto again = GeometryNodes(*back);
        // Must stop the test on a mismatch, since the loop below uses the same index for both
        // lists.
        ASSERT_EQ(again.size(), nodes.size()) << c.file;
        std::size_t trianglesAgain = 0;
        for (std::size_t i = 0; i < again.size(); ++i) {
            EXPECT_EQ(again[i]->name, nodes[i]->name) << c.file;
            trianglesAgain += Triangles(*MeshOf(*back, *again[i]));
        }
        EXPECT_EQ(trianglesAgain, triangles) << c.file;
    }
    // The oak's library gives its two materials their textures, from the library's folder.
    const std::string oak = (data / "obj/oak/").string();
    for (const char* texture : {"oakbark.jpg", "oakleaf_fall.tga"}) {
        const wxString path = wxString::FromUTF8(oak + texture);
        // Fetches the list anew on each poll, as requests keep arriving from the pool. It searches
        // for one path instead of comparing the whole list, which may also hold requests from
        // other imports in this test.
        const auto taken = [&] {
            const auto images = ImagesRequested();
            return std::find(images.begin(), images.end(), path) != images.end();
        };
        EXPECT_TRUE(Testing::WaitUntil(taken)) << texture;
    }
}

}  // namespace
}  // namespace KELO
