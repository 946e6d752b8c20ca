#pragma once
// The control of script parameters: a button holding a multi-line text, labelled "edit" when there is a
// script and "none" when there is not. A click opens ScriptEditorDialog; text the user confirms there
// becomes the value and is reported as a wxEVT_TEXT_ENTER from the button whose string is the whole
// script. Setting the value from the program sends nothing.

#include "gui/controls/controlcontext.h"

#include <wx/button.h>
#include <wx/dialog.h>

class wxStaticText;
class wxTextCtrl;

namespace KELO {

class ScriptEditorDialog;

class ScriptEditor : public wxButton {
public:
    // For XRC: the handler creates the window and then calls Init with an empty text.
    ScriptEditor() = default;
    ScriptEditor(wxWindow* parent, wxWindowID id, const wxString& label, const wxString& value);
    ~ScriptEditor() override;

    void Init(const wxString& value);
    void SetValue(const wxString& text);
    const wxString& GetValue() const { return script; }
    // Reports the script as the user's new value (wxEVT_TEXT_ENTER, the script as its string).
    void NotifyValueChanged();
    // Where the dialog keeps its position and size ("/ScriptEditorDialog/..."); without settings it
    // opens at its defaults and keeps nothing.
    void SetSettings(SettingsSource source) { settings = std::move(source); }
    // The dialog while it runs, else null.
    ScriptEditorDialog* GetOpenDialog() const { return openDialog; }

private:
    void OnClick(wxCommandEvent& event);

    wxString script;
    ScriptEditorDialog* openDialog = nullptr;
    SettingsSource settings;
    wxDECLARE_DYNAMIC_CLASS(ScriptEditor);
};

// A modal dialog with the script in a multi-line text field and Ok and Cancel buttons, ending with
// wxID_OK or wxID_CANCEL. It opens where it was last left, with the size it was given.
class ScriptEditorDialog : public wxDialog {
public:
    ScriptEditorDialog(wxWindow* parent, wxWindowID id, const wxString& script, const wxString& title, const wxPoint& position,
                       const wxSize& size, long style, SettingsSource settings = {});
    ~ScriptEditorDialog() override;

    // The text given at construction, or the one confirmed with Ok.
    const wxString& GetScript() const { return script; }
    wxTextCtrl* GetTextField() const { return textField; }
    wxButton* GetOkButton() const { return okButton; }
    wxButton* GetCancelButton() const { return cancelButton; }

private:
    void OnButton(wxCommandEvent& event);

    wxString script;
    wxStaticText* caption = nullptr;
    wxTextCtrl* textField = nullptr;
    wxButton* okButton = nullptr;
    wxButton* cancelButton = nullptr;
    SettingsSource settings;
};

}  // namespace KELO
