#pragma once
// One open scene: the tables of its nodes, geometries, materials, variants, background nodes,
// environment probes, clipping planes and carpet entries, each indexed by a 32-bit ID, with the locks
// that let importers, the dispatcher, editors and renderers on different threads read and change it at
// once. Every change goes through the scene's own operations and announces itself with a notification
// that the scene hands straight to its listener (SceneListener), on the changing thread. A scene without
// a listener sends nothing. The comments below name each notification by the record the kernel makes
// of it (SCENE_NODE_ADDED and so on).
//
// IDs are table indices. Node and geometry IDs come from two atomic counters, so import jobs can take
// IDs before their objects reach the scene; material, variant, probe and plane IDs are the table size
// at insertion. Tables only grow: a removed entry leaves an empty slot whose ID is not handed out again.
//
// IDs that arrive with an object (from files, from requests) are not trusted: an ID is accepted only
// below a margin past the highest ID the scene has handed out or stored (its counter, or the table's
// size). An ID beyond it (a corrupt file's 0xFFFFFFF0) would grow a table to billions of slots, and is
// refused with a logged error instead. Producers take node and geometry IDs from the counters, so a
// legitimate one is never far out: ID_MARGIN leaves room for IDs taken and not yet used. Probe and
// plane IDs are reserved densely, but files carry them as they are, so their margin is small
// (SMALL_ID_MARGIN) and a file cannot climb far in many small steps either. The user-set tables obey
// the geometry and material bounds, so their growth to ID + 10 stays small.
//
// Locks. Each table group has a ReadWriteMutex and each node is its own. Whenever an operation holds
// one of them while it takes another, it follows this one order:
//
//     nodes -> geometries -> materials -> background nodes -> variants -> carpets
//           -> environment probes -> clipping planes -> one node's own lock
//
// (Variants come before carpets because a camera variant sets camera parameters, which pass the planes
// on to carpet screens; Remove drops carpet entries and variant members one after the other, never
// nested.)
//
// A thread takes a lock only while it holds none that comes later in the order, except that it may
// take again a lock it already holds (the write lock is recursive, read locks nest, and the writer
// reads freely). No thread holds two nodes' own locks at once, and a thread that holds a read lock
// never asks for the same lock's write lock. Operations that by their nature reach back to an earlier
// table take that table's lock first:
//   - the carpet operations take the nodes lock before the carpets lock (they read the rig cameras'
//     children), so Remove, which drops carpet entries under the nodes lock, cannot wait on them;
//   - a camera operation releases the camera's own lock before it passes planes on to the carpet
//     screens (UpdateCarpetPlanes);
//   - removing a geometry with a replacement takes the nodes read lock before the geometries lock, as
//     SetGeometry does;
//   - switching a variant state takes the nodes (read) and materials (write) locks before the variants
//     lock and holds all three through its nested calls (node flags, switches, material copies, camera
//     moves), and so does editing a state from text; taking a material out of the variants takes the
//     materials lock before the variants lock;
//   - Move takes the nodes write lock, not a read lock, so that its loop check and the relinking are
//     one step: two moves checked against the same old tree could each place a node under the other;
//   - SetMaterial keeps the nodes read lock while it holds the materials lock, and Insert keeps the
//     nodes write lock until the node is in every index, so that a concurrent Remove never leaves a
//     removed node behind in a user set or in the background list.
// Matrix queries (SceneListener::RefusesNodeMatrix) run in the listeners under the nodes read lock but
// outside the node's own lock (a read-modify-write of a matrix retries instead of holding it), and
// variant state queries (SceneListener::QueryVariantState) under the nodes read lock and the materials
// and variants write locks: such a listener may read the scene but must not change it.

#include "base/math/boundingbox.h"
#include "base/countedptr.h"
#include "base/math/matrix4.h"
#include "base/math/ray.h"
#include "base/rwlock.h"
#include "base/math/vector3.h"
#include "platform/platform.h"
#include "scene/materials/environmentprobe.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/materials/light.h"
#include "scene/materials/material.h"
#include "scene/nodeid.h"
#include "scene/rayhit.h"
#include "scene/scenelockrank.h"
#include "scene/nodes/scenenode.h"
#include "scene/variants/variant.h"

