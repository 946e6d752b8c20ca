/*
 * Builds small scenes in memory, has the writer put a subtree out as OBJ text into a string, and
 * checks that text. The shorter tests compare mostly whole outputs, line breaks included, so the
 * order of statements, the running vertex numbers and the number format are all pinned. The name
 * test and the round trip feed the text back through the OBJ parser, to check what a reader makes
 * of it. Meshes are built free of a scene, then added to the fixture's scene and shown by nodes
 * below its root, whose ID is where writing starts.
 */
#include "ioobj/objwriter.h"

#include "core/scene/scenetesting.h"
#include "ioobj/objparser.h"
#include "scene/nodes/geometrynode.h"
#include "scene/geometry/primitivewalk.h"
#include "support/memorystream.h"
#include "support/sampledata.h"

#include <gtest/gtest.h>
#include <wx/mstream.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace KELO {
namespace {

// Returns a value, so it can only use EXPECT: a failed write marks the test as failed, and the
// caller still compares whatever text was produced.
std::string Write(const Scene& scene, std::uint32_t nodeID)
{
    Testing::StringOutputStream out;
    EXPECT_TRUE(OBJWriter(out, scene).Write(nodeID));
    return out.Text();
}

// The whole index list becomes one primitive of the given type, starting at index 0. Normals and
// texture coordinates stay empty until a test fills them in.
CountedPtr<GeometryTriangles> Mesh(std::vector<Vector3> vertices, std::vector<std::uint32_t> indices,
                                   GeometryTriangles::PRIMITIVE_TYPE type = GeometryTriangles::TRI_LIST)
{
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
    mesh->vertices = std::move(vertices);
    mesh->indices = std::move(indices);
    mesh->primitives = {{0, type}};
    return mesh;
}

// The corners go round the outline in order, so the indices 0, 1, 2, 3 form a proper quad.
const std::vector<Vector3> SQUARE = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

// The scene's name, "sc", is what the expected texts have in their "o" line; the root node's name,
// "root", appears in none of them.
struct Fixture {
    Fixture() : scene(Testing::NewScene(0, "sc")) { root = scene->Insert(Testing::Assembly("root"), NODE_ID_NONE); }
    std::uint32_t Show(CountedPtr<GeometryTriangles> mesh, const wxString& name, std::uint32_t parent,
                       const Vector3& translation = {})
    {
        const std::uint32_t geometryID = scene->AddGeometry(mesh);
        return Show(geometryID, name, parent, translation);
    }
    // Takes a geometry that is already in the scene, so that two nodes can show the same one. The
    // node goes in first because its ID is needed to move it and to give it the geometry.
    std::uint32_t Show(std::uint32_t geometryID, const wxString& name, std::uint32_t parent, const Vector3& translation = {})
    {
        const std::uint32_t id = scene->Insert(Testing::Node<GeometryNode>(name), parent);
        scene->SetTranslation(id, translation);
        scene->SetGeometry(id, geometryID);
        return id;
    }
    CountedPtr<Scene> scene;
    std::uint32_t root;
};

TEST(OBJWriter, CornerFormsFollowWhatEveryVertexHas)
{
    struct Case {
        const char* what;
        bool texCoords;
        bool normals;
        const char* faces;
    };
    const Case cases[] = {
        {"positions only", false, false, "f 1 2 3\r\n"},
        {"texture coordinates", true, false, "f 1/1 2/2 3/3\r\n"},
        {"normals", false, true, "f 1//1 2//2 3//3\r\n"},
        {"both", true, true, "f 1/1/1 2/2/2 3/3/3\r\n"},
    };
    // A new fixture for each case: a group left over from the case before would add its own lines
    // and push the vertex numbers beyond 1 to 3.
    for (const Case& c : cases) {
        Fixture f;
        CountedPtr<GeometryTriangles> mesh = Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
        if (c.texCoords) mesh->texCoords = {{0, 0}, {1, 0}, {0, 0.5f}};
        if (c.normals) mesh->normals = {{0, 0, 2}, {0, 0, 2}, {0, 0, 2}};
        // The node's shift by 1 along z must reach the positions, so (0, 0, 0) is expected as "v 0
        // 0 1", while the normals keep z at 2.
        f.Show(mesh, "tri", f.root, {0, 0, 1});
        std::string want = "o sc\r\ng tri\r\nv 0 0 1\r\nv 1 0 1\r\nv 0 1 1\r\n";
        if (c.texCoords) want += "vt 0 0\r\nvt 1 0\r\nvt 0 0.5\r\n";
        if (c.normals) want += "vn 0 0 2\r\nvn 0 0 2\r\nvn 0 0 2\r\n";   // turned, not moved or normalised
        EXPECT_EQ(Write(*f.scene, f.root), want + c.faces) << c.what;
    }
}

TEST(OBJWriter, TextureCoordinatesThatAreNotPerVertexAreLeftOut)
{
    Fixture f;
    CountedPtr<GeometryTriangles> mesh = Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    // Two coordinates for three vertices: neither "vt" lines nor slashes in the face may appear,
    // since the third corner would name a coordinate that does not exist.
    mesh->texCoords = {{0, 0}, {1, 0}};
    f.Show(mesh, "tri", f.root);
    EXPECT_EQ(Write(*f.scene, f.root), "o sc\r\ng tri\r\nv 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n");
}

// Both shapes are split as a fan from their first corner. The quad 0 1 2 3 gives 0 1 2 and 0 2 3,
// written from 1 as "1 2 3" and "1 3 4". The pentagon's numbers start after the quad's four
// vertices, so its indices 0 1 2 4 3 become 5 6 7 9 8 and the fan is 5 6 7, 5 7 9, 5 9 8.
TEST(OBJWriter, QuadsAndPolygonsBecomeTriangles)
{
    Fixture f;
    f.Show(Mesh(SQUARE, {0, 1, 2, 3}, GeometryTriangles::QUADS), "quad", f.root);
    std::vector<Vector3> pentagon = SQUARE;
    // The tip lies between the square's two upper corners, hence index 4 before 3 in the list
    // below.
    pentagon.push_back({0.5f, 2, 0});
    f.Show(Mesh(pentagon, {0, 1, 2, 4, 3}, GeometryTriangles::POLYGON), "five", f.root);
    const std::string text = Write(*f.scene, f.root);
    const std::string quad = "g quad\r\nv 0 0 0\r\nv 1 0 0\r\nv 1 1 0\r\nv 0 1 0\r\nf 1 2 3\r\nf 1 3 4\r\n";
    const std::string five = "g five\r\nv 0 0 0\r\nv 1 0 0\r\nv 1 1 0\r\nv 0 1 0\r\nv 0.5 2 0\r\n"
                             "f 5 6 7\r\nf 5 7 9\r\nf 5 9 8\r\n";
    EXPECT_EQ(text, "o sc\r\n" + quad + five);
}

// The vertices are written once per node, as each node puts them elsewhere. For "deep" the shifts
// of both levels add up: (0, 10, 0) and (1, 0, 0) take the first corner to "1 10 0". Its face is 4
// 5 6, because "near" has used 1 to 3.
TEST(OBJWriter, ASharedGeometryIsTwoGroupsNumberedOnFromTheFirst)
{
    Fixture f;
    const std::uint32_t tri = f.scene->AddGeometry(Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}));
    const std::uint32_t inner = f.scene->Insert(Testing::Assembly("inner"), f.root);
    f.scene->SetTranslation(inner, {0, 10, 0});
    f.Show(tri, "deep", inner, {1, 0, 0});   // found after "near": breadth-first
    f.Show(tri, "near", f.root);
    f.scene->SetActive(inner, 0, 0);          // switched off: written all the same
    EXPECT_EQ(Write(*f.scene, f.root), "o sc\r\n"
                                       "g near\r\nv 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n"
                                       "g deep\r\nv 1 10 0\r\nv 2 10 0\r\nv 1 11 0\r\nf 4 5 6\r\n");
}

