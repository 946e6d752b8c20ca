#pragma once
// A node that gives the scene a background drawn with one material.

#include "scene/nodeid.h"
#include "scene/nodes/scenenode.h"

#include <wx/string.h>

#include <atomic>
#include <cstdint>

namespace KELO {

class BackgroundNode : public SceneNode {
public:
    explicit BackgroundNode(const wxString& name);
    BackgroundNode(const BackgroundNode& other);
    ~BackgroundNode() override;

    // The node's text, then "\nMaterial ID: <id>\n".
    wxString ToString() const override;
    BackgroundNode* Clone() const override;

    // Atomic: the scene sets it under its materials lock, not the node's, while renderers read it.
    std::atomic<std::uint32_t> materialID{NODE_ID_NONE};
};

}  // namespace KELO
