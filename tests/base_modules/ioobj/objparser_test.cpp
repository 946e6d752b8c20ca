#include "ioobj/objparser.h"

#include "base/loghelper.h"
#include "base/text/textparser.h"
#include "base_modules/ioobj/objtesting.h"
#include "ioobj/objmerge.h"
#include "scene/geometry/triangle.h"
#include "support/logcapture.h"
#include "support/sampledata.h"
#include "support/tempdir.h"
#include "support/trickleinputstream.h"

#include <gtest/gtest.h>

#include <wx/wfstream.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace KELO {
namespace {

using Testing::LogCapture;
using Testing::OnFourThreads;
using Testing::SameBits;
using Primitive = GeometryTriangles::Primitive;

std::span<const std::byte> Bytes(const std::string& text)
{
    return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

bool Parse(const std::string& text, ObjScene& scene, const wxString& fileName = "/models/part.obj")
{
    return OBJParser(fileName).Parse(Bytes(text), scene);
}

std::uint64_t Merge(ObjGeometry& g)
{
    return ObjMerge::OptimizeGeometry({g.vertices, g.normals, g.texCoords, g.indices});
}

struct IndexCase {
    std::int64_t index;
    std::size_t count;
    std::optional<std::size_t> want;
};
const IndexCase INDEX_CASES[] = {
    {1, 3, 0}, {3, 3, 2}, {-1, 3, 2}, {-3, 3, 0}, {0, 3, std::nullopt} /* counts from 1 */, {4, 3, std::nullopt},
    {-4, 3, std::nullopt}, {1, 0, std::nullopt}, {INT64_MAX, 3, std::nullopt}, {INT64_MIN, 3, std::nullopt},
};

TEST(OBJParser, ResolvesIndices)
{
    for (const IndexCase& c : INDEX_CASES) EXPECT_EQ(OBJParser::ResolveIndex(c.index, c.count), c.want) << c.index;
}

const char* const CUBE_POSITIONS = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n";
const char* const CUBE_QUADS = "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 3 4 8 7\nf 2 3 7 6\nf 1 5 8 4\n";

TEST(OBJParser, ReadsACubeAndItsCornersMergeToEightVertices)
{
    ObjScene scene;
    ASSERT_TRUE(Parse(std::string("# a cube\n") + CUBE_POSITIONS + CUBE_QUADS, scene));
    ASSERT_EQ(scene.groups.size(), 1u);
    const ObjGroup& group = scene.groups[0];
    EXPECT_EQ(group.nodeName, "part_node");
    EXPECT_EQ(group.materialName, "OBJDefault");
    EXPECT_TRUE(group.firstUseOfMaterial);
    ObjGeometry g = group.geometry;
    ASSERT_EQ(g.vertices.size(), 24u);
    ASSERT_EQ(g.indices.size(), 24u);
    for (std::uint32_t k = 0; k < 24; ++k) EXPECT_EQ(g.indices[k], k);
    ASSERT_EQ(g.primitives.size(), 6u);
    EXPECT_EQ(g.primitives[5], (Primitive{20, GeometryTriangles::POLYGON}));
    EXPECT_EQ(g.vertices[1], (Vector3{0, 1, 0}));
    EXPECT_TRUE(g.normals.empty());
    EXPECT_TRUE(g.texCoords.empty());
    EXPECT_EQ(Merge(g), 16u);
    EXPECT_EQ(g.vertices.size(), 8u);
}

TEST(OBJParser, ACubeWithANormalPerFaceKeepsTwentyFourVertices)
{
    std::string file = CUBE_POSITIONS;
    file += "vn 0 0 -1\nvn 0 0 1\nvn 0 -1 0\nvn 0 1 0\nvn 1 0 0\nvn -1 0 0\n";
    file += "f 1//1 4//1 3//1 2//1\nf 5//2 6//2 7//2 8//2\nf 1//3 2//3 6//3 5//3\n"
            "f 3//4 4//4 8//4 7//4\nf 2//5 3//5 7//5 6//5\nf 1//6 5//6 8//6 4//6\n";
    ObjScene scene;
    ASSERT_TRUE(Parse(file, scene));
    ObjGeometry g = scene.groups.at(0).geometry;
    EXPECT_EQ(g.normals.size(), 24u);
    EXPECT_EQ(g.normals[23], (Vector3{-1, 0, 0}));
    EXPECT_EQ(Merge(g), 0u);
    EXPECT_EQ(g.vertices.size(), 24u);
}

TEST(OBJParser, ReadsEveryCornerForm)
{
    const std::string file = "v 1 2 3\nv 4 5 6\nv 7 8 9\nvt 0.5 0.25\nvt 1 1 1\nvn 0 0 1\n"
                             "f 1 2/1 3//1 -1/-2/-1\n";
    ObjScene scene;
    ASSERT_TRUE(Parse(file, scene));
    const ObjGeometry& g = scene.groups.at(0).geometry;
    EXPECT_EQ(g.vertices, (std::vector<Vector3>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {7, 8, 9}}));
    EXPECT_EQ(g.texCoords, (std::vector<Vector2>{{0.5f, 0.25f}, {0.5f, 0.25f}}));
    EXPECT_EQ(g.normals, (std::vector<Vector3>{{0, 0, 1}, {0, 0, 1}}));
}

TEST(OBJParser, NegativeIndicesCountBackFromTheLastPositionRead)
{
    ObjScene scene;
    ASSERT_TRUE(Parse("v 1 0 0\nv 2 0 0\nv 3 0 0\nf -1 -2 -3\nv 4 0 0\nf -1 -2 -3", scene));
    const ObjGeometry& g = scene.groups.at(0).geometry;
    EXPECT_EQ(g.vertices, (std::vector<Vector3>{{3, 0, 0}, {2, 0, 0}, {1, 0, 0}, {4, 0, 0}, {3, 0, 0}, {2, 0, 0}}));
}

TEST(OBJParser, AcceptsAWCoordinateAndVertexColours)
{
    // Neither is kept; the next line's statement is read as usual.
    ObjScene scene;
    ASSERT_TRUE(Parse("v 1 2 3 0.5\nv 4 5 6 1 0 0.25 # red\nv 7 8 9\t1\t0\t0\t1\nf 1 2 3\n", scene));
    EXPECT_EQ(scene.groups.at(0).geometry.vertices, (std::vector<Vector3>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}));
}

TEST(OBJParser, CornerListsGoOnOverLinesAndSkipComments)
{
    ObjScene scene;
    ASSERT_TRUE(Parse("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nF 1 2 # comment\n 3 \\ rest of line\n4\nf 1 2 3", scene));
    const ObjGeometry& g = scene.groups.at(0).geometry;
    EXPECT_EQ(g.primitives, (std::vector<Primitive>{{0, GeometryTriangles::POLYGON}, {4, GeometryTriangles::POLYGON}}));
    EXPECT_EQ(g.vertices.size(), 7u);
}

TEST(OBJParser, GroupsFollowNamesAndMaterials)
{
    const std::string file = std::string(CUBE_POSITIONS) +
                             "f 1 2 3\n"            // before any name: base name, "OBJDefault"
                             "g first\ng second\n"  // no face between: one node, named by the second
                             "usemtl red \n"        // the trailing blank is part of the name
                             "f 1 2 3\nl 1 2 3\np 4\n"
                             "usemtl blue\n"        // a material change inside a group: a second node of the same name
                             "f 4 5 6\n"
                             "o object\nS 1\nmg 1 2\nlod 1\nshadow_obj shadow.obj\n"
                             "usemtl red \nf 6 7 8\n"
                             "g empty\nf\n";
    ObjScene scene;
    ASSERT_TRUE(Parse(file, scene));
    struct Want {
        const char* node;
        const char* material;
        bool firstUse;
        std::size_t vertices;
    };
    const Want want[] = {{"part_node", "OBJDefault", true, 3}, {"second", "red ", true, 7},
                         {"second", "blue", true, 3},          {"object", "red ", false, 3},
                         {"empty", "red ", false, 0}};
    ASSERT_EQ(scene.groups.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(scene.groups[i].nodeName, want[i].node) << i;
        EXPECT_EQ(scene.groups[i].materialName, want[i].material) << i;
        EXPECT_EQ(scene.groups[i].firstUseOfMaterial, want[i].firstUse) << i;
        EXPECT_EQ(scene.groups[i].geometry.vertices.size(), want[i].vertices) << i;
    }
    EXPECT_EQ(scene.groups[1].geometry.primitives,
              (std::vector<Primitive>{
                  {0, GeometryTriangles::POLYGON}, {3, GeometryTriangles::LINES}, {6, GeometryTriangles::POINTS}}));
    EXPECT_EQ(scene.groups[4].geometry.primitives, (std::vector<Primitive>{{0, GeometryTriangles::POLYGON}}));
}

TEST(OBJParser, AFileWithoutFacesHasNoGroups)
{
    ObjScene scene;
    ASSERT_TRUE(Parse(std::string(CUBE_POSITIONS) + "g lonely\nusemtl m\n", scene));
    EXPECT_TRUE(scene.groups.empty());
}

TEST(OBJParser, AGroupHandlerTakesEachGroupWhenItIsFinished)
{
    std::vector<wxString> names;
    OBJParser parser("part.obj");
    parser.SetGroupHandler([&names](ObjGroup&& group) { names.push_back(group.nodeName); });
    ObjScene scene;
    ASSERT_TRUE(parser.Parse(Bytes(std::string(CUBE_POSITIONS) + "g a\nf 1 2 3\ng b\nf 1 2 3\n"), scene));
    EXPECT_EQ(names, (std::vector<wxString>{"a", "b"}));
    EXPECT_TRUE(scene.groups.empty());
}

