/*
 * Checks the triangle mesh class: construction, clearing, cloning, comparison, the text dump,
 * flipping the winding, and validation. Most tests start from one small sample mesh whose contents
 * the expected values repeat, so a change to the sample must be carried into those tables.
 * Comparison, dump, flip and validation are driven by tables, each row pairing an input or a
 * change with the result it must give and a label that is printed on failure. The loops over
 * changes and flips build a new mesh for each row, so no row sees what an earlier one did.
 */
#include "scene/geometry/geometrytext.h"
#include "scene/geometry/geometrytriangles.h"

#include "base/loghelper.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace KELO {
namespace {

using Mesh = GeometryTriangles;

// Casts any number to the enum, so rows can hold values that have no enumerator, such as 12, 40 or
// -5.
const auto TYPE = [](std::int32_t value) { return static_cast<Mesh::PRIMITIVE_TYPE>(value); };

// A primitive stores only its start and runs up to the next start or the end of the indices. Here
// the list owns indices 0 to 2 (values 0 1 2) and the lines own 3 and 4 (values 2 1). There are
// fewer normals and texture coordinates than vertices, and fractions such as 0.5 and 0.25 are
// exact in binary, so they compare and print without rounding.
Mesh Sample()
{
    Mesh mesh(5);
    mesh.vertices = {{0, 0, 0}, {1, 0.5f, 0}, {0, 1, -2}};
    mesh.normals = {{0, 0, 1}};
    mesh.texCoords = {{0, 0}, {1, 0.25f}};
    mesh.indices = {0, 1, 2, 2, 1};
    mesh.primitives = {{0, Mesh::TRI_LIST}, {3, Mesh::LINES}};
    return mesh;
}

// Puts one entry into list 20, so a copied record has nested data whose independence can be
// tested.
NurbsRecord Nurbs(const char* name, std::int32_t type)
{
    NurbsRecord record;
    record.rootNodeName = name;
    record.type = type;
    record.lists[20].push_back({{1, 2}, {{1, 2, 3}}, {"knots"}});
    return record;
}

TEST(GeometryTriangles, StartsEmptyWithItsID)
{
    const Mesh mesh(17);
    // No counted pointer holds this mesh, so the count stays at zero.
    EXPECT_EQ(mesh.GetReferenceCount(), 0);
    EXPECT_EQ(mesh.id, 17u);
    EXPECT_EQ(mesh.type, Geometry::GEOMETRY_TRIANGLE);
    // The number is pinned besides the enumerator because the dump prints it as "type: 1".
    EXPECT_EQ(mesh.type, 1);
    EXPECT_EQ(mesh.boundingBox, BoundingBox());
    EXPECT_TRUE(mesh.nurbs.empty() && mesh.vertices.empty() && mesh.indices.empty() && mesh.normals.empty() &&
                mesh.texCoords.empty() && mesh.primitives.empty());
    EXPECT_EQ(Mesh(NODE_ID_NONE).id, 0xFFFFFFFFu);
}

TEST(GeometryTriangles, ClearEmptiesTheArraysOnly)
{
    Mesh mesh = Sample();
    mesh.nurbs.push_back(Nurbs("Hood", 1));
    mesh.boundingBox = {{0, 0, -2}, {1, 1, 0}};
    // ID, type and bounds survive the call, so afterwards the box still describes the vertices
    // that are gone.
    mesh.Clear();
    EXPECT_TRUE(mesh.nurbs.empty() && mesh.vertices.empty() && mesh.indices.empty() && mesh.normals.empty() &&
                mesh.texCoords.empty() && mesh.primitives.empty());
    EXPECT_EQ(mesh.id, 5u);
    EXPECT_EQ(mesh.type, Geometry::GEOMETRY_TRIANGLE);
    EXPECT_EQ(mesh.boundingBox, (BoundingBox{{0, 0, -2}, {1, 1, 0}}));
}

TEST(GeometryTriangles, CloneIsAnIndependentCopyWithItsOwnCount)
{
    CountedPtr<Mesh> source(new Mesh(Sample()));
    source->nurbs.push_back(Nurbs("Hood", 1));
    source->boundingBox = {{0, 0, -2}, {1, 1, 0}};
    // A second holder brings the source's count to 2, so a count copied along with the data would
    // show up in the clone.
    CountedPtr<Mesh> extra = source;

    CountedPtr<Geometry> copy = source->Clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetReferenceCount(), 1);   // only the returned holder, none of the source's
    EXPECT_EQ(source->GetReferenceCount(), 2);
    // Clone hands back the base type; the cast proves that the object behind it is a full triangle
    // mesh.
    auto* clone = dynamic_cast<Mesh*>(copy.Get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->id, 5u);
    EXPECT_EQ(clone->boundingBox, source->boundingBox);
    EXPECT_EQ(clone->indices, source->indices);
    EXPECT_EQ(clone->nurbs, source->nurbs);
    // Equals ignores ID, bounds, index values and NURBS, which is why those are compared one by
    // one above.
    EXPECT_TRUE(clone->Equals(source.Get()));

