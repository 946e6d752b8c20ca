/*
 * Queues log records as runs of one colour and moves them into the text control slice by slice on
 * later turns of the GUI thread. AppendRecord fills the queue and asks for a turn; TakeSlice
 * empties it from next onwards; ShowFatal drains it before its message box, so the log is complete
 * on screen by then.
 */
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
    // Levels are compared by colour, so 0 and 1 share a run. The test on next also keeps back()
    // off an empty queue.
    const bool sameColour = next < waiting.size() && LevelColour(waiting.back().level) == LevelColour(level);
    if (sameColour) waiting.back().text << head << CutLongLines(text);
    else waiting.push_back({level, head + CutLongLines(text)});
    AskForTurn();
}

void LogTextPane::AskForTurn()
{
    if (turnAsked) return;
    turnAsked = true;
    control->CallAfter([this, token = std::weak_ptr<int>(alive)] {
        if (token.expired()) return;
        turnAsked = false;
        TakeSlice();
    });
}

void LogTextPane::TakeSlice()
{
    std::size_t taken = 0;
    while (next < waiting.size() && taken < SLICE_CHARS) {
        Run& run = waiting[next];
        wxString part;
        if (run.text.length() <= SLICE_CHARS - taken) {
            part.swap(run.text);
            ++next;
        } else {
            // A slice ends at a record's start (its line break) where it can, so that the control shows
            // whole lines between the turns.
            std::size_t cut = run.text.rfind('\n', SLICE_CHARS - taken);
            // A break at 0 would give an empty part and no progress, so the line is cut instead.
            if (cut == wxString::npos || cut == 0) cut = SLICE_CHARS - taken;
            part = run.text.substr(0, cut);
            run.text.erase(0, cut);
        }
        taken += part.length();
        control->SetDefaultStyle(wxTextAttr(LevelColour(run.level)));
        control->AppendText(part);
    }
    // Emptied runs stay until the last is shown, so next remains a valid index.
    if (next < waiting.size()) {
        AskForTurn();
        return;
    }
    waiting.clear();
    next = 0;
}

void LogTextPane::Flush()
{
    while (next < waiting.size()) TakeSlice();
}

void LogTextPane::ShowFatal(const wxString& text)
{
    Flush();
    wxSafeShowMessage("Fatal Error", text);
}

}  // namespace KELO
