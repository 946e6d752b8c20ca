#include "gui/mainwindow/logtextpane.h"

#include <wx/msgdlg.h>
#include <wx/textctrl.h>

namespace KELO {

namespace {
wxColour LevelColour(int level)
{
    switch (level) {
    case 0:
    case 1: return wxColour(255, 0, 0);
    case 2: return wxColour(128, 0, 0);
    case 5:
    case 6:
    case 7:
    case 8: return wxColour(0, 128, 0);
    default: return wxColour(0, 0, 0);
    }
}
}  // namespace

void LogTextPane::AppendRecord(const wxString& head, const wxString& text, int level)
{
    if (!control) return;
    control->SetDefaultStyle(wxTextAttr(LevelColour(level)));
    control->AppendText(head + CutLongLines(text));
}

void LogTextPane::ShowFatal(const wxString& text) { wxSafeShowMessage("Fatal Error", text); }

}  // namespace KELO