    // Writes at three depths: a vertex, the length of an array, and a string nested inside a NURBS
    // record. Any storage shared with the source would make one of the checks below fail.
    clone->vertices[0].x = 9;
    clone->indices.push_back(0);
    clone->nurbs[0].lists[20][0].texts[0] = "changed";
    EXPECT_EQ(source->vertices[0].x, 0);
    EXPECT_EQ(source->indices.size(), 5u);
    EXPECT_EQ(source->nurbs[0].lists[20][0].texts[0], "knots");

    // The copy constructor starts unowned too.
    const Mesh plain(*source);
    EXPECT_EQ(plain.GetReferenceCount(), 0);
}

// The change is applied to a fresh sample, which is then compared with an untouched one.
struct EqualsCase {
    const char* what;
    void (*change)(Mesh&);
    bool equal;
};

const float NaN = std::numeric_limits<float>::quiet_NaN();

// The rows that expect true mark what the comparison leaves out: even the number of indices may
// differ, four against five. Floats are compared by value without a tolerance wide enough to
// matter here: -0 equals 0, but -2.0001 does not equal -2.
const EqualsCase EQUALS_CASES[] = {
    {"unchanged", [](Mesh&) {}, true},
    {"other index values", [](Mesh& m) { m.indices = {2, 2, 2, 0}; }, true},
    {"other ID, bounds and NURBS",
     [](Mesh& m) {
         m.id = 99;
         m.boundingBox = {{0, 0, 0}, {1, 1, 1}};
         m.nurbs.push_back(Nurbs("x", 0));
     },
     true},
    {"-0 against 0", [](Mesh& m) { m.vertices[0].x = -0.0f; }, true},
    {"a vertex component", [](Mesh& m) { m.vertices[2].z = -2.0001f; }, false},
    {"one vertex more", [](Mesh& m) { m.vertices.push_back({}); }, false},
    {"a normal", [](Mesh& m) { m.normals[0].y = 1; }, false},
    {"no normals", [](Mesh& m) { m.normals.clear(); }, false},
    {"a texture coordinate", [](Mesh& m) { m.texCoords[1].v = 0.5f; }, false},
    {"one texture coordinate more", [](Mesh& m) { m.texCoords.push_back({}); }, false},
    {"a primitive start", [](Mesh& m) { m.primitives[1].start = 2; }, false},
    {"a primitive type", [](Mesh& m) { m.primitives[1].type = Mesh::LINE_STRIP; }, false},
    {"one primitive more", [](Mesh& m) { m.primitives.push_back({5, Mesh::POINTS}); }, false},
};

TEST(GeometryTriangles, EqualsComparesVerticesNormalsTexCoordsAndPrimitives)
{
    const Mesh base = Sample();
    for (const EqualsCase& c : EQUALS_CASES) {
        Mesh other = Sample();
        c.change(other);
        // Both directions are checked, since an array that is longer on one side only could be
        // missed when the loop runs over the shorter one.
        EXPECT_EQ(base.Equals(&other), c.equal) << c.what;
        EXPECT_EQ(other.Equals(&base), c.equal) << c.what;
    }
    EXPECT_TRUE(base.Equals(&base));
    EXPECT_FALSE(base.Equals(nullptr));
    const GeometryText text(5);
    EXPECT_FALSE(base.Equals(&text));
    EXPECT_FALSE(Mesh(1).Equals(&text));   // even an empty mesh is no text

    Mesh broken = Sample();
    broken.normals[0].x = NaN;   // a NaN equals nothing, itself included
    EXPECT_FALSE(broken.Equals(&broken));
}

