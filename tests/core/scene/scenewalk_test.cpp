/*
 * Checks ray picking and bounding boxes on small scenes built from a cube that spans -1 to 1 along
 * x, y and z. A typical test inserts a root, registers the cube once and hangs shapes below the
 * root or a group, then compares the scene's answers with values worked out by hand. The root has
 * to go in first: the first node gets ID 0, and later inserts name 0 as their parent. The usual
 * ray starts at z = 10 and points down, so it meets an unmoved cube's top face after 9 units.
 */
#include "scene/scene.h"

#include "core/scene/scenetesting.h"
#include "scene/nodes/geometrynode.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <optional>
#include <vector>

namespace KELO {
namespace {

using Testing::Assembly;
using Testing::NewScene;
using Testing::Node;
using Testing::Scale;
using Testing::Translation;

// Inserts a geometry node showing the geometry under the parent, with a local matrix.
std::uint32_t AddShape(Scene& scene, std::uint32_t parent, std::uint32_t geometryID, const Matrix4& local)
{
    auto node = Node<GeometryNode>("shape");
    node->geometryID = geometryID;
    // The matrix can only be set after the insertion, since SetLocalMatrix finds the node by the
    // ID that Insert returns.
    const std::uint32_t id = scene.Insert(node, parent);
    scene.SetLocalMatrix(id, local);
    return id;
}

// The direction has length 1, so a hit distance is in world units and the hit lies at z minus that
// distance.
Ray DownZ(float x, float y, float z)
{
    Ray ray;
    ray.origin = {x, y, z};
    ray.direction = {0, 0, -1};
    return ray;
}

TEST(ScenePick, ReportsTheAnalyticDistanceThroughTransformedParents)
{
    const float root2 = std::sqrt(2.0f);
    struct Case {
        const char* what;
        Matrix4 parent, local;
        float distance;
        std::optional<Vector3> absNormal;   // the unit normal turned by the world matrix, not renormalised
    };
    // Expected distances are 10 minus the height of the surface under the ray. In the third case
    // the local move takes the top face from 1 to 0 and the doubling leaves it there, giving 10;
    // the opposite order would give 2 - 1 = 1 and a distance of 9. In the turned case an edge
    // points up at height root2 and the surface falls by 0.3 at x = 0.3, so the hit is at about
    // 1.114.
    const Case cases[] = {
        {"identity", Matrix4::Identity, Matrix4::Identity, 9, Vector3{0, 0, 1}},
        {"moved parent", Translation(0, 0, -10), Matrix4::Identity, 19, Vector3{0, 0, 1}},
        {"local first, then the scaled parent", Scale(2, 2, 2), Translation(0, 0, -1), 10, Vector3{0, 0, 2}},
        {"stretched parent", Scale(1, 1, 3), Matrix4::Identity, 7, Vector3{0, 0, 3}},
        {"turned parent", Matrix4::Rotation({0, 1, 0}, 0.78539816f), Matrix4::Identity, 10 - (root2 - 0.3f), std::nullopt},
    };
    for (const Case& c : cases) {
        CountedPtr<Scene> scene = NewScene();
        scene->Insert(Assembly("root"), NODE_ID_NONE);
        const std::uint32_t geometry = scene->AddGeometry(Testing::Cube());
        const std::uint32_t parent = scene->Insert(Assembly("parent"), 0);
        scene->SetLocalMatrix(parent, c.parent);
        const std::uint32_t shape = AddShape(*scene, parent, geometry, c.local);

        RayHit hit;
        // The point (0.3, -0.5) is off both diagonals of the square top face, so exactly one of
        // its two triangles is hit and the triangle index is definite.
        const Ray ray = DownZ(0.3f, -0.5f, 10);
        ASSERT_TRUE(scene->RayIntersect(ray, hit)) << c.what;
        EXPECT_EQ(hit.nodeID, shape) << c.what;
        EXPECT_NEAR(hit.distance, c.distance, 1e-4f) << c.what;
        // The hit point is in world space, whatever frame the intersection was computed in.
        EXPECT_NEAR(hit.point.z, 10 - c.distance, 1e-4f) << c.what;
        EXPECT_NEAR(hit.point.x, 0.3f, 1e-4f) << c.what;
        EXPECT_EQ(hit.geometryID, geometry) << c.what;
        if (c.absNormal) {
            // Only the size of each component is compared, so a normal pointing either way along
            // the axis passes.
            EXPECT_NEAR(std::fabs(hit.normal.x), c.absNormal->x, 1e-5f) << c.what;
            EXPECT_NEAR(std::fabs(hit.normal.y), c.absNormal->y, 1e-5f) << c.what;
            EXPECT_NEAR(std::fabs(hit.normal.z), c.absNormal->z, 1e-5f) << c.what;
            EXPECT_EQ(hit.primitiveIndex, 0u) << c.what;
            EXPECT_EQ(hit.triangleIndex, 11u) << c.what;   // the top face's second triangle
        }
    }
}

TEST(ScenePick, TakesTheNearestActiveNode)
{
    CountedPtr<Scene> scene = NewScene();
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    const std::uint32_t cube = scene->AddGeometry(Testing::Cube());
    // Top faces lie at z = -4 here, 6 for the hidden shape, 4 inside the hidden group and 1 for
    // the middle one. Both shapes nearer than the middle one must be skipped, the second because
    // its parent is inactive. The farthest is inserted first, so taking the first hit would fail.
    const std::uint32_t far = AddShape(*scene, 0, cube, Translation(0, 0, -5));
    const std::uint32_t hidden = AddShape(*scene, 0, cube, Translation(0, 0, 5));
    const std::uint32_t group = scene->Insert(Assembly("hidden group"), 0);
    AddShape(*scene, group, cube, Translation(0, 0, 3));
    const std::uint32_t middle = AddShape(*scene, 0, cube, Translation(0, 0, 0));
    scene->SetActive(hidden, 0, 0);
    scene->SetActive(group, 0, 0);

    RayHit hit;
    ASSERT_TRUE(scene->RayIntersect(DownZ(0.3f, -0.5f, 10), hit));
    EXPECT_EQ(hit.nodeID, middle);
    EXPECT_NEAR(hit.distance, 9, 1e-5f);
    // With the middle shape off as well, the shape 14 units away is the only one left to hit.
    scene->SetActive(middle, 0, 0);
    ASSERT_TRUE(scene->RayIntersect(DownZ(0.3f, -0.5f, 10), hit));
    EXPECT_EQ(hit.nodeID, far);
}

TEST(ScenePick, TiesKeepTheNodeMetFirstInWalkOrder)
{
    // The walk visits the first child's subtree, then the others from the last to the second.
    CountedPtr<Scene> scene = NewScene();
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    const std::uint32_t cube = scene->AddGeometry(Testing::Cube());
    // Takes the place of the first child, so the two coinciding cubes are the second and third
    // children, and the walk meets the third before the second.
    AddShape(*scene, 0, cube, Translation(50, 0, 0));   // off the ray
    AddShape(*scene, 0, cube, Matrix4::Identity);
    const std::uint32_t last = AddShape(*scene, 0, cube, Matrix4::Identity);
    RayHit hit;
    ASSERT_TRUE(scene->RayIntersect(DownZ(0.3f, -0.5f, 10), hit));
    // Both cubes are hit at distance 9. A later hit must be strictly nearer to replace the one
    // held, otherwise the second child would win.
    EXPECT_EQ(hit.nodeID, last);
}

TEST(ScenePick, AHitAtTheOriginIsNotReported)
{
    CountedPtr<Scene> scene = NewScene();
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    AddShape(*scene, 0, scene->AddGeometry(Testing::Cube()), Matrix4::Identity);
    RayHit hit;
    // The ray starts on the top face, at distance 0. The bottom face, 2 units further on, is not
    // reported either.
    EXPECT_FALSE(scene->RayIntersect(DownZ(0.3f, -0.5f, 1), hit));
}

TEST(ScenePick, NodesWithoutAnInverseAreNotHit)
{
    // Squashed flat along x, in front of a whole cube. Taken into its frame by the uninverted matrix,
    // the ray used to hit it 4 units away.
    CountedPtr<Scene> scene = NewScene();
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    const std::uint32_t cube = scene->AddGeometry(Testing::Cube());
    AddShape(*scene, 0, cube, Scale(0, 1, 1) * Translation(0, 0, 5));
    const std::uint32_t whole = AddShape(*scene, 0, cube, Matrix4::Identity);
    RayHit hit;
    // x is 0 here because the flattened cube lies wholly in that plane; at x = 0.3 the ray would
    // miss it anyway and the test would prove nothing.
    ASSERT_TRUE(scene->RayIntersect(DownZ(0, -0.5f, 10), hit));
    EXPECT_EQ(hit.nodeID, whole);
    EXPECT_NEAR(hit.distance, 9, 1e-5f);
}

TEST(ScenePick, AnEmptySceneReportsNothingAndStaysUsable)
{
    CountedPtr<Scene> scene = NewScene();
    RayHit hit;
    // Stale values from an earlier pick: a miss must reset them, so that callers don't read an old
    // node ID.
    hit.nodeID = 3;
    hit.distance = 1;
    EXPECT_FALSE(scene->RayIntersect(DownZ(0, 0, 10), hit));
    EXPECT_EQ(hit.nodeID, NODE_ID_NONE);
    EXPECT_EQ(hit.distance, FLT_MAX);
    EXPECT_EQ(scene->Insert(Assembly("root"), NODE_ID_NONE), 0u);   // would wait forever on a lock left held
}

TEST(SceneBounds, FollowEveryAncestorAndSkipInactiveParts)
{
    CountedPtr<Scene> scene = NewScene();
    scene->Insert(Assembly("root"), NODE_ID_NONE);
    scene->SetLocalMatrix(0, Translation(10, 0, 0));
    const std::uint32_t cube = scene->AddGeometry(Testing::Cube());
    const std::uint32_t group = scene->Insert(Assembly("group"), 0);
    scene->SetLocalMatrix(group, Scale(2, 2, 2));
    const std::uint32_t a = AddShape(*scene, group, cube, Translation(0, 0, 1));
    const std::uint32_t b = AddShape(*scene, 0, cube, Translation(0, 5, 0));
    AddShape(*scene, group, 77, Matrix4::Identity);   // names no geometry: adds nothing

    // The cube moved to z 0..2 is doubled by the group to 0..4, then the root shifts x from -2..2
    // to 8..12.
    EXPECT_EQ(scene->GetBoundingBox(a), (BoundingBox{{8, -2, 0}, {12, 2, 4}}));
    // NODE_ID_NONE asks for the whole scene. The second shape covers x 9..11, y 4..6 and z -1..1,
    // so it extends the box up to y = 6 and down to z = -1.
    EXPECT_EQ(scene->GetBoundingBox(NODE_ID_NONE), (BoundingBox{{8, -2, -1}, {12, 6, 4}}));
    scene->SetActive(b, 0, 0);
    EXPECT_EQ(scene->GetBoundingBox(0), (BoundingBox{{8, -2, 0}, {12, 2, 4}}));
    scene->SetActive(a, 0, 0);
    // The group is still active, but its one shape with geometry is off, so nothing contributes.
    EXPECT_TRUE(scene->GetBoundingBox(group).IsEmpty());
    scene->SetActive(a, 1, 0);
    // An inactive ancestor doesn't empty the box of a node asked for directly, while an inactive
    // node asked for itself gives an empty box.
    scene->SetActive(group, 0, 0);
    EXPECT_EQ(scene->GetBoundingBox(a), (BoundingBox{{8, -2, 0}, {12, 2, 4}}));   // from the node itself
    EXPECT_EQ(scene->GetBoundingBox(group), BoundingBox());
    EXPECT_EQ(scene->GetBoundingBox(99), BoundingBox());
}

}  // namespace
}  // namespace KELO
