/*
 * Builds small scenes, writes them with DOFWriter and checks either the exact bytes or what
 * ReadDof hands to a RecordingSink. SceneBuilder collects the materials, meshes and nodes, and the
 * tests write from its root. The mesh helpers give triangles, soups and strip grids of chosen
 * size, and Corners flattens a mesh so that source and result can be compared however the vertices
 * were split into records. The log is checked along with the output, because the writer reports
 * what it leaves out or splits. Streams that fail on purpose cover the error path.
 */
#include "iodof/dofwriter.h"

#include "base/loghelper.h"
#include "base_modules/iodof/dofbytes.h"
#include "base_modules/iodof/recordingsink.h"
#include "core/scene/scenetesting.h"
#include "scene/nodes/geometrynode.h"
#include "scene/geometry/geometrytext.h"
#include "scene/materials/material.h"
#include "support/logcapture.h"
#include "support/memorystream.h"

#include <gtest/gtest.h>
#include <wx/mstream.h>

#include <cmath>

namespace KELO {
namespace {

using Testing::DofFile;
using Testing::DofTriangle;
using Testing::RecordingSink;
using Strings = std::vector<std::string>;

// Success is only an EXPECT here, so a failed write marks the test as failed but still returns the
// bytes written so far for the caller to compare.
std::string Write(const Scene& scene, std::uint32_t nodeID)
{
    wxMemoryOutputStream out;
    EXPECT_TRUE(DOFWriter(out, scene).Write(nodeID));
    return Testing::Contents(out);
}

Vector4 ToVector(const Testing::Float4& c) { return {c[0], c[1], c[2], c[3]}; }

// A scene: the root, and geometry nodes under it or under each other with the meshes and materials given.
class SceneBuilder {
public:
    SceneBuilder() : scene(Testing::NewScene(0, "parts")) { root = scene->Insert(Testing::Assembly("root"), NODE_ID_NONE); }

    // Specular and emission are set to the shared DOF constants because the expected records
    // passed to DofFile name only ambient, diffuse, shininess and the blend flag. Other values
    // here could not be expressed in that byte comparison.
    std::uint32_t AddMaterial(const wxString& name, std::uint32_t flags = Material::RENDER_DOUBLE_SIDED, const wxString& texture = {})
    {
        CountedPtr<Material> material(new Material(name));
        material->ambient = {0.1f, 0.2f, 0.3f, 1};
        material->diffuse = {0.4f, 0.5f, 0.6f, 0.7f};
        material->specular = ToVector(Testing::DOF_SPECULAR);
        material->emission = ToVector(Testing::DOF_EMISSION);
        material->shininess = 12;
        material->renderStateFlags = flags;
        material->imageName = texture;
        return scene->AddMaterial(material);
    }
    std::uint32_t AddMesh(CountedPtr<Geometry> mesh) { return scene->AddGeometry(mesh); }
    // NODE_ID_NONE as parent stands for the root, and Material::ID_NONE leaves the node's material
    // untouched instead of calling SetMaterial. The returned ID can serve as the parent of a later
    // node, whose local matrix then applies below this one.
    std::uint32_t Show(std::uint32_t geometryID, std::uint32_t materialID, const Matrix4& local = {}, std::uint32_t parent = NODE_ID_NONE)
    {
        const std::uint32_t id = scene->Insert(Testing::Node<GeometryNode>("shape"), parent == NODE_ID_NONE ? root : parent);
        scene->SetLocalMatrix(id, local);
        scene->SetGeometry(id, geometryID);
        if (materialID != Material::ID_NONE) scene->SetMaterial(id, materialID);
        return id;
    }

