/*
 * Builds a one-row modal dialog and remembers its position between uses. The text field and both
 * buttons report to OnButton, which tells them apart by the event's source and ends the modal
 * loop. The kernel is touched only while its life token holds, at creation and again at
 * destruction; without it the dialog opens at (100, 100) and its position is not kept.
 */
#include "scenegraph/gui/finddialog.h"

#include "gui/services/windowgeometry.h"
#include "kernel/kernel.h"

#include <wx/button.h>
#include <wx/sizer.h>

namespace KELO {

namespace {
const char* const GEOMETRY_PREFIX = "/SceneGraph/FindDialog/";
}

FindDialog::FindDialog(wxWindow* parent, wxWindowID id, const wxString& title, Kernel* owner)
    : wxDialog(parent, id, title, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      kernel(owner), kernelLife(owner ? owner->GetLifeToken() : std::weak_ptr<const void>())
{
    text = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    exact = new wxCheckBox(this, wxID_ANY, "exact match");
    ok = new wxButton(this, wxID_ANY, "OK");
    cancel = new wxButton(this, wxID_ANY, "Cancel");
    auto* sizer = new wxGridSizer(1, 4, 25, 4);
    sizer->Add(text, 0, 0, 0);
    sizer->Add(exact, 0, 0, 0);
    sizer->Add(ok, 0, 0, 0);
    sizer->Add(cancel, 0, 0, 0);
    SetSizerAndFit(sizer);
    text->Bind(wxEVT_TEXT_ENTER, &FindDialog::OnButton, this);
    ok->Bind(wxEVT_BUTTON, &FindDialog::OnButton, this);
    cancel->Bind(wxEVT_BUTTON, &FindDialog::OnButton, this);
    if (!kernelLife.expired() && kernel && kernel->GetGUISettings())
        RestoreWindowGeometry(*kernel->GetGUISettings(), *this, GEOMETRY_PREFIX, wxPoint(100, 100), GetSize(), false);
    else
        Move(100, 100);
    text->SetFocus();
}

// The kernel may have gone while the dialog was open, hence the second check of the token.
FindDialog::~FindDialog()
{
    if (!kernelLife.expired() && kernel && kernel->GetGUISettings())
        SaveWindowGeometry(*kernel->GetGUISettings(), *this, GEOMETRY_PREFIX, false);
}

void FindDialog::OnButton(wxCommandEvent& event)
{
    // A source other than the field or the ok button counts as cancel.
    const bool accept = event.GetEventObject() == text || event.GetEventObject() == ok;
    EndModal(accept ? wxID_OK : wxID_CANCEL);
}

}  // namespace KELO