#include <wx/string.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <unordered_map>
#include <vector>

namespace KELO {

class Image;
class SceneImageLookup;
class SceneListener;

// A camera rig: a camera node whose child cameras in generic perspective are screens.
struct Carpet {
    std::uint32_t cameraID = NODE_ID_NONE;
    std::uint8_t tracking = 0;      // 1: the screens follow a tracker; 0: a fixed offset
    std::int32_t trackerID = 0;     // the tracker whose data moves the rig
    float eyeSeparation = 0;        // passed on to the screens
};

class Scene : public CountableCounterTemplate<wxAtomicReferenceCounter> {
public:
    // How far past the highest ID handed out or stored an arriving ID may lie (see above). 65,536 slots
    // cost at most half a megabyte in the node table and a few megabytes in a user-set table.
    static constexpr std::uint32_t ID_MARGIN = 1u << 16;
    // The same for environment probes and clipping planes, of which a scene holds a handful.
    static constexpr std::uint32_t SMALL_ID_MARGIN = 256;

    // An empty scene: no nodes, no root, both counters at 0. listener may be null. images finds the
    // textures that materials name in the image cache of the manager that makes the scene; without it
    // every texture counts as not loaded yet.
    Scene(std::uint16_t sceneID, SceneListener* listener, std::shared_ptr<const SceneImageLookup> images = nullptr);
    // Queues the scene's going (QueueSceneDestroyed) with the listener data when that is set and there
    // is a listener.
    ~Scene() override;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // ---- identity
    std::uint16_t GetSceneID() const { return sceneID; }
    SceneListener* GetListener() const { return listener; }
    wxString GetName() const;
    void SetName(const wxString& newName);
    // Sets the name only while it is still `expected`, in one step under the scene's lock (an import
    // names the scene after its model unless someone renamed it meanwhile); true when it did.
    bool SetNameIf(const wxString& expected, const wxString& newName);
    // NODE_ID_NONE until a node becomes the root; keeps its value when the root is removed.
    std::uint32_t GetRootID() const { return rootID.load(); }
    // A value that modules keep with the scene; the scene never sets it itself and hands it on in
    // SCENE_DESTROYED.
    void* GetListenerData() const { return listenerData.load(); }
    void SetListenerData(void* data) { listenerData.store(data); }

    // ---- ID counters. Take returns the next ID and advances the counter, atomically; NODE_ID_NONE when
    // the counter has run out. An importer takes IDs so before its objects reach the scene.
    std::uint32_t TakeNodeID();
    std::uint32_t TakeGeometryID();
    std::uint32_t GetNextNodeID() const { return nextNodeID.load(); }
    std::uint32_t GetNextGeometryID() const { return nextGeometryID.load(); }

