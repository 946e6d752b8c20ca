#pragma once
// What the "SceneGraph" module drives: the window that shows its scene's node tree. The GUI library
// (gui/) implements it with the scene graph window; the module stays headless and the tests drive it
// with a recorder. Every call comes on the GUI thread.

#include "base/countedptr.h"
#include "scene/scene.h"

#include <cstdint>

namespace KELO {

class SceneGraphView {
public:
    virtual ~SceneGraphView() = default;

    // Shows another scene (null: none); the tree is rebuilt.
    virtual void SetScene(std::uint16_t sceneID, CountedPtr<Scene> scene) = 0;
    // A node was added, removed or renamed: its item follows (added with its subtree, or removed with
    // everything below it).
    virtual void UpdateNode(Scene& scene, std::uint32_t nodeID) = 0;
    // The node has a new parent, or a new place among its siblings.
    virtual void MoveNode(Scene& scene, std::uint32_t nodeID) = 0;
    virtual void ReorderNode(Scene& scene, std::uint32_t nodeID, std::int64_t index) = 0;
    // The node's active state changed: its item and the colours below it follow.
    virtual void UpdateActive(Scene& scene, std::uint32_t nodeID) = 0;
    // A node was picked in a render window.
    virtual void SelectPicked(std::uint32_t nodeID) = 0;
    virtual void SetIconSize(int size) = 0;
    virtual void SetPresentationMode(bool on) = 0;
    // Material requests of other windows (the material editor).
    virtual void SelectNodesByMaterial(std::uint32_t materialID) = 0;
    virtual void ApplyMaterialToSelection(std::uint32_t materialID) = 0;
    // Bracket a batch of notifications, so the tree is redrawn once per batch.
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
};

}  // namespace KELO
