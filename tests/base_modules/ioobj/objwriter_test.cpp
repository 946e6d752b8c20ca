#include "ioobj/objwriter.h"

#include "core/scene/scenetesting.h"
#include "ioobj/objparser.h"
#include "scene/geometrynode.h"
#include "support/memorystream.h"

#include <gtest/gtest.h>
#include <wx/mstream.h>

#include <string>

namespace KELO {
namespace {

std::string Write(const Scene& scene, std::uint32_t nodeID)
{
    wxMemoryOutputStream out;
    EXPECT_TRUE(OBJWriter(out, scene).Write(nodeID));
    return Testing::Contents(out);
}

CountedPtr<GeometryTriangles> Mesh(std::vector<Vector3> vertices, std::vector<std::uint32_t> indices,
                                   GeometryTriangles::PRIMITIVE_TYPE type = GeometryTriangles::TRI_LIST)
{
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
    mesh->vertices = std::move(vertices);
    mesh->indices = std::move(indices);
    mesh->primitives = {{0, type}};
    return mesh;
}

const std::vector<Vector3> SQUARE = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

struct Fixture {
    Fixture() : scene(Testing::NewScene(0, "sc")) { root = scene->Insert(Testing::Assembly("root"), NODE_ID_NONE); }
    std::uint32_t Show(CountedPtr<GeometryTriangles> mesh, const wxString& name, std::uint32_t parent,
                       const Vector3& translation = {})
    {
        const std::uint32_t geometryID = scene->AddGeometry(mesh);
        return Show(geometryID, name, parent, translation);
    }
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
    for (const Case& c : cases) {
        Fixture f;
        CountedPtr<GeometryTriangles> mesh = Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
        if (c.texCoords) mesh->texCoords = {{0, 0}, {1, 0}, {0, 0.5f}};
        if (c.normals) mesh->normals = {{0, 0, 2}, {0, 0, 2}, {0, 0, 2}};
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
    mesh->texCoords = {{0, 0}, {1, 0}};
    f.Show(mesh, "tri", f.root);
    EXPECT_EQ(Write(*f.scene, f.root), "o sc\r\ng tri\r\nv 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n");
}

TEST(OBJWriter, QuadsAndPolygonsBecomeTriangles)
{
    Fixture f;
    f.Show(Mesh(SQUARE, {0, 1, 2, 3}, GeometryTriangles::QUADS), "quad", f.root);
    std::vector<Vector3> pentagon = SQUARE;
    pentagon.push_back({0.5f, 2, 0});
    f.Show(Mesh(pentagon, {0, 1, 2, 4, 3}, GeometryTriangles::POLYGON), "five", f.root);
    const std::string text = Write(*f.scene, f.root);
    const std::string quad = "g quad\r\nv 0 0 0\r\nv 1 0 0\r\nv 1 1 0\r\nv 0 1 0\r\nf 1 2 3\r\nf 1 3 4\r\n";
    const std::string five = "g five\r\nv 0 0 0\r\nv 1 0 0\r\nv 1 1 0\r\nv 0 1 0\r\nv 0.5 2 0\r\n"
                             "f 5 6 7\r\nf 5 7 9\r\nf 5 9 8\r\n";
    EXPECT_EQ(text, "o sc\r\n" + quad + five);
}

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
    f.Show(Mesh({{0, 0, 0}, {1, 0, 0}}, {0, 1}, GeometryTriangles::LINES), "line", f.root);
    f.scene->Insert(Testing::Node<GeometryNode>("empty"), f.root);
    EXPECT_EQ(Write(*f.scene, f.root), "o sc\r\ng line\r\nv 0 0 0\r\nv 1 0 0\r\n");
    Fixture g;
    EXPECT_EQ(Write(*g.scene, g.root), "o sc\r\n");
}

TEST(OBJWriter, ANameWithALineBreakStaysOneStatement)
{
    Fixture f;
    f.Show(Mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}), "a\nf 1 1 1", f.root);
    const std::string text = Write(*f.scene, f.root);
    EXPECT_NE(text.find("g a f 1 1 1\r\n"), std::string::npos) << text;
    ObjScene read;
    ASSERT_TRUE(OBJParser("x.obj").Parse(std::span(reinterpret_cast<const std::byte*>(text.data()), text.size()), read));
    ASSERT_EQ(read.groups.size(), 1u);
    EXPECT_EQ(read.groups[0].geometry.vertices.size(), 3u);
}

}  // namespace
}  // namespace KELO