TEST(OBJWriter, ASubtreeWithoutTrianglesHasOnlyTheObjectLine)
{
    Fixture f;
    // A line primitive still gets its group and vertices, but no face. The node without a geometry
    // gets no "g" line at all.
    f.Show(Mesh({{0, 0, 0}, {1, 0, 0}}, {0, 1}, GeometryTriangles::LINES), "line", f.root);
    f.scene->Insert(Testing::Node<GeometryNode>("empty"), f.root);
    EXPECT_EQ(Write(*f.scene, f.root), "o sc\r\ng line\r\nv 0 0 0\r\nv 1 0 0\r\n");
    Fixture g;
    EXPECT_EQ(Write(*g.scene, g.root), "o sc\r\n");
}

TEST(OBJWriter, ANameWithALineBreakStaysOneStatement)
{
    Fixture f;
    // Written as it stands, the second half of this name would be read as a face of its own. The
    // line break has to become a space.
    f.Show(Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}), "a\nf 1 1 1", f.root);
    const std::string text = Write(*f.scene, f.root);
    EXPECT_NE(text.find("g a f 1 1 1\r\n"), std::string::npos) << text;
    ObjScene read;
    ASSERT_TRUE(OBJParser("x.obj").Parse(std::span(reinterpret_cast<const std::byte*>(text.data()), text.size()), read));
    // One group with three vertices means that just the real triangle was read. The count is
    // asserted first because the next line indexes the group.
    ASSERT_EQ(read.groups.size(), 1u);
    EXPECT_EQ(read.groups[0].geometry.vertices.size(), 3u);
}

// Binary mode keeps the line breaks as they are in the file. A file that cannot be opened gives an
// empty result, not an error.
std::vector<std::byte> ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto* bytes = reinterpret_cast<const std::byte*>(text.data());
    return {bytes, bytes + text.size()};
}

