#pragma once
// Buttons that hold a value text, standing in for the script editor until that control and its dialog
// are built: it has the class name, class information and the members the parameter pages call, so the
// pages keep working unchanged when the full control arrives. Setting a value from the program sends
// nothing.

#include <wx/button.h>

#include <cstdint>

namespace KELO {

class ValueButton : public wxButton {
public:
    ValueButton() = default;
    ValueButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxString& value);
    void Init(const wxString& value) { SetValue(value); }
    virtual void SetValue(const wxString& text) { value = text; }
    const wxString& GetValue() const { return value; }
    // What the full control sends when the user has chosen a new value.
    void NotifyValueChanged();

private:
    wxString value;
};

class ScriptEditor : public ValueButton {
public:
    using ValueButton::ValueButton;
    ScriptEditor() = default;
    wxDECLARE_DYNAMIC_CLASS(ScriptEditor);
};

}  // namespace KELO
