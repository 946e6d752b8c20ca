/*
 * Edits a multi-line text behind a button. OnClick runs a modal dialog, stores a confirmed text
 * that differs with SetValue and then reports it with NotifyValueChanged. The dialog is a child of
 * the button, and its modal run handles other events too, so the button can be destroyed
 * meanwhile; openDialog, the destructor and the weak reference in OnClick together make sure that
 * OnClick alone deletes the dialog. The dialog restores its geometry when built and saves it when
 * destroyed.
 */
#include "gui/controls/scripteditor.h"

#include "gui/services/windowgeometry.h"

#include <wx/config.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

namespace KELO {

namespace {
const wxString SETTINGS_PREFIX = "/ScriptEditorDialog/";
const wxPoint DEFAULT_POSITION(100, 100);
const wxSize DEFAULT_SIZE(252, 130);
}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(ScriptEditor, wxButton);

ScriptEditor::ScriptEditor(wxWindow* parent, wxWindowID id, const wxString& label, const wxString& value)
    : wxButton(parent, id, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button")
{
    Init(value);
}

ScriptEditor::~ScriptEditor()
{
    // The editor goes while its dialog runs (its page was removed): the run ends without taking the
    // text, and the click handler still on the stack deletes the dialog, which is no longer a child
    // of ours that our own end would delete under it.
    if (openDialog) {
        openDialog->EndModal(wxID_CANCEL);
        RemoveChild(openDialog);
        openDialog = nullptr;
    }
}

void ScriptEditor::Init(const wxString& value)
{
    openDialog = nullptr;
    SetValue(value);
    Bind(wxEVT_BUTTON, &ScriptEditor::OnClick, this);
}

void ScriptEditor::SetValue(const wxString& text)
{
    if (text == script) return;
    script = text;
    SetLabel(script.empty() ? "none" : "edit");
}

// Handlers run before ProcessWindowEvent returns. The client data points at the member itself, so
// a handler that needs the text later must copy it.
void ScriptEditor::NotifyValueChanged()
{
    wxCommandEvent changed(wxEVT_TEXT_ENTER, GetId());
    changed.SetEventObject(this);
    changed.SetString(script);
    changed.SetClientData(&script);
    changed.SetInt(0);
    ProcessWindowEvent(changed);
}

void ScriptEditor::OnClick(wxCommandEvent&)
{
    if (openDialog) return;   // one dialog at a time
    auto* dialog = new ScriptEditorDialog(this, wxID_ANY, script, "Script Editor Dialog", wxDefaultPosition, DEFAULT_SIZE,
                                          wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, settings);
    openDialog = dialog;
    wxString copy = script;
    // The button may be gone when ShowModal returns. The reference is null then, and it is tested
    // before the member script is read.
    const wxWeakRef<ScriptEditor> self(this);
    if (dialog->ShowModal() == wxID_OK) copy = dialog->GetScript();
    if (self && copy != script) {
        SetValue(copy);
        NotifyValueChanged();
    }
    // Deleted whether or not the button still exists: the dialog holds its own settings source, so
    // its destructor can save the geometry without the button.
    delete dialog;
    // A handler of the change event may have destroyed the button too, hence the second test.
    if (self) openDialog = nullptr;
}

ScriptEditorDialog::ScriptEditorDialog(wxWindow* parent, wxWindowID id, const wxString& text, const wxString& title,
                                       const wxPoint& position, const wxSize& size, long style, SettingsSource settings_)
    : wxDialog(parent, id, title, position, size, style, "dialog"), script(text), settings(std::move(settings_))
{
    SetSizeHints(wxDefaultSize, wxDefaultSize);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    caption = new wxStaticText(this, wxID_ANY, "script source code", wxDefaultPosition, wxDefaultSize, 0, "staticText");
    sizer->Add(caption, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    textField = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(320, 200), wxTE_MULTILINE | wxTE_PROCESS_ENTER,
                               wxDefaultValidator, "text");
    sizer->Add(textField, 1, wxEXPAND, 0);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    okButton = new wxButton(this, wxID_OK, "Ok", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
    cancelButton = new wxButton(this, wxID_CANCEL, "Cancel", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
    buttons->Add(okButton, 0, wxALL, 5);
    buttons->Add(cancelButton, 0, wxALL, 5);
    // Below the stretching text field the row sits at the bottom anyway; a vertical box takes no
    // vertical alignment.
    sizer->Add(buttons, 0, wxALL, 5);
    SetSizer(sizer);
    Layout();
    CentreOnScreen();
    okButton->Bind(wxEVT_BUTTON, &ScriptEditorDialog::OnButton, this);
    cancelButton->Bind(wxEVT_BUTTON, &ScriptEditorDialog::OnButton, this);
    textField->SetValue(script);
    // This comes after CentreOnScreen and so decides the final place: without settings the dialog
    // ends at 100,100 with a size of 252 by 130, whatever size was passed in.
    wxConfigBase* config = settings ? settings() : nullptr;
    if (config) RestoreWindowGeometry(*config, *this, SETTINGS_PREFIX, DEFAULT_POSITION, DEFAULT_SIZE, true);
    else SetSize(wxRect(DEFAULT_POSITION, DEFAULT_SIZE));
}

ScriptEditorDialog::~ScriptEditorDialog()
{
    // Runs after Ok and Cancel alike, while the window still exists and its position and size can
    // be read.
    if (wxConfigBase* config = settings ? settings() : nullptr) SaveWindowGeometry(*config, *this, SETTINGS_PREFIX, true);
}

void ScriptEditorDialog::OnButton(wxCommandEvent& event)
{
    if (event.GetEventObject() == okButton) {
        // Taken before the run ends, because OnClick calls GetScript once ShowModal returns.
        // Cancel leaves script as it was at construction.
        script = textField->GetValue();
        EndModal(wxID_OK);
    } else {
        EndModal(wxID_CANCEL);
    }
}

}  // namespace KELO