TEST(OBJParser, NamesEveryMaterialLibrary)
{
    LogCapture log;
    ObjScene scene;
    ASSERT_TRUE(Parse("mtllib  one.mtl sub/two.mtl\nmtllib with\\ blank.mtl one.mtl\n", scene));
    EXPECT_EQ(scene.materialLibraries, (std::vector<wxString>{"one.mtl", "sub/two.mtl", "with blank.mtl"}));
    EXPECT_TRUE(log.Has("<OBJParser>material lib, one.mtl sub/two.mtl", LOG_MESSAGE_LEVEL));
    EXPECT_TRUE(log.Has("<OBJParser>material lib, with\\ blank.mtl one.mtl", LOG_MESSAGE_LEVEL));
}

TEST(OBJParser, FindsALibraryInItsOwnFolder)
{
    EXPECT_EQ(OBJParser::MaterialLibraryPath("/models/car/car.obj", "materials/car.mtl"),
              "/models/car/materials/car.mtl");
    EXPECT_EQ(OBJParser::MaterialLibraryPath("/models/car/car.obj", "car.mtl"), "/models/car/car.mtl");
    EXPECT_EQ(OBJParser::MaterialLibraryPath("/models/car/car.obj", "/shared/car.mtl"), "/shared/car.mtl");
    EXPECT_EQ(OBJParser::MaterialLibraryPath("car.obj", "car.mtl"), "car.mtl");
}

TEST(OBJParser, SkipsFreeFormGeometryWithOneWarningPerKind)
{
    LogCapture log;
    const std::string file = std::string(CUBE_POSITIONS) +
                             "cstype bezier\ndeg 3\ncurv 0 1 1 2 \\\n 3 4\nparm u 0 1\nend\n"
                             "cstype rat bspline\nvp 0.5 0.5\nf 1 2 3\n";
    ObjScene scene;
    ASSERT_TRUE(Parse(file, scene));
    EXPECT_EQ(scene.groups.at(0).geometry.vertices.size(), 3u);
    EXPECT_TRUE(log.Has("<OBJParser>Free-form statement 'cstype' skipped", LOG_WARNING));
    EXPECT_TRUE(log.Has("<OBJParser>Free-form statement 'curv' skipped", LOG_WARNING));
    EXPECT_EQ(log.Count(), 6u);   // cstype, deg, curv, parm, end, vp: once each
}

// Malformed files: the first message, then the closing one; what was finished before stays.
struct ErrorCase {
    const char* what;
    std::string text;
    std::vector<std::string> messages;
};
const std::string TRIANGLE = "v 0 0 0\nv 1 0 0\nv 1 1 0\n";
const ErrorCase ERROR_CASES[] = {
    {"a position of two numbers", "v 1 2\nv 1 2 3\n", {"<OBJParser>Error parsing 'v'."}},
    {"a normal of two numbers", "vn 1 2\n", {"<OBJParser>Error parsing 'vn'."}},
    {"a normal of four numbers", "vn 1 2 3 4\n", {"<OBJParser>Unexpected token: '4'"}},
    {"a texture coordinate of one number", "vt 1\n", {"<OBJParser>Error parsing 'vt'."}},
    {"a position the file has not read yet", TRIANGLE + "f 1 2 5 # late\n",
     {"<OBJParser>Error parseIndices, v=5, maxV=4  # late", "<OBJParser>Error parsing 'f'."}},
    {"position 0", TRIANGLE + "f 0 1 2\n",
     {"<OBJParser>Error parseIndices, v=0, maxV=4  1 2", "<OBJParser>Error parsing 'f'."}},
    {"a negative index beyond the first", TRIANGLE + "l -5 1\n",
     {"<OBJParser>Error parseIndices, v=-5, maxV=4  1", "<OBJParser>Error parsing 'l'."}},
    {"an index that overflows", TRIANGLE + "p 123456789012345678901234567890\n",
     {"<OBJParser>Error parseIndices, v=9223372036854775807, maxV=4 ", "<OBJParser>Error parsing 'p'."}},
    {"a texture coordinate before any", TRIANGLE + "f 1/1 2/1 3/1\n",
     {"<OBJParser>Error parseIndices, vt=1, maxVT=0  2/1 3/1", "<OBJParser>Error parsing 'f'."}},
    {"a normal before any", TRIANGLE + "f 1//1 2//1 3//1\n",
     {"<OBJParser>Error parseIndices, vn=1, maxVN=0  2//1 3//1", "<OBJParser>Error parsing 'f'."}},
    {"an unknown statement", TRIANGLE + "vw 0 0 1.0\n", {"<OBJParser>Unexpected token: 'vw 0 0 1.0'"}},
    {"a keyword glued to its comment", "v#\n", {"<OBJParser>Unexpected token: 'v#'"}},
    {"nan is no number", "v nan 0 0\n", {"<OBJParser>Error parsing 'v'."}},
};

