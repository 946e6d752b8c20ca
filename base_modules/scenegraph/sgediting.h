#pragma once
// The scene graph window's editing operations on the scene it shows: pasting nodes, applying and
// finding materials, deleting, grouping, and merging or combining geometry nodes. They run on the GUI
// thread with what the window hands them (its scene, the selected node IDs in selection order) and
// change the scene by direct calls or by requests to the kernel's background queue, after which the
// window's tree follows the scene's notifications. None holds a scene lock across calls.
//
// The clipboard and the tree stay the window's: these take plain IDs, so they run without a display.

#include "kernel/events/event.h"
#include "scene/nodeid.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace KELO {

class Scene;

// Where an operation's requests go: the kernel's background queue in the program.
using SceneRequestPoster = std::function<void(EventPtr)>;

namespace SceneGraphEditing {

// Each selected node that exists, followed by the nodes below it, breadth-first. A node already listed
// (selected twice, or lying below a node selected before it) is not listed again.
std::vector<std::uint32_t> SelectionList(const Scene& scene, const std::vector<std::uint32_t>& selected);

// Pastes the clipboard's nodes (sourceSceneID, nodeIDs) under the one selected node: from the scene
// itself they are copied (copy) or moved (a cut); from another scene a copy of each is requested, so a
// cut there leaves its source. No selection does nothing; several selected nodes are refused (logged).
// False when nothing was pasted for either reason.
bool PasteNodes(Scene& scene, const std::vector<std::uint32_t>& selected, std::uint16_t sourceSceneID,
                const std::vector<std::uint32_t>& nodeIDs, bool copy, const SceneRequestPoster& post);

// The ID in target of the material that a material reference {materialID, origin} names. The
// reference is resolved in the scene it came from: a scene that is gone (null) or a slot that holds no
// material is refused (logged). From target itself it is the ID; from another scene the material is
// copied into target under a name no material there bears (an existing material is never replaced).
// NODE_ID_NONE when refused.
std::uint32_t ResolveMaterial(Scene& target, Scene* origin, std::uint32_t materialID);

// Sets the material on every node of the selection list; the scene logs each node that takes none.
void ApplyMaterial(Scene& scene, const std::vector<std::uint32_t>& selected, std::uint32_t materialID);

// The geometry nodes, then the background nodes, whose material is materialID.
std::vector<std::uint32_t> NodesWithMaterial(const Scene& scene, std::uint32_t materialID);

// Requests the removal of each selected node with its subtree, in selection order.
void DeleteNodes(std::uint16_t sceneID, const std::vector<std::uint32_t>& selected, const SceneRequestPoster& post);

// Puts the selected nodes, which must share one parent, under a new assembly node "Assembly" there, in
// selection order. The new node's ID; NODE_ID_NONE when refused (logged): different parents, or no
// selected node in the scene.
std::uint32_t GroupNodes(Scene& scene, const std::vector<std::uint32_t>& selected);

enum class MergeMode { MERGE, COMBINE };

// Joins the geometries of the geometry nodes of the selection list into one new geometry, expressed in
// the first geometry node's frame, which that node then shows (other users of its old geometry keep
// it). The joined nodes are removed, and so are listed assemblies that are left holding nothing but
// assemblies; when the first selected node is such an assembly, the first geometry node takes its place
// and name, keeping its world transform. Lights, cameras and other nodes that were not joined stay.
// COMBINE refuses geometry nodes of different materials. Refused, with the scene unchanged and a
// logged message: fewer than two geometry nodes with a geometry, a first world matrix that cannot be
// inverted, nothing that could be joined. The first geometry node's ID, or NODE_ID_NONE when refused.
std::uint32_t MergeNodes(Scene& scene, const std::vector<std::uint32_t>& selected, MergeMode mode);

}  // namespace SceneGraphEditing
}  // namespace KELO