    CountedPtr<Scene> scene;
    std::uint32_t root;
};

// Each call makes a new mesh, so a test may change its primitives or normals without touching
// another's. It lies in the plane z = 0, which makes a moved copy easy to read: a shift of 5 in z
// turns (1, 0, 0) into (1, 0, 5).
CountedPtr<GeometryTriangles> Triangle()
{
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
    mesh->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->texCoords = {{0, 0}, {1, 0}, {0, 1}};
    mesh->normals = std::vector<Vector3>(3, Vector3{0, 0, 1});
    mesh->indices = {0, 1, 2};
    mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
    return mesh;
}

// A mesh of n vertices of which one triangle is drawn.
CountedPtr<GeometryTriangles> Vertices(std::size_t n)
{
    // The x coordinate equals the vertex's index, so a vertex read back tells which one it was.
    // Texture coordinates and normals stay empty.
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
    for (std::size_t i = 0; i < n; ++i) mesh->vertices.push_back({float(i), 0, float(i % 3)});
    mesh->indices = {0, 1, 2};
    mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
    return mesh;
}

class DOFWriterTest : public testing::Test {
protected:
    // Declared before parts, so the capture is in place while the scene is built and goes away
    // after it. Each test gets a fresh pair.
    Testing::LogCapture log;
    SceneBuilder parts;
};

TEST_F(DOFWriterTest, ASubtreeWithoutGeometryIsAnEmptyFile)
{
    const std::string bytes = Write(*parts.scene, parts.root);
    // The length is also given as a plain number, so it does not rest on the DofFile helper alone.
    EXPECT_EQ(bytes.size(), 36u);
    EXPECT_EQ(bytes, DofFile({}, {}));
}

TEST_F(DOFWriterTest, WritesTheChunkLayoutWithItsLengths)
{
    const std::uint32_t material = parts.AddMaterial("paint", Material::RENDER_DOUBLE_SIDED | Material::RENDER_BLENDED,
                                                     "/elsewhere/maps/paint.png");
    parts.Show(parts.AddMesh(Triangle()), material);
    // The texture's folder is not written: readers look beside the DOF file.
    EXPECT_EQ(Write(*parts.scene, parts.root),
              DofFile({{"paint", {0.1f, 0.2f, 0.3f, 1}, {0.4f, 0.5f, 0.6f, 0.7f}, 12, 1, {"paint.png"}}}, {DofTriangle(0)}));
    // A write with nothing left out or split must stay silent.
    EXPECT_EQ(log.Count(), 0u);
}

TEST_F(DOFWriterTest, WritesMaterialsOnceAndSharedGeometriesInEachNodesWorld)
{
    // Red is added first but used last, so the order of materials in the file can be told apart
    // from their order in the scene.
    const std::uint32_t red = parts.AddMaterial("red", Material::RENDER_DOUBLE_SIDED);
    const std::uint32_t blue = parts.AddMaterial("blue", Material::RENDER_DOUBLE_SIDED | Material::RENDER_BLENDED, "/x/blue.png");
    const std::uint32_t mesh = parts.AddMesh(Triangle());
    const std::uint32_t first = parts.Show(mesh, blue, Testing::Translation(0, 0, 5));
    parts.Show(mesh, Material::ID_NONE, Testing::Translation(10, 0, 0), first);   // below the first: both moves
    parts.Show(mesh, blue);
    parts.Show(mesh, red);

    RecordingSink sink;
    ASSERT_TRUE(Testing::ReadDof(Write(*parts.scene, parts.root), sink, "/back/model.dof"));
    // The node without material comes back without one, not with the first material written.
    EXPECT_EQ(sink.Texts(), (Strings{"node 10 'model.dof' under 1", "material 'blue'", "material 'red'",
                                     "node 11 'Geometry' under 10", "node 11 material 'blue'", "geometry 0", "node 11 geometry 0",
                                     "node 12 'Geometry' under 10", "node 12 material 'blue'", "geometry 1", "node 12 geometry 1",
                                     "node 13 'Geometry' under 10", "node 13 material 'red'", "geometry 2", "node 13 geometry 2",
                                     "node 14 'Geometry' under 10", "geometry 3", "node 14 geometry 3"}));
    const auto geometries = sink.Geometries();
    ASSERT_EQ(geometries.size(), 4u);
    EXPECT_EQ(geometries[0]->vertices, (std::vector<Vector3>{{0, 0, 5}, {1, 0, 5}, {0, 1, 5}}));
    // The child's world is its own move on top of its parent's: (1, 0, 0) plus (10, 0, 0) plus (0,
    // 0, 5) gives (11, 0, 5).
    EXPECT_EQ(geometries[3]->vertices, (std::vector<Vector3>{{10, 0, 5}, {11, 0, 5}, {10, 1, 5}}));
    EXPECT_EQ(geometries[3]->texCoords, (std::vector<Vector2>{{0, 0}, {1, 0}, {0, 1}}));

    const auto materials = sink.Materials();
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_EQ(materials[0]->ambient, (Vector4{0.1f, 0.2f, 0.3f, 1}));
    EXPECT_EQ(materials[0]->diffuse, (Vector4{0.4f, 0.5f, 0.6f, 0.7f}));
    EXPECT_EQ(materials[0]->shininess, 12);
    EXPECT_EQ(materials[0]->renderStateFlags, Material::RENDER_DOUBLE_SIDED | Material::RENDER_BLENDED);
    // Only "blue.png" is in the file; the folder comes from the path given to ReadDof, not from
    // the "/x/" the material had.
    EXPECT_EQ(materials[0]->imageName, "/back/blue.png");
    // Double-sided but not blended: written opaque, read back opaque.
    EXPECT_EQ(materials[1]->renderStateFlags, Material::RENDER_DOUBLE_SIDED);
}

TEST_F(DOFWriterTest, AMaterialIDThatNamesNoMaterialIsReportedAndLeftOut)
{
    const std::uint32_t kept = parts.AddMaterial("kept");
    const std::uint32_t mesh = parts.AddMesh(Triangle());
    // The scene refuses such an ID, but a node may come with one (a copy from another scene).
    const std::uint32_t stray = parts.Show(mesh, Material::ID_NONE);
    // Sets the field directly, since going through SetMaterial would not let the ID 77 in.
    static_cast<GeometryNode&>(*parts.scene->GetNode(stray)).materialID = 77;
    parts.Show(mesh, kept);
    RecordingSink sink;
    ASSERT_TRUE(Testing::ReadDof(Write(*parts.scene, parts.root), sink));
    // Node 11 is the stray one: its geometry is kept but no material line follows it, and 'kept'
    // goes only to node 12.
    EXPECT_EQ(sink.Texts(), (Strings{"node 10 'model.dof' under 1", "material 'kept'", "node 11 'Geometry' under 10",
                                     "geometry 0", "node 11 geometry 0", "node 12 'Geometry' under 10",
                                     "node 12 material 'kept'", "geometry 1", "node 12 geometry 1"}));
    EXPECT_TRUE(log.Has("<IODOF>Material ID 77 of node " + std::to_string(stray) + " names no material; its nodes are written without one", LOG_WARNING));
}

TEST_F(DOFWriterTest, GeometriesThatCannotBeWrittenArePassedOver)
{
    const std::uint32_t material = parts.AddMaterial("m");
    CountedPtr<GeometryTriangles> lines = Triangle();
    lines->primitives = {{0, GeometryTriangles::LINES}};
    CountedPtr<GeometryTriangles> points = Triangle();
    points->primitives = {{0, GeometryTriangles::POINTS}};
    parts.Show(parts.AddMesh(lines), material);
    parts.Show(parts.AddMesh(points), material);
    parts.Show(parts.AddMesh(CountedPtr<Geometry>(new GeometryText(NODE_ID_NONE))), material);
    parts.Show(NODE_ID_NONE, material);
    // 65535 vertices is the most one record holds and 65536 the first count beyond it, so these
    // two nodes sit on either side of the limit.
    parts.Show(parts.AddMesh(Vertices(65535)), material);
    const std::uint32_t large = parts.Show(parts.AddMesh(Vertices(65536)), material);

    RecordingSink sink;
    ASSERT_TRUE(Testing::ReadDof(Write(*parts.scene, parts.root), sink));
    // The material is written although none of its lines, points or text are.
    ASSERT_EQ(sink.Materials().size(), 1u);
    const auto geometries = sink.Geometries();
    ASSERT_EQ(geometries.size(), 2u);
    EXPECT_EQ(geometries[0]->vertices.size(), 65535u);
    // The last vertex has index 65534 and so z = 65534 % 3 = 2; finding it at the back shows that
    // unused vertices are kept when the mesh fits one record.
    EXPECT_EQ(geometries[0]->vertices.back(), (Vector3{65534, 0, 65534 % 3}));
    // One vertex too many for one record: its triangle is written with the vertices it names.
    EXPECT_EQ(geometries[1]->vertices, (std::vector<Vector3>{{0, 0, 0}, {1, 0, 1}, {2, 0, 2}}));
    EXPECT_TRUE(log.Has("<IODOF>node " + std::to_string(large) +
                            " 'shape' has 65536 vertices, more than one DOF geometry can hold: written as geometries of "
                            "at most 65535 vertices, 1 in all",
                        LOG_MESSAGE_LEVEL));
    // The single entry is the one about the large mesh, so lines, points, text and a node without
    // geometry are passed over without a message.
    EXPECT_EQ(log.Count(), 1u);
}

// The triangles of a mesh as each corner's world position, texture coordinate and normal (those a mesh
// does not have stay at -1).
struct Corner {
    Vector3 position;
    // The meshes here use texture coordinates from 0 to 1 and normals of unit length at most, so
    // -1 cannot be mistaken for a real value, and a corner that lost its data differs from one
    // that kept it.
    Vector2 texCoord{-1, -1};
    Vector3 normal{-1, -1, -1};
};

// scale and shift: the corners moved into a world that scales by the one and moves by the other.
std::vector<Corner> Corners(const GeometryTriangles& mesh, float scale = 1, const Vector3& shift = {})
{
    // Only positions are moved. Normals can be compared as they are because an even scale and a
    // shift do not change their direction.
    std::vector<std::uint32_t> triangles;
    mesh.GetTriangleIndices(triangles, false);
    std::vector<Corner> out;
    for (std::uint32_t v : triangles) {
        Corner corner{mesh.vertices[v] * scale + shift};
        // The arrays may be shorter than the vertices, or empty, so each index is checked before
        // use. A grid with 40,000 normals for 68,121 vertices depends on this.
        if (v < mesh.texCoords.size()) corner.texCoord = mesh.texCoords[v];
        if (v < mesh.normals.size()) corner.normal = mesh.normals[v];
        out.push_back(corner);
    }
    return out;
}

double Area(const std::vector<Corner>& corners)
{
    double area = 0;
    // Every three corners form a triangle, whose area is half the length of the cross product of
    // two edges. Testing k + 3 against the size avoids a subtraction that would wrap around for an
    // empty list.
    for (std::size_t k = 0; k + 3 <= corners.size(); k += 3)
        area += 0.5 * Length(Cross(corners[k + 1].position - corners[k].position, corners[k + 2].position - corners[k].position));
    return area;
}

// A triangle soup as STL files give: three vertices of its own for each triangle.
CountedPtr<GeometryTriangles> Soup(std::size_t triangles)
{
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
    for (std::size_t t = 0; t < triangles; ++t) {
        // Triangles lie in rows of 300: number 299 starts at (299, 0) and number 300 at (0, 1).
        const float x = float(t % 300), y = float(t / 300);
        for (const Vector3& p : {Vector3{x, y, 0}, Vector3{x + 1, y, 0.5f}, Vector3{x, y + 1, 0.25f}}) {
            mesh->indices.push_back(std::uint32_t(mesh->vertices.size()));
            mesh->vertices.push_back(p);
            mesh->texCoords.push_back({p.x / 300, p.y / 100});
            // The normal changes with y, so the third corner's differs from the other two and
            // swapped corners would show.
            const Vector3 n{0.1f, p.y / 100, 1};
            mesh->normals.push_back(n * (1 / Length(n)));
        }
    }
    mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
    return mesh;
}

// A grid of size x size squares whose triangles share their vertices, as strips; normals only for the
// first vertices, as a mesh may have them.
CountedPtr<GeometryTriangles> Grid(std::uint32_t size, std::size_t normals)
{
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
    // Gives (size + 1) squared vertices: 261 * 261 = 68,121 for size 260 and 401 * 401 = 160,801
    // for size 400.
    for (std::uint32_t y = 0; y <= size; ++y)
        for (std::uint32_t x = 0; x <= size; ++x) {
            mesh->vertices.push_back({float(x), float(y), float((x * y) % 7)});
            mesh->texCoords.push_back({float(x) / float(size), float(y) / float(size)});
        }
    for (std::size_t k = 0; k < normals; ++k) mesh->normals.push_back({0, 0, 1});
    for (std::uint32_t y = 0; y < size; ++y) {
        // The strip's start is the index count before its own indices are added, so this has to
        // come ahead of the inner loop. Each row is a strip of 2 * (size + 1) indices, which makes
        // 2 * size triangles.
        mesh->primitives.push_back({std::uint32_t(mesh->indices.size()), GeometryTriangles::TRI_STRIP});
        for (std::uint32_t x = 0; x <= size; ++x) {
            // Alternates between the row and the one above it: for size 260 the first strip begins
            // 0, 261, 1, 262.
            mesh->indices.push_back(y * (size + 1) + x);
            mesh->indices.push_back((y + 1) * (size + 1) + x);
        }
    }
    return mesh;
}

// A mesh of more vertices than one record can number is written in records of at most 65,535 vertices:
// read back, the records hold every triangle in order with its corners' positions, texture coordinates
// and normals, so the triangle count and the area are those of the mesh.
TEST_F(DOFWriterTest, AMeshTooLargeForOneRecordIsWrittenInSeveralAndNothingIsLost)
{
    const struct {
        const char* what;
        CountedPtr<GeometryTriangles> mesh;
        std::size_t records;
    } cases[] = {
        {"21,846 triangles of their own", Soup(21846), 2},
        {"a shared grid of 68,121 vertices, normals for the first 40,000", Grid(260, 40000), 2},
        {"a shared grid of 160,801 vertices", Grid(400, 0), 3},
    };
    Matrix4 world = Testing::Scale(2, 2, 2);
    // Elements 12 to 14 hold the translation. With the scale of 2 a corner at (1, 0, 0.5) lands on
    // (102, -20, 4), the same move that Corners applies to the wanted side below.
    world[12] = 100;
    world[13] = -20;
    world[14] = 3;
    for (const auto& c : cases) {
        // The log is shared by all cases, so it is emptied for the count of one entry at the end
        // of each.
        log.Clear();
        SceneBuilder builder;
        const std::uint32_t node = builder.Show(builder.AddMesh(c.mesh), builder.AddMaterial("m"), world);
        RecordingSink sink;
        ASSERT_TRUE(Testing::ReadDof(Write(*builder.scene, builder.root), sink)) << c.what;
        const auto geometries = sink.Geometries();
        ASSERT_EQ(geometries.size(), c.records) << c.what;
        std::vector<Corner> read;
        for (const GeometryTriangles* geometry : geometries) {
            EXPECT_LE(geometry->vertices.size(), 65535u) << c.what;
            const std::vector<Corner> corners = Corners(*geometry);
            read.insert(read.end(), corners.begin(), corners.end());
        }
        const std::vector<Corner> want = Corners(*c.mesh, 2, {100, -20, 3});
        ASSERT_EQ(read.size(), want.size()) << c.what;
        // Exact equality works because both sums run over the same positions in the same order,
        // and the coordinates are small multiples of 0.5 that floats hold exactly.
        EXPECT_EQ(Area(read), Area(want)) << c.what;
        std::size_t same = 0;
        // Stops at the first difference, so a failure reports one index instead of many thousand
        // lines; the size check above keeps read[same] in range. Normals get a tolerance because
        // they are rescaled on the way. A corner without a normal must read back without one, as
        // both sides then hold -1.
        while (same < want.size() && read[same].position == want[same].position && read[same].texCoord == want[same].texCoord &&
               Length(read[same].normal - want[same].normal) < 1e-6f)
            ++same;
        EXPECT_EQ(same, want.size()) << c.what << ": the first corner that differs";
        EXPECT_TRUE(log.Has("<IODOF>node " + std::to_string(node) + " 'shape' has " + std::to_string(c.mesh->vertices.size()) +
                                " vertices, more than one DOF geometry can hold: written as geometries of at most 65535 "
                                "vertices, " + std::to_string(c.records) + " in all",
                            LOG_MESSAGE_LEVEL))
            << c.what;
        EXPECT_EQ(log.Count(), 1u) << c.what;
    }
}

TEST_F(DOFWriterTest, NormalsTurnWithTheInverseTransposeAndStayUnitLength)
{
    const float h = std::sqrt(0.5f);
    CountedPtr<GeometryTriangles> mesh = Triangle();
    // The zero normal has no direction and cannot be made unit length; it has to come back as
    // zero, not as the result of a division by zero.
    mesh->normals = {{h, h, 0}, {1, 0, 0}, {0, 0, 0}};
    const std::uint32_t id = parts.AddMesh(mesh);
    parts.Show(id, Material::ID_NONE, Testing::Scale(2, 1, 1));
    // Tripling z has no effect on these normals, whose z is 0, so only the mirrored x shows in the
    // results.
    parts.Show(id, Material::ID_NONE, Testing::Scale(-1, 1, 3));   // a mirror

    RecordingSink sink;
    ASSERT_TRUE(Testing::ReadDof(Write(*parts.scene, parts.root), sink));
    const auto geometries = sink.Geometries();
    ASSERT_EQ(geometries.size(), 2u);
    const auto expectNear = [](const Vector3& got, const Vector3& want, const char* what) {
        EXPECT_NEAR(got.x, want.x, 1e-6f) << what;
        EXPECT_NEAR(got.y, want.y, 1e-6f) << what;
        EXPECT_NEAR(got.z, want.z, 1e-6f) << what;
    };
    // Stretching x by 2 tilts a 45-degree normal towards y: (1/2, 1, 0) made unit length.
    const float k = 1 / std::sqrt(1.25f);
    // k is about 0.894, so the expected normal is roughly (0.447, 0.894, 0).
    expectNear(geometries[0]->normals[0], {0.5f * k, k, 0}, "stretched");
    expectNear(geometries[0]->normals[1], {1, 0, 0}, "along the stretch");
    expectNear(geometries[0]->normals[2], {0, 0, 0}, "no normal");
    expectNear(geometries[1]->normals[1], {-1, 0, 0}, "mirrored");
    expectNear(geometries[1]->normals[0], {-h, h, 0}, "mirrored at 45 degrees");
    EXPECT_EQ(geometries[1]->vertices[1], (Vector3{-1, 0, 0}));
}

// A stream that fails its writes after some bytes, or cannot seek.
class BrokenOutputStream : public wxOutputStream {
public:
    BrokenOutputStream(std::size_t limit, bool seekable) : limit(limit), seekable(seekable) {}
    bool IsSeekable() const override { return seekable; }

protected:
    std::size_t OnSysWrite(const void*, std::size_t size) override
    {
        // A write that would pass the limit takes nothing and leaves the position alone. The limit
        // applies to the place in the stream and not to the total written, so going back to
        // overwrite earlier bytes does not use it up.
        if (position + size > limit) {
            m_lasterror = wxSTREAM_WRITE_ERROR;
            return 0;
        }
        position += size;
        return size;
    }
    wxFileOffset OnSysSeek(wxFileOffset pos, wxSeekMode mode) override
    {
        // Only seeks from the start are supported; other modes fail even when the stream is
        // seekable.
        if (!seekable || mode != wxFromStart) return wxInvalidOffset;
        position = static_cast<std::size_t>(pos);
        return pos;
    }
    wxFileOffset OnSysTell() const override { return seekable ? wxFileOffset(position) : wxInvalidOffset; }

private:
    std::size_t limit;
    bool seekable;
    std::size_t position = 0;
};

TEST_F(DOFWriterTest, AStreamThatFailsIsAFailure)
{
    parts.Show(parts.AddMesh(Vertices(60000)), parts.AddMaterial("m"));
    const struct {
        std::size_t limit;
        // The first two limits stop the write early and partway through the 60,000 vertices. The
        // third is the largest size_t, which is never reached, so that case fails only because the
        // stream cannot seek.
        bool seekable;
    } cases[] = {{100, true}, {500000, true}, {std::size_t(-1), false}};
    for (const auto& c : cases) {
        log.Clear();
        BrokenOutputStream out(c.limit, c.seekable);
        EXPECT_FALSE(DOFWriter(out, *parts.scene).Write(parts.root)) << c.limit;
        EXPECT_TRUE(log.Has("<IODOF>Writing the DOF file failed", LOG_ERROR)) << c.limit;
    }
    // The same class without a limit and with seeking succeeds, which shows that the failures
    // above come from those two settings.
    BrokenOutputStream enough(std::size_t(-1), true);
    EXPECT_TRUE(DOFWriter(enough, *parts.scene).Write(parts.root));
}

}  // namespace
}  // namespace KELO
