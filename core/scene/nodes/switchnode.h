#pragma once
// A node that shows one of its children, none or all of them.

#include "scene/nodes/scenenode.h"

#include <wx/string.h>

#include <atomic>
#include <cstdint>

namespace KELO {

class SwitchNode : public SceneNode {
public:
    static constexpr std::int64_t ACTIVE_CHILD_NONE = -1;
    static constexpr std::int64_t ACTIVE_CHILD_ALL = -2;

    explicit SwitchNode(const wxString& name);
    SwitchNode(const SwitchNode& other);
    ~SwitchNode() override;

    // The node's text, then "active child: <value>\n" with the value's low 32 bits read as unsigned
    // (-1 prints as 4294967295).
    wxString ToString() const override;
    SwitchNode* Clone() const override;

    // The index of the child shown, ACTIVE_CHILD_NONE or ACTIVE_CHILD_ALL; an index beyond the children
    // is kept as set. Atomic: the scene stores it without the node's lock.
    std::atomic<std::int64_t> activeChild{0};
};

}  // namespace KELO
