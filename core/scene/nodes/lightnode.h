#pragma once
// A node that carries one light.

#include "scene/materials/light.h"
#include "scene/nodes/scenenode.h"

#include <wx/string.h>

namespace KELO {

class LightNode : public SceneNode {
public:
    explicit LightNode(const wxString& name);
    // Copies the light record, sharing its attached object.
    LightNode(const LightNode& other);
    ~LightNode() override;

    // The node's text, then "\n" and the light's text.
    wxString ToString() const override;
    LightNode* Clone() const override;

    // Assigned whole by the scene under the node's lock.
    Light light;
};

}  // namespace KELO
