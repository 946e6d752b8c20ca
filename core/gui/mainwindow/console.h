#pragma once
// The console: a one-line entry that runs each entered line through the interpreter on the GUI thread.
// It keeps a history of executed lines in "console.log" (UTF-8, the most recent ones), walked with Up
// and Down; its last entry, the current-line slot, holds the line being typed, so the arrows can return
// to it. Tab completes command names, file paths and module names; a hint beside the console shows the
// usage of the commands that match what is typed; pasted text runs line by line and pasted files are
// imported.

#include <wx/textctrl.h>

#include <functional>
#include <vector>

class wxStaticText;

namespace KELO {

class Kernel;

class Console : public wxTextCtrl {
public:
    // At most this many lines are kept, in memory and in the history file.
    static constexpr std::size_t HISTORY_LIMIT = 1000;

    // historyPath: the history file (empty: none). The kernel is asked for its interpreter and module
    // files when they are needed: the console is made before the kernel.
    Console(wxWindow* parent, const wxString& historyPath, std::function<Kernel*()> kernel);

    const std::vector<wxString>& GetHistory() const { return history; }
    std::size_t GetHistoryIndex() const { return historyIndex; }
    wxStaticText* GetHintWindow() const { return hint; }

    // The key handling, also for tests: Tab completion, and the paste of a text or of files.
    void Complete();
    void PasteText(const wxString& text);
    void PasteFiles(const std::vector<wxString>& files);
    // Runs the console's text as Enter does.
    void Enter();
    void ShowHint(const std::vector<wxString>& texts);

private:
    void OnKeyDown(wxKeyEvent& event);
    void OnEnter(wxCommandEvent& event);
    void OnText(wxCommandEvent& event);
    void LoadHistory();
    void AppendToHistoryFile(const wxString& line);
    // Writes the kept lines as the whole file (replacing it only once written).
    void RewriteHistoryFile();
    void ReportWriteFailure();
    void TrimHistory();
    void SetText(const wxString& text);
    // The usage texts of the commands starting with the text.
    std::vector<wxString> Usages(const wxString& text);
    void UpdateHint(const wxString& text);
    void PasteClipboard();

    std::vector<wxString> history;   // executed lines, then the current-line slot
    std::size_t historyIndex = 0;
    wxStaticText* hint = nullptr;
    wxString historyPath;
    std::function<Kernel*()> kernel;
    std::size_t fileLines = 0;        // lines in the history file, as far as this console knows
    bool writeFailureReported = false;
};

}  // namespace KELO
