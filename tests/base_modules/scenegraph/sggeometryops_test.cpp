/*
 * Runs the geometry operations on small hand-built scenes and checks mostly what has to stay the
 * same. Where an operation must keep things in place, a test records WorldPositions, runs it, and
 * compares with ExpectSamePositions. The comparison is in world space because an operation may
 * move a transform between the mesh and the node's matrix; MeshOf and LocalOf then show which of
 * the two took the change. Positions are grouped by node name, so geometry nodes of a compared
 * scene need different names. The limits of subdivision are tested on bare meshes through
 * SubdivideTriangles, where they can be set.
 */
#include "scenegraph/sggeometryops.h"

#include "core/scene/scenetesting.h"
#include "scene/nodes/geometrynode.h"
#include "scene/nodes/lightnode.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace KELO {
namespace {

using namespace SceneGraphGeometry;
using Testing::Assembly;
using Testing::NewScene;

Matrix4 Translation(float x, float y, float z) { return Testing::Translation(x, y, z); }

// The angle is given in degrees and turned into radians, so 30 becomes about 0.5236.
Matrix4 RotationZ(float degrees) { return Matrix4::Rotation({0, 0, 1}, degrees * 3.14159265f / 180.0f); }

// A geometry node showing geometryID, inserted under parentID.
std::uint32_t AddGeometryNode(Scene& scene, const wxString& name, std::uint32_t parentID, std::uint32_t geometryID,
                              const Matrix4& local = Matrix4::Identity)
{
    CountedPtr<GeometryNode> node(new GeometryNode(name));
    // The node goes in first because the scene's setters below address it by its ID.
    const std::uint32_t id = scene.Insert(node, parentID);
    scene.SetGeometry(id, geometryID);
    // A new node is taken to have the identity already, so the setter is called only for another
    // matrix.
    if (!local.IsIdentity()) scene.SetLocalMatrix(id, local);
    return id;
}

// One triangle with a normal and texture coordinates per corner.
CountedPtr<GeometryTriangles> Triangle(const Vector3& a, const Vector3& b, const Vector3& c)
{
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
    mesh->vertices = {a, b, c};
    mesh->normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    // u is the share of corner b and v the share of corner c. With right-angled corners on the
    // axes this gives a simple formula for inner points, which the subdivision test uses.
    mesh->texCoords = {{0, 0}, {1, 0}, {0, 1}};
    mesh->indices = {0, 1, 2};
    mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
    return mesh;
}

// The cube of the scene tests moved by (dx, 0, 0) and stretched along X by sx.
CountedPtr<GeometryTriangles> Box(float dx, float sx = 1)
{
    CountedPtr<GeometryTriangles> box = Testing::Cube();
    // The stretch comes before the shift, so dx is not scaled. With sx = 10 and dx = 0 a vertex at
    // x = 1 moves to x = 10.
    for (Vector3& v : box->vertices) v = {v.x * sx + dx, v.y, v.z};
    // Each normal is +Z whatever face the vertex belongs to, which gives the flip test one known
    // sign to look for.
    box->normals.assign(box->vertices.size(), Vector3{0, 0, 1});
    return box;
}

// The reference points into the mesh the scene holds at this moment. Fetch it after the operation
// under test, as an operation may put another mesh in its place.
const GeometryTriangles& MeshOf(const Scene& scene, std::uint32_t nodeID)
{
    const CountedPtr<SceneNode> node = scene.GetNode(nodeID);
    EXPECT_TRUE(node);
    // Something must outlive the call when there is no triangle mesh to refer to. The empty mesh
    // makes the size checks of the callers fail.
    static const GeometryTriangles none(NODE_ID_NONE);
    const CountedPtr<Geometry> geometry = scene.GetGeometry(static_cast<GeometryNode&>(*node).geometryID.load());
    if (!geometry || geometry->type != Geometry::GEOMETRY_TRIANGLE) return none;
    return static_cast<const GeometryTriangles&>(*geometry);   // the scene keeps it alive while the test runs
}

// Where every vertex of every geometry node of the scene lies in the world, by node name.
std::map<wxString, std::vector<Vector3>> WorldPositions(const Scene& scene)
{
    std::map<wxString, std::vector<Vector3>> out;
    std::vector<CountedPtr<SceneNode>> nodes;
    scene.GetNodesByType(SceneNode::GEOMETRY, nodes);
    for (const CountedPtr<SceneNode>& node : nodes) {
        if (!node) continue;
        const Matrix4 world = scene.GetNodeWorldMatrix(node->id.load());
        // The points keep the order of the mesh, so the later comparison goes index by index and
        // would also notice reordered vertices.
        for (const Vector3& v : MeshOf(scene, node->id.load()).vertices) out[node->name].push_back(world.TransformPoint(v));
    }
    return out;
}

void ExpectSamePositions(const std::map<wxString, std::vector<Vector3>>& want,
                         const std::map<wxString, std::vector<Vector3>>& got)
{
    ASSERT_EQ(want.size(), got.size());
    for (const auto& [name, points] : want) {
        // Checked first because at() throws for a missing name. The ASSERT macros leave only this
        // function, so the calling test runs on after a failure.
        ASSERT_TRUE(got.count(name)) << name;
        ASSERT_EQ(points.size(), got.at(name).size()) << name;
        for (std::size_t i = 0; i < points.size(); ++i) {
            // The tolerance allows for float rounding when a matrix is baked into vertices or
            // multiplied into other matrices.
            EXPECT_NEAR(points[i].x, got.at(name)[i].x, 1e-3f) << name << " vertex " << i;
            EXPECT_NEAR(points[i].y, got.at(name)[i].y, 1e-3f) << name << " vertex " << i;
            EXPECT_NEAR(points[i].z, got.at(name)[i].z, 1e-3f) << name << " vertex " << i;
        }
    }
}

// Returns a copy, so a matrix taken before an operation keeps its old value for the comparison.
Matrix4 LocalOf(const Scene& scene, std::uint32_t nodeID) { return scene.GetNode(nodeID)->localMatrix; }

double Length(const Vector3& a, const Vector3& b)
{
    // The casts make the products double. Edges here reach 15000 units, whose square of
    // 225,000,000 is past the range where a float holds every whole number.
    return std::sqrt(double(a.x - b.x) * (a.x - b.x) + double(a.y - b.y) * (a.y - b.y) + double(a.z - b.z) * (a.z - b.z));
}

// Twice the signed area of each triangle of the mesh's triangle list, seen from +Z.
std::vector<double> SignedAreas(const GeometryTriangles& mesh)
{
    std::vector<std::uint32_t> corners;
    mesh.GetTriangleIndices(corners, false);
    std::vector<double> out;
    for (std::size_t t = 0; t + 2 < corners.size(); t += 3) {
        const Vector3& a = mesh.vertices[corners[t]];
        const Vector3& b = mesh.vertices[corners[t + 1]];
        const Vector3& c = mesh.vertices[corners[t + 2]];
        // Positive for corners that run counter-clockwise seen from +Z. The corners (0, 0),
        // (12000, 0), (0, 9000) give 12000 * 9000 = 108,000,000, and the same triangle turned over
        // gives the negative.
        out.push_back(double(b.x - a.x) * (c.y - a.y) - double(b.y - a.y) * (c.x - a.x));
    }
    return out;
}

// ---- flips

struct FlipCase {
    const char* what;
    std::vector<int> selection;   // 0, 1: the nodes sharing geometry "shared"; 2: the node of "own"
    // Tells whether the geometry ends up flipped compared with its start, so an even number of
    // flips counts as false.
    bool sharedFlipped;
    bool ownFlipped;
};

// A geometry can be reached several times, through two nodes that share it or through one node
// listed twice, and a second flip would undo the first. In {1, 2, 0, 2, 1} the shared geometry
// comes up three times and the other twice, yet each must be flipped once.
const FlipCase FLIP_CASES[] = {
    {"one user of the shared geometry", {0}, true, false},
    {"both users of the shared geometry", {0, 1}, true, false},
    {"a node listed twice", {2, 2}, false, true},
    {"everything, twice over", {1, 2, 0, 2, 1}, true, true},
    {"nothing", {}, false, false},
};

TEST(SceneGraphGeometryOps, FlipsEachGeometryOnceWhateverTheSelectionLists)
{
    for (const FlipCase& c : FLIP_CASES) {
        for (const bool winding : {false, true}) {
            // A new scene for each run keeps the flips of one case from carrying over into the
            // next.
            CountedPtr<Scene> scene = NewScene();
            const std::uint32_t root = scene->Insert(Assembly("root"), NODE_ID_NONE);
            const std::uint32_t shared = scene->AddGeometry(Box(0));
            const std::uint32_t own = scene->AddGeometry(Box(5));
            const std::uint32_t nodes[3] = {AddGeometryNode(*scene, "a", root, shared),
                                            AddGeometryNode(*scene, "b", root, shared),
                                            AddGeometryNode(*scene, "c", root, own)};
            std::vector<std::uint32_t> selection;
            for (const int i : c.selection) selection.push_back(nodes[i]);
            // One reference mesh serves both geometries, as Box(5) differs from Box(0) only in the
            // x of its vertices.
            const GeometryTriangles before = *Box(0);

            if (winding)
                FlipCwCcw(*scene, selection);
            else
                FlipNormals(*scene, selection);

            // Node b is left out because it shows the same geometry as a.
            for (const auto& [nodeID, flipped] : {std::pair{nodes[0], c.sharedFlipped}, std::pair{nodes[2], c.ownFlipped}}) {
                const GeometryTriangles& mesh = MeshOf(*scene, nodeID);
                if (winding) {
                    // A winding flip exchanges the first two corners of a triangle and leaves the
                    // third, so (i0, i1, i2) becomes (i1, i0, i2). The comparison with flipped
                    // also fails when an unselected geometry was changed.
                    EXPECT_EQ(mesh.indices[0] == before.indices[1] && mesh.indices[1] == before.indices[0], flipped)
                        << c.what << ", winding";
                    EXPECT_EQ(mesh.indices[2], before.indices[2]) << c.what;
                } else {
                    EXPECT_EQ(mesh.normals[0].z, flipped ? -1.0f : 1.0f) << c.what << ", normals";
                }
            }
        }
    }
}

// ---- divide

TEST(SceneGraphGeometryOps, DivideMakesNodesForThePartsAndKeepsTheChildren)
{
    CountedPtr<Scene> scene = NewScene();
    const std::uint32_t root = scene->Insert(Assembly("root"), NODE_ID_NONE);
    const std::uint32_t car = scene->Insert(Assembly("car"), root);
    CountedPtr<GeometryTriangles> twoParts = Box(0);
    // The cubes stand 10 apart and have no vertex in common, so the one mesh falls into two
    // connected pieces.
    ASSERT_TRUE(twoParts->AddGeometry(Box(10).Get()));
    const std::uint32_t geometryID = scene->AddGeometry(twoParts);
    const std::uint32_t materialID = scene->AddMaterial(CountedPtr<Material>(new Material("paint")));
    // With a turn and a shift in it, a matrix that got lost on the way to the parts or the handle
    // would be noticed.
    const Matrix4 doorMatrix = RotationZ(30) * Translation(1, 2, 3);
    const std::uint32_t door = AddGeometryNode(*scene, "Door", car, geometryID, doorMatrix);
    scene->SetMaterial(door, materialID);
    // The handle hangs below the node that Divide removes. To stay in place it must move up to the
    // car and take the door's matrix into its own.
    const std::uint32_t handle = AddGeometryNode(*scene, "Handle", door, scene->AddGeometry(Box(-3)), Translation(0, 1, 0));
    const auto before = WorldPositions(*scene);
    Testing::LogCapture log;

    EXPECT_EQ(Divide(*scene, door, DivideMode::BY_DISCONTINUITY), 2u);

    EXPECT_TRUE(log.Has("Divide found segments: 2"));
    // The node gives way to its parts, and its geometry goes as well, since no other node used it.
    EXPECT_FALSE(scene->GetNode(door));
    EXPECT_FALSE(scene->GetGeometry(geometryID));
    std::vector<CountedPtr<SceneNode>> children;
    scene->GetChildren(car, children);
    ASSERT_EQ(children.size(), 3u);
    // The parts come first among the car's children, and the moved handle follows them.
    for (int j = 0; j < 2; ++j) {
        const auto& part = static_cast<const GeometryNode&>(*children[j]);
        EXPECT_EQ(part.name, wxString::Format("Door_%d", j));
        EXPECT_EQ(part.localMatrix, doorMatrix);
        EXPECT_EQ(part.materialID.load(), materialID);
        EXPECT_EQ(MeshOf(*scene, part.id.load()).indices.size(), 36u) << "one cube of twelve triangles";
    }
    // The handle is still there, under the car now, where it was in the world.
    EXPECT_EQ(children[2]->id.load(), handle);
    // The door's vertices are now spread over two names and cannot be compared by name. With the
    // parts and the old door taken out, only the handle is left on both sides.
    auto after = WorldPositions(*scene);
    after.erase("Door_0");
    after.erase("Door_1");
    auto handleOnly = before;
    handleOnly.erase("Door");
    ExpectSamePositions(handleOnly, after);
}

TEST(SceneGraphGeometryOps, DivideOfOnePieceChangesNothing)
{
    CountedPtr<Scene> scene = NewScene();
    const std::uint32_t root = scene->Insert(Assembly("root"), NODE_ID_NONE);
    const std::uint32_t geometryID = scene->AddGeometry(Box(0));
    const std::uint32_t node = AddGeometryNode(*scene, "Door", root, geometryID);
    Testing::LogCapture log;

    EXPECT_EQ(Divide(*scene, node, DivideMode::BY_DISCONTINUITY), 0u);

    EXPECT_TRUE(log.Has("Divide is not possible", LOG_MESSAGE_LEVEL));
    // A single piece is not replaced by a node "Door_0": node and geometry stay under their old
    // IDs.
    EXPECT_TRUE(scene->GetNode(node));
    EXPECT_TRUE(scene->GetGeometry(geometryID));
}

// ---- subdivide

TEST(SceneGraphGeometryOps, SubdivideSplitsLongEdgesAndKeepsAttributesWindingAndLines)
{
    // Edges of 12000, 9000 and about 15000 units, plus a line and a point the refinement must keep.
    CountedPtr<GeometryTriangles> mesh = Triangle({0, 0, 0}, {12000, 0, 0}, {0, 9000, 0});
    // Vertex 3 belongs to no triangle; only the line and the point below use it. Its normal and
    // texture coordinates differ from the plate's, so a mix-up would show.
    mesh->vertices.push_back({1, 1, 1});
    mesh->normals.push_back({0, 1, 0});
    mesh->texCoords.push_back({0.5f, 0.5f});
    // These follow the three triangle indices. The line starts at index 3 and uses vertices 0 and
    // 3, and the point starts at index 5 and uses vertex 3.
    mesh->indices.insert(mesh->indices.end(), {0, 3, 3});
    mesh->primitives.push_back({3, GeometryTriangles::LINES});
    mesh->primitives.push_back({5, GeometryTriangles::POINTS});
    CountedPtr<Scene> scene = NewScene();
    const std::uint32_t root = scene->Insert(Assembly("root"), NODE_ID_NONE);
    const std::uint32_t node = AddGeometryNode(*scene, "plate", root, scene->AddGeometry(mesh));

    // The node is listed twice but counts once.
    EXPECT_EQ(SubdividePlanar(*scene, {node, node}), 1u);

    const GeometryTriangles& result = MeshOf(*scene, node);
    wxString why;
    EXPECT_TRUE(result.Validate(why)) << why;
    EXPECT_EQ(result.normals.size(), result.vertices.size());
    EXPECT_EQ(result.texCoords.size(), result.vertices.size());
    double area = 0;
    for (const double twice : SignedAreas(result)) {
        // Checked for each triangle because a turned one could be hidden in the sum by others of
        // positive area.
        EXPECT_GT(twice, 0) << "a triangle turned over";
        area += twice;
    }
    // The pieces must add up to the whole plate, so a gap or an overlap left by the splitting
    // changes the sum.
    EXPECT_NEAR(area, 12000.0 * 9000.0, 1.0);
    std::vector<std::uint32_t> corners;
    result.GetTriangleIndices(corners, false);
    EXPECT_GT(corners.size(), 3u);
    // The remainder makes the third edge run from the last corner back to the first.
    for (std::size_t t = 0; t < corners.size(); t += 3)
        for (int e = 0; e < 3; ++e)
            EXPECT_LT(Length(result.vertices[corners[t + e]], result.vertices[corners[t + (e + 1) % 3]]), 5000.0);
    for (std::size_t v = 0; v < result.vertices.size(); ++v) {
        // The extra vertex is not on the plate and does not follow the formula. It can be skipped
        // by number because the refinement leaves the original vertices at their old indices.
        if (v == 3) continue;
        // Texture coordinates follow the positions: (x / 12000, y / 9000) on this triangle.
        EXPECT_NEAR(result.texCoords[v].u, result.vertices[v].x / 12000, 1e-5f) << "vertex " << v;
        EXPECT_NEAR(result.texCoords[v].v, result.vertices[v].y / 9000, 1e-5f) << "vertex " << v;
        EXPECT_EQ(result.normals[v], (Vector3{0, 0, 1})) << "vertex " << v;
    }
    ASSERT_EQ(result.primitives.size(), 3u);
    EXPECT_EQ(result.primitives[1].type, GeometryTriangles::LINES);
    EXPECT_EQ(result.primitives[2].type, GeometryTriangles::POINTS);
    // The lines and points now start further back, behind the new triangles, but their indices
    // must still name the same vertices.
    EXPECT_EQ(std::vector<std::uint32_t>(result.indices.begin() + result.primitives[1].start, result.indices.end()),
              (std::vector<std::uint32_t>{0, 3, 3}));
}

TEST(SceneGraphGeometryOps, SubdivideLeavesShortEdgesAndNonFiniteCornersAlone)
{
    CountedPtr<Scene> scene = NewScene();
    const std::uint32_t root = scene->Insert(Assembly("root"), NODE_ID_NONE);
    // The longest edge is about 4999.2 units (3000 and 3999 at a right angle), just below the 5000
    // that the refinement works towards.
    const std::uint32_t small = AddGeometryNode(*scene, "small", root, scene->AddGeometry(Triangle({0, 0, 0}, {3000, 0, 0}, {0, 3999, 0})));
    // Holding the old mesh keeps its address in use, so the pointer comparison below cannot be met
    // by a new mesh at the same place.
    const CountedPtr<Geometry> stored = scene->GetGeometry(static_cast<GeometryNode&>(*scene->GetNode(small)).geometryID.load());
    // A NaN corner would make every split produce another edge "not below" the limit, without end.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    CountedPtr<GeometryTriangles> broken = Triangle({0, 0, 0}, {nan, 0, 0}, {0, 9000, 0});
    const std::uint32_t brokenNode = AddGeometryNode(*scene, "broken", root, scene->AddGeometry(broken));
    Testing::LogCapture log;

    EXPECT_EQ(SubdividePlanar(*scene, {small, brokenNode}), 0u);

    EXPECT_EQ(scene->GetGeometry(stored->id).Get(), stored.Get()) << "an unchanged mesh is not stored again";
    EXPECT_EQ(MeshOf(*scene, brokenNode).vertices.size(), 3u);
    EXPECT_TRUE(log.Contains("not finite"));
}

TEST(SceneGraphGeometryOps, SubdivideIsBoundedInPassesAndTriangles)
{
    // One triangle a billion times longer than the limit: splitting it to the end would never finish.
    const CountedPtr<GeometryTriangles> huge = Triangle({0, 0, 0}, {1e15f, 0, 0}, {0, 1e15f, 0});

    // Works on a copy, so that huge remains as the reference for the comparison.
    GeometryTriangles budget(*huge);
    SubdivideLimits tight;
    tight.maxTriangles = 1000;
    const SubdivideResult refused = SubdivideTriangles(budget, tight);
    // When the triangle budget is too small, the mesh does not receive a partial result.
    EXPECT_EQ(refused.outcome, SubdivideOutcome::REFUSED);
    EXPECT_TRUE(budget.Equals(huge.Get())) << "a refused mesh is left as it was";
    EXPECT_EQ(budget.indices, huge->indices);

    // A plate that needs several passes, given fewer.
    GeometryTriangles passes(*Triangle({0, 0, 0}, {80000, 0, 0}, {0, 60000, 0}));
    SubdivideLimits few;
    // The longest edge measures 100000 units. Even halved in each pass it would still be 25000
    // after two, well above the 5000 of the first subdivision test.
    few.maxPasses = 2;
    const SubdivideResult partial = SubdivideTriangles(passes, few);
    EXPECT_EQ(partial.outcome, SubdivideOutcome::SUBDIVIDED);
    EXPECT_EQ(partial.passes, 2u);
    // Running out of passes differs from running out of triangles: the work done so far is kept,
    // and only complete tells that long edges remain.
    EXPECT_FALSE(partial.complete);
    EXPECT_EQ(passes.indices.size(), 3 * partial.triangles);
    EXPECT_EQ(passes.normals.size(), passes.vertices.size());

    // Through the window's operation, with its default budget, the scene keeps the mesh as it was.
    CountedPtr<Scene> scene = NewScene();
    const std::uint32_t root = scene->Insert(Assembly("root"), NODE_ID_NONE);
    // The scene gets a clone, so huge itself is not handed over to it.
    const std::uint32_t node = AddGeometryNode(*scene, "huge", root, scene->AddGeometry(huge->Clone()));
    Testing::LogCapture log;
    EXPECT_EQ(SubdividePlanar(*scene, {node}), 0u);
    EXPECT_EQ(MeshOf(*scene, node).vertices.size(), 3u);
    EXPECT_TRUE(log.Contains("triangle budget"));
}

TEST(SceneGraphGeometryOps, SubdivideAddsNoAttributesToMeshesWithoutThemForEveryVertex)
{
    CountedPtr<GeometryTriangles> mesh = Triangle({0, 0, 0}, {12000, 0, 0}, {0, 9000, 0});
    // Two normals for three vertices are an incomplete set. The refinement must neither fill it up
    // nor build new normals from it, so the count stays 2 while the vertices grow.
    mesh->normals.resize(2);
    mesh->texCoords.clear();
    const SubdivideResult result = SubdivideTriangles(*mesh, SubdivideLimits{});
    EXPECT_EQ(result.outcome, SubdivideOutcome::SUBDIVIDED);
    EXPECT_GT(mesh->vertices.size(), 3u);
    EXPECT_EQ(mesh->normals.size(), 2u);
    EXPECT_TRUE(mesh->texCoords.empty());
}

// ---- minimise

TEST(SceneGraphGeometryOps, MinimizeAABBTurnsTheMeshAndCompensatesEveryUser)
{
    CountedPtr<Scene> scene = NewScene();
    const std::uint32_t root = scene->Insert(Assembly("root"), NODE_ID_NONE);
    CountedPtr<GeometryTriangles> beam = Box(0, 10);   // 20 x 2 x 2
    // Turned by 45 degrees the beam needs a box of about 15.56 x 15.56 x 2, or 484 in volume,
    // against 20 * 2 * 2 = 80 when it lies along the axes.
    ASSERT_TRUE(beam->Transform(RotationZ(45) * Translation(7, 8, 9)));
    const std::uint32_t geometryID = scene->AddGeometry(beam);
    const std::uint32_t first = AddGeometryNode(*scene, "first", root, geometryID);
    // The second user has a matrix of its own. Turning the shared mesh moves it too unless the
    // opposite turn is worked into that matrix as well.
    AddGeometryNode(*scene, "second", root, geometryID, Translation(100, 0, 0) * RotationZ(10));
    const auto before = WorldPositions(*scene);

    // Only the first node is named, yet the position check below covers both users of the mesh.
    EXPECT_TRUE(MinimizeAABB(*scene, first));

    const BoundingBox box = scene->GetGeometry(geometryID)->boundingBox;
    EXPECT_NEAR(double(box.max.x - box.min.x) * (box.max.y - box.min.y) * (box.max.z - box.min.z), 80.0, 0.1);
    ExpectSamePositions(before, WorldPositions(*scene));

    // Already tight: nothing changes, neither the mesh nor the matrices.
    const CountedPtr<Geometry> stored = scene->GetGeometry(geometryID);
    // Taken after the first run, so it already contains the compensation; a second run must not
    // add to it.
    const Matrix4 local = LocalOf(*scene, first);
    EXPECT_FALSE(MinimizeAABB(*scene, first));
    EXPECT_EQ(scene->GetGeometry(geometryID).Get(), stored.Get());
    EXPECT_EQ(LocalOf(*scene, first), local);
}

// ---- flush

// root / assembly (T) / { shared geometry node "g" (G), light "lamp" (L), sub-assembly "sub" (S) / "leaf" (F) }
// and "other" beside the assembly sharing g's geometry.
struct FlushScene {
    // The member's initialiser runs before the constructor's body, which fills this scene.
    CountedPtr<Scene> scene = NewScene();
    std::uint32_t assembly, g, lamp, sub, leaf, other;
    FlushScene()
    {
        const std::uint32_t root = scene->Insert(Assembly("root"), NODE_ID_NONE);
        assembly = scene->Insert(Assembly("assembly"), root);
        // Turn and shift together make the order of the matrix products visible in the results
        // below.
        scene->SetLocalMatrix(assembly, RotationZ(30) * Translation(5, 0, 0));
        const std::uint32_t shared = scene->AddGeometry(Box(0));
        g = AddGeometryNode(*scene, "g", assembly, shared, Translation(0, 3, 0));
        lamp = scene->Insert(CountedPtr<LightNode>(new LightNode("lamp")), assembly);
        scene->SetLocalMatrix(lamp, Translation(0, 0, 4));
        sub = scene->Insert(Assembly("sub"), assembly);
        scene->SetLocalMatrix(sub, RotationZ(-20));
        leaf = AddGeometryNode(*scene, "leaf", sub, scene->AddGeometry(Box(2)), Translation(1, 1, 1));
        // Lies outside the assembly but uses g's geometry, so baking a matrix into that mesh
        // without separating the two would move this node.
        other = AddGeometryNode(*scene, "other", root, shared);
    }
};

TEST(SceneGraphGeometryOps, FlushMatrixPassesTheMatrixOneLevelDown)
{
    FlushScene s;
    const auto before = WorldPositions(*s.scene);
    const Matrix4 assemblyMatrix = LocalOf(*s.scene, s.assembly);
    const Matrix4 leafMatrix = LocalOf(*s.scene, s.leaf);

    FlushMatrix(*s.scene, s.assembly, false);

    EXPECT_TRUE(LocalOf(*s.scene, s.assembly).IsIdentity());
    // The child's own matrix is the left factor and applies first, then the one handed down. The
    // other order would turn the lamp's and the sub-assembly's place wrongly.
    EXPECT_EQ(LocalOf(*s.scene, s.lamp), Translation(0, 0, 4) * assemblyMatrix);
    EXPECT_EQ(LocalOf(*s.scene, s.sub), RotationZ(-20) * assemblyMatrix);
    // sub now carries the assembly's matrix, so the leaf two levels down needs no change. Changing
    // it too would apply the matrix twice.
    EXPECT_EQ(LocalOf(*s.scene, s.leaf), leafMatrix);
    ExpectSamePositions(before, WorldPositions(*s.scene));
}

TEST(SceneGraphGeometryOps, FlushMatrixSubtreeBakesEveryGeometryAndLeavesOthersAlone)
{
    FlushScene s;
    const auto before = WorldPositions(*s.scene);
    const Matrix4 assemblyMatrix = LocalOf(*s.scene, s.assembly);
    // The pointer is held across the operation, so the comparison at the end proves that this very
    // mesh is still in use.
    const CountedPtr<Geometry> othersGeometry = s.scene->GetGeometry(static_cast<GeometryNode&>(*s.scene->GetNode(s.other)).geometryID.load());

    FlushMatrix(*s.scene, s.assembly, true);

    // The leaf's vertices take up its own matrix, then that of sub, then that of the assembly,
    // after which the three nodes have nothing left to carry.
    for (const std::uint32_t id : {s.assembly, s.g, s.sub, s.leaf}) EXPECT_TRUE(LocalOf(*s.scene, id).IsIdentity()) << id;
    // A light has no vertices to bake into, so it is the one node here that keeps a matrix,
    // multiplied by that of the assembly.
    EXPECT_EQ(LocalOf(*s.scene, s.lamp), Translation(0, 0, 4) * assemblyMatrix);
    ExpectSamePositions(before, WorldPositions(*s.scene));
    // g got a geometry of its own before its vertices moved: the node that shared it sees no change.
    EXPECT_EQ(s.scene->GetGeometry(static_cast<GeometryNode&>(*s.scene->GetNode(s.other)).geometryID.load()).Get(),
              othersGeometry.Get());
}

TEST(SceneGraphGeometryOps, BakingAGeometryNodeKeepsItsChildrenInPlace)
{
    FlushScene s;
    // The child depends on g's matrix for its place, although it has a geometry of its own.
    const std::uint32_t child = AddGeometryNode(*s.scene, "child", s.g, s.scene->AddGeometry(Box(-4)), Translation(0, 0, 2));
    const auto before = WorldPositions(*s.scene);

    // On a geometry node the matrix goes into the node's own vertices, even without the subtree
    // flag.
    FlushMatrix(*s.scene, s.g, false);

    EXPECT_TRUE(LocalOf(*s.scene, s.g).IsIdentity());
    // The child is not baked. It takes over g's matrix instead, so its shift of (0, 0, 2) becomes
    // (0, 3, 2).
    EXPECT_FALSE(LocalOf(*s.scene, child).IsIdentity());
    // This covers "other" as well, which shared g's mesh and must not follow its vertices.
    ExpectSamePositions(before, WorldPositions(*s.scene));
}

}  // namespace
}  // namespace KELO
