#pragma once
// What the node-ID and scene-ID controls share: a read-only combo box of "<id> (<name>)" items that
// refills its list on a left click or when the list opens, shows the values the program sets without
// posting them, posts what the user chooses, and opens a popup of check boxes on a right click.

#include "gui/controls/controlcontext.h"

#include <wx/combobox.h>
#include <wx/popupwin.h>
#include <wx/weakref.h>

#include <cstdint>
#include <optional>
#include <vector>

class wxCheckBox;

namespace KELO {

// The check boxes of a right click. Dismissing the popup hands the boxes to its control; it is then
// destroyed.
class IDDetailPopup : public wxPopupTransientWindow {
public:
    // One box per label, checked where the bit of its position is set in bits.
    IDDetailPopup(wxWindow* owner, const std::vector<wxString>& labels, std::uint32_t bits);

    // The boxes in label order.
    const std::vector<wxCheckBox*>& GetCheckBoxes() const { return checks; }
    // Closes the popup as a click outside it does.
    void Close() { DismissAndNotify(); }

protected:
    void OnDismiss() override;
    // The checked boxes as bits, the first box bit 0.
    virtual void Apply(std::uint32_t bits) = 0;

private:
    std::vector<wxCheckBox*> checks;
};

class IDComboBox : public wxComboBox {
public:
    // Hands the control what it reaches of the kernel and binds the clicks and the list's opening; the
    // derived control binds the events that carry the user's value to OnUserValue.
    void BindEvents(const ControlContext& context);
    // Rebuilds the list, as a left click does before the list opens.
    virtual void RefreshList() = 0;

protected:
    IDComboBox() = default;
    // A read-only combo box without items, as a parameter page makes one; BindEvents follows.
    IDComboBox(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& position, const wxSize& size,
               long style, const wxString& name);

    // The popup of a right click, made anew each time.
    virtual IDDetailPopup* MakePopup() = 0;
    // The popup of the last right click, while it exists.
    IDDetailPopup* ShownPopup() const { return popup.get(); }
    // Selects the item whose leading ID is id, relabelled to label, or appends label and shows it;
    // posts nothing.
    void ShowItem(std::uint32_t id, const wxString& label);
    // The ID that the selected item, or else the text, starts with.
    std::optional<std::uint32_t> CurrentID() const;
    // Replaces the items and selects one; posts nothing.
    void ReplaceItems(const wxArrayString& items, int selection);
    // Posts the event's text as the parameter's new value, unless the program made the change.
    void OnUserValue(wxCommandEvent& event);

    ControlContext context;

private:
    void onLeftDown(wxMouseEvent& event);
    void onDropDown(wxCommandEvent& event);
    void onRightDown(wxMouseEvent& event);

    // Set while the program changes the items or the text, so that the toolkit's events of those
    // changes are not taken for the user's choice.
    bool settingFromProgram = false;
    wxWeakRef<IDDetailPopup> popup;
};

}  // namespace KELO
