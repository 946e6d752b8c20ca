#include "scene/geometry/geometrytext.h"
#include "scene/geometry/geometrytriangles.h"

#include "base/loghelper.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

namespace KELO {
namespace {

using Mesh = GeometryTriangles;
using Parts = std::vector<CountedPtr<GeometryTriangles>>;

std::vector<std::uint32_t> Iota(std::uint32_t first, std::size_t count)
{
    std::vector<std::uint32_t> values(count);
    std::iota(values.begin(), values.end(), first);
    return values;
}

// Vertex i at (i, 0, 0), with the given indices and primitives and nothing else.
Mesh Line(std::size_t vertexCount, std::vector<std::uint32_t> indices, std::vector<Mesh::Primitive> primitives)
{
    Mesh mesh(9);
    for (std::size_t i = 0; i < vertexCount; ++i) mesh.vertices.push_back({static_cast<float>(i), 0, 0});
    mesh.indices = std::move(indices);
    mesh.primitives = std::move(primitives);
    return mesh;
}

// The x of each vertex of a Line mesh's piece: which source vertices it copied, in order.
std::vector<float> SourceVertices(const Mesh& piece)
{
    std::vector<float> xs;
    for (const Vector3& v : piece.vertices) xs.push_back(v.x);
    return xs;
}

TEST(GeometryTrianglesEdit, AddBoxOnAnEmptyMesh)
{
    Mesh mesh(1);
    mesh.AddBox({0, 0, 0}, {1, 2, 3});
    // Corners face by face, with the normal of each face.
    const Vector3 corners[24] = {
        {0, 0, 3}, {1, 0, 3}, {1, 2, 3}, {0, 2, 3},   // +z
        {1, 0, 0}, {0, 0, 0}, {0, 2, 0}, {1, 2, 0},   // -z
        {0, 0, 0}, {0, 0, 3}, {0, 2, 3}, {0, 2, 0},   // -x
        {1, 0, 3}, {1, 0, 0}, {1, 2, 0}, {1, 2, 3},   // +x
        {0, 2, 3}, {1, 2, 3}, {1, 2, 0}, {0, 2, 0},   // +y
        {0, 0, 0}, {1, 0, 0}, {1, 0, 3}, {0, 0, 3},   // -y
    };
    const Vector3 faceNormals[6] = {{0, 0, 1}, {0, 0, -1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    const Vector2 faceTexCoords[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    ASSERT_EQ(mesh.vertices.size(), 24u);
    ASSERT_EQ(mesh.normals.size(), 24u);
    ASSERT_EQ(mesh.texCoords.size(), 24u);
    for (std::size_t i = 0; i < 24; ++i) {
        EXPECT_EQ(mesh.vertices[i], corners[i]) << i;
        EXPECT_EQ(mesh.normals[i], faceNormals[i / 4]) << i;
        EXPECT_EQ(mesh.texCoords[i], faceTexCoords[i % 4]) << i;
    }
    EXPECT_EQ(mesh.indices, Iota(0, 24));
    EXPECT_EQ(mesh.primitives, (std::vector<Mesh::Primitive>{{0, Mesh::QUADS}}));
    EXPECT_EQ(mesh.boundingBox, BoundingBox());   // editing never updates the bounds
}

TEST(GeometryTrianglesEdit, AddBoxAndRectangleAppendToAMesh)
{
    Mesh mesh = Line(4, {0, 1, 2, 0, 2, 3}, {{0, Mesh::TRI_LIST}});
    mesh.AddBox({0, 0, 0}, {1, 1, 1});
    ASSERT_EQ(mesh.primitives.size(), 2u);
    EXPECT_EQ(mesh.primitives[1], (Mesh::Primitive{6, Mesh::QUADS}));
    EXPECT_EQ(std::vector<std::uint32_t>(mesh.indices.begin() + 6, mesh.indices.end()), Iota(4, 24));
    // The old vertices had no normals: they get zero ones, so each box normal stays on its own corner.
    ASSERT_EQ(mesh.normals.size(), 28u);
    ASSERT_EQ(mesh.texCoords.size(), 28u);
    EXPECT_EQ(mesh.normals[3], (Vector3{0, 0, 0}));
    EXPECT_EQ(mesh.normals[4], (Vector3{0, 0, 1}));
    EXPECT_EQ(mesh.texCoords[6], (Vector2{1, 1}));

    mesh.AddRectangle();
    EXPECT_EQ(mesh.primitives.back(), (Mesh::Primitive{30, Mesh::TRI_FAN}));
    EXPECT_EQ(std::vector<std::uint32_t>(mesh.indices.begin() + 30, mesh.indices.end()), Iota(28, 4));
    EXPECT_EQ(std::vector<Vector3>(mesh.vertices.begin() + 28, mesh.vertices.end()),
              (std::vector<Vector3>{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}));
    EXPECT_EQ(mesh.normals.back(), (Vector3{0, 0, 1}));
    EXPECT_EQ(mesh.texCoords.back(), (Vector2{0, 1}));
    EXPECT_EQ(mesh.normals.size(), 32u);
}

TEST(GeometryTrianglesEdit, AddGeometryRefusesWhatIsNoMesh)
{
    Testing::LogCapture capture;
    Mesh mesh = Line(3, {0, 1, 2}, {{0, Mesh::TRI_LIST}});
    const Mesh before = mesh;
    EXPECT_TRUE(mesh.AddGeometry(nullptr));
    EXPECT_EQ(capture.Count(), 0u);
    GeometryText text(4);
    text.text = "x";
    EXPECT_FALSE(mesh.AddGeometry(&text));
    EXPECT_TRUE(capture.Has("Cannot add geometry type 3 to GEOMETRY_TRIANGLE.", LOG_ERROR));
    EXPECT_TRUE(mesh.Equals(&before));
    EXPECT_EQ(mesh.indices, before.indices);
}

TEST(GeometryTrianglesEdit, AddGeometryAppendsWithOffsets)
{
    Mesh mesh = Line(3, {0, 1, 2}, {{0, Mesh::TRI_LIST}});
    mesh.texCoords = {{1, 1}, {2, 2}, {3, 3}};
    NurbsRecord record;
    record.rootNodeName = "Hood";
    mesh.nurbs = {record};
    Mesh other = Line(2, {1, 0, 1}, {{0, Mesh::LINES}, {2, Mesh::POINTS}});
    other.normals = {{0, 0, 1}, {0, 1, 0}};
    other.nurbs = {record, record};

    ASSERT_TRUE(mesh.AddGeometry(&other));
    EXPECT_EQ(mesh.vertices.size(), 5u);
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 4, 3, 4}));
    EXPECT_EQ(mesh.primitives, (std::vector<Mesh::Primitive>{{0, Mesh::TRI_LIST}, {3, Mesh::LINES}, {5, Mesh::POINTS}}));
    // The old vertices had no normals: zero ones keep the new normals on the new vertices.
    EXPECT_EQ(mesh.normals, (std::vector<Vector3>{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}}));
    // The other had no texture coordinates: its vertices get (0, 0).
    EXPECT_EQ(mesh.texCoords, (std::vector<Vector2>{{1, 1}, {2, 2}, {3, 3}, {0, 0}, {0, 0}}));
    EXPECT_EQ(mesh.nurbs.size(), 3u);
}

TEST(GeometryTrianglesEdit, AddGeometryIntoAnEmptyMeshPutsTheOthersInFront)
{
    // A mesh without vertices and indices takes the other's index values and primitive starts as they are.
    Mesh mesh(1);
    mesh.primitives = {{0, Mesh::POINTS}};
    const Mesh other = Line(3, {0, 1, 2}, {{0, Mesh::TRI_LIST}});
    ASSERT_TRUE(mesh.AddGeometry(&other));
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(mesh.primitives, (std::vector<Mesh::Primitive>{{0, Mesh::TRI_LIST}, {0, Mesh::POINTS}}));
    EXPECT_TRUE(mesh.normals.empty());
    EXPECT_TRUE(mesh.texCoords.empty());
}

TEST(GeometryTrianglesEdit, AddingAMeshToItselfDoublesIt)
{
    // The mesh is read while it grows: it must add itself as it was before the call.
    Mesh mesh = Line(3, {0, 1, 2}, {{0, Mesh::TRI_LIST}});
    mesh.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    ASSERT_TRUE(mesh.AddGeometry(&mesh));
    EXPECT_EQ(SourceVertices(mesh), (std::vector<float>{0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(mesh.normals.size(), 6u);

    ASSERT_TRUE(mesh.AddGeometries({&mesh, &mesh}));
    EXPECT_EQ(mesh.vertices.size(), 18u);
    EXPECT_EQ(mesh.indices.back(), 17u);
    EXPECT_EQ(mesh.primitives.size(), 6u);
}

TEST(GeometryTrianglesEdit, AddGeometriesSkipsEmptyAndRefusedEntries)
{
    Testing::LogCapture capture;
    Mesh mesh(1);
    const Mesh empty = mesh;
    EXPECT_TRUE(mesh.AddGeometries({}));
    EXPECT_TRUE(mesh.Equals(&empty));

    Mesh first = Line(3, {0, 1, 2}, {{0, Mesh::TRI_LIST}});
    first.texCoords = {{1, 1}};   // shorter than its vertices
    Mesh second = Line(2, {0, 1}, {{0, Mesh::LINES}});
    second.normals = {{0, 1, 0}, {0, 0, 1}};
    GeometryText text(3);
    // The result is true although the text is refused.
    ASSERT_TRUE(mesh.AddGeometries({nullptr, &first, &text, &second}));
    EXPECT_EQ(capture.Count(), 1u);
    EXPECT_TRUE(capture.Has("Cannot add geometry type 3 to GEOMETRY_TRIANGLE.", LOG_ERROR));
    EXPECT_EQ(SourceVertices(mesh), (std::vector<float>{0, 1, 2, 0, 1}));
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(mesh.primitives, (std::vector<Mesh::Primitive>{{0, Mesh::TRI_LIST}, {3, Mesh::LINES}}));
    EXPECT_EQ(mesh.normals, (std::vector<Vector3>{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
    EXPECT_EQ(mesh.texCoords, (std::vector<Vector2>{{1, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}));
}

TEST(GeometryTrianglesEdit, TransformMovesPointsAndTurnsNormals)
{
    Mesh mesh = Line(2, {0, 1}, {{0, Mesh::LINES}});
    mesh.normals = {{0, 0, 1}, {1, 0, 0}};
    mesh.texCoords = {{0.5f, 0.5f}};
    Matrix4 move;
    move[12] = 1;
    ASSERT_TRUE(mesh.Transform(move));
    EXPECT_EQ(mesh.vertices, (std::vector<Vector3>{{1, 0, 0}, {2, 0, 0}}));
    EXPECT_EQ(mesh.normals, (std::vector<Vector3>{{0, 0, 1}, {1, 0, 0}}));
    EXPECT_EQ(mesh.texCoords, (std::vector<Vector2>{{0.5f, 0.5f}}));

    // A scale turns the normals by the same linear part, without renormalising; w divides the points.
    Matrix4 scale;
    scale[0] = scale[5] = scale[10] = 2;
    scale[15] = 4;
    ASSERT_TRUE(mesh.Transform(scale));
    EXPECT_EQ(mesh.vertices, (std::vector<Vector3>{{0.5f, 0, 0}, {1, 0, 0}}));
    EXPECT_EQ(mesh.normals, (std::vector<Vector3>{{0, 0, 2}, {2, 0, 0}}));
}

TEST(GeometryTrianglesEdit, FlipNormalsNegatesEveryComponent)
{
    Mesh mesh = Line(2, {0, 1, 1}, {{0, Mesh::TRI_LIST}});
    mesh.normals = {{0, 0, 1}, {-1, 2, 0}};
    mesh.FlipNormals();
    EXPECT_EQ(mesh.normals, (std::vector<Vector3>{{0, 0, -1}, {1, -2, 0}}));
    EXPECT_TRUE(std::signbit(mesh.normals[0].x));   // a sign flip: 0 becomes -0
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 1}));   // the winding stays
}

struct DivideCase {
    const char* name;
    Mesh mesh;
    // Per part: the source vertices it copied, its indices and its primitives.
    std::vector<std::vector<float>> vertices;
    std::vector<std::vector<std::uint32_t>> indices;
    std::vector<std::vector<Mesh::Primitive>> primitives;
};

TEST(GeometryTrianglesEdit, DivideSplitsIntoPartsThatShareNoVertex)
{
    const DivideCase cases[] = {
        {"two triangles sharing a vertex", Line(5, {0, 1, 2, 2, 3, 4}, {{0, Mesh::TRI_LIST}}), {}, {}, {}},
        {"one fan", Line(4, {0, 1, 2, 3}, {{0, Mesh::TRI_FAN}}), {}, {}, {}},
        {"no vertices", Line(0, {}, {}), {}, {}, {}},
        {"two separate triangles",
         Line(6, {0, 1, 2, 3, 4, 5}, {{0, Mesh::TRI_LIST}}),
         {{0, 1, 2}, {3, 4, 5}},
         {{0, 1, 2}, {0, 1, 2}},
         {{{0, Mesh::TRI_LIST}}, {{0, Mesh::TRI_LIST}}}},
        // Parts are numbered by their first vertex, not by where their primitives come.
        {"parts in vertex order",
         Line(6, {3, 4, 5, 0, 1, 2}, {{0, Mesh::TRI_LIST}}),
         {{0, 1, 2}, {3, 4, 5}},
         {{0, 1, 2}, {0, 1, 2}},
         {{{0, Mesh::TRI_LIST}}, {{0, Mesh::TRI_LIST}}}},
        // Every use of a vertex becomes a vertex of its own; a change of type starts a new primitive,
        // and each segment of a type that is not cut is a primitive of its own.
        {"mixed types in one part",
         Line(7, {0, 1, 2, 2, 0, 3, 4, 5, 5, 6, 3}, {{0, Mesh::TRI_LIST}, {3, Mesh::LINES}, {5, Mesh::TRI_STRIP},
                                                      {8, Mesh::TRI_FAN}}),
         {{0, 1, 2, 2, 0}, {3, 4, 5, 5, 6, 3}},
         {{0, 1, 2, 3, 4}, {0, 1, 2, 3, 4, 5}},
         {{{0, Mesh::TRI_LIST}, {3, Mesh::LINES}}, {{0, Mesh::TRI_STRIP}, {3, Mesh::TRI_FAN}}}},
        // A vertex no index names belongs to no part.
        {"an unused vertex",
         Line(4, {0, 1, 2}, {{0, Mesh::TRI_LIST}}),
         {{0, 1, 2}},
         {{0, 1, 2}},
         {{{0, Mesh::TRI_LIST}}}},
        // The fan is longer than the first triangle, so the merged group is not the first one; the mesh
        // is still one part and is not divided.
        {"one part under a later group number",
         Line(8, {0, 1, 2, 3, 4, 5, 6, 7, 0}, {{0, Mesh::TRI_LIST}, {3, Mesh::TRI_FAN}}), {}, {}, {}},
        // An incomplete triangle at the end of a list would shift every later triangle of its part.
        {"a list's trailing index",
         Line(7, {3, 4, 5, 6, 0, 1, 2, 4, 5, 6}, {{0, Mesh::TRI_LIST}, {4, Mesh::TRI_LIST}, {7, Mesh::TRI_LIST}}),
         {{0, 1, 2}, {3, 4, 5, 4, 5, 6}},
         {{0, 1, 2}, {0, 1, 2, 3, 4, 5}},
         {{{0, Mesh::TRI_LIST}}, {{0, Mesh::TRI_LIST}}}},
        // Index values that name no vertex are never read. A triangle or point with such a corner is
        // left out whole, as drawing leaves it out; the vertices it alone used join no part.
        {"indices past the vertices",
         Line(6, {0, 1, 99, 3, 4, 5, 7}, {{0, Mesh::TRI_LIST}, {6, Mesh::POINTS}}),
         {{3, 4, 5}},
         {{0, 1, 2}},
         {{{0, Mesh::TRI_LIST}}}},
        {"a fan with a corner past the vertices",
         Line(6, {0, 1, 2, 3, 4, 5, 0, 1, 2, 99}, {{0, Mesh::TRI_LIST}, {6, Mesh::TRI_FAN}}),
         {{0, 1, 2, 0, 1, 2}, {3, 4, 5}},
         {{0, 1, 2, 3, 4, 5}, {0, 1, 2}},
         {{{0, Mesh::TRI_LIST}, {3, Mesh::TRI_FAN}}, {{0, Mesh::TRI_LIST}}}},
    };
    for (const DivideCase& c : cases) {
        Testing::LogCapture capture;
        Parts out{CountedPtr<Mesh>(new Mesh(1))};   // emptied first
        c.mesh.Divide(out);
        ASSERT_EQ(out.size(), c.vertices.size()) << c.name;
        for (std::size_t p = 0; p < out.size(); ++p) {
            const Mesh& part = *out[p];
            EXPECT_EQ(part.id, NODE_ID_NONE) << c.name;
            EXPECT_EQ(part.type, Geometry::GEOMETRY_TRIANGLE) << c.name;
            EXPECT_EQ(part.boundingBox, BoundingBox()) << c.name;
            EXPECT_EQ(part.GetReferenceCount(), 1) << c.name;   // the list's holder only
            EXPECT_EQ(SourceVertices(part), c.vertices[p]) << c.name << " part " << p;
            EXPECT_EQ(part.indices, c.indices[p]) << c.name << " part " << p;
            EXPECT_EQ(part.primitives, c.primitives[p]) << c.name << " part " << p;
            EXPECT_TRUE(part.normals.empty() && part.texCoords.empty()) << c.name;
        }
        EXPECT_EQ(capture.Count(), 0u) << c.name;
    }
}

TEST(GeometryTrianglesEdit, DivideKeepsNormalsOnTheirVertices)
{
    // Normals for vertices 0-3 and texture coordinates for 0-5 only.
    Mesh mesh = Line(7, {0, 1, 2, 4, 5, 6}, {{0, Mesh::TRI_LIST}});
    mesh.normals = {{0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}};
    mesh.texCoords = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};
    Parts out;
    mesh.Divide(out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]->normals, (std::vector<Vector3>{{0, 0, 1}, {0, 0, 2}, {0, 0, 3}}));
    EXPECT_TRUE(out[1]->normals.empty());
    EXPECT_EQ(out[1]->texCoords, (std::vector<Vector2>{{4, 0}, {5, 0}}));   // vertex 6 has none

    // Vertex 6, without normal and texture coordinate, now comes first in its part: it gets zero ones,
    // so that those of 4 and 5 stay on their own copies.
    mesh.normals = {{0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}, {0, 0, 5}, {0, 0, 6}};
    mesh.indices = {0, 1, 2, 6, 4, 5};
    mesh.Divide(out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1]->normals, (std::vector<Vector3>{{0, 0, 0}, {0, 0, 5}, {0, 0, 6}}));
    EXPECT_EQ(out[1]->texCoords, (std::vector<Vector2>{{0, 0}, {4, 0}, {5, 0}}));
}

TEST(GeometryTrianglesEdit, DivideToPrimitivesMakesOneMeshPerSegment)
{
    Parts out;
    Line(6, {0, 1, 2, 3, 4, 5}, {{0, Mesh::TRI_LIST}}).DivideToPrimitives(out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(SourceVertices(*out[1]), (std::vector<float>{3, 4, 5}));
    EXPECT_EQ(out[1]->indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(out[1]->primitives, (std::vector<Mesh::Primitive>{{0, Mesh::TRI_LIST}}));
    EXPECT_EQ(out[1]->id, NODE_ID_NONE);

    Line(3, {0, 1, 2}, {{0, Mesh::TRI_LIST}}).DivideToPrimitives(out);
    EXPECT_TRUE(out.empty());   // a single piece is no division
    Line(0, {}, {{0, Mesh::POINTS}}).DivideToPrimitives(out);
    EXPECT_TRUE(out.empty());

    // Each quad, each fan; an empty primitive is one empty piece; a list's remainder is a piece too.
    Mesh mesh = Line(8, {0, 1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 4, 5, 6, 7, 99},
                     {{0, Mesh::QUADS}, {8, Mesh::TRI_FAN}, {11, Mesh::LINES}, {11, Mesh::TRI_LIST}});
    mesh.normals = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    mesh.DivideToPrimitives(out);
    ASSERT_EQ(out.size(), 6u);
    const std::vector<std::vector<float>> want = {{0, 1, 2, 3}, {4, 5, 6, 7}, {1, 2, 3}, {}, {4, 5, 6}, {7}};
    const Mesh::PRIMITIVE_TYPE types[] = {Mesh::QUADS, Mesh::QUADS, Mesh::TRI_FAN, Mesh::LINES, Mesh::TRI_LIST,
                                          Mesh::TRI_LIST};
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(SourceVertices(*out[i]), want[i]) << i;
        EXPECT_EQ(out[i]->indices, Iota(0, want[i].size())) << i;
        EXPECT_EQ(out[i]->primitives, (std::vector<Mesh::Primitive>{{0, types[i]}})) << i;
    }
    EXPECT_EQ(out[0]->normals, (std::vector<Vector3>{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
    EXPECT_EQ(out[2]->normals, (std::vector<Vector3>{{0, 1, 0}, {0, 0, 1}}));
    EXPECT_TRUE(out[1]->normals.empty());
}

TEST(GeometryTrianglesEdit, TextureMappingPlanarUsesTheFirstTwoColumns)
{
    Mesh mesh = Line(3, {}, {});
    mesh.vertices[1] = {1, 2, 3};
    mesh.texCoords = {{9, 9}, {9, 9}, {9, 9}, {9, 9}};   // more than vertices: cut
    mesh.TextureMappingPlanar(Matrix4::Identity);
    EXPECT_EQ(mesh.texCoords, (std::vector<Vector2>{{0, 0}, {1, 2}, {2, 0}}));

    Matrix4 m;
    m[0] = 0; m[1] = 1; m[4] = 2; m[5] = 0; m[8] = 1; m[12] = 0.5f; m[13] = -1;
    mesh.texCoords.clear();
    mesh.TextureMappingPlanar(m);
    EXPECT_EQ(mesh.texCoords[1], (Vector2{0 + 4 + 3 + 0.5f, 1 - 1}));
}

TEST(GeometryTrianglesEdit, TextureMappingSphericalFromTheMatrixCentre)
{
    Mesh mesh(1);
    mesh.vertices = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    mesh.TextureMappingSpherical(Matrix4::Identity);
    ASSERT_EQ(mesh.texCoords.size(), 5u);
    EXPECT_FLOAT_EQ(mesh.texCoords[0].v, 0.0f);
    EXPECT_FLOAT_EQ(mesh.texCoords[1].v, 1.0f);
    EXPECT_FLOAT_EQ(mesh.texCoords[2].u, 0.5f);   // atan2(0, 1) + pi over 2 pi
    EXPECT_FLOAT_EQ(mesh.texCoords[2].v, 0.5f);
    EXPECT_FLOAT_EQ(mesh.texCoords[3].u, 0.75f);
    // The centre has no direction: it gets a fixed place, not a not-a-number.
    EXPECT_EQ(mesh.texCoords[4], (Vector2{1, 0.5f}));

    // Around (0, 0, 5) and scaled: the scale pushes the pole past acos's range, which is clamped.
    Matrix4 m;
    m[0] = m[5] = m[10] = 3;
    m[14] = 5;
    mesh.TextureMappingSpherical(m);
    EXPECT_FLOAT_EQ(mesh.texCoords[0].v, 0.0f);
    EXPECT_FLOAT_EQ(mesh.texCoords[1].v, 0.0f);
    for (const Vector2& t : mesh.texCoords) EXPECT_TRUE(std::isfinite(t.u) && std::isfinite(t.v));
}

TEST(GeometryTrianglesEdit, TextureMappingTriplanarProjectsAlongTheNearestAxis)
{
    // A quad facing z, a triangle facing x, one facing y, a flat one on a line, and lines that drop out.
    Mesh mesh(1);
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},   // quad in XY
                     {2, 0, 0}, {2, 1, 0}, {2, 0, 1},              // facing x
                     {0, 3, 0}, {0, 3, 1}, {1, 3, 0},              // facing y
                     {0, 0, 5}, {1, 1, 6}, {2, 2, 7}};             // on one line
    mesh.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}};
    mesh.indices = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 1};
    mesh.primitives = {{0, Mesh::QUADS}, {4, Mesh::TRI_LIST}, {13, Mesh::LINES}};
    Matrix4 m;
    m[12] = 10;
    m[13] = 20;
    m[14] = 30;
    mesh.TextureMappingTriplanar(m);

    ASSERT_EQ(mesh.vertices.size(), 15u);
    EXPECT_EQ(mesh.indices, Iota(0, 15));
    EXPECT_EQ(mesh.primitives, (std::vector<Mesh::Primitive>{{0, Mesh::TRI_LIST}}));
    EXPECT_EQ(mesh.vertices[3], (Vector3{0, 0, 0}));   // the quad's second triangle starts again at 0
    const std::vector<Vector2> want = {
        {10, 20}, {11, 20}, {11, 21}, {10, 20}, {11, 21}, {10, 21},   // x, y
        {20, 30}, {21, 30}, {20, 31},                                 // y, z
        {10, 30}, {10, 31}, {11, 30},                                 // x, z
        {20, 35}, {21, 36}, {22, 37},                                 // no normal: y, z
    };
    EXPECT_EQ(mesh.texCoords, want);
    // The quad's corners and the x-facing triangle's first two had normals, its third (6) none: the
    // normals stop after the quad, and nothing follows that could land on the wrong vertex.
    EXPECT_EQ(mesh.normals, std::vector<Vector3>(6, Vector3{0, 0, 1}));
}

TEST(GeometryTrianglesEdit, TextureMappingTriplanarKeepsLaterNormalsOnTheirVertices)
{
    Mesh mesh = Line(6, {3, 4, 5, 0, 1, 2}, {{0, Mesh::TRI_LIST}});
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};   // vertices 0-2 only
    mesh.TextureMappingTriplanar(Matrix4::Identity);
    // The first triangle has none: zero normals keep the second's on its own corners.
    EXPECT_EQ(mesh.normals, (std::vector<Vector3>{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}}));
}


