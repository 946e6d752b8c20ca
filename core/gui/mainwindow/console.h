#pragma once
// The console: a one-line entry that runs each entered line through the interpreter on the GUI thread,
// completes command and file names with Tab, and keeps a history ("console.log" in the per-user
// folder) that Up and Down walk through.

#include <wx/textctrl.h>

#include <vector>

namespace KELO {

class Console : public wxTextCtrl {
public:
    Console(wxWindow* parent, const wxString& historyFile);

    // Runs a line as if it had been typed; blank lines do nothing. Returns whether it ran.
    bool Run(const wxString& line);
    // Completes the text as Tab does; returns whether the text changed.
    bool Complete();
    const std::vector<wxString>& History() const { return history; }

private:
    void OnEnter(wxCommandEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void LoadHistory();
    void AppendToHistoryFile(const wxString& line);

    wxString historyFile;
    std::vector<wxString> history;
    std::size_t browse = 0;   // position while walking the history; history.size() = the fresh line
};

}  // namespace KELO