struct DumpCase {
    const char* what;
    Mesh mesh;
    const char* want;
};

// Replaces only the primitives; the indices stay, so the new starts need not fit them.
Mesh With(Mesh mesh, std::vector<Mesh::Primitive> primitives)
{
    mesh.primitives = std::move(primitives);
    return mesh;
}

Mesh WithNurbs()
{
    Mesh mesh(0);
    mesh.nurbs = {Nurbs("Hood", 3), Nurbs("", -1)};
    return mesh;
}

TEST(GeometryTriangles, ToStringDumpsCountsValuesAndPrimitives)
{
    // Index values appear only under a primitive. In the third row the first primitive starts at
    // 2, yet its line also shows the values before it: 0 1 2 2, up to the next start at 4. The
    // quads get the one value left, and the fan starting at 9, past the 5 indices, prints an empty
    // line.
    const DumpCase cases[] = {
        {"sample", Sample(),
         "Geometry ID:5, type: 1\n"
         "Vertices (3): (0, 0, 0) (1, 0.5, 0) (0, 1, -2)\n"
         "Normals (1): (0, 0, 1)\n"
         "Texture coordinates (2): (0, 0) (1, 0.25)\n"
         "Indices (5):\n"
         "  Primitive type: 0 (TRI_LIST)\n"
         " 0 1 2\n"
         "  Primitive type: 4 (LINES)\n"
         " 2 1\n"
         "NURBS: count=0\n"},
        {"no primitives: counts only", With(Sample(), {}),
         "Geometry ID:5, type: 1\n"
         "Vertices (3): (0, 0, 0) (1, 0.5, 0) (0, 1, -2)\n"
         "Normals (1): (0, 0, 1)\n"
         "Texture coordinates (2): (0, 0) (1, 0.25)\n"
         "Indices (5):\n"
         "NURBS: count=0\n"},
        {"unknown type, values ahead of the first start, start past the end",
         With(Sample(), {{2, TYPE(12)}, {4, Mesh::QUADS}, {9, Mesh::TRI_FAN}}),
         "Geometry ID:5, type: 1\n"
         "Vertices (3): (0, 0, 0) (1, 0.5, 0) (0, 1, -2)\n"
         "Normals (1): (0, 0, 1)\n"
         "Texture coordinates (2): (0, 0) (1, 0.25)\n"
         "Indices (5):\n"
         "  Primitive type: 12 (unknown - fix me)\n"
         " 0 1 2 2\n"
         "  Primitive type: 7 (QUADS)\n"
         " 1\n"
         "  Primitive type: 1 (TRI_FAN)\n"
         "\n"
         "NURBS: count=0\n"},
        {"empty, with NURBS", WithNurbs(),
         "Geometry ID:0, type: 1\n"
         "Vertices (0):\n"
         "Normals (0):\n"
         "Texture coordinates (0):\n"
         "Indices (0):\n"
         "NURBS: count=2\n"
         "0. type=3, rootNodeName=Hood\n"
         "1. type=-1, rootNodeName=\n"},
    };
    for (const DumpCase& c : cases) EXPECT_EQ(c.mesh.ToString(), c.want) << c.what;

    // Every type has its name.
    const char* const names[] = {"TRI_LIST", "TRI_FAN", "TRI_STRIP", "POLYGON", "LINES", "LINE_STRIP", "POINTS", "QUADS"};
    // The names are looked up by the enum's number, so their order must follow the enum from 0 to
    // 7.
    for (int type = 0; type < 8; ++type) {
        const Mesh mesh = With(Mesh(1), {{0, TYPE(type)}});
        EXPECT_TRUE(mesh.ToString().Contains(wxString::Format("  Primitive type: %i (%s)\n", type, names[type])));
    }
    EXPECT_EQ(With(Mesh(NODE_ID_NONE), {}).ToString().BeforeFirst('\n'), "Geometry ID:4294967295, type: 1");
}

// The messages are the exact log texts in order; an empty list means that nothing may be logged.
struct FlipCase {
    const char* what;
    std::vector<Mesh::Primitive> primitives;
    std::vector<std::uint32_t> indices;
    std::vector<std::uint32_t> want;
    std::vector<std::string> messages;
};

