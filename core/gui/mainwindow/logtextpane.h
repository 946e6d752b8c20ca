#pragma once
// The log pane: a read-only rich text control that shows each record in its level's colour, its long
// lines cut (CutLongLines).

#include "kernel/log/flexilog.h"

class wxTextCtrl;
class wxWindow;

namespace KELO {

class LogTextPane : public LogPane {
public:
    explicit LogTextPane(wxTextCtrl* control) : control(control) {}
    void AppendRecord(const wxString& head, const wxString& text, int level) override;
    void ShowFatal(const wxString& text) override;
    wxTextCtrl* GetControl() const { return control; }

private:
    wxTextCtrl* control;   // owned by its parent window
};

}  // namespace KELO
