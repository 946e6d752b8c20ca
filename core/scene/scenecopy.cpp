// Copying a subtree within a scene or from another scene.
//
// The copy works in two steps. First it takes a snapshot of the source subtree under the source's nodes
// lock: a clone of every node, breadth-first, with the place of its parent in the snapshot. Then, with
// no lock of the source held, it inserts the clones into this scene. Two things follow from that:
//   - a subtree copied under one of its own nodes is copied as it was, once, and the copy ends (a walk
//     over the live tree would meet its own copies and never finish);
//   - a copy from A to B and one from B to A at the same time cannot deadlock, as they would if each
//     held its source's read lock while waiting for the other's write lock to insert.
#include "scene/scene.h"

#include "base/loghelper.h"
#include "scene/nodes/backgroundnode.h"
#include "scene/nodes/geometrynode.h"
#include "scene/nodes/lodnode.h"
#include "scene/scenelistener.h"
#include "scene/nodes/switchnode.h"

#include <limits>
#include <unordered_map>

namespace KELO {

namespace {

constexpr std::size_t NO_PARENT = std::numeric_limits<std::size_t>::max();

struct CopiedNode {
    CountedPtr<SceneNode> clone;   // ID, parent and children cleared; inserted as it is
    std::size_t parent = NO_PARENT;   // the parent's entry in the snapshot
    std::vector<std::size_t> children;   // the children's entries, in child order
    wxString name;
    Matrix4 local;
    // The source's links, which a copy between scenes replaces by its own copies.
    std::uint32_t sourceID = NODE_ID_NONE;
    std::uint32_t geometryID = NODE_ID_NONE;
    std::uint32_t materialID = NODE_ID_NONE;
    // Switching distances by the source's child IDs; the copy's children get new IDs.
    std::unordered_map<std::uint32_t, float> lodRanges;
    std::uint32_t copyID = NODE_ID_NONE;
};

wxString InvalidLink(const char* what, const wxString& nodeName, std::uint16_t sourceSceneID)
{
    return wxString("<Scene>Invalid ") + what + " defined in node '" + nodeName +
           wxString::Format("' from scene ID %lu", static_cast<unsigned long>(sourceSceneID));
}

}  // namespace

std::uint32_t Scene::Copy(Scene* source, std::uint32_t sourceNodeID, std::uint32_t targetParentID)
{
    const bool withinScene = source == nullptr || source == this;
    if (withinScene) source = this;
    if (sourceNodeID == NODE_ID_NONE) {
        if (withinScene) {
            LogHelper("<Scene>Cannot copy entire scene into the same scene root...", LOG_ERROR);
            return NODE_ID_NONE;
        }
        sourceNodeID = source->GetRootID();
    }

    std::vector<CopiedNode> copied;
    {
        ReadLockGuard guard(source->nodesLock);
        std::vector<std::pair<std::size_t, std::uint32_t>> pending{{NO_PARENT, sourceNodeID}};
        for (std::size_t next = 0; next < pending.size(); ++next) {
            const auto [parent, id] = pending[next];
            SceneNode* node = source->FindNodeUnlocked(id);
            if (!node) continue;
            // A tree holds each node once; more entries than the table has nodes can only come from a
            // loop, which the tree's operations never build.
            if (copied.size() >= source->nodes.size()) break;
            CopiedNode entry;
            std::vector<std::uint32_t> childIDs;
            {
                ReadLockGuard nodeGuard(*node);
                entry.clone = CountedPtr<SceneNode>(node->Clone());
                childIDs = node->children;
                entry.name = node->name;
                entry.local = node->localMatrix;
            }
            SceneNode& clone = *entry.clone;
            clone.id = NODE_ID_NONE;
            clone.parentID = NODE_ID_NONE;
            clone.children.clear();
            entry.parent = parent;
            entry.sourceID = id;
            if (clone.type == SceneNode::GEOMETRY) {
                auto& shape = static_cast<GeometryNode&>(clone);
                entry.geometryID = shape.geometryID.load();
                entry.materialID = shape.materialID.load();
                // Another scene's IDs name nothing here, or something else: the copies set them below.
                if (!withinScene) {
                    shape.geometryID = NODE_ID_NONE;
                    shape.materialID = NODE_ID_NONE;
                }
            } else if (clone.type == SceneNode::BACKGROUND) {
                auto& background = static_cast<BackgroundNode&>(clone);
                entry.materialID = background.materialID.load();
                if (!withinScene) background.materialID = NODE_ID_NONE;
            } else if (clone.type == SceneNode::LOD) {
                entry.lodRanges.swap(static_cast<LODNode&>(clone).ranges);
            }
            const std::size_t index = copied.size();
            if (parent != NO_PARENT) copied[parent].children.push_back(index);
            copied.push_back(std::move(entry));
            for (std::uint32_t childID : childIDs) pending.emplace_back(index, childID);
        }
    }
    if (copied.empty()) return NODE_ID_NONE;

    if (targetParentID == NODE_ID_NONE) targetParentID = GetRootID();
    for (CopiedNode& entry : copied) {
        std::uint32_t parentID = targetParentID;
        if (entry.parent != NO_PARENT) {
            parentID = copied[entry.parent].copyID;
            if (parentID == NODE_ID_NONE) continue;   // its parent's copy was refused: so is the subtree
        }
        const std::uint32_t id = Insert(entry.clone, parentID);
        if (id == NODE_ID_NONE) {
            if (entry.parent == NO_PARENT) return NODE_ID_NONE;   // Insert said why
            continue;
        }
        entry.copyID = id;
        const SceneNode& clone = *entry.clone;

        if (withinScene) {
            // The copy shares the source's geometry and material; listeners learn of it as of any link.
            switch (clone.type) {
            case SceneNode::GEOMETRY:
                if (listener) {
                    listener->NodeGeometryChanged(sceneID, id, entry.geometryID);
                    listener->NodeMaterialChanged(sceneID, id, entry.materialID);
                }
                break;
            case SceneNode::LIGHT:
                if (listener) listener->NodeLightChanged(sceneID, id);
                break;
            case SceneNode::BACKGROUND:
                if (listener) listener->NodeMaterialChanged(sceneID, id, entry.materialID);
                break;
            case SceneNode::SWITCH:
                if (listener)
                    listener->NodeSwitchChildChanged(sceneID, id, static_cast<const SwitchNode&>(clone).activeChild.load());
                break;
            default:
                break;
            }
        } else if (clone.type == SceneNode::GEOMETRY || clone.type == SceneNode::BACKGROUND) {
            // Each copied node gets copies of its own, even where source nodes share one.
            if (entry.materialID != NODE_ID_NONE) {
                if (const CountedPtr<Material> material = source->GetMaterial(entry.materialID)) {
                    CountedPtr<Material> copy(material->Clone());
                    std::uint32_t materialID;
                    {
                        // The name is chosen and taken in one step: a material added in between under
                        // the same name would otherwise be replaced by this copy.
                        WriteLockGuard materialsGuard(materialsLock);
                        while (materialIDs.count(copy->name)) copy->name += "_";
                        materialID = AddMaterial(copy);
                    }
                    if (materialID != NODE_ID_NONE) SetMaterial(id, materialID);
                } else {
                    LogHelper(InvalidLink("material", entry.name, source->GetSceneID()), LOG_ERROR);
                }
            }
            if (clone.type == SceneNode::GEOMETRY && entry.geometryID != NODE_ID_NONE) {
                if (const CountedPtr<Geometry> geometry = source->GetGeometry(entry.geometryID)) {
                    CountedPtr<Geometry> copy = geometry->Clone();
                    copy->id = NODE_ID_NONE;
                    const std::uint32_t geometryID = AddGeometry(copy);
                    if (geometryID != NODE_ID_NONE) SetGeometry(id, geometryID);
                } else {
                    LogHelper(InvalidLink("geometry", entry.name, source->GetSceneID()), LOG_ERROR);
                }
            }
        }
        if (!entry.local.IsIdentity())
            if (listener) listener->NodeMatrixChanged(sceneID, id, entry.local);
    }

    // A level-of-detail copy switches between its own children, which exist only now.
    for (const CopiedNode& entry : copied) {
        if (entry.copyID == NODE_ID_NONE || entry.lodRanges.empty()) continue;
        for (std::size_t child : entry.children) {
            const auto range = entry.lodRanges.find(copied[child].sourceID);
            if (range != entry.lodRanges.end() && copied[child].copyID != NODE_ID_NONE)
                SetLODRange(entry.copyID, copied[child].copyID, range->second);
        }
    }
    return copied.front().copyID;
}

}  // namespace KELO
