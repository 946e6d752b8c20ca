/*
 * Edits the meshes and matrices of scene nodes through calls on Scene. Small helpers read a node's
 * matrix or geometry ID; most operations fetch a geometry, clone it, change the clone and hand it
 * back with AddGeometry, so a step that fails earlier leaves the stored vertices alone.
 * SubdivideTriangles and MinimizeMeshAABB work on a bare mesh, and SubdividePlanar and
 * MinimizeAABB apply them to a scene. Matrices act on row vectors: in a product the left factor
 * applies first, so a child's matrix stands before its parent's. FlushMatrix pushes matrices down
 * a subtree with the help of BakeLocalMatrix and PassToChildren.
 */
#include "scenegraph/sggeometryops.h"

#include "base/loghelper.h"
#include "base/math/affinedecomposition.h"
#include "scene/nodes/geometrynode.h"
#include "scene/scene.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace KELO::SceneGraphGeometry {

namespace {

// Returns a copy made under the node's read lock, which is released on return. Callers can then
// call scene methods that change the node without still holding that lock.
Matrix4 LocalMatrixOf(SceneNode& node)
{
    ReadLockGuard guard(node);
    return node.localMatrix;
}

// The type test has to come before the cast, which is valid only for a geometry node. Nodes of any
// other type yield NODE_ID_NONE, so callers can pass in whatever node they have.
std::uint32_t GeometryIDOf(const SceneNode& node)
{
    if (node.type != SceneNode::GEOMETRY) return NODE_ID_NONE;
    return static_cast<const GeometryNode&>(node).geometryID.load();
}

// The geometries of the listed geometry nodes, each once, in the order of their first user.
std::vector<std::uint32_t> DistinctGeometries(Scene& scene, const std::vector<std::uint32_t>& nodeIDs)
{
    std::vector<std::uint32_t> out;
    std::unordered_set<std::uint32_t> seen;
    for (const std::uint32_t nodeID : nodeIDs) {
        const CountedPtr<SceneNode> node = scene.GetNode(nodeID);
        if (!node) continue;
        const std::uint32_t geometryID = GeometryIDOf(*node);
        // insert().second is false for an ID already seen, so nodes using geometries 20, 21, 20
        // yield 20, 21. Without this, a geometry shared by two listed nodes would be flipped twice
        // and end up as it began.
        if (geometryID == NODE_ID_NONE || !seen.insert(geometryID).second) continue;
        out.push_back(geometryID);
    }
    return out;
}

// Tells SubdivideTriangles which old primitives to leave behind, because their triangles are
// already in its new list. Types that reach the default are copied over as they are, so a type
// that yields triangles must be listed here or its surface would appear twice.
bool MakesTriangles(GeometryTriangles::PRIMITIVE_TYPE type)
{
    switch (type) {
    case GeometryTriangles::TRI_LIST:
    case GeometryTriangles::TRI_FAN:
    case GeometryTriangles::TRI_STRIP:
    case GeometryTriangles::POLYGON:
    case GeometryTriangles::QUADS:
        return true;
    default:
        return false;
    }
}

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

double Distance(const Vector3& a, const Vector3& b)
{
    // In double, so that two far-apart finite corners do not overflow to infinity.
    const double dx = double(a.x) - b.x;
    const double dy = double(a.y) - b.y;
    const double dz = double(a.z) - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Gives every child of the node the node's former matrix after its own, so the children stay where
// they are in the world once the node's matrix has become the identity.
void PassToChildren(Scene& scene, std::uint32_t nodeID, const Matrix4& matrix)
{
    // An identity matrix would leave the children where they are, so none of them is touched.
    if (matrix.IsIdentity()) return;
    std::vector<std::uint32_t> children;
    scene.GetChildIDs(nodeID, children);
    for (const std::uint32_t childID : children) scene.Transform(childID, matrix);
}

}  // namespace

std::size_t Dereference(Scene& scene, const std::vector<std::uint32_t>& nodeIDs)
{
    return scene.MakeGeometriesUnique(nodeIDs);
}

std::size_t FlipNormals(Scene& scene, const std::vector<std::uint32_t>& nodeIDs)
{
    std::size_t count = 0;
    for (const std::uint32_t geometryID : DistinctGeometries(scene, nodeIDs)) {
        const CountedPtr<Geometry> geometry = scene.GetGeometry(geometryID);
        if (!geometry) continue;
        const CountedPtr<Geometry> copy = geometry->Clone();
        copy->FlipNormals();
        // Only a clone the scene accepted counts; NODE_ID_NONE means it was not stored.
        if (scene.AddGeometry(copy) != NODE_ID_NONE) ++count;
    }
    return count;
}

std::size_t FlipCwCcw(Scene& scene, const std::vector<std::uint32_t>& nodeIDs)
{
    std::size_t count = 0;
    for (const std::uint32_t geometryID : DistinctGeometries(scene, nodeIDs)) {
        const CountedPtr<Geometry> geometry = scene.GetGeometry(geometryID);
        // The cast below is valid only for a triangle mesh, so this test guards it as well as
        // choosing what has a winding to flip.
        if (!geometry || geometry->type != Geometry::GEOMETRY_TRIANGLE) continue;
        const CountedPtr<Geometry> copy = geometry->Clone();
        static_cast<GeometryTriangles&>(*copy).FlipCwCcw();
        if (scene.AddGeometry(copy) != NODE_ID_NONE) ++count;
    }
    return count;
}

std::size_t Divide(Scene& scene, std::uint32_t nodeID, DivideMode mode)
{
    const CountedPtr<SceneNode> node = scene.GetNode(nodeID);
    if (!node || node->type != SceneNode::GEOMETRY) return 0;
    const std::uint32_t parentID = node->parentID.load();
    if (nodeID == scene.GetRootID() || parentID == NODE_ID_NONE) return 0;   // the parts need a parent
    const auto& geometryNode = static_cast<const GeometryNode&>(*node);
    const std::uint32_t geometryID = geometryNode.geometryID.load();
    const CountedPtr<Geometry> geometry = scene.GetGeometry(geometryID);
    if (!geometry || geometry->type != Geometry::GEOMETRY_TRIANGLE) return 0;

    std::vector<CountedPtr<GeometryTriangles>> parts;
    if (mode == DivideMode::BY_DISCONTINUITY)
        geometry->Divide(parts);
    else
        geometry->DivideToPrimitives(parts);
    // Nothing in the scene has changed up to here, so an empty result can simply return.
    if (parts.empty()) {
        LogHelper("Divide is not possible", LOG_MESSAGE_LEVEL);
        return 0;
    }
    LogHelper(wxString::Format("Divide found segments: %lu", static_cast<unsigned long>(parts.size())),
              LOG_MESSAGE_LEVEL);

    // Matrix, material and name are read once, before the first insertion, and every part gets the
    // same values. The name is copied in a scope of its own so that the read lock is gone before
    // the scene is changed.
    const Matrix4 local = LocalMatrixOf(*node);
    const std::uint32_t materialID = geometryNode.materialID.load();
    wxString name;
    {
        ReadLockGuard guard(*node);
        name = node->name;
    }
    for (std::size_t j = 0; j < parts.size(); ++j) {
        CountedPtr<GeometryNode> part(new GeometryNode(name + "_" + wxString::Format("%lu", static_cast<unsigned long>(j))));
        // The part goes into the scene first because the calls after it address it by ID. Its
        // geometry is attached last, when the matrix and material have already been set.
        const std::uint32_t partID = scene.Insert(part, parentID);
        if (partID == NODE_ID_NONE) continue;
        if (!local.IsIdentity()) scene.SetLocalMatrix(partID, local);
        scene.SetMaterial(partID, materialID);
        const std::uint32_t partGeometryID = scene.AddGeometry(parts[j]);
        if (partGeometryID != NODE_ID_NONE) scene.SetGeometry(partID, partGeometryID);
    }

    // The node's children are the user's own nodes (often parts of the same assembly): they move to the
    // parent instead of going with the node, and keep their place in the world.
    std::vector<std::uint32_t> children;
    // This runs before Remove so that the children are out from under the node when it goes. The
    // child's matrix takes the node's after its own: a child shifted by 2 under a node shifted by
    // 5 ends up shifted by 7 under the parent.
    scene.GetChildIDs(nodeID, children);
    for (const std::uint32_t childID : children) {
        scene.Move(childID, parentID);
        if (!local.IsIdentity()) scene.Transform(childID, local);
    }
    scene.Remove(nodeID);
    // Comes after Remove, so that the divided node itself is no longer a user of the geometry.
    scene.RemoveGeometry(geometryID, NODE_ID_NONE);
    return parts.size();
}

// Collects the triangles into a local index list, splits them there and appends the midpoints to
// the mesh's own vertex arrays. The mesh's indices and primitives are replaced only at the very
// end, which is what lets restore undo a refused run by cutting the arrays back.
SubdivideResult SubdivideTriangles(GeometryTriangles& mesh, const SubdivideLimits& limits)
{
    SubdivideResult result;
    std::vector<std::uint32_t> triangles;
    mesh.GetTriangleIndices(triangles, false);   // only triangles whose corners are all vertices
    const std::size_t inputTriangles = triangles.size() / 3;
    result.triangles = inputTriangles;
    // The default budget for 1000 triangles is 1048576, since 8000 is smaller; for 200000
    // triangles it is 1600000. The factor of eight takes over above 131072 input triangles.
    const std::size_t maxTriangles =
        limits.maxTriangles != 0 ? limits.maxTriangles : std::max<std::size_t>(8 * inputTriangles, std::size_t(1) << 20);
    // Vertex numbers are 32-bit, and each split adds one vertex.
    const std::size_t maxVertices = 0xFFFFFFFEu;

    std::vector<Vector3>& vertices = mesh.vertices;
    const std::size_t vertexCount = vertices.size();
    // Normals and texture coordinates are extended only if they match the vertices one to one. In
    // arrays of another length a pushed value would land at an index that is not the new vertex's.
    const bool withNormals = !mesh.normals.empty() && mesh.normals.size() == vertexCount;
    const bool withTexCoords = !mesh.texCoords.empty() && mesh.texCoords.size() == vertexCount;
    const double maxEdge = limits.maxEdge;

    // A corner that is not finite has no midpoint: such a triangle would be split without end. It is
    // counted once and left as it is.
    std::vector<std::uint8_t> skip(inputTriangles, 0);
    for (std::size_t t = 0; t < inputTriangles; ++t) {
        const std::uint32_t* c = &triangles[3 * t];
        if (!IsFinite(vertices[c[0]]) || !IsFinite(vertices[c[1]]) || !IsFinite(vertices[c[2]])) {
            skip[t] = 1;
            ++result.nonFinite;
        }
    }

    // New entries are only ever appended, so cutting each array to its first length brings back
    // the original contents. The flags are the same ones that decide which arrays grow.
    auto restore = [&] {
        vertices.resize(vertexCount);
        if (withNormals) mesh.normals.resize(vertexCount);
        if (withTexCoords) mesh.texCoords.resize(vertexCount);
    };

    bool splitAny = false;
    bool splitLast = false;
    for (std::size_t pass = 0; pass < limits.maxPasses; ++pass) {
        splitLast = false;
        ++result.passes;
        // The bound is read anew on each turn, so triangles appended in this pass are visited too,
        // while the shortened triangle at t waits for the next pass. An edge of 12000 with maxEdge
        // 5000 has to be halved twice, to 6000 and then to 3000.
        for (std::size_t t = 0; t < triangles.size() / 3; ++t) {
            // Flags exist for the input triangles only. Appended ones need none: they come from
            // triangles with finite corners, and a midpoint of finite corners is finite.
            if (t < inputTriangles && skip[t]) continue;
            std::uint32_t* c = &triangles[3 * t];
            // The corners are copied out because c points into a vector that grows below. The
            // third corner is called d here, while the notes on edges and splits call it c.
            const std::uint32_t a = c[0], b = c[1], d = c[2];
            const double ab = Distance(vertices[a], vertices[b]);
            const double bc = Distance(vertices[b], vertices[d]);
            const double ca = Distance(vertices[d], vertices[a]);
            if (std::max({ab, bc, ca}) < maxEdge) continue;
            // Tested before every split, since each adds exactly one triangle and one vertex: the
            // list may reach maxTriangles but not pass it. A mesh already over the budget is
            // refused only if some triangle needs a split.
            if (triangles.size() / 3 >= maxTriangles || vertices.size() >= maxVertices) {
                restore();
                result.outcome = SubdivideOutcome::REFUSED;
                result.triangles = inputTriangles;
                return result;
            }
            // 0: ab, 1: bc, 2: ca.
            const int edge = ab > bc ? (ab > ca ? 0 : 2) : (bc > ca ? 1 : 2);
            const std::uint32_t p = edge == 0 ? a : edge == 1 ? b : d;
            const std::uint32_t q = edge == 0 ? b : edge == 1 ? d : a;
            const auto m = static_cast<std::uint32_t>(vertices.size());
            const Vector3 vp = vertices[p], vq = vertices[q];
            // Each end is halved before adding, because 3e38 + 3e38 would overflow a float while
            // 1.5e38 + 1.5e38 does not. Swapping the ends gives the same sum, so two triangles
            // that share an edge get their separate new vertices at the same point.
            vertices.push_back({vp.x * 0.5f + vq.x * 0.5f, vp.y * 0.5f + vq.y * 0.5f, vp.z * 0.5f + vq.z * 0.5f});
            if (withNormals) {
                const Vector3 np = mesh.normals[p], nq = mesh.normals[q];
                const Vector3 sum{np.x + nq.x, np.y + nq.y, np.z + nq.z};
                const float length = std::sqrt(sum.x * sum.x + sum.y * sum.y + sum.z * sum.z);
                // Opposite normals have no direction between them: the first end's stands in.
                mesh.normals.push_back(length > 0 && std::isfinite(length) ? Vector3{sum.x / length, sum.y / length, sum.z / length}
                                                                           : np);
            }
            if (withTexCoords) {
                const Vector2 tp = mesh.texCoords[p], tq = mesh.texCoords[q];
                mesh.texCoords.push_back({tp.u * 0.5f + tq.u * 0.5f, tp.v * 0.5f + tq.v * 0.5f});
            }
            std::uint32_t appended[3];
            // One half overwrites the triangle at t and the other is appended. In each case both
            // halves keep the corner order of the original, so the winding does not change.
            if (edge == 0) {   // (a, m, c) and (m, b, c)
                c[1] = m;
                appended[0] = m, appended[1] = b, appended[2] = d;
            } else if (edge == 1) {   // (a, b, m) and (a, m, c)
                c[2] = m;
                appended[0] = a, appended[1] = m, appended[2] = d;
            } else {   // (a, b, m) and (m, b, c)
                c[2] = m;
                appended[0] = m, appended[1] = b, appended[2] = d;
            }
            triangles.insert(triangles.end(), appended, appended + 3);   // c is not used past here
            splitLast = true;
            splitAny = true;
        }
        // A pass without a split proves that no long edge is left among the triangles it may
        // split, so further passes would find nothing.
        if (!splitLast) break;
    }
    result.triangles = triangles.size() / 3;
    if (!splitAny) return result;
    result.complete = !splitLast;
    if (splitLast) {
        // The limit ended the passes: one more look tells whether anything is left to split.
        result.complete = true;
        for (std::size_t t = 0; t < triangles.size() / 3 && result.complete; ++t) {
            if (t < inputTriangles && skip[t]) continue;
            const std::uint32_t* c = &triangles[3 * t];
            const double longest = std::max({Distance(vertices[c[0]], vertices[c[1]]),
                                             Distance(vertices[c[1]], vertices[c[2]]),
                                             Distance(vertices[c[2]], vertices[c[0]])});
            // Negates the very test that lets a triangle pass unsplit in the loop above, so an
            // edge exactly maxEdge long counts as left over here too.
            if (!(longest < maxEdge)) result.complete = false;
        }
    }

    // The triangle list first, then whatever the mesh held that is not made of triangles.
    std::vector<GeometryTriangles::Primitive> primitives{{0, GeometryTriangles::TRI_LIST}};
    std::vector<std::uint32_t> indices = std::move(triangles);
    for (std::size_t k = 0; k < mesh.primitives.size(); ++k) {
        const GeometryTriangles::PRIMITIVE_TYPE type = mesh.primitives[k].type;
        const std::size_t start = mesh.primitives[k].start;
        // PrimitiveEnd reads the mesh's old lists, so the new ones are built beside them and moved
        // in after the loop. With 10 triangles, a line primitive of 4 indices starts at 30 and the
        // next kept primitive at 34.
        const std::size_t end = mesh.PrimitiveEnd(k);
        if (MakesTriangles(type) || start >= end) continue;
        primitives.push_back({static_cast<std::uint32_t>(indices.size()), type});
        indices.insert(indices.end(), mesh.indices.begin() + static_cast<std::ptrdiff_t>(start),
                       mesh.indices.begin() + static_cast<std::ptrdiff_t>(end));
    }
    mesh.indices = std::move(indices);
    mesh.primitives = std::move(primitives);
    result.outcome = SubdivideOutcome::SUBDIVIDED;
    return result;
}

std::size_t SubdividePlanar(Scene& scene, const std::vector<std::uint32_t>& nodeIDs)
{
    std::size_t count = 0;
    for (const std::uint32_t geometryID : DistinctGeometries(scene, nodeIDs)) {
        const CountedPtr<Geometry> geometry = scene.GetGeometry(geometryID);
        if (!geometry || geometry->type != Geometry::GEOMETRY_TRIANGLE) continue;
        const CountedPtr<Geometry> copy = geometry->Clone();
        const SubdivideResult result = SubdivideTriangles(static_cast<GeometryTriangles&>(*copy), SubdivideLimits{});
        const wxString which = wxString::Format("geometry %lu", static_cast<unsigned long>(geometryID));
        if (result.nonFinite != 0)
            LogHelper(wxString::Format("Subdivide planar: %lu triangles of ", static_cast<unsigned long>(result.nonFinite)) +
                          which + " have corners that are not finite numbers and were left as they are",
                      LOG_WARNING);
        if (result.outcome == SubdivideOutcome::REFUSED) {
            LogHelper("Subdivide planar: " + which + " would grow past its triangle budget and was left as it is",
                      LOG_WARNING);
            continue;
        }
        // An unchanged mesh is not stored back, so the scene sees no replacement for it; the clone
        // is simply dropped.
        if (result.outcome != SubdivideOutcome::SUBDIVIDED) continue;
        if (!result.complete)
            LogHelper("Subdivide planar: " + which + " still has long edges after the most passes allowed", LOG_WARNING);
        if (scene.AddGeometry(copy) != NODE_ID_NONE) ++count;
    }
    return count;
}

// Centres the vertices on their mean, turns them by the inverse of the rotation found in their
// scatter matrix, and keeps the result only if its box is smaller. A bar of 10 by 1 by 1 lying at
// 45 degrees in the xy plane has a box volume of about 60.5, against 10 once aligned.
bool MinimizeMeshAABB(GeometryTriangles& mesh, Matrix4& frame)
{
    const std::size_t count = mesh.vertices.size();
    if (count == 0) return false;
    double mean[3] = {0, 0, 0};
    for (const Vector3& v : mesh.vertices) {
        mean[0] += v.x;
        mean[1] += v.y;
        mean[2] += v.z;
    }
    // The division needs the early return for an empty mesh. Sums are kept in double so that many
    // vertices, or ones far from the origin, lose little precision.
    for (double& c : mean) c /= static_cast<double>(count);
    double xx = 0, xy = 0, xz = 0, yy = 0, yz = 0, zz = 0;
    for (const Vector3& v : mesh.vertices) {
        const double x = v.x - mean[0], y = v.y - mean[1], z = v.z - mean[2];
        xx += x * x;
        xy += x * y;
        xz += x * z;
        yy += y * y;
        yz += y * z;
        zz += z * z;
    }
    // The scatter matrix is symmetric, so its row- and column-vector forms are the same.
    const float scatter[16] = {float(xx), float(xy), float(xz), 0,  //
                               float(xy), float(yy), float(yz), 0,  //
                               float(xz), float(yz), float(zz), 0,  //
                               0,         0,         0,         1};
    const AffineDecomposition parts = DecomposeAffine(scatter);
    const Vector4 axisAngle = parts.u.ToAxisAngle();
    Matrix4 translate;
    translate[12] = static_cast<float>(-mean[0]);
    translate[13] = static_cast<float>(-mean[1]);
    translate[14] = static_cast<float>(-mean[2]);
    // The translation is the left factor and so acts first: the mesh is centred, then rotated
    // about the origin. The negated angle turns the axes back instead of applying their rotation
    // again.
    const Matrix4 w = translate * Matrix4::Rotation({axisAngle.x, axisAngle.y, axisAngle.z}, -axisAngle.w);
    // A vertex that is not finite makes the mean, and with it the translation, not finite, so it
    // is caught here before any vertex is moved.
    for (const float e : w.m)
        if (!std::isfinite(e)) return false;

    mesh.UpdateBoundingBox();
    const BoundingBox before = mesh.boundingBox;
    if (before.IsEmpty()) return false;
    // The attempt runs on a copy, because whether it pays off is known only after all vertices
    // have moved.
    GeometryTriangles moved(mesh);
    if (!moved.Transform(w)) return false;
    moved.UpdateBoundingBox();
    const BoundingBox after = moved.boundingBox;
    auto volume = [](const BoundingBox& box) {
        return (double(box.max.x) - box.min.x) * (double(box.max.y) - box.min.y) * (double(box.max.z) - box.min.z);
    };
    // The comparison is strict and negated, so equal volumes and NaN are both turned down. A flat
    // mesh already lying along the axes has volume 0 and is left alone.
    if (after.IsEmpty() || !(volume(before) > volume(after))) return false;
    mesh = std::move(moved);
    frame = w;
    return true;
}

bool MinimizeAABB(Scene& scene, std::uint32_t nodeID)
{
    const CountedPtr<SceneNode> node = scene.GetNode(nodeID);
    if (!node) return false;
    const std::uint32_t geometryID = GeometryIDOf(*node);
    const CountedPtr<Geometry> geometry = scene.GetGeometry(geometryID);
    if (!geometry || geometry->type != Geometry::GEOMETRY_TRIANGLE) return false;
    const CountedPtr<Geometry> copy = geometry->Clone();
    Matrix4 frame;
    if (!MinimizeMeshAABB(static_cast<GeometryTriangles&>(*copy), frame)) return false;
    // Inverted before AddGeometry: once the new vertices are stored, the users' matrices must be
    // corrected, so a failure has to show up earlier.
    Matrix4 inverse = frame;
    if (!inverse.Invert()) return false;
    if (scene.AddGeometry(copy) == NODE_ID_NONE) return false;
    std::vector<std::uint32_t> users;
    scene.GetGeometryUsers(users, geometryID);
    for (const std::uint32_t userID : users) {
        const CountedPtr<SceneNode> user = scene.GetNode(userID);
        // A vertex is now v * frame, and v * frame * inverse * local equals v * local, its former
        // place. The geometry ID is compared again because a user may have switched geometry since
        // the list was made.
        if (user && GeometryIDOf(*user) == geometryID) scene.SetLocalMatrix(userID, inverse * LocalMatrixOf(*user));
    }
    return true;
}

void GeometryToLog(Scene& scene, std::uint32_t nodeID)
{
    const CountedPtr<SceneNode> node = scene.GetNode(nodeID);
    if (!node) return;
    const CountedPtr<Geometry> geometry = scene.GetGeometry(GeometryIDOf(*node));
    if (geometry) LogHelper(geometry->ToString(), LOG_MESSAGE_LEVEL);
}

void MakeGeometryUnique(Scene& scene, std::uint32_t nodeID)
{
    // Only this node needs a geometry of its own; the other users keep sharing theirs.
    scene.MakeGeometriesUnique({nodeID});
}

bool BakeLocalMatrix(Scene& scene, std::uint32_t nodeID)
{
    const CountedPtr<SceneNode> node = scene.GetNode(nodeID);
    if (!node || node->type != SceneNode::GEOMETRY) return false;
    const Matrix4 local = LocalMatrixOf(*node);
    if (local.IsIdentity()) return true;
    // AddGeometry replaces a geometry for all its users, so without a private copy the other
    // nodes' meshes would move too. The ID is read again on the next line because this call may
    // have given the node a new geometry.
    MakeGeometryUnique(scene, nodeID);
    const CountedPtr<Geometry> geometry = scene.GetGeometry(GeometryIDOf(*node));
    if (!geometry) return false;
    const CountedPtr<Geometry> copy = geometry->Clone();
    if (!copy->Transform(local)) return false;
    // The matrix first: a listener may veto the change, and then the vertices must stay as they are.
    scene.SetLocalMatrix(nodeID, Matrix4::Identity);
    if (!LocalMatrixOf(*node).IsIdentity()) return false;
    if (scene.AddGeometry(copy) == NODE_ID_NONE) {
        // The vertices were not stored, so the node takes its old matrix back to stay in place.
        scene.SetLocalMatrix(nodeID, local);
        return false;
    }
    // Comes last, once both the matrix and the vertices have changed; doing it earlier would
    // displace the children if one of those steps failed.
    PassToChildren(scene, nodeID, local);
    return true;
}

void FlushMatrix(Scene& scene, std::uint32_t nodeID, bool recursive)
{
    // One node's step: a geometry node bakes its matrix, any other passes it to its children.
    auto flushOne = [&scene](const SceneNode& node) {
        const std::uint32_t id = node.id.load();
        if (node.type == SceneNode::GEOMETRY) {
            BakeLocalMatrix(scene, id);
            return;
        }
        const Matrix4 local = LocalMatrixOf(const_cast<SceneNode&>(node));
        if (local.IsIdentity()) return;
        scene.SetLocalMatrix(id, Matrix4::Identity);
        // The matrix is read back because the change may have been vetoed; passing it on
        // regardless would apply it to the children twice.
        if (LocalMatrixOf(const_cast<SceneNode&>(node)).IsIdentity()) PassToChildren(scene, id, local);
    };

    const CountedPtr<SceneNode> node = scene.GetNode(nodeID);
    if (!node) return;
    flushOne(*node);
    if (!recursive) return;
    // Iterative: a tree from a file may be deeper than the stack.
    std::vector<std::uint32_t> pending{nodeID};
    std::vector<std::uint32_t> children;
    while (!pending.empty()) {
        const std::uint32_t parentID = pending.back();
        pending.pop_back();
        children.clear();
        scene.GetChildIDs(parentID, children);
        for (const std::uint32_t childID : children) {
            const CountedPtr<SceneNode> child = scene.GetNode(childID);
            if (!child || child->type == SceneNode::LIGHT) continue;
            // A parent is flushed before its children are, so matrices gather on the way down:
            // groups shifted by 1, 2, 3 in a chain become 0, 3, 3 and then 0, 0, 6. The child is
            // queued whether or not its own flush succeeded.
            flushOne(*child);
            pending.push_back(childID);
        }
    }
}

}  // namespace KELO::SceneGraphGeometry
