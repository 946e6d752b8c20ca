/*
 * Tells listeners about a chosen value through an ordinary wxWidgets text event.
 */
#include "gui/params/valuebuttons.h"

namespace KELO {

wxIMPLEMENT_DYNAMIC_CLASS(ScriptEditor, wxButton);

ValueButton::ValueButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxString& text)
    : wxButton(parent, id, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button"), value(text)
{
}

void ValueButton::NotifyValueChanged()
{
    wxCommandEvent changed(wxEVT_TEXT_ENTER, GetId());
    changed.SetEventObject(this);
    changed.SetString(value);
    // Handlers run before this returns, and as a command event it also climbs to parent windows.
    HandleWindowEvent(changed);
}

}  // namespace KELO