    // ---- node tree
    // Stores the node under its own ID (the next one when it has none, replacing a node with that ID
    // and its subtree) and links it under the parent; the first node without an existing parent
    // becomes the root. Returns the node's ID, or NODE_ID_NONE when the insertion is refused (logged):
    // a node already in a scene, an ID out of range, a parent that names no node while the scene has a
    // root, a parent inside the subtree the node replaces.
    std::uint32_t Insert(CountedPtr<SceneNode> node, std::uint32_t parentID);
    // Removes the node with its subtree, children first, one notification per node.
    void Remove(std::uint32_t nodeID);
    void Move(std::uint32_t nodeID, std::uint32_t newParentID);
    // Moves the node to position min(index, number of its siblings) among them; a negative index
    // counts as past the end.
    void ChangeChildIndex(std::uint32_t nodeID, std::int64_t index);
    // switchFlag is handed on in the notification: 1 when a switch node made the change.
    void SetActive(std::uint32_t nodeID, std::uint8_t active, std::uint8_t switchFlag);
    // A child index, SwitchNode::ACTIVE_CHILD_NONE or SwitchNode::ACTIVE_CHILD_ALL.
    void SetActiveChild(std::uint32_t switchID, std::int64_t activeChild);
    void Rename(std::uint32_t nodeID, const wxString& newName);
    void SetLocalMatrix(std::uint32_t nodeID, const Matrix4& matrix);
    // local x matrix: the current transform first, then the given one.
    void Transform(std::uint32_t nodeID, const Matrix4& matrix);
    // Replaces elements 12-14 of the local matrix.
    void SetTranslation(std::uint32_t nodeID, const Vector3& translation);
    // The ID may name no geometry (yet); NODE_ID_NONE clears it.
    void SetGeometry(std::uint32_t nodeID, std::uint32_t geometryID);
    // For geometry and background nodes; the ID may name no material (yet).
    void SetMaterial(std::uint32_t nodeID, std::uint32_t materialID);
    void SetLight(std::uint32_t nodeID, const Light& light);
    void SetLODRange(std::uint32_t lodID, std::uint32_t childID, float distance);
    void SetSoundSourceState(std::uint32_t nodeID, std::int32_t state);
    // The stereo axis is set only when its components do not sum to 0.
    void SetCameraEye(std::uint32_t cameraID, const Vector3& offset, const Vector3& eyeAxis, const Vector3& stereoAxis);

    // ---- bookkeeping. The callers of the first five hold the locks named.
    // Sets the node's local matrix: asks the listeners of SCENE_NODE_MATRIX_QUERY, any of which may veto,
    // then sets the matrix and sends SCENE_NODE_MATRIX_CHANGED. False when node is null (logged) or the
    // change was vetoed. Caller: the nodes read lock.
    bool ApplyNodeMatrix(std::uint32_t nodeID, SceneNode* node, const Matrix4& matrix);
    // The one path of every local-matrix change, a read-modify-write that no concurrent change can undo:
    // change(current local matrix) gives the new one, which the listeners of SCENE_NODE_MATRIX_QUERY may
    // veto; then the matrix is set and SCENE_NODE_MATRIX_CHANGED sent. change may run more than once
    // (again when another thread changed the matrix meanwhile), and the listeners are then asked again.
    // False when node is null (logged) or the change was vetoed. Caller: the nodes read lock.
    bool UpdateNodeMatrix(std::uint32_t nodeID, SceneNode* node, const std::function<Matrix4(const Matrix4&)>& change);
    // Caller: the geometries (materials) write lock. False when either ID is NODE_ID_NONE or the
    // geometry (material) ID is out of range (logged).
    bool AddGeometryUser(std::uint32_t geometryID, std::uint32_t nodeID);
    bool AddMaterialUser(std::uint32_t materialID, std::uint32_t nodeID);
    // Takes a node that is in the table out of every index, empties its slot and sends
    // SCENE_NODE_REMOVED. Caller: the nodes write lock (Remove).
    void UnregisterNode(std::uint32_t nodeID);
    // The node in the slot, without a reference; null beyond the table. Caller: the nodes lock.
    SceneNode* FindNodeUnlocked(std::uint32_t nodeID) const;
    // local(node) x local(parent) x ... x local(root); the identity for null. Caller: the nodes lock.
    Matrix4 GetWorldMatrix(const SceneNode* node) const;
    Matrix4 GetNodeWorldMatrix(std::uint32_t nodeID) const;
    // False when the node or one of its ancestors is inactive, or the node does not exist.
    bool IsNodeActive(std::uint32_t nodeID) const;

    // ---- table sizes: one past the highest ID each table can hold now (slots, not objects). The
    // renderers size their per-node, per-geometry and per-material tables by them.
    std::size_t GetNodeTableSize() const;
    std::size_t GetGeometryTableSize() const;
    std::size_t GetMaterialTableSize() const;

