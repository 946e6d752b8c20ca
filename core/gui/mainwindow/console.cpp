#include "gui/mainwindow/console.h"

#include "base/textparser.h"
#include "kernel/interpreter/interpreter.h"
#include "kernel/kernel.h"

#include <wx/filename.h>
#include <wx/textfile.h>
#include <wx/wfstream.h>

namespace KELO {

namespace {
constexpr std::size_t HISTORY_LIMIT = 1000;

Interpreter* TheInterpreter()
{
    Kernel* kernel = Kernel::Get();
    return kernel ? &kernel->GetInterpreter() : nullptr;
}

// The common beginning of every candidate.
wxString CommonPrefix(const std::vector<wxString>& list)
{
    if (list.empty()) return wxString();
    wxString prefix = list.front();
    for (const wxString& entry : list) {
        std::size_t n = 0;
        while (n < prefix.length() && n < entry.length() && prefix[n] == entry[n]) ++n;
        prefix.Truncate(n);
    }
    return prefix;
}
}  // namespace

Console::Console(wxWindow* parent, const wxString& historyFile_)
    : wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(480, 24), wxTE_PROCESS_ENTER | wxTE_PROCESS_TAB),
      historyFile(historyFile_)
{
    LoadHistory();
    Bind(wxEVT_TEXT_ENTER, &Console::OnEnter, this);
    Bind(wxEVT_KEY_DOWN, &Console::OnKeyDown, this);
}

void Console::LoadHistory()
{
    if (historyFile.empty() || !wxFileName::FileExists(historyFile)) return;
    wxFileInputStream stream(historyFile);
    if (!stream.IsOk()) return;
    TextParser parser(&stream, 10000, 100);
    for (;;) {
        parser.SkipChars("\r\n");
        if (parser.Cursor() >= parser.End()) break;
        const wxString line = parser.ReadLine();
        if (!line.Strip(wxString::both).empty()) history.push_back(line);
    }
    if (history.size() > HISTORY_LIMIT) history.erase(history.begin(), history.end() - HISTORY_LIMIT);
    browse = history.size();
}

void Console::AppendToHistoryFile(const wxString& line)
{
    if (historyFile.empty()) return;
    wxFileName(historyFile).Mkdir(0700, wxPATH_MKDIR_FULL);
    wxFile file;
    if (!file.Open(historyFile, wxFile::write_append)) return;
    file.Write(line + "\n", wxConvUTF8);
}

bool Console::Run(const wxString& line)
{
    if (line.Strip(wxString::both).empty()) return false;
    history.push_back(line);
    browse = history.size();
    AppendToHistoryFile(line);
    if (Interpreter* interpreter = TheInterpreter()) interpreter->Execute(line);
    return true;
}

bool Console::Complete()
{
    Interpreter* interpreter = TheInterpreter();
    if (!interpreter) return false;
    const wxString text = GetValue();
    std::vector<wxString> candidates;
    const int blank = text.Find(' ', true);
    wxString completed;
    if (blank == wxNOT_FOUND) {
        // The candidates are usage lines: the command is their first word.
        interpreter->CompleteCommand(text, candidates);
        for (wxString& usage : candidates) usage = usage.BeforeFirst(' ');
        completed = CommonPrefix(candidates);
        if (candidates.size() == 1) completed += " ";
    } else {
        // The candidates are paths; a name typed without a folder is completed without one.
        const wxString head = text.Left(std::size_t(blank) + 1), tail = text.Mid(std::size_t(blank) + 1);
        interpreter->CompleteFileName(tail, candidates);
        wxString common = CommonPrefix(candidates);
        if (!tail.StartsWith("./") && common.StartsWith("./")) common = common.Mid(2);
        completed = common.empty() ? wxString() : head + common;
    }
    if (completed.length() <= text.length()) return false;
    ChangeValue(completed);
    SetInsertionPointEnd();
    return true;
}

void Console::OnEnter(wxCommandEvent&)
{
    const wxString line = GetValue();
    Clear();
    Run(line);
}

void Console::OnKeyDown(wxKeyEvent& event)
{
    switch (event.GetKeyCode()) {
    case WXK_TAB:
        Complete();
        return;
    case WXK_UP:
        if (browse > 0) {
            --browse;
            ChangeValue(history[browse]);
            SetInsertionPointEnd();
        }
        return;
    case WXK_DOWN:
        if (browse < history.size()) {
            ++browse;
            ChangeValue(browse < history.size() ? history[browse] : wxString());
            SetInsertionPointEnd();
        }
        return;
    default:
        event.Skip();
    }
}

}  // namespace KELO
