// The two traversals of a scene's active subtree: world bounds and ray picking.
#include "scene/scene.h"

#include "scene/nodes/geometrynode.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

namespace KELO {

template <class Visit>
void Scene::WalkActive(std::uint32_t startID, const Matrix4& parentWorld, Visit&& visit) const
{
    // A node, then the subtree of its first child, then those of its other children from the last to
    // the second. Each pending sibling keeps its parent's world matrix, so none is computed twice, and
    // there is no recursion as deep as the tree.
    std::vector<std::pair<std::uint32_t, Matrix4>> pending;
    std::uint32_t currentID = startID;
    Matrix4 parent = parentWorld;
    // More visits than the table has nodes can only mean a loop, which the tree's operations never
    // build; the walk ends rather than run forever.
    std::size_t visits = 0;
    for (;;) {
        SceneNode* node = FindNodeUnlocked(currentID);
        bool descended = false;
        if (node && node->active.load() && visits++ < nodes.size()) {
            Matrix4 local;
            std::vector<std::uint32_t> children;
            {
                ReadLockGuard nodeGuard(*node);
                local = node->localMatrix;
                children = node->children;
            }
            const Matrix4 world = local * parent;
            visit(*node, world);
            if (!children.empty()) {
                // Pushed in list order, so the last child comes off the stack first.
                for (std::size_t i = 1; i < children.size(); ++i) pending.emplace_back(children[i], world);
                currentID = children.front();
                parent = world;
                descended = true;
            }
        }
        if (descended) continue;
        if (pending.empty()) return;
        currentID = pending.back().first;
        parent = pending.back().second;
        pending.pop_back();
    }
}

BoundingBox Scene::GetBoundingBox(std::uint32_t nodeID) const
{
    ReadLockGuard nodesGuard(nodesLock);
    ReadLockGuard geometriesGuard(geometriesLock);
    BoundingBox result;
    if (nodeID == NODE_ID_NONE) nodeID = rootID.load();
    const SceneNode* node = FindNodeUnlocked(nodeID);
    if (!node) return result;
    const Matrix4 parentWorld = GetWorldMatrix(FindNodeUnlocked(node->parentID.load()));
    WalkActive(nodeID, parentWorld, [&](const SceneNode& visited, const Matrix4& world) {
        if (visited.type != SceneNode::GEOMETRY) return;
        const std::uint32_t geometryID = static_cast<const GeometryNode&>(visited).geometryID.load();
        if (geometryID >= geometries.size() || !geometries[geometryID]) return;
        const BoundingBox box = geometries[geometryID]->boundingBox.Transform(world);
        if (box.IsEmpty()) return;
        result.min = {std::min(result.min.x, box.min.x), std::min(result.min.y, box.min.y), std::min(result.min.z, box.min.z)};
        result.max = {std::max(result.max.x, box.max.x), std::max(result.max.y, box.max.y), std::max(result.max.z, box.max.z)};
    });
    return result;
}

bool Scene::RayIntersect(const Ray& ray, RayHit& hit) const
{
    hit.nodeID = NODE_ID_NONE;
    hit.distance = FLT_MAX;
    ReadLockGuard nodesGuard(nodesLock);
    ReadLockGuard geometriesGuard(geometriesLock);
    const std::uint32_t root = rootID.load();
    if (!FindNodeUnlocked(root)) return false;
    WalkActive(root, Matrix4::Identity, [&](const SceneNode& visited, const Matrix4& world) {
        if (visited.type != SceneNode::GEOMETRY) return;
        const std::uint32_t geometryID = static_cast<const GeometryNode&>(visited).geometryID.load();
        if (geometryID >= geometries.size() || !geometries[geometryID]) return;
        const Geometry& geometry = *geometries[geometryID];
        float entry = 0;
        if (!geometry.boundingBox.Transform(world).IntersectRay(ray, 0, hit.distance, &entry) || !(entry < hit.distance))
            return;
        // A node squashed flat has no inverse; a ray taken into its frame by whatever an aborted
        // elimination left would report hits that are not there.
        Matrix4 inverse = world;
        if (!inverse.Invert()) return;
        const Vector3 localOrigin = inverse.TransformPoint(ray.origin);
        Vector3 localDirection = inverse.TransformVector(ray.direction);
        const float length = Length(localDirection);
        if (!(length > 0) || !std::isfinite(length)) return;
        localDirection = localDirection * (1 / length);

        Ray localRay;
        localRay.origin = localOrigin;
        localRay.direction = localDirection;
        localRay.maxDistance = FLT_MAX;
        RayHit local;
        local.geometryID = 0xFFFFFFFFFFFFFFFFull;
        local.primitiveIndex = 0xFFFFFFFFFFFFFFFFull;
        local.triangleIndex = 0xFFFFFFFFFFFFFFFFull;
        if (!geometry.RayIntersectHit(localRay, &local)) return;

        const Vector3 worldPoint = world.TransformPoint(localOrigin + localDirection * local.distance);
        const float distance = Length(worldPoint - ray.origin);
        if (!(distance < hit.distance && distance > 0)) return;
        hit.nodeID = visited.id.load();
        hit.distance = distance;
        hit.point = worldPoint;
        hit.normal = world.TransformVector(local.normal);
        hit.geometryID = geometry.id;
        hit.primitiveIndex = local.primitiveIndex;
        hit.triangleIndex = local.triangleIndex;
    });
    return hit.nodeID != NODE_ID_NONE;
}

}  // namespace KELO