    // ---- reads. Output vectors are appended to unless said otherwise.
    CountedPtr<SceneNode> GetNode(std::uint32_t nodeID) const;
    // Resizes out to one entry per ID: the node, or null.
    void GetNodes(std::vector<CountedPtr<SceneNode>>& out, const std::vector<std::uint32_t>& nodeIDs) const;
    // Every node of the table, in ID order.
    void GetAllNodes(std::vector<CountedPtr<SceneNode>>& out) const;
    // BACKGROUND: the background list in its order; any other type: the table's nodes in ID order.
    void GetNodesByType(SceneNode::SCENENODE_TYPE type, std::vector<CountedPtr<SceneNode>>& out) const;
    // Appends, in node-table order, every node whose type's bit (type modulo 32) is set in mask.
    void GetNodesByTypeMask(std::uint32_t mask, std::vector<CountedPtr<SceneNode>>& out) const;
    void GetChildren(std::uint32_t nodeID, std::vector<CountedPtr<SceneNode>>& out) const;
    void GetChildIDs(std::uint32_t nodeID, std::vector<std::uint32_t>& out) const;
    // With wildcard the comparison ignores case and the text may hold "*" and "?".
    void FindNodesByName(const wxString& text, bool wildcard, std::vector<std::uint32_t>& out) const;
    void GetGeometryUsers(std::vector<std::uint32_t>& out, std::uint32_t geometryID) const;
    void GetMaterialUsers(std::vector<std::uint32_t>& out, std::uint32_t materialID) const;
    std::uint32_t GetMaterialID(const wxString& materialName) const;
    CountedPtr<Material> GetMaterial(std::uint32_t materialID) const;
    void GetMaterials(std::vector<CountedPtr<Material>>& out) const;
    CountedPtr<Geometry> GetGeometry(std::uint32_t geometryID) const;
    void GetGeometry(CountedPtr<Geometry>& out, std::uint32_t geometryID) const;
    // Resizes out to one entry per node: the geometry its geometry ID names, or null (also for a node
    // that is not a geometry node).
    void GetNodeGeometries(const std::vector<CountedPtr<SceneNode>>& geometryNodes,
                           std::vector<CountedPtr<Geometry>>& out) const;
    void GetVariant(CountedPtr<Variant>& out, std::uint32_t variantID) const;
    // A copy of the variant made under the variants lock, or null: a variant in the table is edited in
    // place, so a reader on another thread works on a copy.
    CountedPtr<Variant> GetVariantCopy(std::uint32_t variantID) const;
    void GetVariants(std::vector<CountedPtr<Variant>>& out) const;
    void GetEnvironmentProbes(std::vector<CountedPtr<EnvironmentProbe>>& out) const;

    // ---- traversals of the active subtree
    // World-space bounds of the active geometry under the node (NODE_ID_NONE: the root); empty when
    // there is none.
    BoundingBox GetBoundingBox(std::uint32_t nodeID) const;
    // The nearest active geometry node the ray hits. hit's node ID and distance are set first; the other
    // fields only on a hit. The direction should be of unit length.
    bool RayIntersect(const Ray& ray, RayHit& hit) const;

    // "Scene ID=<id> <name>\nrootID=<id>, \nmaxNodeID=<n>, maxGeometryID=<n>, maxMaterialID=<n>,
    // maxVariantsID=<n>\n", the counts being table sizes.
    wxString ToString() const;