// Exporters that leave a corner's texture coordinate or normal slot empty ("1/", "1//") mean a corner of
// a position only: such faces read as the same faces written without the slashes.
TEST(OBJParser, AnEmptyTextureOrNormalSlotNamesThePositionOnly)
{
    const std::string head = TRIANGLE + "vt 0 0\nvt 1 0\nvn 0 0 1\n";
    const struct {
        const char* what;
        std::string faces;
        std::string plain;
    } cases[] = {
        {"one empty slot", "f 1/ 2 3\n", "f 1 2 3\n"},
        {"empty texture slots", "f 1/ 2/ 3/\n", "f 1 2 3\n"},
        {"empty texture and normal slots", "f 1// 2// 3//\n", "f 1 2 3\n"},
        {"at the end of the file", "f 1/ 2/ 3/", "f 1 2 3"},
        {"CRLF, tabs and a comment", "f 1/ -2/\t3/ # c\r\nf 3/ 2/ 1/\r\n", "f 1 -2 3\nf 3 2 1\n"},
        {"beside corners that name both", "f 1/ 2/2/1 3/\n", "f 1 2/2/1 3\n"},
        {"over two lines", "f 1/ 2/ \\\n 3/\nl 1/ 2/\np 3/\n", "f 1 2 3\nl 1 2\np 3\n"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        ObjScene slashed, plain;
        ASSERT_TRUE(Parse(head + c.faces, slashed)) << c.what;
        ASSERT_TRUE(Parse(head + c.plain, plain)) << c.what;
        EXPECT_EQ(log.Count(), 0u) << c.what;
        ASSERT_EQ(slashed.groups.size(), 1u) << c.what;
        ASSERT_EQ(plain.groups.size(), 1u) << c.what;
        const ObjGeometry& got = slashed.groups[0].geometry;
        const ObjGeometry& want = plain.groups[0].geometry;
        EXPECT_FALSE(got.vertices.empty()) << c.what;
        EXPECT_EQ(got.vertices, want.vertices) << c.what;
        EXPECT_EQ(got.indices, want.indices) << c.what;
        EXPECT_EQ(got.texCoords, want.texCoords) << c.what;
        EXPECT_EQ(got.normals, want.normals) << c.what;
        EXPECT_EQ(got.primitives.size(), want.primitives.size()) << c.what;
    }
}

TEST(OBJParser, RefusesMalformedFiles)
{
    for (const ErrorCase& c : ERROR_CASES) {
        LogCapture log;
        ObjScene scene;
        EXPECT_FALSE(Parse("g before\nv 5 5 5\nf 1 1 1\ng failing\n" + c.text + "f 1 2 3\n", scene)) << c.what;
        ASSERT_EQ(scene.groups.size(), 1u) << c.what;
        EXPECT_EQ(scene.groups[0].nodeName, "before") << c.what;
        std::vector<std::string> want = c.messages;
        want.push_back("<OBJParser>Scene not loaded properly");
        std::vector<std::string> got;
        for (const auto& record : log.Records()) {
            EXPECT_EQ(record.level, LOG_ERROR) << c.what;
            got.push_back(record.text);
        }
        EXPECT_EQ(got, want) << c.what;
    }
}

TEST(OBJParser, ReadsTheSameThroughATrickleOfBytes)
{
    // A file far larger than the window, read a few bytes at a time: tokens cross every window edge.
    std::string file = "mtllib a.mtl\n";
    for (int i = 0; i < 4000; ++i)
        file += "v " + std::to_string(i) + ".125 -" + std::to_string(i) + "e-2 1.5\n"
                "vt 0.25 " + std::to_string(i) + "\n";
    for (int i = 1; i + 2 <= 4000; i += 2) {
        if (i % 1000 == 1) file += "g part" + std::to_string(i) + "\nusemtl m" + std::to_string(i % 3) + "\n";
        file += "f " + std::to_string(i) + "/" + std::to_string(i) + " " + std::to_string(i + 1) + "/" +
                std::to_string(i + 1) + " -1/-1 # c\n";
    }
    ObjScene whole;
    ASSERT_TRUE(Parse(file, whole));
    Testing::TrickleInputStream stream(file, 3);
    ObjScene trickled;
    ASSERT_TRUE(OBJParser("part.obj").Parse(stream, trickled));
    ASSERT_EQ(trickled.groups.size(), 4u);
    ASSERT_EQ(whole.groups.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(trickled.groups[i].nodeName, whole.groups[i].nodeName);
        EXPECT_EQ(trickled.groups[i].geometry.vertices, whole.groups[i].geometry.vertices);
        EXPECT_EQ(trickled.groups[i].geometry.texCoords, whole.groups[i].geometry.texCoords);
    }
    EXPECT_EQ(whole.groups[3].geometry.vertices.back(), (Vector3{3999.125f, -39.99f, 1.5f}));
}

// The triangles of a parsed geometry as the scene walks them.
std::vector<Triangle> Walk(const ObjGeometry& g)
{
    GeometryTriangles mesh(0);
    mesh.vertices = g.vertices;
    mesh.indices = g.indices;
    mesh.primitives = g.primitives;
    return mesh.Triangulate();
}

double Area(const Vector3& a, const Vector3& b, const Vector3& c)
{
    const double u[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double v[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / 2;
}

double Area(const std::vector<Triangle>& triangles)
{
    double area = 0;
    for (const Triangle& t : triangles) area += Area(t.corners[0], t.corners[1], t.corners[2]);
    return area;
}

// A face as a modeller exports a U-shaped wall, tilted and starting at an inner corner: the fan from its
// first corner would cover the gap of the U as well and miss part of its sides. A convex face beside it
// stays one polygon, with the fan's triangles.
TEST(OBJParser, FacesThatAreNotConvexKeepTheirSurface)
{
    const std::string file = "v 1 3 3\nv 0 3 3\nv 0 0 0\nv 3 0 0\nv 3 3 3\nv 2 3 3\nv 2 1 1\nv 1 1 1\n"
                             "vt 0 0\nvn 0 -1 1\n"
                             "f 1/1/1 2/1/1 3/1/1 4/1/1 5/1/1 6/1/1 7/1/1 8/1/1\n"
                             "v 10 0 0\nv 11 0 0\nv 11 1 0\nv 10 1 0\n"
                             "f 9 10 11 12\n";
    LogCapture log;
    ObjScene scene;
    ASSERT_TRUE(Parse(file, scene));
    EXPECT_EQ(log.Count(), 0u);
    ASSERT_EQ(scene.groups.size(), 1u);
    const ObjGeometry& g = scene.groups[0].geometry;
    ASSERT_EQ(g.vertices.size(), 12u);   // corners are not added or dropped
    EXPECT_EQ(g.normals.size(), 8u);
    const std::vector<Primitive> primitives{{0, GeometryTriangles::TRI_LIST}, {18, GeometryTriangles::POLYGON}};
    EXPECT_EQ(g.primitives, primitives);
    ASSERT_EQ(g.indices.size(), 22u);
    for (std::size_t k = 0; k < 18; ++k) EXPECT_LT(g.indices[k], 8u);
    EXPECT_EQ(std::vector<std::uint32_t>(g.indices.begin() + 18, g.indices.end()), (std::vector<std::uint32_t>{8, 9, 10, 11}));

    const std::vector<Triangle> triangles = Walk(g);
    ASSERT_EQ(triangles.size(), 6u + 2u);
    const double tilt = std::sqrt(2.0);   // the U rises 1 in z for each 1 in y
    EXPECT_NEAR(Area(std::vector<Triangle>(triangles.begin(), triangles.begin() + 6)), 7 * tilt, 1e-5);
    EXPECT_NEAR(Area(std::vector<Triangle>(triangles.begin() + 6, triangles.end())), 1.0, 1e-6);

    // Merged, it is still the same surface.
    ObjGeometry merged = g;
    Merge(merged);
    EXPECT_NEAR(Area(Walk(merged)), 7 * tilt + 1, 1e-5);
}

// An independent reading of a sample file's faces: for each, the corner count and its area, that of
// its outline where it is flat and that of its fan where it is not (four corners of a bent quad).
struct FaceTotals {
    std::size_t triangles = 0;
    double area = 0;
};
FaceTotals ReadFaces(const std::string& text)
{
    std::vector<Vector3> positions;
    FaceTotals totals;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword == "v") {
            Vector3 p;
            words >> p.x >> p.y >> p.z;
            positions.push_back(p);
        } else if (keyword == "f") {
            std::vector<Vector3> corners;
            for (std::string corner; words >> corner;) {
                if (!std::isdigit(static_cast<unsigned char>(corner[0])) && corner[0] != '-') break;   // a comment
                const long index = std::stol(corner.substr(0, corner.find('/')));
                corners.push_back(positions.at(index > 0 ? index - 1 : positions.size() + index));
            }
            if (corners.size() < 3) continue;
            totals.triangles += corners.size() - 2;
            double normal[3] = {0, 0, 0};
            for (std::size_t i = 0; i < corners.size(); ++i) {
                const Vector3& a = corners[i];
                const Vector3& b = corners[(i + 1) % corners.size()];
                normal[0] += (double(a.y) - b.y) * (double(a.z) + b.z);
                normal[1] += (double(a.z) - b.z) * (double(a.x) + b.x);
                normal[2] += (double(a.x) - b.x) * (double(a.y) + b.y);
            }
            const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
            double fan = 0, bend = 0;
            for (std::size_t i = 1; i + 1 < corners.size(); ++i) fan += Area(corners[0], corners[i], corners[i + 1]);
            for (const Vector3& c : corners) {
                const double d = ((double(c.x) - corners[0].x) * normal[0] + (double(c.y) - corners[0].y) * normal[1] +
                                  (double(c.z) - corners[0].z) * normal[2]) / (length > 0 ? length : 1);
                bend = std::max(bend, std::abs(d));
            }
            totals.area += bend < 1e-4 * std::sqrt(fan + 1e-30) ? length / 2 : fan;
        }
    }
    return totals;
}

// The sample files give as many triangles as their faces have corners beyond two each, and the area of
// their faces, whether convex or not: the exact triangles and areas an established importer gives.
TEST(OBJParser, SampleFilesKeepTheTrianglesAndAreaOfTheirFaces)
{
    KELO_SKIP_WITHOUT_SAMPLE("obj");
    std::size_t files = 0, concave = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Testing::SamplePath("obj"))) {
        if (entry.path().extension() != ".obj") continue;
        const std::string text = Testing::ReadFile(entry.path().string());
        LogCapture log;
        ObjScene scene;
        if (!OBJParser(entry.path().string()).Parse(Bytes(text), scene)) continue;   // the broken samples
        ++files;
        std::size_t triangles = 0;
        double area = 0;
        for (const ObjGroup& group : scene.groups) {
            const std::vector<Triangle> walked = Walk(group.geometry);
            triangles += walked.size();
            area += Area(walked);
            for (const Primitive& primitive : group.geometry.primitives) concave += primitive.type == GeometryTriangles::TRI_LIST;
        }
        const FaceTotals want = ReadFaces(text);
        EXPECT_EQ(triangles, want.triangles) << entry.path();
        EXPECT_NEAR(area, want.area, 1e-5 * want.area + 1e-9) << entry.path();
    }
    EXPECT_GE(files, 40u);
    EXPECT_GE(concave, 2u);   // the modeller's faces among the samples
}

// The sample files: the good ones load with the counts their statements give; every other one fails
// cleanly with a message.
struct SampleCase {
    const char* file;
    std::size_t groups;
    std::size_t corners;
    std::size_t merged;   // vertices after merging every group
};
const SampleCase GOOD_SAMPLES[] = {
    {"obj/cow.obj", 1, 17412, 2903},
    {"obj/fandisk.obj", 1, 38838, 6475},
    {"obj/stanford-bunny.obj", 1, 208353, 34834},
    {"obj/teapot.obj", 1, 18960, 3241},
    {"obj/spot/spot_triangulated.obj", 1, 17568, 3225},
    {"obj/spot/spot_quadrangulated.obj", 1, 11712, 3225},
    {"obj/oak/oak.obj", 3, 1665, 631},
    {"obj/tinyobjloader-cases/models/cube-vertex-w-component.obj", 6, 24, 0},
    {"obj/tinyobjloader-cases/models/cube-vertexcol.obj", 6, 24, 0},
    {"obj/tinyobjloader-cases/models/mtl filename with whitespace issue46.obj", 6, 24, 0},
    {"obj/tinyobjloader-cases/models/mtllib-multiple-files-issue-112.obj", 1, 3, 3},
};

TEST(OBJParser, ReadsTheSampleFiles)
{
    KELO_SKIP_WITHOUT_SAMPLE("obj");
    for (const SampleCase& c : GOOD_SAMPLES) {
        const std::string path = Testing::SamplePath(c.file).string();
        const std::string bytes = Testing::ReadFile(path);
        ASSERT_FALSE(bytes.empty()) << path;
        LogCapture log;
        ObjScene scene;
        ASSERT_TRUE(OBJParser(path).Parse(Bytes(bytes), scene)) << path;
        EXPECT_EQ(scene.groups.size(), c.groups) << path;
        std::size_t corners = 0, merged = 0;
        for (ObjGroup& group : scene.groups) {
            corners += group.geometry.vertices.size();
            Merge(group.geometry);
            merged += group.geometry.vertices.size();
        }
        EXPECT_EQ(corners, c.corners) << path;
        if (c.merged) {
            EXPECT_EQ(merged, c.merged) << path;
        }
    }
}

// The sample files that are not valid OBJ, with their first error.
const std::pair<const char*, const char*> BAD_SAMPLES[] = {
    {"invalid-relative-texture-index.obj", "<OBJParser>Error parseIndices, v=1, maxV=0 /-1 1/-1 1/-2"},
    {"invalid-relative-vertex-index.obj", "<OBJParser>Error parseIndices, v=-4, maxV=0  -3 -2"},
    {"issue-140-zero-face-idx.obj", "<OBJParser>Error parseIndices, v=0, maxV=4 /0/0 1/1/0 3/3/0"},
    {"smoothing-group-two-squares.obj", "<OBJParser>Error parseIndices, vn=1, maxVN=0  2//2 3//3 4//4"},
    {"catmark_torus_creases0.obj", "<OBJParser>Error parseIndices, vn=1, maxVN=0  6/2/2 2/3/3 1/4/4"},
    {"test-nan.obj", "<OBJParser>Error parsing 'v'."},
    {"skin-weight.obj", "<OBJParser>Unexpected token: 'vw 0 0 1.0'"},
};

