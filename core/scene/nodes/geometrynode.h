#pragma once
// A node that shows one geometry with one material. Several nodes may share a geometry; the scene keeps
// the set of nodes that use each geometry and each material.

#include "scene/nodeid.h"
#include "scene/nodes/scenenode.h"

#include <wx/string.h>

#include <atomic>
#include <cstdint>

namespace KELO {

class GeometryNode : public SceneNode {
public:
    explicit GeometryNode(const wxString& name);
    GeometryNode(const GeometryNode& other);
    ~GeometryNode() override;

    // The node's text, then "\nGeometry ID: <id>\nMaterial ID: <id>\n".
    wxString ToString() const override;
    GeometryNode* Clone() const override;

    // Either may name an object the scene does not hold (yet). Atomic: the scene sets them under its
    // own tables' locks, not the node's, while renderers read them.
    std::atomic<std::uint32_t> geometryID{NODE_ID_NONE};
    std::atomic<std::uint32_t> materialID{NODE_ID_NONE};
};

}  // namespace KELO