    // ---- materials, geometries, probes and clipping planes
    // A material whose name the scene holds takes that material's ID and replaces it; any other is
    // appended. NODE_ID_NONE for null (logged).
    std::uint32_t AddMaterial(CountedPtr<Material> material);
    // A changed copy of a material in place of the material it was made from, as AddMaterial stores it,
    // but only while the table still holds that material under its ID: a copy made on another thread must
    // not undo a replacement that came in meanwhile. False, changing nothing, when the slot holds another
    // material (or none), or the copy has another name; the caller may copy the new one and try again.
    bool ReplaceMaterial(const Material& original, CountedPtr<Material> copy);
    // A renamed copy of the material under its ID: the nodes that used the material use the copy. False,
    // changing nothing, when the ID names no material, the copy is null or another material has the new
    // name.
    bool RenameMaterial(std::uint32_t materialID, CountedPtr<Material> renamed);
    // Computes the geometry's bounds and stores it under its own ID (the next one when it has none).
    // NODE_ID_NONE when refused (logged): null, indices that name no vertex or other broken arrays, an ID
    // out of range.
    std::uint32_t AddGeometry(CountedPtr<Geometry> geometry);
    // The same for a mesh whose maker found its largest index and its bounds while writing its indices:
    // the index list is not walked again (an index that names no vertex is still refused, logged as
    // above), and the bounds are taken from facts.
    std::uint32_t AddGeometry(CountedPtr<GeometryTriangles> mesh, const GeometryTriangles::IndexFacts& facts);
    // Reserves a probe ID by appending an empty slot.
    std::uint32_t GetNextEnvironmentProbeID();
    // Stores the probe under its own (reserved) ID.
    void AddEnvironmentProbe(CountedPtr<EnvironmentProbe> probe);
    // A plane ID of 0xFFFFFFFF becomes the table size and is written back into plane. Returns the ID, or
    // 0xFFFFFFFF when refused (logged).
    std::uint32_t AddClippingPlane(ClippingPlane* plane);

    // ---- removing, copying and switching resources (sceneresources.cpp)
    // Refused (false, nothing logged) for an ID that names no material and for a material that nodes
    // still use. Takes the material's state out of the material variants and removes the variant of its
    // name, then empties the slot; the ID is not handed out again.
    bool RemoveMaterial(std::uint32_t materialID);
    // Replaces the named material by a flat-mirror copy: not blended, reflectivity 1 - its opacity
    // (diffuse alpha), opacity 1. False for a name that names no material or one already a mirror.
    bool MakeMaterialFlatMirror(const wxString& materialName);
    // Moves every user to the replacement first; with no usable replacement (NODE_ID_NONE, the same ID,
    // an ID that names no geometry) a geometry that nodes use is refused (false, nothing logged).
    bool RemoveGeometry(std::uint32_t geometryID, std::uint32_t replacementID);
    // Adds a copy of the geometry under a new ID; NODE_ID_NONE when there is no such geometry.
    std::uint32_t CloneGeometry(std::uint32_t geometryID);
    // Gives each listed geometry node whose geometry other nodes share a copy of its own; returns how
    // many nodes got one.
    std::size_t MakeGeometriesUnique(std::vector<std::uint32_t> nodeIDs);
    // An ID that names no probe does nothing.
    void SetEnvironmentProbeEnabled(std::uint32_t probeID, std::uint8_t enabled);
    void SetEnvironmentProbeStatic(std::uint32_t probeID, std::uint8_t isStatic);
    // Switches the node's probes on and off; a node without one gets an enabled probe, and a geometry
    // node's material then becomes a copy that shows the probe's cube map.
    void ToggleEnvironmentProbe(std::uint32_t nodeID, float nearPlane, float farPlane, float resolution,
                                std::uint8_t isStatic);

    // ---- subtree copy and node naming (scenecopy.cpp, scenenaming.cpp)
    // Copies the subtree of sourceNodeID (NODE_ID_NONE: the source's root) from source (null: this
    // scene) under targetParentID (NODE_ID_NONE: this scene's root), breadth-first, as the subtree was
    // when the copy began. Between scenes each copied node gets its own copies of its material (renamed
    // with "_" until the name is free here) and geometry. Returns the ID of the subtree's copy, or
    // NODE_ID_NONE when nothing was copied.
    std::uint32_t Copy(Scene* source, std::uint32_t sourceNodeID, std::uint32_t targetParentID);
    // Renames the geometry nodes that share one geometry so that no node outside their group bears their
    // name ("bolt" -> "bolt_0"); returns how many nodes got a new name.
    std::size_t MakeNodeNamesUnique();
    // Appends "_" to the name of every node named like a material (once per call); returns the count.
    std::size_t RenameNodesNamedLikeMaterials();