TEST(OBJParser, EverySampleFileLoadsOrFailsWithAMessage)
{
    std::vector<std::filesystem::path> files;
    KELO_SKIP_WITHOUT_SAMPLE("obj");
    const std::filesystem::path root = Testing::SamplePath("obj");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.path().extension() == ".obj") files.push_back(entry.path());
    ASSERT_GE(files.size(), 50u);
    for (const auto& path : files) {
        const char* error = nullptr;
        for (const auto& [name, message] : BAD_SAMPLES)
            if (path.filename() == name) error = message;
        LogCapture log;
        ObjScene scene;
        EXPECT_EQ(OBJParser(path.string()).Parse(Bytes(Testing::ReadFile(path.string())), scene), !error) << path;
        std::vector<std::string> errors;
        for (const auto& record : log.Records())
            if (record.level <= LOG_ERROR) errors.push_back(record.text);
        if (error) {
            ASSERT_GE(errors.size(), 2u) << path;
            EXPECT_EQ(errors.front(), error) << path;
            EXPECT_EQ(errors.back(), "<OBJParser>Scene not loaded properly") << path;
        } else {
            EXPECT_TRUE(errors.empty()) << path;
        }
    }
}

// Read with shared vertices and merged by them, a file must give exactly what its corner copies give
// merged: the same vertices in the same places, the same indices, the same count removed.
struct Merged {
    std::vector<ObjGeometry> groups;
    std::vector<std::uint64_t> removed;
};

Merged ParseAndMerge(const std::string& text, bool shared)
{
    Merged merged;
    OBJParser parser("/models/part.obj");
    parser.SetShareVertices(shared);
    parser.SetGroupHandler([&](ObjGroup&& group) {
        ObjGeometry& g = group.geometry;
        const MergeArrays arrays{g.vertices, g.normals, g.texCoords, g.indices};
        merged.removed.push_back(shared ? ObjMerge::MergeShared(arrays, g.corners, g.parts) : ObjMerge::OptimizeGeometry(arrays));
        EXPECT_TRUE(g.corners.empty() && g.parts.empty());
        merged.groups.push_back(std::move(g));
    });
    ObjScene scene;
    parser.Parse(Bytes(text), scene);
    return merged;
}

void ExpectSameMerge(const std::string& text)
{
    const Merged copies = ParseAndMerge(text, false);
    const Merged shared = ParseAndMerge(text, true);
    ASSERT_EQ(copies.groups.size(), shared.groups.size()) << text;
    EXPECT_EQ(copies.removed, shared.removed) << text;
    for (std::size_t k = 0; k < copies.groups.size(); ++k) {
        const ObjGeometry &a = copies.groups[k], &b = shared.groups[k];
        EXPECT_TRUE(SameBits(a.vertices, b.vertices)) << "group " << k << " of\n" << text;
        EXPECT_TRUE(SameBits(a.normals, b.normals)) << "group " << k << " of\n" << text;
        EXPECT_TRUE(SameBits(a.texCoords, b.texCoords)) << "group " << k << " of\n" << text;
        EXPECT_EQ(a.indices, b.indices) << "group " << k << " of\n" << text;
        EXPECT_EQ(a.primitives, b.primitives) << "group " << k << " of\n" << text;
    }
}

TEST(OBJParser, SharedVerticesMergeExactlyAsCornerCopies)
{
    const std::string cases[] = {
        std::string(CUBE_POSITIONS) + CUBE_QUADS,
        // The same position under two numbers, and 0 beside -0: merged by value, not only by number.
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 0 0\nv -0 0 0\nf 1 2 3\nf 5 4 3\nf 3 2 1\n",
        // Positions that are not numbers share with nothing, even under one number.
        "v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2 3\n",
        // Normals and texture coordinates per corner; equal values under different numbers.
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 0 0\nvt 1 1\nvn 0 0 1\nvn 0 0 1\n"
        "f 1/1/1 2/2/2 3/3/1\nf 1/2/2 3/3/2 2/1/1\nf 3/3/1 1/1/2 2/3/2\n",
        // Corners that differ in naming normals or texture coordinates.
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1//1 2//1 3//1\nf 1 2 3\nf 1/1 2/1/1 3\n",
        // A face that is not convex (its corners cut into triangles), then unused corners of lines and points.
        "v 1 3 3\nv 0 3 3\nv 0 0 0\nv 3 0 0\nv 3 3 3\nv 2 3 3\nv 2 1 1\nv 1 1 1\n"
        "f 1 2 3 4 5 6 7 8\nf 8 1 3\nl 1 2 3 1\np 4 4 5\n",
        // Groups, materials and negative indices: every group is merged on its own.
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\ng a\nf 1 2 3\nf 3 2 1\nusemtl m\nv 1 1 0\nf -1 -2 -3 -4\ng b\nf 4 4 4\n",
    };
    for (const std::string& text : cases) ExpectSameMerge(text);
}

TEST(OBJParser, SharedVerticesMergeExactlyAsCornerCopiesOnRandomFiles)
{
    std::mt19937 random(27);
    for (int file = 0; file < 200; ++file) {
        std::ostringstream text;
        const int positions = 1 + static_cast<int>(random() % 12);
        // Few distinct values, so that equal values under different numbers are common.
        const auto value = [&] {
            const int pick = static_cast<int>(random() % 8);
            return pick == 7 ? std::string("nan") : pick == 6 ? std::string("-0") : std::to_string(pick % 3);
        };
        for (int k = 0; k < positions; ++k) text << "v " << value() << ' ' << value() << ' ' << value() << '\n';
        text << "vt " << value() << ' ' << value() << "\nvt 0 0\nvn 0 0 1\nvn " << value() << " 0 1\n";
        const int form = static_cast<int>(random() % 5);   // 4: every corner picks its own form
        const int statements = 1 + static_cast<int>(random() % 20);
        for (int s = 0; s < statements; ++s) {
            const int kind = static_cast<int>(random() % 10);
            if (kind == 0) {
                text << (random() % 2 ? "g group\n" : "usemtl other\n");
                continue;
            }
            text << (kind == 1 ? "l" : kind == 2 ? "p" : "f");
            const int corners = 3 + static_cast<int>(random() % 4);
            for (int c = 0; c < corners; ++c) {
                const int f = form == 4 ? static_cast<int>(random() % 4) : form;
                text << ' ' << 1 + random() % positions;
                if (f == 1) text << '/' << 1 + random() % 2;
                if (f == 2) text << "//" << 1 + random() % 2;
                if (f == 3) text << '/' << 1 + random() % 2 << '/' << 1 + random() % 2;
            }
            text << '\n';
        }
        ExpectSameMerge(text.str());
        if (HasFailure()) return;
    }
}

// All a parse shows: its result, what it read and every message in order.
struct Outcome {
    bool parsed = false;
    ObjScene scene;
    std::vector<Testing::LogRecord> log;
};

// The last task first: nothing may depend on the order the chunks are read in.
void Backwards(std::size_t count, const std::function<void(std::size_t)>& task)
{
    for (std::size_t k = count; k-- > 0;) task(k);
}

// Chunk bytes beyond any file: the file is read statement by statement, the reference for the chunks.
constexpr std::uint64_t IN_ORDER = std::numeric_limits<std::uint64_t>::max();

// Without chunk bytes (0), as the parser chooses: a small file as one chunk on this thread.
Outcome ParseInChunks(LogCapture& log, const std::string& text, std::uint64_t chunkBytes, bool share,
                      const OBJParser::ParallelFor& parallelFor = Backwards)
{
    log.Clear();
    OBJParser parser("/models/part.obj");
    parser.SetShareVertices(share);
    if (chunkBytes) parser.SetChunkBytes(chunkBytes);
    if (chunkBytes && chunkBytes != IN_ORDER) parser.SetParallelFor(parallelFor);
    Outcome outcome;
    outcome.parsed = parser.Parse(Bytes(text), outcome.scene);
    outcome.log = log.Records();
    return outcome;
}

void ExpectSameOutcome(const Outcome& want, const Outcome& got)
{
    EXPECT_EQ(got.parsed, want.parsed);
    ASSERT_EQ(got.log.size(), want.log.size());
    for (std::size_t k = 0; k < want.log.size(); ++k) {
        EXPECT_EQ(got.log[k].text, want.log[k].text);
        EXPECT_EQ(got.log[k].level, want.log[k].level);
    }
    EXPECT_EQ(got.scene.materialLibraries, want.scene.materialLibraries);
    ASSERT_EQ(got.scene.groups.size(), want.scene.groups.size());
    for (std::size_t k = 0; k < want.scene.groups.size(); ++k) {
        const ObjGroup& a = want.scene.groups[k];
        const ObjGroup& b = got.scene.groups[k];
        EXPECT_EQ(b.nodeName, a.nodeName);
        EXPECT_EQ(b.materialName, a.materialName);
        EXPECT_EQ(b.firstUseOfMaterial, a.firstUseOfMaterial);
        EXPECT_TRUE(SameBits(b.geometry.vertices, a.geometry.vertices)) << "group " << k;
        EXPECT_TRUE(SameBits(b.geometry.normals, a.geometry.normals)) << "group " << k;
        EXPECT_TRUE(SameBits(b.geometry.texCoords, a.geometry.texCoords)) << "group " << k;
        EXPECT_EQ(b.geometry.indices, a.geometry.indices) << "group " << k;
        EXPECT_EQ(b.geometry.corners, a.geometry.corners) << "group " << k;
        EXPECT_EQ(b.geometry.parts, a.geometry.parts) << "group " << k;
        EXPECT_EQ(b.geometry.primitives, a.geometry.primitives) << "group " << k;
    }
}

// Statements that run over line ends, comments over lines, relative indices, groups and free-form
// statements: wherever a chunk starts, reading in chunks must give what reading in order gives.
const char* const CHUNKED_LINES[] = {
    "# a model\n",
    "mtllib a.mtl b\\ c.mtl\n",
    "v 0 0 0\n",
    "v 1 0 0\n",
    "v 1 1 0 1.0\n",
    "v 0 1 0 0.5 0.5 0.5\n",
    "vt 0 0\n",
    "vt 1 0, 1\n",
    "vn 0 0 1\n",
    "g first\n",
    "usemtl red\n",
    "f 1/1/1 2/2/1 3/1/1\n",
    "f -4 -3 -2 \\\n  -1\n",
    "f 1 2\n3 4\n",
    "/* not read:\nf 9 9 9\n*/\n",
    "v 2 2\n2\n",
    "s 1\n",
    "o second\n",
    "f 2 3 -1 4\n",
    "l 1 2 3 -1\n",
    "p 1 2\n",
    "curv 0 1 2 \\\n  3 4\n",
    "v 1.#INF -1.#IND 1e40\n",
    "f 1/2 2/1 3/2\n",
    "usemtl red\n",
    "f 1//1 2//1 3//1 \t # corners with normals\n",
    "f 1/ 2/ 3/\n",
    "f 3/2/1 2/1/1 1/2/1\n",
    "f 1//1 2//1 3\n",
    "f 4/2 3/1/1 2/2\n",
    "\n\n   \n",
    "mtllib a.mtl\n",
    "f 1 2 3",
};

