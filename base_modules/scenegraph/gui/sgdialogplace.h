#pragma once
// What the scene graph window's modeless node dialogs share: at most one of each kind per window (the
// window's open one is found among its children), and a position kept in the GUI settings under a
// prefix of the dialog's own.

#include "kernel/kernel.h"

#include <wx/app.h>
#include <wx/window.h>

#include <memory>

namespace KELO {

// The window's open dialog of the kind, or null; one already on its way out does not count.
template <class DialogKind> DialogKind* FindOpenDialog(const wxWindow& parent)
{
    for (wxWindow* child : parent.GetChildren())
        if (auto* dialog = dynamic_cast<DialogKind*>(child);
            dialog && !dialog->IsBeingDeleted() && !(wxTheApp && wxTheApp->IsScheduledForDestruction(dialog)))
            return dialog;
    return nullptr;
}

// Destroys the window's open dialog of the kind, if any.
template <class DialogKind> void CloseOpenDialog(const wxWindow& parent)
{
    if (DialogKind* dialog = FindOpenDialog<DialogKind>(parent)) dialog->Destroy();
}

// The position of a dialog in the kernel's GUI settings: restored at (100, 100) when none is kept,
// never the size. Does nothing once the kernel is gone.
class DialogPlace {
public:
    DialogPlace(Kernel* kernel, const wxString& prefix)
        : kernel(kernel), life(kernel ? kernel->GetLifeToken() : std::weak_ptr<const void>()), prefix(prefix)
    {
    }
    void Restore(wxWindow& dialog) const;
    void Save(const wxWindow& dialog) const;

private:
    Kernel* kernel;
    std::weak_ptr<const void> life;
    wxString prefix;
};

}  // namespace KELO