// A list triangle 0 1 2 becomes 1 0 2 and a quad 0 1 2 3 becomes 3 2 1 0; indices that fill no
// whole shape keep their place. In the last row the list at 4 is followed by a start at 1 and
// changes nothing. The list at 1 then covers indices 1 to 5: 1 2 3 turns into 2 1 3, while 4 and 5
// remain. The quads at 20 have no indices.
const FlipCase FLIP_CASES[] = {
    {"list: first and second swap, the remainder stays", {{0, Mesh::TRI_LIST}}, {0, 1, 2, 3, 4, 5, 6, 7},
     {1, 0, 2, 4, 3, 5, 6, 7}, {}},
    {"quads reverse, the remainder stays", {{0, Mesh::QUADS}}, {0, 1, 2, 3, 4, 5, 6}, {3, 2, 1, 0, 4, 5, 6}, {}},
    {"lines, line strips and points stay", {{0, Mesh::LINES}, {2, Mesh::LINE_STRIP}, {4, Mesh::POINTS}},
     {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}, {}},
    {"fan", {{0, Mesh::TRI_FAN}}, {0, 1, 2}, {0, 1, 2}, {"<GeometryTriangles>FlipCwCcw not supported primitive type: 1"}},
    {"strip", {{0, Mesh::TRI_STRIP}}, {0, 1, 2}, {0, 1, 2},
     {"<GeometryTriangles>FlipCwCcw not supported primitive type: 2"}},
    {"polygon", {{0, Mesh::POLYGON}}, {0, 1, 2}, {0, 1, 2},
     {"<GeometryTriangles>FlipCwCcw not supported primitive type: 3"}},
    {"unknown types, even empty ones", {{0, TYPE(8)}, {3, TYPE(-5)}}, {0, 1, 2}, {0, 1, 2},
     {"<GeometryTriangles>FlipCwCcw not supported primitive type: 8",
      "<GeometryTriangles>FlipCwCcw not supported primitive type: -5"}},
    {"each primitive on its own", {{0, Mesh::TRI_LIST}, {3, Mesh::TRI_FAN}, {6, Mesh::QUADS}},
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 0, 2, 3, 4, 5, 9, 8, 7, 6},
     {"<GeometryTriangles>FlipCwCcw not supported primitive type: 1"}},
    {"starts past the end or going back", {{4, Mesh::TRI_LIST}, {1, Mesh::TRI_LIST}, {20, Mesh::QUADS}},
     {0, 1, 2, 3, 4, 5}, {0, 2, 1, 3, 4, 5}, {}},
};

TEST(GeometryTriangles, FlipCwCcwReordersListsAndQuads)
{
    for (const FlipCase& c : FLIP_CASES) {
        // Made anew for each row, so the count covers that row's messages only.
        Testing::LogCapture capture;
        Mesh mesh(1);
        // The largest index in the table is 9, so with ten vertices each index names one.
        mesh.vertices.resize(10);
        mesh.normals = {{0, 0, 1}};
        mesh.primitives = c.primitives;
        mesh.indices = c.indices;
        mesh.FlipCwCcw();
        EXPECT_EQ(mesh.indices, c.want) << c.what;
        EXPECT_EQ(mesh.normals[0], (Vector3{0, 0, 1})) << c.what;
        // This must stop the test on a mismatch, because the loop below reads one record per
        // expected message.
        ASSERT_EQ(capture.Count(), c.messages.size()) << c.what;
        for (std::size_t i = 0; i < c.messages.size(); ++i) {
            EXPECT_EQ(capture.Records()[i].text, c.messages[i]) << c.what;
            EXPECT_EQ(capture.Records()[i].level, LOG_ERROR) << c.what;
        }
    }
}

