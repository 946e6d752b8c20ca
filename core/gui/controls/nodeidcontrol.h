#pragma once
// The control of node-ID parameters: a combo box whose items name the nodes of one scene, "<id>
// (<name>)". A left click refills the list from the scene, filtered by node type; choosing an item (or
// typing and Enter) posts the item's text as the parameter's new value. A right click opens a popup in
// which the user picks the node types to list and switches the parameter's "Auto from node" mode.
//
// Values set from the program post nothing. The control posts PARAM_CHANGED itself; it does not write
// the parameter registry.

#include "gui/controls/idcombobox.h"

#include <cstdint>

namespace KELO {

class NodeIDControl;

// The node-type boxes ("Assembly" ... "SoundSource") and "Auto from node". Dismissing it applies the
// boxes to its control; it is then destroyed. The check boxes: the nine type boxes in type order, then
// "Auto from node".
class NodeIDDetailPopup : public IDDetailPopup {
public:
    NodeIDDetailPopup(NodeIDControl* control, std::uint32_t typeMask, std::uint32_t autoFromNode);

protected:
    void Apply(std::uint32_t bits) override;

private:
    NodeIDControl* control;
};

class NodeIDControl : public IDComboBox {
public:
    static constexpr std::uint32_t ALL_NODE_TYPES = 511;

    // Scene 0xFFFF (none), every node type, "Auto from node" off. The window itself comes from Create.
    NodeIDControl() = default;
    // A read-only combo box without items, as a parameter page makes one; BindEvents follows.
    NodeIDControl(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& position, const wxSize& size, long style,
                  const wxString& name);
    ~NodeIDControl() override;

    // Hands the control what it reaches of the kernel and binds its own handlers.
    void BindEvents(const ControlContext& context);

    // Shows the node whose ID is the text's leading number; posts nothing. An empty text, or one whose
    // number does not fit 32 bits, changes nothing.
    void SetValue(const wxString& text) override;
    // Stores the flag; a change of bit 0 posts "AutoFromNodeMode 0" or "AutoFromNodeMode 1".
    void SetAutoFromNode(std::uint32_t flag);

    void SetSceneID(std::uint16_t id) { sceneID = id; }
    std::uint16_t GetSceneID() const { return sceneID; }
    void SetNodeTypeMask(std::uint32_t mask) { nodeTypeMask = mask; }
    std::uint32_t GetNodeTypeMask() const { return nodeTypeMask; }
    std::uint32_t GetAutoFromNode() const { return autoFromNode; }

    // "<id> (<name>)".
    static wxString FormatItem(std::uint32_t id, const wxString& name);
    // The item of a node of the control's scene; the name "NoneNode" when the scene or node is missing.
    wxString GetItemText(std::uint32_t id) const;
    // Rebuilds the list from the scene, as a left click does before the list opens.
    void RefreshList() override;

    // The popup of the last right click, while it exists.
    NodeIDDetailPopup* GetPopup() const { return static_cast<NodeIDDetailPopup*>(ShownPopup()); }

protected:
    IDDetailPopup* MakePopup() override;

private:
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t nodeTypeMask = ALL_NODE_TYPES;
    std::uint32_t autoFromNode = 0;

    wxDECLARE_DYNAMIC_CLASS(NodeIDControl);
};

}  // namespace KELO
