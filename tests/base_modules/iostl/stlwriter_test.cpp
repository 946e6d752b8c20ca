/*
 * Builds small scenes in memory, writes a subtree of them as STL and checks the bytes. Some tests
 * compare sizes, header and text with literals, which pins the format down by itself; others send
 * the output through STLParser and compare corners and normals, so they depend on writer and
 * parser agreeing. The data path is SceneBuilder, then Write, then either a direct comparison or
 * ReadBack. The last test starts from sample files instead and needs at least two of them to count
 * as passed.
 */
#include "iostl/stlwriter.h"

#include "core/scene/scenetesting.h"
#include "iostl/stlparser.h"
#include "scene/nodes/geometrynode.h"
#include "support/memorystream.h"
#include "support/sampledata.h"

#include <gtest/gtest.h>
#include <wx/mstream.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace KELO {
namespace {

// Writes the subtree under nodeID, as binary or ASCII STL, into memory. A binary result contains
// NUL bytes, so callers must go by the string's size and not treat it as C text.
std::string Write(const Scene& scene, std::uint32_t nodeID, bool binary)
{
    Testing::StringOutputStream out;
    STLWriter(out, scene).Write(nodeID, binary);
    return out.Text();
}

// The one solid the writer writes.
StlSolid ReadBack(const std::string& bytes, bool recompute = false)
{
    StlFile file;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
    // function has to return a solid. After a failure the caller gets an empty solid, which its
    // own size check then reports.
    EXPECT_TRUE(STLParser(recompute).Parse(std::span(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()), file));
    EXPECT_EQ(file.solids.size(), 1u);
    return file.solids.empty() ? StlSolid() : file.solids[0];
}

// A scene: the root, under it a translated assembly, and geometry nodes showing the meshes given.
class SceneBuilder {
public:
    explicit SceneBuilder(const wxString& name = "parts") : scene(Testing::NewScene(0, name))
    {
        root = scene->Insert(Testing::Assembly("root"), NODE_ID_NONE);
    }
    std::uint32_t AddMesh(CountedPtr<GeometryTriangles> mesh) { return scene->AddGeometry(mesh); }
    // The node has to be inserted first, as its id is what the two setters take. The same
    // geometryID may be shown by several nodes, and translation is relative to the parent.
    std::uint32_t Show(std::uint32_t geometryID, std::uint32_t parent, const Vector3& translation = {})
    {
        const std::uint32_t id = scene->Insert(Testing::Node<GeometryNode>("shape"), parent);
        scene->SetTranslation(id, translation);
        scene->SetGeometry(id, geometryID);
        return id;
    }
    CountedPtr<Scene> scene;
    std::uint32_t root;
};

// A mesh of one facet. The corners keep the order given, which decides the direction of the
// facet's normal.
CountedPtr<GeometryTriangles> Triangle(const Vector3& a, const Vector3& b, const Vector3& c)
{
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
    mesh->vertices = {a, b, c};
    mesh->indices = {0, 1, 2};
    mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
    return mesh;
}

// In a binary STL file a 32-bit facet count follows the 80-byte header. The bytes must number at
// least 84. memcpy avoids a misaligned read and takes the count in the byte order of the machine.
std::uint32_t CountWord(const std::string& bytes)
{
    std::uint32_t count;
    std::memcpy(&count, bytes.data() + 80, 4);
    return count;
}

TEST(STLWriter, WritesTheCubeAs684BinaryBytesInWorldCoordinates)
{
    SceneBuilder b;
    b.Show(b.AddMesh(Testing::Cube()), b.root, {10, 0, 0});
    const std::string bytes = Write(*b.scene, b.root, true);
    // 80 header bytes, 4 for the count and 12 facets of 50 bytes: 84 + 600 = 684. A facet is
    // twelve floats (normal and three corners) and a 2-byte attribute field.
    ASSERT_EQ(bytes.size(), 684u);
    EXPECT_EQ(std::string(bytes.data(), 5), "parts");
    // The name is shorter than the header, so a NUL must follow it directly.
    EXPECT_EQ(bytes[5], '\0');
    EXPECT_EQ(CountWord(bytes), 12u);

    const StlSolid mesh = ReadBack(bytes);
    ASSERT_EQ(mesh.positions.size(), 36u);
    for (const Vector3& p : mesh.positions) {
        // The cube reaches from -1 to 1 on each axis, and the node moves it by 10 in x: corners
        // lie at x = 9 or 11, while y stays as it was.
        EXPECT_TRUE(p.x == 9 || p.x == 11) << p.ToString();
        EXPECT_TRUE(p.y == -1 || p.y == 1) << p.ToString();
    }
    // Each normal is the unit normal of its facet's corners: with the cube's winding, all point inwards.
    for (std::size_t f = 0; f < 12; ++f) {
        // Normals are stored once per corner, so facet f has its first one at 3 * f.
        const Vector3& n = mesh.normals[3 * f];
        EXPECT_NEAR(Length(n), 1.0f, 1e-6f);
        const Vector3 centre = (mesh.positions[3 * f] + mesh.positions[3 * f + 1] + mesh.positions[3 * f + 2]) * (1.0f / 3);
        // The middle of a facet lies at distance 1 from its face's plane through the cube's
        // centre. On the face x = 11 the offset has x = 1 and the inward normal is (-1, 0, 0),
        // which gives -1; an outward normal would give +1.
        EXPECT_NEAR(Dot(n, centre - Vector3{10, 0, 0}), -1.0f, 1e-6f) << f;
    }
}

TEST(STLWriter, WritesTheAsciiForm)
{
    SceneBuilder b("tri");
    // The edges (2, 0, 0) and (0, 0.5, 0) have the cross product (0, 0, 1), the normal expected
    // below. The longer edge shows that the normal is brought to unit length only by coincidence
    // here; the cube test checks lengths.
    b.Show(b.AddMesh(Triangle({0, 0, 0}, {2, 0, 0}, {0, 0.5f, 0})), b.root);
    EXPECT_EQ(Write(*b.scene, b.root, false), "solid tri\n"
                                              "   facet normal 0 0 1\n"
                                              "      outer loop\n"
                                              "         vertex 0 0 0\n"
                                              "         vertex 2 0 0\n"
                                              "         vertex 0 0.5 0\n"
                                              "      endloop\n"
                                              "   endfacet\n"
                                              "endsolid tri\n");
}

TEST(STLWriter, ASubtreeWithoutTrianglesIsAnEmptySolid)
{
    SceneBuilder b;
    // Two kinds of node have nothing to write: one whose mesh holds only lines, and one that was
    // never given a geometry. Neither may fail the writer or add to the count.
    CountedPtr<GeometryTriangles> lines(new GeometryTriangles(NODE_ID_NONE));
    lines->vertices = {{0, 0, 0}, {1, 0, 0}};
    lines->indices = {0, 1};
    lines->primitives = {{0, GeometryTriangles::LINES}};
    b.Show(b.AddMesh(lines), b.root);
    b.scene->Insert(Testing::Node<GeometryNode>("no geometry"), b.root);

    const std::string binary = Write(*b.scene, b.root, true);
    // Header and count alone: 80 + 4 bytes, with the count still present as zero.
    EXPECT_EQ(binary.size(), 84u);
    EXPECT_EQ(CountWord(binary), 0u);
    EXPECT_EQ(Write(*b.scene, b.root, false), "solid parts\nendsolid parts\n");
}

TEST(STLWriter, ASharedGeometryIsWrittenForEachNodeInItsPlace)
{
    SceneBuilder b;
    const std::uint32_t tri = b.AddMesh(Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    const std::uint32_t group = b.scene->Insert(Testing::Assembly("moved"), b.root);
    b.scene->SetTranslation(group, {0, 0, 5});
    b.Show(tri, b.root);
    // This node's place is the sum of its own and its group's translation: (1, 0, 0) + (0, 0, 5) =
    // (1, 0, 5).
    b.Show(tri, group, {1, 0, 0});
    const StlSolid mesh = ReadBack(Write(*b.scene, b.root, true));
    ASSERT_EQ(mesh.positions.size(), 6u);
    // Corners 0 to 2 come from the node under the root and 3 to 5 from the one in the group.
    // Corner 5 is the triangle's (0, 1, 0) moved by (1, 0, 5), thus (1, 1, 5).
    EXPECT_EQ(mesh.positions[0], (Vector3{0, 0, 0}));
    EXPECT_EQ(mesh.positions[3], (Vector3{1, 0, 5}));
    EXPECT_EQ(mesh.positions[5], (Vector3{1, 1, 5}));

    // Only the subtree of the node asked for.
    EXPECT_EQ(ReadBack(Write(*b.scene, group, true)).positions.size(), 3u);
}

TEST(STLWriter, AFacetWithoutAreaGetsTheNormalXAxis)
{
    SceneBuilder b;
    // Two corners coincide, so the cross product is zero and has no direction to normalise; a
    // fixed unit vector has to take its place.
    b.Show(b.AddMesh(Triangle({1, 1, 1}, {1, 1, 1}, {2, 2, 2})), b.root);
    const StlSolid mesh = ReadBack(Write(*b.scene, b.root, true));
    ASSERT_EQ(mesh.normals.size(), 3u);
    EXPECT_EQ(mesh.normals[0], (Vector3{1, 0, 0}));
}

TEST(STLWriter, ALongSceneNameFillsTheHeader)
{
    const wxString name(wxString('n', 90));
    SceneBuilder b(name);
    const std::string bytes = Write(*b.scene, b.root, true);
    EXPECT_EQ(bytes.substr(0, 80), std::string(80, 'n'));
    // The scene has no facets, so a zero here shows that the ten characters beyond the header did
    // not spill into the count.
    EXPECT_EQ(CountWord(bytes), 0u);
}

TEST(STLWriter, NamesAreLatin1OnOneLine)
{
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows, and "e" is one.
    SceneBuilder b(wxString::FromUTF8("Gr\xC3\xBC\xC3\x9F" "e\n\xE2\x82\xAC"));   // "Grüße", a line break, a euro sign
    // In the ASCII form the name ends with its line, so the line break becomes a space. The euro
    // sign has no Latin-1 code and becomes a question mark.
    EXPECT_EQ(Write(*b.scene, b.root, false), "solid Gr\xFC\xDF" "e ?\nendsolid Gr\xFC\xDF" "e ?\n");
    // The binary header has a fixed length and keeps the line break. The NUL is added as its own
    // string because a literal converted to std::string would stop at it.
    EXPECT_EQ(Write(*b.scene, b.root, true).substr(0, 8), "Gr\xFC\xDF" "e\n?" + std::string(1, '\0'));
}

// The bits of what the writer's world transform makes of a coordinate under the identity: the value
// itself, except that adding the translation's +0 turns -0 into +0.
std::uint32_t WorldBits(float x) { return std::bit_cast<std::uint32_t>(x + 0.0f); }

TEST(STLWriter, AsciiRoundTripOfRealModelsKeepsEveryCoordinate)
{
    // Binary files hold floats that no text named, ASCII ones the texts of other programs: written as
    // ASCII and read again, every corner must come back bit for bit.
    KELO_SKIP_WITHOUT_SAMPLE("stl");
    const std::filesystem::path folder = Testing::SamplePath("stl");
    int models = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".stl") continue;
        // Binary mode matters: translated line ends would damage a binary STL file.
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        StlFile read;
        ASSERT_TRUE(STLParser(false).Parse(std::span(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()), read))
            << entry.path();
        // Every solid of the file in one mesh, which the writer writes as one solid.
        StlSolid original;
        for (const StlSolid& solid : read.solids)
            original.positions.insert(original.positions.end(), solid.positions.begin(), solid.positions.end());
        ASSERT_FALSE(original.positions.empty()) << entry.path();
        SceneBuilder b;
        CountedPtr<GeometryTriangles> mesh = MakeCounted<GeometryTriangles>(NODE_ID_NONE);
        mesh->vertices = original.positions;
        mesh->indices.resize(original.positions.size());
        // Each corner gets a vertex of its own, without merging equal ones, so corner k of the
        // input can be compared with corner k of the output.
        for (std::size_t k = 0; k < mesh->indices.size(); ++k) mesh->indices[k] = static_cast<std::uint32_t>(k);
        mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
        b.Show(b.AddMesh(mesh), b.root);
        const StlSolid back = ReadBack(Write(*b.scene, b.root, false));
        ASSERT_EQ(back.positions.size(), original.positions.size()) << entry.path();
        std::size_t different = 0;
        for (std::size_t k = 0; k < back.positions.size(); ++k) {
            const float a[3] = {original.positions[k].x, original.positions[k].y, original.positions[k].z};
            const float c[3] = {back.positions[k].x, back.positions[k].y, back.positions[k].z};
            // Bits are compared because == would take -0 for +0 and a NaN for different from
            // itself. The count rises only on a mismatch; the first five are reported one by one
            // and the rest only counted.
            for (int axis = 0; axis < 3; ++axis)
                if (std::bit_cast<std::uint32_t>(c[axis]) != WorldBits(a[axis]) && ++different <= 5)
                    ADD_FAILURE() << entry.path() << " corner " << k << " axis " << axis << ": " << a[axis]
                                  << " came back as " << c[axis];
        }
        EXPECT_EQ(different, 0u) << entry.path();
        ++models;
    }
    // Without this, a folder with no matching files would let the test pass unchecked.
    EXPECT_GE(models, 2);
}

}  // namespace
}  // namespace KELO