// Errors, each to be put before every line of the model above.
const char* const CHUNKED_ERRORS[] = {
    "f 1 2 99\n", "f 1/7/1 2 3\n", "f 1 2 -100\n", "vt 1\n", "bogus line\n", "f 1/0 2 3\n",
    "f 99999999999999999999 1 2\n", "v 1 2 # too short\n",
};

TEST(OBJParser, ReadingInChunksGivesWhatReadingInOrderGives)
{
    const auto join = [](std::size_t errorAt, const char* error) {
        std::string text;
        for (std::size_t k = 0; k < std::size(CHUNKED_LINES); ++k) {
            if (k == errorAt) text += error;
            text += CHUNKED_LINES[k];
        }
        return text;
    };
    std::vector<std::string> files{join(SIZE_MAX, "")};
    std::string crlf;
    for (char c : files[0]) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    files.push_back(crlf);
    for (const char* error : CHUNKED_ERRORS)
        for (std::size_t at = 0; at < std::size(CHUNKED_LINES); at += 3) files.push_back(join(at, error));
    LogCapture log;
    for (const std::string& file : files) {
        for (const bool share : {false, true}) {
            const Outcome inOrder = ParseInChunks(log, file, IN_ORDER, share);
            for (const std::uint64_t chunkBytes : {0, 1, 2, 3, 5, 8, 13, 21, 34, 55}) {
                SCOPED_TRACE(testing::Message() << "chunks of " << chunkBytes << " bytes, shared " << share << ":\n" << file);
                ExpectSameOutcome(inOrder, ParseInChunks(log, file, chunkBytes, share));
                if (HasFailure()) return;
            }
        }
    }
}

TEST(OBJParser, ReadingInChunksFindsTheSameRelativeIndicesOverManyGroups)
{
    // Each group names its own positions relative to the last one read, so every chunk has to know how
    // many came before it.
    std::mt19937 random(5);
    std::ostringstream text;
    for (int group = 0; group < 200; ++group) {
        text << "g part" << group % 7 << "\n";
        const int count = 3 + static_cast<int>(random() % 5);
        for (int k = 0; k < count; ++k) text << "v " << random() % 100 << ' ' << k << ' ' << group << "\nvt 0." << k << " 1\n";
        text << "f";
        for (int k = count; k > 0; --k) text << ' ' << -k << '/' << (random() % 2 ? -k : 1);
        text << "\n";
    }
    LogCapture log;
    const Outcome inOrder = ParseInChunks(log, text.str(), IN_ORDER, true);
    ASSERT_TRUE(inOrder.parsed);
    ASSERT_EQ(inOrder.scene.groups.size(), 200u);
    for (const std::uint64_t chunkBytes : {7, 100, 1000}) ExpectSameOutcome(inOrder, ParseInChunks(log, text.str(), chunkBytes, true, OnFourThreads));
}

// Float texts of every form, and many random ones as exporters write them.
std::vector<std::string> FloatTexts()
{
    std::vector<std::string> texts = {
        "0", "-0", "+5", ".5", "5.", "7e", "7e+", "1e-46", "1e-45", "-1e-400", "1e400", "3.4028235e38",
        "3.4028236e38", "1.17549435e-38", "1.4e-45", "16777217", "16777216.5", "0.1000000000000000055511151231257827",
        "123456789012345678901234567890", "0.000000000000000000000000000001234", "1.#INF", "-1.#INF000",
        "1.#IND", "-1.#QNAN", "1.#QO", "1.#QNAN7", "1.#ind", "2.5E-3", "1E+10", "-.75",
    };
    std::mt19937 random(11);
    char buffer[64];
    for (int k = 0; k < 3000; ++k) {
        const double value = std::ldexp(static_cast<double>(random()) / 4294967296.0 - 0.5, static_cast<int>(random() % 200) - 100);
        const char* formats[] = {"%.9g", "%.17g", "%.6f", "%.8e", "%.25f"};
        std::snprintf(buffer, sizeof buffer, formats[k % 5], value);
        texts.emplace_back(buffer);
    }
    return texts;
}

float TextParserFloat(const std::string& text)
{
    float value = 0.0f;
    TextParser reference(text.c_str());
    EXPECT_TRUE(reference.ReadFloat(value)) << text;
    return value;
}

TEST(OBJParser, ReadsFloatsAsTheTextParserDoes)
{
    for (const std::string& text : FloatTexts()) {
        float want = 0.0f;
        TextParser reference(text.c_str());
        ASSERT_TRUE(reference.ReadFloat(want)) << text;
        ObjScene scene;
        ASSERT_TRUE(Parse("v " + text + " 0 0\np 1\n", scene)) << text;
        const float got = scene.groups.at(0).geometry.vertices.at(0).x;
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << text << ": " << got << " instead of " << want;
    }
}

// Read in chunks, positions and normals are read by a quicker scan where they are written the common
// way: the same floats, whatever the blanks around them, the statement after them or the file's end.
TEST(OBJParser, ReadsFloatsInChunksAsTheTextParserDoes)
{
    std::vector<std::string> texts = FloatTexts();
    // Around the limits of the quicker scans: seven digits either side of the point, 2^24, halfway cases,
    // one digit and six after the point.
    for (const char* text : {"1234567.1234567", "-12345678.5", "0.12345678", "16777216", "16777217", "-16777217.0",
                             "9999999.9999999", "0.0000001", "-0.", "5.", "0.5000000", "33554431.0", "8388609.5",
                             "9.999999", "-9.999999", "0.000000", "-0.000000", "0.000001", "1.000000e2", "5.000000E-1"})
        texts.emplace_back(text);
    // Coordinates of a model, as exporters write them: up to seven digits either side of the point.
    std::mt19937 random(13);
    char buffer[64];
    for (int k = 0; k < 3000; ++k) {
        const double value = (static_cast<double>(random()) / 4294967296.0 - 0.5) * std::pow(10.0, static_cast<int>(random() % 10) - 3);
        std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(random() % 8), value);
        texts.emplace_back(buffer);
    }
    const char* const gaps[] = {" ", "\t", "  \t "};
    for (const bool normals : {false, true}) {
        // What may follow a position's three numbers on its line, and a normal's.
        const std::vector<std::string> endings = normals ? std::vector<std::string>{"\n", "\r\n", " \n", "\t# c\n"}
                                                         : std::vector<std::string>{"\n", "\r\n", " \n", " 1.0\n", "\t# w\n", " 0.5 0.5 0.5\n"};
        std::string file = normals ? "v 0 0 0\n" : "";
        std::vector<float> want;
        for (std::size_t k = 0; k < texts.size(); ++k) {
            const std::string gap = gaps[k % std::size(gaps)];
            const std::string& next = texts[(k + 1) % texts.size()];
            file += (normals ? "vn" : "v") + gap + texts[k] + gap + next + " " + texts[k] + endings[k % endings.size()];
            file += normals ? "p 1//-1\n" : "p -1\n";
            for (const std::string& text : {texts[k], next, texts[k]}) want.push_back(TextParserFloat(text));
        }
        // The last number a few bytes before the file's end.
        file += normals ? "vn 1 2 3\np 1//-1" : "v 1 2 3\np -1";
        want.insert(want.end(), {1.0f, 2.0f, 3.0f});
        LogCapture log;
        for (const std::uint64_t chunkBytes : {0, 7, 64, 4096}) {
            SCOPED_TRACE(testing::Message() << "chunks of " << chunkBytes << " bytes, normals " << normals);
            const Outcome outcome = ParseInChunks(log, file, chunkBytes, false, OnFourThreads);
            ASSERT_TRUE(outcome.parsed);
            ASSERT_EQ(outcome.scene.groups.size(), 1u);
            const ObjGeometry& g = outcome.scene.groups[0].geometry;
            const std::vector<Vector3>& got = normals ? g.normals : g.vertices;
            ASSERT_EQ(got.size() * 3, want.size());
            for (std::size_t k = 0; k < got.size(); ++k) {
                const float xyz[] = {got[k].x, got[k].y, got[k].z};
                EXPECT_EQ(std::memcmp(xyz, &want[3 * k], sizeof xyz), 0)
                    << "line " << k << ": " << xyz[0] << " " << xyz[1] << " " << xyz[2];
            }
        }
    }
}

// The quick scans of a chunk read several bytes at once: at the file's very end they must read none
// beyond it, however the last statement breaks off, and give what reading in order gives.
TEST(OBJParser, ReadingInChunksReadsNothingPastTheFileEnd)
{
    const char* const endings[] = {"v 1 2 ", "v 1 2", "v 1 ", "v ", "vn 1 ", "vn 0.5 0.25\t", "v 1 2 3",
                                   "f 1/", "f 1//", "f 1/1/", "f 1 2 ", "f 1//1 2//1 ", "f 1/1/1 2/1/1 3/1/1"};
    LogCapture log;
    for (const char* ending : endings) {
        const std::string text = TRIANGLE + "vn 0 0 1\nvt 0 0\n" + ending;
        // On the heap and exactly as long as the file, so that the address sanitizer sees a read past it.
        const auto exact = std::make_unique<std::byte[]>(text.size());
        std::memcpy(exact.get(), text.data(), text.size());
        const std::span<const std::byte> bytes(exact.get(), text.size());
        const Outcome inOrder = ParseInChunks(log, text, IN_ORDER, true);
        for (const std::uint64_t chunkBytes : {1, 3, 8}) {
            SCOPED_TRACE(testing::Message() << "chunks of " << chunkBytes << " bytes:\n" << text);
            log.Clear();
            OBJParser parser("/models/part.obj");
            parser.SetShareVertices(true);
            parser.SetChunkBytes(chunkBytes);
            parser.SetParallelFor(OnFourThreads);
            Outcome inChunks;
            inChunks.parsed = parser.Parse(bytes, inChunks.scene);
            inChunks.log = log.Records();
            ExpectSameOutcome(inOrder, inChunks);
        }
    }
}

