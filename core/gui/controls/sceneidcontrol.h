#pragma once
// The control of scene-ID parameters, the twin of the node-ID control: a read-only combo box whose
// items name the open scenes, "<id> (<name>)", with "65535 (NoneScene)" first. A left click refills the
// list; choosing an item posts its text as the parameter's new value. A right click opens a popup with
// the parameter's two automatic modes, "Auto from node" (bit 0) and "Auto" (bit 1, follow the active
// render window); a mode that changes there is posted as "AutoFromNodeMode %i" or "AutoMode %i".
//
// Values set from the program post nothing. An ID that names no scene shows as the none item, and
// the list never holds two of them.

#include "gui/controls/idcombobox.h"

#include <cstdint>

namespace KELO {

class Scene;
class SceneIDControl;

// The check boxes "Auto from node", then "Auto".
class SceneIDDetailPopup : public IDDetailPopup {
public:
    SceneIDDetailPopup(SceneIDControl* control, std::uint32_t bits);

protected:
    void Apply(std::uint32_t bits) override;

private:
    SceneIDControl* control;
};

class SceneIDControl : public IDComboBox {
public:
    enum AutoModeBits : std::uint32_t {
        AUTO_FROM_NODE = 1,
        AUTO_ACTIVE_WINDOW = 2,
    };
    static constexpr std::uint16_t NONE_SCENE_ID = 0xFFFF;

    SceneIDControl() = default;
    // A read-only combo box without items, as a parameter page makes one; BindEvents follows.
    SceneIDControl(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& position, const wxSize& size, long style,
                   const wxString& name);
    ~SceneIDControl() override;

    void BindEvents(const ControlContext& context);

    // Shows the scene whose ID is the text's leading number (an empty text reads as 0); posts nothing.
    // A text whose number does not fit 32 bits changes nothing.
    void SetValue(const wxString& text) override;
    // Stores the bits; each mode that changed is posted, "Auto from node" first.
    void SetAutoMode(std::uint32_t bits);
    std::uint32_t GetAutoMode() const { return autoMode; }

    // "<id> (<name>)" of the scene, or "65535 (NoneScene)" for none.
    static wxString FormatItem(const Scene* scene);
    // Rebuilds the list from the open scenes, as a left click does before the list opens.
    void RefreshList() override;

    SceneIDDetailPopup* GetPopup() const { return static_cast<SceneIDDetailPopup*>(ShownPopup()); }

protected:
    IDDetailPopup* MakePopup() override;

private:
    std::uint32_t autoMode = 0;

    wxDECLARE_DYNAMIC_CLASS(SceneIDControl);
};

}  // namespace KELO
