#pragma once
// The base of every node of a scene's tree: its place in the tree (own ID, parent's ID, children's IDs),
// a name, a kind, an active flag and a local transform.
//
// A node is its own read-write lock and its own counted object, so threads share it by CountedPtr. The
// scene owns the tree and keeps these fields consistent; the node only stores them. While a node is in a
// scene (parentID is not NODE_ID_NONE) its ID, name and active flag change only through the scene, so
// that the scene's tables and notifications stay right: the node's own setters refuse then.
//
// Locking: the node's lock guards its children list and its name, and a kind's own fields where its
// header says so. The scene's node-table lock is always taken before a node's own lock, and no code
// holds two nodes' locks at once. ID, parentID and the active flag are atomic: the scene stores them
// without the node's lock while other threads (renderers, walks) read them.

#include "base/countedptr.h"
#include "base/math/matrix4.h"
#include "base/rwlock.h"
#include "scene/nodeid.h"
#include "scene/scenelockrank.h"

#include <wx/string.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace KELO {

class SceneNode : public ReadWriteMutex, public CountableCounterTemplate<wxAtomicReferenceCounter> {
public:
    // The kind of a node, fixed at construction. Code tells kinds apart by it, never by run-time type
    // information: ASSEMBLY and ROOT (an imported file's root) are plain SceneNodes, CAMERA is a Camera,
    // GEOMETRY a GeometryNode, LIGHT a LightNode, LOD an LODNode, SWITCH a SwitchNode, BACKGROUND a
    // BackgroundNode and SOUND_SOURCE a SoundSourceNode.
    enum SCENENODE_TYPE : std::int32_t {
        ASSEMBLY = 0,
        ROOT = 1,
        CAMERA = 2,
        GEOMETRY = 3,
        LIGHT = 4,
        LOD = 5,
        SWITCH = 6,
        BACKGROUND = 7,
        SOUND_SOURCE = 8,
    };

    // Identity matrix, no ID, active, no children, in no scene; count 0.
    SceneNode(const wxString& name, SCENENODE_TYPE type);
    // A fresh lock and count 0; everything else copied, the ID and parentID included, so a copy of a
    // node that is in a scene still counts as being in one until a scene gives it its own place.
    // Takes no lock: a caller that shares the source holds the source's lock.
    SceneNode(const SceneNode& other);
    SceneNode& operator=(const SceneNode&) = delete;
    ~SceneNode() override;

    // Replaces the local matrix. Takes no lock and sends nothing: the scene's matrix operations wrap it.
    virtual void SetMatrix(const Matrix4& matrix);
    // "ID: <id>\nName: <name>\nType: <type>\nLocal:\n" and the local matrix's four rows; the kinds append
    // their own lines.
    virtual wxString ToString() const;
    // A new node of the same class made by its copy constructor, with count 0: wrap it in a CountedPtr.
    virtual SceneNode* Clone() const;

    // For a node in no scene only; a node in a scene is left as it is and the refusal is logged.
    void SetID(std::uint32_t newID);
    void SetName(const wxString& newName);
    void SetActive(std::uint8_t newActive);

    Matrix4 localMatrix;                              // relative to the parent
    wxString name;                                    // not unique
    std::atomic<std::uint32_t> id{NODE_ID_NONE};      // index in the scene's node table
    const SCENENODE_TYPE type;
    std::atomic<std::uint8_t> active{1};              // 0: the node and its subtree are skipped by walks
    std::vector<std::uint32_t> children;              // the children's IDs in their order
    std::atomic<std::uint32_t> parentID{NODE_ID_NONE};   // NODE_ID_NONE while in no scene
};

}  // namespace KELO