// A chunk reads "v" and "f" lines written the common way by quicker scans. Whatever breaks a run of them
// off (a line of another form, a bad line, another statement, the chunk's end), it must give what reading
// in order gives: the same values, corners, primitives and messages.
TEST(OBJParser, RunsOfCommonLinesReadAsInOrder)
{
    const char* const breaks[] = {
        "v 0.5 0.25 0.125 1.0\n", "v 1.500000e1 2 3\n", "v 1.500000 2\n", "v 1 2 3\r\n", "v 1 2 3 # note\n",
        "\n  v 7 8 9\n", "v\t0.000001\t-9.999999\t1.000000\n", "v 1.2345678 -0.000000 12.345678\n", "V 1 2 3\n",
        "v 1.000000,2 3\n", "v 1.000000x 2 3\n", "f 1 2 3 4\n", "f 1/1 2/1 3/1\n", "f 1 2 99\n", "f 0 1 2\n",
        "f 1 2 3\n  4\n", "f 1 2 -1\n", "F 1 2 3\n", "f\t1\t2\t3\n", "f 12345678 1 2\n", "g other\n", "vt 0.5 0.5\n",
        "bogus\n", "# note\n", "/* f 1 2 3 */\n",
    };
    std::mt19937 random(17);
    char line[96];
    const auto coordinate = [&] {
        const double value = (static_cast<double>(random()) / 4294967296.0 - 0.5) * 20.0;
        return random() % 16 == 0 ? std::string("-0.000000") : (std::snprintf(line, sizeof line, "%.6f", value), std::string(line));
    };
    std::vector<std::string> positions, faces;
    for (int k = 0; k < 24; ++k) positions.push_back("v " + coordinate() + " " + coordinate() + " " + coordinate() + "\n");
    for (int k = 0; k < 24; ++k) {
        std::snprintf(line, sizeof line, "f %u %u %u\n", static_cast<unsigned>(random() % 24 + 1),
                      static_cast<unsigned>(random() % 24 + 1), static_cast<unsigned>(random() % 24 + 1));
        faces.emplace_back(line);
    }
    LogCapture log;
    for (const char* cut : breaks) {
        for (const std::size_t at : {0, 1, 11, 23}) {
            std::string text;
            for (std::size_t k = 0; k < positions.size(); ++k) text += (k == at ? cut : "") + positions[k];
            for (std::size_t k = 0; k < faces.size(); ++k) text += (k == at ? cut : "") + faces[k];
            for (const bool share : {false, true}) {
                const Outcome inOrder = ParseInChunks(log, text, IN_ORDER, share);
                for (const std::uint64_t chunkBytes : {0, 7, 100}) {
                    SCOPED_TRACE(testing::Message() << "chunks of " << chunkBytes << " bytes, shared " << share << ":\n" << text);
                    ExpectSameOutcome(inOrder, ParseInChunks(log, text, chunkBytes, share, OnFourThreads));
                    if (HasFailure()) return;
                }
            }
        }
    }
}

// Indices of every length, as the reader finds them before the next byte, whatever comes after them and
// however many bytes are left in the file: the message of an index out of range shows the value read.
TEST(OBJParser, ReadsIndicesOfEveryLength)
{
    const std::string digits = "98765432109876543210123";
    const char* const afterwards[] = {" 1\n", "/1/1\n", "\n", "\r\n", "\xff\xfe\n", ",\n", ""};
    for (std::size_t length = 1; length <= digits.size(); ++length) {
        for (const char* sign : {"", "-", "+"}) {
            for (const char* after : afterwards) {
                const std::string index = sign + digits.substr(0, length);
                // The value, or the 64-bit limit for one beyond it.
                std::int64_t want = 0;
                for (const char c : digits.substr(0, length))
                    want = want <= (INT64_MAX - (c - '0')) / 10 ? want * 10 + (c - '0') : INT64_MAX;
                if (*sign == '-') want = -want;
                LogCapture log;
                ObjScene scene;
                const std::string text = TRIANGLE + "f 1 2 " + index + after;
                EXPECT_FALSE(Parse(text, scene)) << text;
                ASSERT_FALSE(log.Records().empty()) << text;
                const std::string message = log.Records().front().text;
                EXPECT_EQ(message.rfind("<OBJParser>Error parseIndices, v=" + std::to_string(want) + ", maxV=3", 0), 0u)
                    << text << ": " << message;
            }
        }
    }
    // Leading zeros, with the number inside or beyond eight bytes.
    for (const char* index : {"3", "03", "0000003", "00000003", "000000000000000000003"}) {
        ObjScene scene;
        ASSERT_TRUE(Parse(TRIANGLE + "f 1 2 " + index + " \n", scene)) << index;
        EXPECT_EQ(scene.groups.at(0).geometry.vertices.at(2), (Vector3{1, 1, 0})) << index;
    }
}

// A group whose corners name only positions is numbered once it is complete, on several threads when it
// is large. The numbers must be those of a plain look-up in file order: a vertex per position at its
// first corner, and a vertex of its own for every corner of a position that is not a number.
TEST(OBJParser, NumbersALargeGroupAsReadingInOrderDoes)
{
    std::mt19937 random(3);
    std::ostringstream text;
    std::vector<bool> notANumber;
    const auto position = [&](bool nan) {
        text << "v " << (nan ? "-1.#IND" : std::to_string(random() % 1000)) << ' ' << notANumber.size() << " 0\n";
        notANumber.push_back(nan);
    };
    for (int k = 0; k < 6000; ++k) position(k % 1000 == 7);
    // Corners of the first group, each as the position's number.
    std::vector<std::size_t> named;
    text << "g large\n";
    for (int k = 0; k < 30000; ++k) {
        if (k % 5000 == 0) position(false);   // later positions, named relative to the last one
        const int corners = k % 100 == 0 ? 4 : k % 50 == 0 ? 2 : 3;
        text << (corners == 2 ? "l" : "f");
        for (int c = 0; c < corners; ++c) {
            const std::size_t p = random() % notANumber.size();
            named.push_back(p);
            if (c == 1)
                text << ' ' << static_cast<std::int64_t>(p) - static_cast<std::int64_t>(notANumber.size());
            else
                text << ' ' << p + 1;
        }
        text << '\n';
    }
    // A second group turns to corners with normals after many that name only positions.
    text << "g mixed\nvn 0 0 1\n";
    for (int k = 0; k < 25000; ++k) text << "f " << k % 6000 + 1 << ' ' << (k + 1) % 6000 + 1 << ' ' << (k * 7) % 6000 + 1 << '\n';
    text << "f 1//1 2//1 3 4//1\n";
    for (int k = 0; k < 100; ++k) text << "f " << k + 1 << ' ' << k + 2 << ' ' << k + 3 << '\n';
    // A small group after them, numbered by the look-up that carries over from group to group.
    std::vector<std::size_t> namedLast;
    text << "g small\nf";
    for (const std::size_t p : {5, 1007, 5, 9, 1007, 9, 2007, 3}) {
        text << ' ' << p + 1;
        namedLast.push_back(p);
    }
    text << '\n';

    LogCapture log;
    const Outcome inOrder = ParseInChunks(log, text.str(), IN_ORDER, true);
    ASSERT_TRUE(inOrder.parsed);
    ASSERT_EQ(inOrder.scene.groups.size(), 3u);
    const auto expectNumbered = [&](const ObjGeometry& g, const std::vector<std::size_t>& positions) {
        ASSERT_EQ(g.corners.size(), positions.size());
        std::map<std::size_t, std::uint32_t> vertexOf;
        std::uint32_t vertices = 0;
        for (std::size_t c = 0; c < positions.size(); ++c) {
            const std::size_t p = positions[c];
            const auto [at, first] = vertexOf.emplace(p, vertices);
            if (notANumber[p]) {
                ASSERT_EQ(g.corners[c], vertices++) << "corner " << c;
            } else {
                ASSERT_EQ(g.corners[c], at->second) << "corner " << c;
                if (first) ++vertices;
            }
        }
        EXPECT_EQ(g.vertices.size(), vertices);
    };
    expectNumbered(inOrder.scene.groups[0].geometry, named);
    expectNumbered(inOrder.scene.groups[2].geometry, namedLast);
    for (const std::uint64_t chunkBytes : {4096, 65536}) {
        SCOPED_TRACE(testing::Message() << "chunks of " << chunkBytes << " bytes");
        ExpectSameOutcome(inOrder, ParseInChunks(log, text.str(), chunkBytes, true, OnFourThreads));
    }
}

