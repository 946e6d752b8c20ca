#pragma once
// The control of script parameters: a button holding a multi-line text, labelled "edit" when there is a
// script and "none" when there is not. A click opens ScriptEditorDialog; text the user confirms there
// becomes the value and is reported as a wxEVT_TEXT_ENTER from the button whose string is the whole
// script. Setting the value from the program sends nothing.

#include <wx/button.h>
#include <wx/dialog.h>

#include <functional>

class wxConfigBase;
class wxStaticText;
class wxTextCtrl;

namespace KELO {

// Where the dialog keeps its position and size ("/ScriptEditorDialog/..."): the GUI settings of the
// kernel current when asked, or null (the defaults are used and nothing is kept).
using GuiSettingsSource = std::function<wxConfigBase*()>;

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
    void SetSettingsSource(GuiSettingsSource source) { settings = std::move(source); }
    // The dialog while it runs, else null.
    ScriptEditorDialog* GetOpenDialog() const { return openDialog; }

private:
    void OnClick(wxCommandEvent& event);

    wxString script;
    ScriptEditorDialog* openDialog = nullptr;
    GuiSettingsSource settings;
    wxDECLARE_DYNAMIC_CLASS(ScriptEditor);
};

// A modal dialog with the script in a multi-line text field and Ok and Cancel buttons, ending with
// wxID_OK or wxID_CANCEL. It opens where it was last left, with the size it was given.
class ScriptEditorDialog : public wxDialog {
public:
    ScriptEditorDialog(wxWindow* parent, wxWindowID id, const wxString& script, const wxString& title, const wxPoint& position,
                       const wxSize& size, long style, GuiSettingsSource settings = {});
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
    GuiSettingsSource settings;
};

}  // namespace KELO