TEST(GeometryTriangles, FlipCwCcwTurnsThePickedNormal)
{
    Mesh mesh(1);
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // As a list, these give one triangle, 0 1 2, with index 3 left over; as quads, they give the
    // whole square.
    mesh.indices = {0, 1, 2, 3};
    for (Mesh::PRIMITIVE_TYPE type : {Mesh::TRI_LIST, Mesh::QUADS}) {
        mesh.primitives = {{0, type}};
        // Points down at (0.7, 0.1), which lies inside triangle 0 1 2 because y is less than x
        // there, so the ray hits with both types.
        const Ray ray{{0.7f, 0.1f, 1}, 0, {0, 0, -1}, FLT_MAX};
        RayHit before, after;
        ASSERT_TRUE(mesh.RayIntersectHit(ray, &before));
        mesh.FlipCwCcw();
        ASSERT_TRUE(mesh.RayIntersectHit(ray, &after));
        // The mesh has no stored normals, so the picked one can only come from the corner order.
        EXPECT_EQ(after.normal, -before.normal) << type;
        // The second flip also restores the indices for the next type in the loop.
        mesh.FlipCwCcw();
        EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 3})) << "flipping twice restores, type " << type;
    }
}

struct ValidateCase {
    const char* what;
    void (*change)(Mesh&);
    const char* fault;   // a part of the reason, or null for a sound mesh
};

// The limits lie one step apart: with 5 indices a start of 5 is an empty primitive but 6 is a
// fault, and with 3 vertices index value 2 is the last good one. Starts may repeat but not go
// back. The row without vertices also clears normals and texture coordinates, so that the bad
// indices are its only fault.
const ValidateCase VALIDATE_CASES[] = {
    {"sound", [](Mesh&) {}, nullptr},
    {"empty", [](Mesh& m) { m = Mesh(5); }, nullptr},
    {"indices without primitives", [](Mesh& m) { m.primitives.clear(); }, nullptr},
    {"an empty primitive at the end", [](Mesh& m) { m.primitives.push_back({5, Mesh::POINTS}); }, nullptr},
    {"two primitives at one start", [](Mesh& m) { m.primitives.push_back({3, Mesh::POINTS}); }, nullptr},
    {"fewer normals and texture coordinates than vertices", [](Mesh& m) { m.vertices.push_back({}); }, nullptr},
    {"unknown primitive type", [](Mesh& m) { m.primitives[1].type = TYPE(40); }, nullptr},
    {"index past the vertices", [](Mesh& m) { m.indices[4] = 3; }, "index 4 names vertex 3, but the mesh has 3 vertices"},
    {"largest index value", [](Mesh& m) { m.indices[0] = 0xFFFFFFFFu; }, "index 0 names vertex 4294967295"},
    {"the first of two bad indices far into a long array",
     [](Mesh& m) {
         // The new entries name vertex 1, which exists, so only the two set below are bad. The
         // later one is written first, yet the lower position must be reported.
         m.indices.resize(10000, 1);
         m.indices[9000] = 7;
         m.indices[4100] = 3;
     },
     "index 4100 names vertex 3"},
    {"no vertices at all", [](Mesh& m) { m.vertices.clear(); m.normals.clear(); m.texCoords.clear(); },
     "index 0 names vertex 0, but the mesh has 0 vertices"},
    {"start past the indices", [](Mesh& m) { m.primitives[1].start = 6; }, "primitive 1 starts at index 6, past the 5 indices"},
    {"start going back", [](Mesh& m) { m.primitives = {{3, Mesh::TRI_LIST}, {0, Mesh::LINES}}; },
     "primitive 1 starts at index 0, before primitive 0 at 3"},
    {"more normals than vertices", [](Mesh& m) { m.normals.resize(4); }, "4 normals for 3 vertices"},
    {"more texture coordinates than vertices", [](Mesh& m) { m.texCoords.resize(4); },
     "4 texture coordinates for 3 vertices"},
};

TEST(GeometryTriangles, ValidateFindsEachKindOfBrokenArray)
{
    for (const ValidateCase& c : VALIDATE_CASES) {
        Mesh mesh = Sample();
        // Brings both arrays up to the three vertices, so that one more vertex leaves them short,
        // which is allowed, and a resize to 4 makes them too long.
        mesh.normals.resize(3);
        mesh.texCoords.resize(3);
        c.change(mesh);
        // Starts empty for each row, so a sound mesh must leave it untouched or empty.
        wxString why;
        EXPECT_EQ(mesh.Validate(why), c.fault == nullptr) << c.what;
        if (c.fault)
            EXPECT_TRUE(why.Contains(c.fault)) << c.what << ": " << why;
        else
            EXPECT_TRUE(why.empty()) << c.what << ": " << why;
    }
}

}  // namespace
}  // namespace KELO