// A large group, numbered on one thread or several, hands the merge the first corner of every vertex
// when its faces all stayed whole; merged with it, the group must be exactly what the merge gives that
// finds them itself: positions unused, repeated under other numbers, named out of order and relative
// to the last one, not numbers, and groups around it. As the file's last group with every position
// named from the first, its corners are numbered as they are taken over from the chunks.
TEST(OBJParser, ALargeGroupMergesAsReadInOrder)
{
    struct Case {
        const char* what;
        bool cut;    // one face of the large group is not convex
        bool last;   // the large group ends the file, its faces naming positions from the first only
    };
    for (const Case& c : {Case{"faces kept whole", false, false}, Case{"a face cut into triangles", true, false},
                          Case{"the file's last group", false, true}}) {
        SCOPED_TRACE(c.what);
        std::mt19937 random(11);
        std::ostringstream text;
        const int positions = 8000;
        for (int k = 0; k < positions; ++k) {
            // Values drawn from a few thousand: many positions equal others.
            if (k % 997 == 5)
                text << "v -1.#IND 0 0\n";
            else
                text << "v " << random() % 100 << ' ' << (random() % 2 ? "-0" : "0") << ' ' << random() % 200 << '\n';
        }
        text << "g before\nf 1 2 3\ng large\n";
        for (int k = 0; k < 26000; ++k) {
            if (c.cut && k == 20000) text << "v 0 0 0\nv 4 0 0\nv 1 1 0\nv 0 4 0\nf -4 -3 -2 -1\n";
            // Positions up to 7000 only: the rest stay unused.
            const int second = c.last ? static_cast<int>(random() % 7000) + 1 : -1 - static_cast<int>(random() % 3000);
            text << "f " << random() % 7000 + 1 << ' ' << second << ' ' << random() % 7000 + 1 << '\n';
        }
        if (!c.last) text << "g after\nf 3 2 1\n";

        int handed = 0;
        const auto read = [&](std::uint64_t chunkBytes, bool useFirstCorners) {
            std::vector<ObjGeometry> merged;
            OBJParser parser("/models/part.obj");
            parser.SetShareVertices(true);
            const ObjMerge::ParallelFor run = chunkBytes ? ObjMerge::ParallelFor(OnFourThreads) : ObjMerge::ParallelFor();
            if (chunkBytes) {
                parser.SetChunkBytes(chunkBytes);
                parser.SetParallelFor(OnFourThreads);
            }
            parser.SetGroupHandler([&](ObjGroup&& group) {
                ObjGeometry& g = group.geometry;
                handed += !g.firstCorners.empty();
                ObjMerge::MergeShared({g.vertices, g.normals, g.texCoords, g.indices}, g.corners, g.parts, run, nullptr,
                                      useFirstCorners ? &g.firstCorners : nullptr);
                merged.push_back(std::move(g));
            });
            ObjScene scene;
            EXPECT_TRUE(parser.Parse(Bytes(text.str()), scene));
            return merged;
        };
        const std::vector<ObjGeometry> want = read(0, false);
        ASSERT_EQ(want.size(), c.last ? 2u : 3u);
        for (const std::uint64_t chunkBytes : {0, 4096, 65536}) {
            SCOPED_TRACE(testing::Message() << "chunks of " << chunkBytes << " bytes");
            handed = 0;
            const std::vector<ObjGeometry> got = read(chunkBytes, true);
            EXPECT_EQ(handed, c.cut ? 0 : 1);
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t k = 0; k < want.size(); ++k) {
                EXPECT_TRUE(SameBits(got[k].vertices, want[k].vertices)) << "group " << k;
                EXPECT_EQ(got[k].indices, want[k].indices) << "group " << k;
                EXPECT_EQ(got[k].primitives, want[k].primitives) << "group " << k;
                EXPECT_TRUE(got[k].normals.empty() && got[k].texCoords.empty()) << "group " << k;
            }
        }
    }
}