// What the writer's world transform makes of a coordinate under the identity, as bits: the value itself,
// except that adding +0 turns -0 into +0.
std::uint32_t WorldBits(float x) { return std::bit_cast<std::uint32_t>(x + 0.0f); }
// For values that no transform has touched, and for those read back: here -0 and +0 differ.
std::uint32_t Bits(float x) { return std::bit_cast<std::uint32_t>(x); }

TEST(OBJWriter, RoundTripOfRealModelsKeepsEveryCoordinate)
{
    // Models from other programs, read, written and read again: every corner's position, normal and
    // texture coordinate must come back bit for bit.
    KELO_SKIP_WITHOUT_SAMPLE("obj");
    const std::filesystem::path folder = Testing::SamplePath("obj");
    for (const char* model : {"teapot.obj", "cow.obj", "fandisk.obj", "stanford-bunny.obj", "spot/spot_quadrangulated.obj"}) {
        ObjScene original;
        ASSERT_TRUE(OBJParser("model").Parse(ReadFile(folder / model), original)) << model;
        Fixture f;
        // Each group as the import would show it, and the corners the writer's triangles will name.
        std::vector<Vector3> positions, normals;
        std::vector<Vector2> texCoords;
        for (ObjGroup& group : original.groups) {
            CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
            mesh->vertices = group.geometry.vertices;
            mesh->indices = group.geometry.indices;
            mesh->primitives = group.geometry.primitives;
            // Taken over only with one entry per vertex, so that looking up by corner below stays
            // in range and an empty array means the group has none.
            if (group.geometry.normals.size() == mesh->vertices.size()) mesh->normals = group.geometry.normals;
            if (group.geometry.texCoords.size() == mesh->vertices.size()) mesh->texCoords = group.geometry.texCoords;
            // The same walk splits quads into triangles, so the expected lists follow the
            // triangles in the text, corner by corner.
            WalkTriangles(*mesh, [&](const WalkTriangle& t) {
                for (std::uint32_t corner : t.corner) {
                    positions.push_back(mesh->vertices[corner]);
                    if (!mesh->normals.empty()) normals.push_back(mesh->normals[corner]);
                    if (!mesh->texCoords.empty()) texCoords.push_back(mesh->texCoords[corner]);
                }
            });
            f.Show(mesh, group.nodeName, f.root);
        }
        // Without this a model that was read as empty would pass, with nothing to compare.
        ASSERT_FALSE(positions.empty()) << model;

        const std::string text = Write(*f.scene, f.root);
        ObjScene back;
        ASSERT_TRUE(OBJParser("copy").Parse(std::span(reinterpret_cast<const std::byte*>(text.data()), text.size()), back))
            << model;
        std::vector<Vector3> backPositions, backNormals;
        std::vector<Vector2> backTexCoords;
        // The lists are joined in group order and without indices. This counts on the reader
        // giving one vertex per face corner, in the order of the faces.
        for (const ObjGroup& group : back.groups) {
            const ObjGeometry& g = group.geometry;
            backPositions.insert(backPositions.end(), g.vertices.begin(), g.vertices.end());
            backNormals.insert(backNormals.end(), g.normals.begin(), g.normals.end());
            backTexCoords.insert(backTexCoords.end(), g.texCoords.begin(), g.texCoords.end());
        }
        // The loops below index both lists with the same k, so a difference in length must end the
        // test here.
        ASSERT_EQ(backPositions.size(), positions.size()) << model;
        ASSERT_EQ(backNormals.size(), normals.size()) << model;
        ASSERT_EQ(backTexCoords.size(), texCoords.size()) << model;
        std::size_t different = 0;
        // Counts every mismatch but describes the first five only: a sixth raises the count to 6
        // without a message, and the final check still fails.
        const auto check = [&](const char* what, std::size_t k, std::uint32_t want, std::uint32_t got) {
            if (want != got && ++different <= 5)
                ADD_FAILURE() << model << " " << what << " of corner " << k << ": " << std::bit_cast<float>(want)
                              << " came back as " << std::bit_cast<float>(got);
        };
        for (std::size_t k = 0; k < positions.size(); ++k) {
            check("position x", k, WorldBits(positions[k].x), Bits(backPositions[k].x));
            check("position y", k, WorldBits(positions[k].y), Bits(backPositions[k].y));
            check("position z", k, WorldBits(positions[k].z), Bits(backPositions[k].z));
        }
        for (std::size_t k = 0; k < normals.size(); ++k) {
            check("normal x", k, WorldBits(normals[k].x), Bits(backNormals[k].x));
            check("normal y", k, WorldBits(normals[k].y), Bits(backNormals[k].y));
            check("normal z", k, WorldBits(normals[k].z), Bits(backNormals[k].z));
        }
        for (std::size_t k = 0; k < texCoords.size(); ++k) {
            // Texture coordinates do not pass through the node's transform, so even the sign of a
            // zero has to survive.
            check("u", k, Bits(texCoords[k].u), Bits(backTexCoords[k].u));
            check("v", k, Bits(texCoords[k].v), Bits(backTexCoords[k].v));
        }
        EXPECT_EQ(different, 0u) << model;
    }
}

}  // namespace
}  // namespace KELO