    // ---- carpets and camera parameters. An ID that names no camera does nothing.
    void AddCarpet(std::uint32_t cameraID, std::uint8_t tracking, float eyeSeparation, std::int32_t trackerID);
    // tracking < 0 keeps it, trackerID <= 0 keeps it, eyeSeparation < 0 touches neither entry nor screens.
    void SetCarpet(std::uint32_t cameraID, float eyeSeparation, std::int32_t tracking, std::int32_t trackerID);
    void RemoveCarpet(std::uint32_t cameraID);
    // Passes the planes to the children of every rig of the camera (0 keeps a plane).
    void UpdateCarpetPlanes(std::uint32_t cameraID, float nearPlane, float farPlane);
    // 0 keeps a size, plane or field of view, a negative upFix keeps it. Sends SCENE_CAMERA_CHANGED when
    // something changed, and passes changed planes on to the camera's carpet screens.
    void SetCameraParameters(std::uint32_t cameraID, std::int32_t width, std::int32_t height, float nearPlane,
                             float farPlane, float fov, std::int32_t upFix);

    // ---- cameras and rig tracking (scenecameras.cpp, scenecarpets.cpp). An ID that names no camera
    // does nothing (the identity for a projection), without a message.
    // Recomputes the camera's projection for aspect = width / height under the camera's write lock and
    // returns it; rightEye picks the eye of a stereo camera. Degenerate fields keep the last projection.
    Matrix4 GetCameraProjection(std::uint32_t cameraID, float aspect, bool rightEye);
    // The node's world -Z axis (the negated third row of its world matrix, not normalised); (0, 0, -1)
    // when there is no such node.
    Vector3 GetViewDirection(std::uint32_t nodeID) const;
    // Moves the camera back along its view direction from the centre of the node's active bounds
    // (NODE_ID_NONE: the whole scene) by the bounds' diagonal and sets centerDistance, or with
    // farPlaneOnly only sets the far plane; the far plane becomes the diagonal plus the distance from the
    // camera's old position to the centre. Empty bounds change nothing.
    void FitCamera(std::uint32_t cameraID, bool farPlaneOnly, std::uint32_t nodeID);
    // Local matrix the translation (0, 0, 30), centerDistance 30, then fitted to the whole scene.
    void ResetView(std::uint32_t cameraID);
    // Sets every value and the generic perspective, sends SCENE_CAMERA_CHANGED and passes the planes on
    // to the camera's carpet screens.
    void SetGenericProjection(std::uint32_t cameraID, float nearPlane, float farPlane, const Vector3& offset,
                              std::int32_t eye, float eyeSeparation, const Vector3& pa, const Vector3& pb,
                              const Vector3& pc, const Vector3& eyeAxis, const Vector3& stereoAxis);
    void SetEyeSeparation(std::uint32_t cameraID, float eyeSeparation);
    // The point at the camera's centre distance ahead of it (its world position minus the world Z axis
    // times the distance): the centre that navigation orbits. A node that is no camera has no distance
    // and is its own centre; (0, 0, -1) when there is no such node.
    Vector3 GetCameraCenter(std::uint32_t nodeID) const;
    // The node's world Y axis (the second row of its world matrix, not normalised); (0, 1, 0) when there
    // is no such node.
    Vector3 GetUpVector(std::uint32_t nodeID) const;
    // Sets the distance to the centre that navigation orbits; sends SCENE_CAMERA_CHANGED when it changed.
    void SetCameraCenterDistance(std::uint32_t cameraID, float distance);
    // Sets the projection kind (Camera::PERSPECTIVE_*) and the eye (Camera::EYE); sends
    // SCENE_CAMERA_CHANGED when either changed.
    void SetCameraPerspective(std::uint32_t cameraID, std::int32_t perspective, std::int32_t eye);
    // Puts the eye point of every generic screen of the camera's untracked rigs at offset (given in the
    // rig camera's frame), with the screen's X axis as eye axis. A screen whose local matrix cannot be
    // inverted is skipped and logged.
    void UpdateCarpetOffset(std::uint32_t cameraID, const Vector3& offset);
    // Moves the eyes of the generic screens of every rig that tracker trackerID moves: the head's position
    // becomes the eye point, the head's X and Y axes (rows 0 and 1 of headRotation) the eye and stereo
    // axes, all brought into each screen's frame. A screen whose local matrix cannot be inverted is
    // skipped.
    void UpdateCarpetTracking(std::int32_t trackerID, const Vector3& headPosition, const Matrix4& headRotation);

