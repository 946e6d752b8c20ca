#include "gui/controls/idcombobox.h"

#include "kernel/params/idtext.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>

namespace KELO {

// ---- IDDetailPopup ---------------------------------------------------------------------------------

IDDetailPopup::IDDetailPopup(wxWindow* owner, const std::vector<wxString>& labels, std::uint32_t bits)
    : wxPopupTransientWindow(owner, wxBORDER_NONE)
{
    auto* panel = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL, "panel");
    panel->SetBackgroundColour(*wxLIGHT_GREY);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    for (std::size_t n = 0; n < labels.size(); ++n) {
        auto* check = new wxCheckBox(panel, wxID_ANY, labels[n], wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                     "check");
        check->SetValue(((bits >> n) & 1u) != 0);
        checks.push_back(check);
        sizer->Add(check, 0, wxALL, 5);
    }
    panel->SetSizer(sizer);
    sizer->Fit(panel);
    sizer->Fit(this);
}

void IDDetailPopup::OnDismiss()
{
    std::uint32_t bits = 0;
    for (std::size_t n = 0; n < checks.size(); ++n)
        if (checks[n]->GetValue()) bits |= 1u << n;
    Apply(bits);
    // A dismissed popup is never shown again; it goes once the toolkit is done with its dismissal.
    wxTheApp->ScheduleForDestruction(this);
}

// ---- IDComboBox ------------------------------------------------------------------------------------

IDComboBox::IDComboBox(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& position,
                       const wxSize& size, long style, const wxString& name)
{
    Create(parent, id, value, position, size, 0, nullptr, style | wxCB_READONLY, wxDefaultValidator, name);
}

void IDComboBox::BindEvents(const ControlContext& newContext)
{
    context = newContext;
    Bind(wxEVT_LEFT_DOWN, &IDComboBox::onLeftDown, this);
    // On GTK the toolkit keeps the press on the drop-down button to itself; the list is refilled when
    // it opens, then.
    Bind(wxEVT_COMBOBOX_DROPDOWN, &IDComboBox::onDropDown, this);
    Bind(wxEVT_RIGHT_DOWN, &IDComboBox::onRightDown, this);
}

void IDComboBox::ShowItem(std::uint32_t id, const wxString& label)
{
    settingFromProgram = true;
    bool found = false;
    for (unsigned i = 0; i < GetCount(); ++i) {
        if (ReadLeadingID(GetString(i)) != id) continue;
        if (GetString(i) != label) {
            SetString(i, label);
            // Renaming the selected item leaves the shown text as it was (a node first shown before its
            // scene was known would keep "NoneNode"): it is chosen afresh.
            if (GetSelection() == int(i)) wxComboBox::SetSelection(wxNOT_FOUND);
        }
        wxComboBox::SetSelection(int(i));
        found = true;
        break;
    }
    if (!found) {
        Append(label);
        wxComboBox::SetValue(label);
    }
    settingFromProgram = false;
}

std::optional<std::uint32_t> IDComboBox::CurrentID() const
{
    const wxString selected = GetStringSelection();
    return ReadLeadingID(selected.empty() ? GetValue() : selected);
}

void IDComboBox::ReplaceItems(const wxArrayString& items, int selection)
{
    settingFromProgram = true;
    Set(items);
    wxComboBox::SetSelection(selection);
    settingFromProgram = false;
}

void IDComboBox::OnUserValue(wxCommandEvent& event)
{
    event.Skip();
    if (settingFromProgram || event.GetEventObject() != this) return;
    PostControlParamChanged(context, *this, event.GetString());
}

void IDComboBox::onLeftDown(wxMouseEvent& event)
{
    RefreshList();
    event.Skip();
}

void IDComboBox::onDropDown(wxCommandEvent& event)
{
    RefreshList();
    event.Skip();
}

void IDComboBox::onRightDown(wxMouseEvent& event)
{
    IDDetailPopup* made = MakePopup();
    popup = made;
    // The toolkit's placement against the clicked window: below it, or above when there is no room.
    wxWindow* clicked = wxDynamicCast(event.GetEventObject(), wxWindow);
    wxWindow& against = clicked ? *clicked : *this;
    made->Position(against.ClientToScreen(wxPoint(0, 0)), against.GetSize());
    made->Popup(this);
    event.Skip();
}

}  // namespace KELO
