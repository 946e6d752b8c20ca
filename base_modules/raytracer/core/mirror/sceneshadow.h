#pragma once
// The ray tracer module's own copy of the node hierarchy of the one scene it renders: per node its
// local matrix, active flag, kind, parent, ordered children and, for geometry and background nodes,
// the geometry and material IDs. It is built from the scene once and then kept in step by the scene's
// notifications, so that the renderer never takes the scene's locks per frame.
//
// The mirror has no lock: the module creates, changes and reads it on its own thread, and the ray
// tracing core reads it there while the module prepares a frame. The reading operations share scratch
// members and are not re-entrant.

#include "base/countedptr.h"
#include "base/math/matrix4.h"
#include "scene/nodeid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace KELO {

struct Event;
class Scene;
class SceneNode;

class SceneNodeShadow {
public:
    // Refills the shadow from a scene node: ID, kind, matrix, parent, active flag, the child list from
    // the scene, and for geometry and background nodes their geometry and material IDs.
    void Update(const SceneNode& node, const Scene& scene);
    // Sets the local matrix and whether it is a transform at all.
    void SetMatrix(const Matrix4& matrix);
    // Moves childID to the 0-based position in the list without it (past the end: last). A child not
    // in the list is logged.
    void ChangeIndex(std::uint32_t childID, std::uint64_t position);

    Matrix4 localMatrix;
    bool hasTransform = false;
    bool active = true;
    std::uint32_t type = 0;
    std::uint32_t nodeID = NODE_ID_NONE;
    std::uint32_t parentID = NODE_ID_NONE;
    std::vector<std::uint32_t> children;
    std::uint32_t geometryID = NODE_ID_NONE;
    std::uint32_t materialID = NODE_ID_NONE;
};

class SceneShadow {
public:
    using Visitor = std::function<void(SceneNodeShadow*)>;

    // Mirrors every node the scene holds now.
    explicit SceneShadow(CountedPtr<Scene> scene);
    ~SceneShadow();
    SceneShadow(const SceneShadow&) = delete;
    SceneShadow& operator=(const SceneShadow&) = delete;

    // Applies one scene notification; records of another scene ID and other types are ignored.
    void ProcessEvent(const Event& event, std::uint16_t sceneID);

    void AddNode(std::uint32_t nodeID);
    // Creates or refills the node's shadow. An ID outside the scene's node table is refused (logged):
    // the table grows only to IDs the scene has handed out.
    void UpdateNode(const SceneNode& node);
    void RemoveNode(std::uint32_t nodeID);
    void Move(std::uint32_t nodeID, std::uint32_t newParentID);
    void ChangeIndex(std::uint32_t nodeID, std::uint64_t position);
    void SetGeometry(std::uint32_t nodeID, std::uint32_t geometryID);
    void UpdateGeometryUsers(std::uint32_t geometryID, const std::vector<std::uint32_t>& nodeIDs);
    void SetMaterial(std::uint32_t nodeID, std::uint32_t materialID);
    // child: an index, -1 none or -2 all.
    void SetSwitchChild(std::uint32_t nodeID, std::int64_t child);

    // out becomes the scene nodes of the type whose shadows and ancestors are active, in walk order
    // (null where the scene no longer has the node); empty when none matches.
    void GetActiveNodes(std::vector<CountedPtr<SceneNode>>& out, std::uint32_t type);
    // The same without the active test.
    void GetNodesOfType(std::vector<CountedPtr<SceneNode>>& out, std::uint32_t type);
    // L(node) x L(parent) x ... x L(root), identity matrices skipped; the identity for an ID without a
    // shadow. The reference is overwritten by the next call.
    const Matrix4& GetWorldMatrix(std::uint32_t nodeID);
    // out becomes one world matrix per node, the identity for a null node.
    void GetWorldMatrices(const std::vector<CountedPtr<SceneNode>>& nodes, std::vector<Matrix4>& out);
    // Appends the node's shadow (with includeSelf) and its descendants', breadth first.
    void CollectSubtree(std::vector<SceneNodeShadow*>& out, std::uint32_t nodeID, bool includeSelf);
    // Calls visitor on the node (with includeSelf) and its descendants, depth first in walk order.
    void VisitSubtree(Visitor visitor, std::uint32_t nodeID, bool includeSelf);

    // True when the node's shadow and those of all its ancestors exist and are active, up to the first
    // parent ID outside the table or without a shadow.
    bool IsActiveChain(std::uint32_t nodeID) const;

    const CountedPtr<Scene>& GetScene() const { return scene; }
    // The shadow of the ID, or null.
    SceneNodeShadow* GetNode(std::uint32_t nodeID) const
    {
        return nodeID < nodes.size() ? nodes[nodeID].get() : nullptr;
    }
    std::size_t GetTableSize() const { return nodes.size(); }
    std::uint32_t GetRootID() const { return rootID; }

private:
    // Walk order from the root; visit returns false to hide a node's subtree (it is then not reported).
    template <class Visit>
    void Walk(std::uint32_t startID, std::vector<std::uint32_t>& stack, Visit&& visit);
    void RemoveFromParent(std::uint32_t nodeID, std::uint32_t parentID);
    std::uint32_t Root();
    // The node's local matrix as the scene holds it now; the notified one when the scene has no such node.
    Matrix4 CurrentMatrix(std::uint32_t nodeID, const Matrix4& notified) const;

    CountedPtr<Scene> scene;
    std::vector<std::unique_ptr<SceneNodeShadow>> nodes;
    std::uint32_t rootID;
    Matrix4 worldMatrix;
    std::vector<std::uint32_t> walkStack;
    std::vector<std::uint32_t> visitStack;
};

}  // namespace KELO