    // ---- variants and subtree queries
    // A variant whose name the scene holds takes that variant's ID and replaces it (removing the old one
    // first, from the sets too); any other is appended. A variant that carries an ID reserved with
    // ReserveVariantID goes into that slot instead, removing a variant of its name from its old one.
    // Sends SCENE_VARIANT_ADDED. NODE_ID_NONE for null (logged).
    std::uint32_t AddVariant(CountedPtr<Variant> variant);
    // Appends an empty slot for a variant that arrives later (an importer's, whose sets name it before
    // it is added); NODE_ID_NONE when no ID is left (logged). The slot stays empty until AddVariant
    // fills it.
    std::uint32_t ReserveVariantID();
    // Takes the variant out of every set (each changed set queues SCENE_VARIANT_ADDED), then out of the
    // table, and sends SCENE_VARIANT_REMOVED. False for an ID that names no variant.
    bool RemoveVariant(std::uint32_t variantID);
    // Drops a node that leaves the scene from the geometry variants and the sets; each changed variant
    // queues SCENE_VARIANT_ADDED. Called by UnregisterNode.
    void RemoveNodeFromVariants(std::uint32_t nodeID);
    // Drops a material that leaves the scene from the variants: its state goes from every material
    // variant (each changed one queues SCENE_VARIANT_ADDED), then the material variant of its name is
    // removed. Takes the materials lock itself (a removal that holds it already may call it).
    void RemoveMaterialFromVariants(const wxString& materialName);
    // Applies a state (an index, Variant::STATE_HIDE_ALL or Variant::STATE_SHOW_ALL) to what the
    // variant controls, stores it and sends SCENE_VARIANT_ACTIVE_STATE_CHANGED. A material state whose
    // base or state material is missing is logged and changes nothing. A set member that names its own
    // set again (directly or through other sets) is logged and skipped.
    void SetVariantActiveState(std::uint32_t variantID, std::int64_t state);
    // SetVariantActiveState with the index of the named state; "Hide all" and "Show all" hide and show
    // all. Any other name that is no state of the variant is logged and changes nothing.
    void SetVariantActiveStateByName(std::uint32_t variantID, const wxString& stateName);
    // Edits one state from texts: a geometry variant shows (value "1") or hides the nodes named target;
    // a material variant gets a state and, when missing, the state's material (a copy of the base
    // material, named value); a set takes "S:<switch node name>" or "V:<variant name>" as a member
    // whose text in the state becomes value; a camera variant reads "PO:", "FLY:", "FOV:" and "CID:"
    // settings from value. Then applies the variant's active state again.
    void SetVariantDetailState(std::uint32_t variantID, const wxString& stateName, const wxString& target,
                               const wxString& value);
    // The same for the variant of that name; nothing when there is none.
    void SetVariantDetailStateByName(const wxString& variantName, const wxString& stateName, const wxString& target,
                                     const wxString& value);
    // The lowest ID of a variant named exactly so, or NODE_ID_NONE.
    std::uint32_t FindVariantByName(const wxString& variantName) const;
    // Appends the nodes below the node, breadth-first, children in child order (the node itself first
    // when include is set). Entries already in out are not visited. An ID that names no node adds
    // nothing. Both walks take the nodes lock, which comes before every node's own: the caller holds no
    // node's lock, and locks the nodes it got afterwards.
    void GetSubtreeNodes(std::vector<CountedPtr<SceneNode>>& out, std::uint32_t nodeID, bool include) const;
    // Appends the IDs of the nodes below the node (not the node itself), breadth-first, children in
    // child order. IDs already in out are not visited; an ID that names no node adds nothing.
    void GetSubtreeNodeIDs(std::vector<std::uint32_t>& out, std::uint32_t nodeID) const;

private:
    std::uint32_t CheckAndStoreGeometry(CountedPtr<Geometry> geometry, const GeometryTriangles::IndexFacts* facts);
    // The one-past-largest node ID in use or handed out; caller: the nodes lock.
    std::uint64_t NodeIDLimit() const;
    bool NodeIDInRange(std::uint32_t id) const;
    bool GeometryIDInRange(std::uint32_t id) const;
    // Caller: the materials lock.
    bool MaterialIDInRange(std::uint32_t id) const;
    // Whether the node with ID ancestorID is the node itself or one of its ancestors; caller: nodes lock.
    bool IsSelfOrAncestor(std::uint32_t ancestorID, const SceneNode* node) const;
    // Unlinks a node without children from its parent and unregisters it; caller: nodes write lock.
    void RemoveOne(std::uint32_t nodeID, SceneNode* node);
    // Visits the active subtree from the node; visit(node, world matrix). Caller: nodes read lock.
    template <class Visit>
    void WalkActive(std::uint32_t startID, const Matrix4& parentWorld, Visit&& visit) const;
    // The image cached under a texture's path in the image cache the scene was given, or null (also
    // without one): a material's texture that is not cached counts as not loaded yet.
    CountedPtr<Image> FindCachedImage(const wxString& path) const;
    // The next step from a taken "name_number" to the number tried next (scenenaming.cpp).
    std::uint64_t NextNamingNumber();

