#pragma once
// A level-of-detail node: each child is shown up to its switching distance.

#include "scene/nodes/scenenode.h"

#include <wx/string.h>

#include <cstdint>
#include <unordered_map>

namespace KELO {

class LODNode : public SceneNode {
public:
    explicit LODNode(const wxString& name);
    LODNode(const LODNode& other);
    ~LODNode() override;

    // The node's text, then "\nLOD distances count: <n> (" with every distance in the map's own order,
    // joined by ", ", and ")\n". The child IDs are not printed.
    wxString ToString() const override;
    LODNode* Clone() const override;

    // Sets the child's distance, adding an entry when the child has none.
    void SetRange(std::uint32_t childID, float distance);
    // Drops the child's entry, if any.
    void RemoveRange(std::uint32_t childID);

    // Switching distance by child node ID. Guarded by the node's lock while the node is shared.
    std::unordered_map<std::uint32_t, float> ranges;
};

}  // namespace KELO
