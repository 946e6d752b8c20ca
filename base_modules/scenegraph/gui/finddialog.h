#pragma once
// The modal dialog in which the user types the name to look for in the scene graph window: a text field,
// "exact match", "OK" and "Cancel" in one row. Enter in the field ends it as "OK" does. It opens where it
// was last closed (the position only, under "/SceneGraph/FindDialog/").

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <memory>

namespace KELO {

class Kernel;

class FindDialog : public wxDialog {
public:
    // kernel: where the position is kept; may be null.
    FindDialog(wxWindow* parent, wxWindowID id, const wxString& title, Kernel* kernel);
    ~FindDialog() override;

    wxString GetText() const { return text->GetValue(); }
    wxTextCtrl* GetTextCtrl() const { return text; }
    wxCheckBox* GetExactMatch() const { return exact; }
    wxButton* GetOkButton() const { return ok; }
    wxButton* GetCancelButton() const { return cancel; }

    // Enter in the field and "OK" end the dialog with wxID_OK, "Cancel" with wxID_CANCEL.
    void OnButton(wxCommandEvent& event);

private:
    Kernel* kernel;
    std::weak_ptr<const void> kernelLife;
    wxTextCtrl* text;
    wxCheckBox* exact;
    wxButton* ok;
    wxButton* cancel;
};

}  // namespace KELO