    const std::uint16_t sceneID;
    std::vector<CountedPtr<SceneNode>> nodes;
    std::atomic<std::uint32_t> nextNodeID{0};
    std::atomic<std::uint32_t> rootID{NODE_ID_NONE};
    std::unordered_map<wxString, std::uint32_t> materialIDs;
    std::vector<CountedPtr<Material>> materials;
    std::vector<std::set<std::uint32_t>> materialUsers;
    std::vector<Carpet> carpets;
    std::vector<CountedPtr<Geometry>> geometries;
    std::atomic<std::uint32_t> nextGeometryID{0};
    std::vector<std::set<std::uint32_t>> geometryUsers;
    std::vector<std::uint32_t> lightNodes;
    std::unordered_map<wxString, std::uint32_t> variantIDs;
    std::vector<CountedPtr<Variant>> variants;
    std::set<std::uint32_t> reservedVariantIDs;
    std::atomic<void*> listenerData{nullptr};
    std::vector<CountedPtr<SceneNode>> backgroundNodes;
    std::vector<CountedPtr<EnvironmentProbe>> environmentProbes;
    std::vector<ClippingPlane> clippingPlanes;
    wxString name;
    SceneListener* const listener;
    const std::shared_ptr<const SceneImageLookup> images;

    mutable ReadWriteMutex nodesLock{LOCK_RANK_NODES};                          // nodes, rootID (writes), lightNodes
    mutable ReadWriteMutex geometriesLock{LOCK_RANK_GEOMETRIES};                // geometries, geometryUsers
    mutable ReadWriteMutex materialsLock{LOCK_RANK_MATERIALS};                  // materialIDs, materials, materialUsers
    mutable ReadWriteMutex variantsLock{LOCK_RANK_VARIANTS};                    // variantIDs, variants, their
                                                                                // contents, reservedVariantIDs
    mutable ReadWriteMutex backgroundNodesLock{LOCK_RANK_BACKGROUND_NODES};     // backgroundNodes
    mutable ReadWriteMutex environmentProbesLock{LOCK_RANK_ENVIRONMENT_PROBES}; // environmentProbes
    mutable ReadWriteMutex clippingPlanesLock{LOCK_RANK_CLIPPING_PLANES};       // clippingPlanes
    mutable ReadWriteMutex carpetsLock{LOCK_RANK_CARPETS};                      // carpets
    mutable Platform::CriticalSection criticalSection;   // the name
    // MakeNodeNamesUnique's own numbers for a name that is taken, seeded once per scene: drawing them
    // leaves the process's std::rand sequence alone, and nobody reseeding that changes ours.
    std::mutex namingNumbersLock;   // held only while one number is drawn
    std::minstd_rand namingNumbers{std::random_device{}()};
};

}  // namespace KELO