// Asked for merged groups, the reader merges a large last group whose corners name positions only as it
// numbers it, position by position. The result must be what the merge of the shared vertices gives, bit
// for bit, facts included; wherever one corner of the group names more than a position, or a position
// is not a number, the group is handed over as before. Few positions under many corners and many
// positions under few take the merge's other working rooms; a file in error fails alike either way, the
// groups before the error kept.
TEST(OBJParser, MergesALargeGroupOfPositionsAsTheMergeDoes)
{
    struct Case {
        const char* what;
        const char* before;   // statements before the large group
        const char* late;     // statements late in the file, in its last chunk
        bool merged;          // whether the last group comes merged
        std::size_t cut = 0;  // bytes cut off the file's end
        const char* tail = "";       // statements after the last face
        int positions = 9000;
        int named = 8000;            // the faces name positions 1 ... named
        bool parses = true;
    };
    const Case cases[] = {
        {"positions only, with lines and points", "", "l 1 2 3\np 4 5\n", true},
        {"another group before it", "g first\nf 1//1 2//1 3//1\nf 1 2 3 4\ng second\n", "", true},
        {"a face of the last chunk names normals", "", "f 1//1 2//1 3//1\n", false},
        {"a normal tied to the position, its texture coordinate not", "", "f 1/2/1 2/1/2 3/2/3\n", false},
        {"a face that names a position from the last", "", "f -1 -2 -3\n", false},
        {"a quad", "", "f 1 2 3 4\n", false},
        {"a position that is not a number", "", "v -1.#IND 0 0\nf -1 1 2\nf 3 -1 2\n", false},
        {"positions of infinities", "", "v 1.#INF -1.#INF 1e50\nv -1e50 1 2\nf 9001 1 9002\nf 9002 9001 3\n", true},
        {"a file cut off within its last number", "", "", true, 2},
        {"positions fewer than a twelfth of the corners", "", "", true, 0, "", 7400, 7000},
        {"many positions, named by fewer corners", "", "", true, 0, "", 60000, 59000},
        {"positions after the last face", "", "", true, 0, "v 1 2 3\nv 0 -0 0\n"},
        {"an empty group after the last face", "", "", false, 0, "g tail\n"},
        {"a position numbered 0", "g first\nf 1 2 3\ng second\n", "f 1 0 2\n", false, 0, "", 9000, 8000, false},
        {"a position beyond the last", "g first\nf 1 2 3\ng second\n", "f 1 2 9001\n", false, 0, "", 9000, 8000, false},
        {"a position number beyond any count", "g first\nf 1 2 3\ng second\n", "f 1 99999999999999999999 2\n", false, 0,
         "", 9000, 8000, false},
        {"a position named before it is read", "g first\nf 1 2 3\ng second\n", "f 1 2 9001\nv 1 1 1\n", false, 0, "",
         9000, 8000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 random(17);
        std::ostringstream text;
        // Few values, so that many positions are equal under other numbers, 0 beside -0 among them; the
        // smallest x is 0 or -0, which the bounds must keep as the walk over the indices finds it. The
        // positions after the named ones stay unused.
        for (int k = 0; k < c.positions; ++k)
            text << "v " << (random() % 5 == 0 ? (random() % 2 ? "-0" : "0") : std::to_string(random() % 40 + 1)) << ' '
                 << random() % 40 << ' ' << random() % 30 << '\n';
        text << "vn 0 0 1\nvn 0 1 0\nvn 1 0 0\nvt 0 0\nvt 1 1\n" << c.before;
        for (int k = 0; k < 30000; ++k)
            text << "f " << random() % c.named + 1 << ' ' << random() % c.named + 1 << ' ' << random() % c.named + 1 << '\n';
        text << c.late;
        for (int k = 0; k < 50; ++k) text << "f " << k + 1 << ' ' << k + 2 << ' ' << k + 3 << '\n';
        text << c.tail;
        const std::string file = text.str().substr(0, text.str().size() - c.cut);

        for (const std::uint64_t chunkBytes : {4096, 65536}) {
            SCOPED_TRACE(testing::Message() << "chunks of " << chunkBytes << " bytes");
            struct Read {
                ObjGeometry geometry;
                std::optional<GeometryTriangles::IndexFacts> facts;
            };
            const auto read = [&](bool merge) {
                std::vector<Read> groups;
                OBJParser parser("/models/part.obj");
                parser.SetShareVertices(true);
                parser.SetMergeVertices(merge);
                parser.SetChunkBytes(chunkBytes);
                parser.SetParallelFor(OnFourThreads);
                parser.SetGroupHandler([&](ObjGroup&& group) {
                    ObjGeometry& g = group.geometry;
                    std::optional<GeometryTriangles::IndexFacts> facts = g.facts;
                    if (!g.merged)
                        ObjMerge::MergeShared({g.vertices, g.normals, g.texCoords, g.indices}, g.corners, g.parts,
                                              OnFourThreads, &facts, &g.firstCorners);
                    groups.push_back({std::move(g), facts});
                });
                ObjScene scene;
                EXPECT_EQ(parser.Parse(Bytes(file), scene), c.parses);
                return groups;
            };
            const std::vector<Read> want = read(false);
            const std::vector<Read> got = read(true);
            ASSERT_EQ(got.size(), want.size());
            ASSERT_FALSE(got.empty());
            for (std::size_t k = 0; k < want.size(); ++k) {
                const ObjGeometry &a = want[k].geometry, &b = got[k].geometry;
                EXPECT_FALSE(a.merged) << "group " << k;
                EXPECT_EQ(b.merged, c.merged && k + 1 == want.size()) << "group " << k;
                EXPECT_TRUE(SameBits(b.vertices, a.vertices)) << "group " << k;
                EXPECT_TRUE(SameBits(b.normals, a.normals)) << "group " << k;
                EXPECT_TRUE(SameBits(b.texCoords, a.texCoords)) << "group " << k;
                EXPECT_EQ(b.indices, a.indices) << "group " << k;
                EXPECT_EQ(b.primitives, a.primitives) << "group " << k;
                EXPECT_TRUE(b.corners.empty() && b.parts.empty() && b.firstCorners.empty()) << "group " << k;
                ASSERT_EQ(got[k].facts.has_value(), want[k].facts.has_value()) << "group " << k;
                if (!want[k].facts) continue;
                const GeometryTriangles::IndexFacts &x = *want[k].facts, &y = *got[k].facts;
                EXPECT_EQ(y.largestIndex, x.largestIndex) << "group " << k;
                const Vector3 bounds[] = {x.bounds.min, x.bounds.max, y.bounds.min, y.bounds.max};
                EXPECT_EQ(std::memcmp(&bounds[0], &bounds[2], 2 * sizeof(Vector3)), 0) << "group " << k;
                // The merged group's primitives come known to be in order, which the scene then does not
                // check: they must be.
                if (!b.merged) continue;
                EXPECT_EQ(y.primitivesInOrder, b.primitives.size()) << "group " << k;
                GeometryTriangles mesh(0);
                mesh.vertices = b.vertices;
                mesh.indices = b.indices;
                mesh.primitives = b.primitives;
                wxString why;
                EXPECT_TRUE(mesh.Validate(why)) << "group " << k << ": " << why;
            }
        }
    }
}

// A statement of thousands of corners: read in order its corners are added a part at a time, which must
// not change what it gives, whether its corners turn to naming normals late, its face is not convex or
// a late corner is in error.
TEST(OBJParser, AStatementOfManyCornersReadsAsInChunks)
{
    std::mt19937 random(8);
    std::string positions;
    // A comb: its outline is far from convex, so the face keeps its surface as triangles.
    for (int k = 0; k < 3000; ++k) positions += "v " + std::to_string(k) + ' ' + (k % 2 ? "10" : "1") + " 0\n";
    for (int k = 3000; k > 0; --k) positions += "v " + std::to_string(k - 1) + " 0 0\n";
    positions += "vn 0 0 1\n";
    std::string lines = "l";
    for (int k = 0; k < 12000; ++k) {
        lines += ' ' + std::to_string(random() % 6000 + 1);
        if (k >= 9000 && k % 3 == 0) lines += "//1";
        if (k % 40 == 39) lines += '\n';
    }
    std::string face = "f";
    for (int k = 1; k <= 6000; ++k) face += ' ' + std::to_string(k) + (k % 50 == 0 ? "\n" : "");
    const std::string files[] = {
        positions + lines + "\ng face\n" + face + '\n',
        positions + "g face\n" + face + '\n',
        positions + "g late\n" + face + " 6001\n",   // beyond the positions read, after thousands of corners
    };
    LogCapture log;
    for (const std::string& file : files) {
        const Outcome inOrder = ParseInChunks(log, file, IN_ORDER, true);
        if (inOrder.parsed) {
            const ObjGeometry& g = inOrder.scene.groups.back().geometry;
            EXPECT_EQ(g.primitives.back().type, GeometryTriangles::TRI_LIST);
            EXPECT_EQ(g.indices.size(), 3u * (6000 - 2));
        } else {
            EXPECT_TRUE(log.Contains("Error parseIndices, v=6001, maxV=6000"));
        }
        for (const std::uint64_t chunkBytes : {std::uint64_t{4096}, std::uint64_t{1} << 20}) {
            SCOPED_TRACE(testing::Message() << "chunks of " << chunkBytes << " bytes");
            ExpectSameOutcome(inOrder, ParseInChunks(log, file, chunkBytes, true, OnFourThreads));
        }
    }
}

// A large file is read in pieces on several threads: it must give what reading its bytes in order gives,
// also when the stream has been read from before.
TEST(OBJParser, ReadsALargeFileInPiecesAsInOrder)
{
    std::ostringstream text;
    text << "# header line\n";
    std::mt19937 random(9);
    for (int k = 0; k < 300000; ++k) text << "v " << random() % 1000 << ".25 " << k % 77 << " -" << k % 5 << "\n";
    for (int k = 0; k < 260000; ++k) text << "f " << k + 1 << ' ' << random() % 300000 + 1 << ' ' << -1 - k % 7 << "\n";
    const std::string file = text.str();
    ASSERT_GT(file.size(), 8u << 20);
    Testing::TempDir folder;
    const std::string path = folder.Write("large.obj", file);
    LogCapture log;
    for (const std::size_t skipped : {std::size_t{0}, std::size_t{14}}) {
        SCOPED_TRACE(testing::Message() << skipped << " bytes read before");
        const Outcome inOrder = ParseInChunks(log, file.substr(skipped), IN_ORDER, true);
        ASSERT_TRUE(inOrder.parsed);
        wxFileInputStream stream(path);
        ASSERT_TRUE(stream.IsOk());
        char before[16];
        stream.Read(before, skipped);
        ASSERT_EQ(stream.LastRead(), skipped);
        log.Clear();
        OBJParser parser("/models/part.obj");
        parser.SetShareVertices(true);
        parser.SetParallelFor(OnFourThreads);
        Outcome pieces;
        pieces.parsed = parser.Parse(stream, pieces.scene);
        pieces.log = log.Records();
        ExpectSameOutcome(inOrder, pieces);
    }
}

// The bytes of a stream that tells a length of a megabyte or more are read into room on whole large
// pages; a stream that tells a wrong length leaves that room part empty or grows past it, and one that
// tells none grows plain room. Around each edge, through a file and through such streams, the file must
// read as its bytes do in order, its last statement included.
TEST(OBJParser, ReadsFilesAroundTheEdgesOfTheirRoomAsTheirBytes)
{
    constexpr std::size_t MB = 1u << 20;
    const auto makeFile = [](std::size_t bytes) {
        std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
        std::mt19937 random(bytes);
        while (text.size() + 40 < bytes) text += "v " + std::to_string(random() % 1000) + ".5 1 2\n";
        text += "f 1 2 3\n";
        text += std::string(bytes - text.size() - 8, '#');   // a comment up to the last statement
        text += "\nf 3 2 1";                                  // no line feed after it
        return text;
    };
    Testing::TempDir folder;
    LogCapture log;
    for (const std::size_t bytes : {MB - 2, MB - 1, MB, MB + 1, 2 * MB - 1, 2 * MB, 2 * MB + 1, 6 * MB + 3}) {
        SCOPED_TRACE(testing::Message() << bytes << " bytes");
        const std::string file = makeFile(bytes);
        ASSERT_EQ(file.size(), bytes);
        const Outcome inOrder = ParseInChunks(log, file, IN_ORDER, true);
        ASSERT_TRUE(inOrder.parsed);
        ASSERT_EQ(inOrder.scene.groups.size(), 1u);
        EXPECT_EQ(inOrder.scene.groups[0].geometry.indices.size(), 6u);
        const std::string path = folder.Write("edge.obj", file);
        for (int kind = 0; kind < 4; ++kind) {
            SCOPED_TRACE(testing::Message() << "stream kind " << kind);
            std::unique_ptr<wxInputStream> stream;
            if (kind == 0) stream = std::make_unique<wxFileInputStream>(path);
            if (kind == 1) stream = std::make_unique<Testing::TrickleInputStream>(file, 1u << 16);   // no length
            if (kind == 2) stream = std::make_unique<Testing::TrickleInputStream>(file, 1u << 16, bytes / 2);
            if (kind == 3) stream = std::make_unique<Testing::TrickleInputStream>(file, 1u << 16, bytes + 5000);
            ASSERT_TRUE(stream->IsOk());
            log.Clear();
            OBJParser parser("/models/part.obj");
            parser.SetShareVertices(true);
            parser.SetParallelFor(OnFourThreads);
            Outcome read;
            read.parsed = parser.Parse(*stream, read.scene);
            read.log = log.Records();
            ExpectSameOutcome(inOrder, read);
        }
    }
}

// A large file's chunks are read while its bytes still arrive, each with the bytes up to where its
// statements may run. Statements and comments that run on past that, wherever the file is cut, and a
// piece without a line feed, where the file is cut as reading it whole cuts it, must read as in order.
TEST(OBJParser, ReadsTheChunksOfALargeFileAsItsBytesArrive)
{
    const std::string lines(1200000, '\n');
    const std::string blanks(1200000, ' ');
    // Read from within, a comment's lines are no statements.
    std::string comment = "/*";
    while (comment.size() < 1200000) comment += std::string(199, 'v') + "\n";
    comment += "*/\n";
    std::string model;
    for (const char* line : CHUNKED_LINES) model += line;
    model += "\n";
    const std::vector<std::string> longRuns{
        comment,
        "f 1 2 3" + lines + "4\n",   // the corners go on after a million line feeds
        "v 1 2" + lines + "3\n",
        "f -1 -2 -3\n# a comment after the gaps\n" + lines,
        "f 1/1/1 2/1/1 3/1/1\n" + comment,
    };
    const auto makeFile = [&](bool lineWithoutFeed) {
        std::ostringstream text;
        std::mt19937 random(5);
        for (int k = 0; text.tellp() < (9 << 20); ++k) {
            if (k % 20000 == 0) text << longRuns[(k / 20000) % longRuns.size()];
            if (k % 3000 == 0) text << model;
            if (lineWithoutFeed && k == 150000) text << "# " << blanks << "\n";
            if (k % 3 == 0) text << "v " << random() % 1000 << ".5 " << k % 77 << " -" << k % 5 << "\n";
            else text << "f " << k / 3 + 1 << ' ' << random() % (k / 3 + 1) + 1 << " -1\n";
        }
        return text.str();
    };
    Testing::TempDir folder;
    LogCapture log;
    for (const bool lineWithoutFeed : {false, true}) {
        const std::string file = makeFile(lineWithoutFeed);
        const std::string path = folder.Write("large.obj", file);
        const Outcome inOrder = ParseInChunks(log, file, IN_ORDER, true);
        ASSERT_TRUE(inOrder.parsed);
        for (const std::uint64_t chunkBytes : {std::uint64_t{0}, std::uint64_t{65536}, std::uint64_t{300000}}) {
            SCOPED_TRACE(testing::Message() << "chunks of " << chunkBytes << " bytes, a line without a feed " << lineWithoutFeed);
            wxFileInputStream stream(path);
            ASSERT_TRUE(stream.IsOk());
            log.Clear();
            OBJParser parser("/models/part.obj");
            parser.SetShareVertices(true);
            if (chunkBytes) parser.SetChunkBytes(chunkBytes);
            parser.SetParallelFor(OnFourThreads);
            Outcome pieces;
            pieces.parsed = parser.Parse(stream, pieces.scene);
            pieces.log = log.Records();
            ExpectSameOutcome(inOrder, pieces);
            if (HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace KELO