TEST(GeometryTrianglesEdit, HostileMeshesGiveSoundResults)
{
    // Meshes as a damaged file may leave them: index values past the vertices, primitive starts that go
    // back or lie past the indices, unknown types, normals and texture coordinates of any length. The
    // operations that read through the indices must never read outside the arrays (the sanitizer build
    // checks that) and must hand back meshes that pass the check every scene makes.
    std::uint32_t seed = 12345;
    auto next = [&](std::uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    for (int round = 0; round < 300; ++round) {
        Mesh mesh(1);
        const std::uint32_t vertexCount = next(12);
        for (std::uint32_t i = 0; i < vertexCount; ++i)
            mesh.vertices.push_back({static_cast<float>(next(4)), static_cast<float>(next(4)), static_cast<float>(next(4))});
        mesh.normals.assign(next(16), Vector3{0, 0, 1});
        mesh.texCoords.assign(next(16), Vector2{0.5f, 0.5f});
        const std::uint32_t indexCount = next(30);
        for (std::uint32_t i = 0; i < indexCount; ++i) mesh.indices.push_back(next(vertexCount + 3));
        const std::uint32_t primitiveCount = next(6);
        for (std::uint32_t i = 0; i < primitiveCount; ++i)
            mesh.primitives.push_back({next(indexCount + 4), static_cast<Mesh::PRIMITIVE_TYPE>(next(10))});

        wxString why;
        Parts out;
        mesh.Divide(out);
        for (const auto& part : out) EXPECT_TRUE(part->Validate(why)) << "round " << round << ": " << why;
        mesh.DivideToPrimitives(out);
        for (const auto& piece : out) EXPECT_TRUE(piece->Validate(why)) << "round " << round << ": " << why;
        Mesh mapped = mesh;
        mapped.TextureMappingTriplanar(Matrix4::Identity);
        EXPECT_TRUE(mapped.Validate(why)) << "round " << round << ": " << why;
        EXPECT_EQ(mapped.texCoords.size(), mapped.vertices.size());
        mapped = mesh;
        mapped.TextureMappingSpherical(Matrix4::Identity);
        mapped.TextureMappingPlanar(Matrix4::Identity);
        EXPECT_EQ(mapped.texCoords.size(), mapped.vertices.size());
        mapped.AddGeometry(&mesh);
        mapped.AddGeometries({&mesh, &mapped});
        mapped.AddBox({0, 0, 0}, {1, 1, 1});
        EXPECT_LE(mapped.normals.size(), mapped.vertices.size());
    }
}

}  // namespace
}  // namespace KELO
