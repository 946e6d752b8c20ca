/*
 * A command line with history, completion and a hint label. The history list ends with a slot for
 * the line being typed; arrow keys move an index through the list, and Enter turns the slot into a
 * history line, executes it and opens a new slot. Text set by the program raises no text event, so
 * methods that change the line update the slot themselves where it should follow. Pasted lines and
 * files go through the same Enter as typed ones. The history file is appended to line by line and
 * rewritten when it has grown too long.
 */
#include "gui/mainwindow/console.h"

#include "base/loghelper.h"
#include "base/text/textparser.h"
#include "kernel/interpreter/interpreter.h"
#include "kernel/io/filereplacer.h"
#include "kernel/kernel.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/file.h>
#include <wx/filename.h>
#include <wx/stattext.h>
#include <wx/wfstream.h>

#include <algorithm>

namespace KELO {

namespace {
// The longest beginning every text shares, letter case counting.
wxString CommonPrefix(const std::vector<wxString>& texts)
{
    if (texts.empty()) return wxString();
    wxString prefix = texts.front();
    for (const wxString& text : texts) {
        std::size_t n = 0;
        while (n < prefix.length() && n < text.length() && prefix[n] == text[n]) ++n;
        // The prefix can only shrink: "importscene" and "importmodel" leave "import", and a text
        // with nothing in common leaves it empty for the rest of the loop.
        prefix.Truncate(n);
    }
    return prefix;
}

// The history file is UTF-8; a line that is not (an older file) is taken byte for byte.
wxString FromFileLine(const wxString& bytesAsLatin1)
{
    // Latin-1 maps each character to one byte, so this recovers the bytes as they stand in the
    // file.
    const wxScopedCharBuffer bytes = bytesAsLatin1.mb_str(wxConvISO8859_1);
    const wxString decoded = wxString::FromUTF8(bytes.data(), bytes.length());
    // FromUTF8 gives an empty string for invalid input. The bytes C3 A9 decode to one accented
    // letter, while a lone E9 is not valid UTF-8 and keeps its Latin-1 reading.
    return decoded.empty() && bytes.length() > 0 ? bytesAsLatin1 : decoded;
}

// Finds the words anywhere in the text, not just as its first word.
bool ContainsAny(const wxString& text, std::initializer_list<const char*> words)
{
    return std::any_of(words.begin(), words.end(), [&](const char* word) { return text.Contains(word); });
}
}  // namespace

// The style flags are needed for the handlers: without wxTE_PROCESS_ENTER there is no enter event,
// and without wxTE_PROCESS_TAB the Tab key would move the focus instead of completing.
Console::Console(wxWindow* parent, const wxString& historyPath_, std::function<Kernel*()> kernel_)
    : wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(300, 20),
                 wxTE_PROCESS_ENTER | wxTE_PROCESS_TAB | wxTE_NOHIDESEL, wxDefaultValidator, "text"),
      historyPath(historyPath_), kernel(std::move(kernel_))
{
    // A child of the parent window, not of this control, so that it can reach beyond the control's
    // own small area. The parent deletes it.
    hint = new wxStaticText(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    hint->Hide();
    // An empty path means a history for this session only.
    if (!historyPath.empty()) {
        const wxString folder = wxFileName(historyPath).GetPath();
        if (!wxFileName::DirExists(folder)) wxFileName::Mkdir(folder, 0777, wxPATH_MKDIR_FULL);
        LoadHistory();
    }
    // Taken before the slot is added, so it is the slot's index: with three loaded lines it is 3.
    historyIndex = history.size();
    history.emplace_back();   // the current-line slot
    // Bound last, since OnText writes to history.back() and needs the slot to exist.
    Bind(wxEVT_KEY_DOWN, &Console::OnKeyDown, this);
    Bind(wxEVT_TEXT_ENTER, &Console::OnEnter, this);
    Bind(wxEVT_TEXT, &Console::OnText, this);
}

// ---- History ----------------------------------------------------------------------------------------------

void Console::LoadHistory()
{
    if (!wxFileName::FileExists(historyPath)) return;
    wxFileInputStream stream(historyPath);
    if (!stream.IsOk()) return;
    TextParser parser(&stream, 10000, 100);
    // Blank lines, leading blanks and comments are skipped; every other line is one entry.
    for (;;) {
        parser.SkipSpace(" \t\n\r");
        // The cursor at the end may just mean that the buffer is used up. Only when a refill
        // brings nothing more is the file finished.
        if (parser.Cursor() >= parser.End()) {
            parser.FillBuffer(false);
            if (parser.Cursor() >= parser.End()) break;
        }
        history.push_back(FromFileLine(parser.ReadLine()));
    }
    // Counts the lines in the file, not those kept; a rewrite below sets it to the shorter count.
    fileLines = history.size();
    if (history.size() > HISTORY_LIMIT) {
        // The slot is not in the list yet, so exactly HISTORY_LIMIT lines remain, the newest ones.
        history.erase(history.begin(), history.end() - std::ptrdiff_t(HISTORY_LIMIT));
        RewriteHistoryFile();
    }
}

void Console::TrimHistory()
{
    // The slot stays; the oldest lines go.
    while (history.size() > HISTORY_LIMIT + 1) {
        history.erase(history.begin());
        // The remaining lines move down by one, and the index moves along to stay on the same
        // line. After Enter on a full list, one line goes and the index still points at the new
        // slot.
        if (historyIndex > 0) --historyIndex;
    }
}

void Console::ReportWriteFailure()
{
    if (writeFailureReported) return;
    writeFailureReported = true;
    LogHelper("<Console>Cannot write the console history file '" + historyPath + "'; the lines are kept for this session only",
              LOG_WARNING);
}

// Counts each line written and has the file rewritten once it passes twice HISTORY_LIMIT, so a
// rewrite is rare and the file stays bounded. A failed write leaves the count alone and the line
// in memory.
void Console::AppendToHistoryFile(const wxString& line)
{
    if (historyPath.empty()) return;
    const wxString folder = wxFileName(historyPath).GetPath();
    if (!wxFileName::DirExists(folder)) wxFileName::Mkdir(folder, 0777, wxPATH_MKDIR_FULL);
    wxFile file;
    bool written = false;
    {
        wxLogNull quiet;   // reported once below, in our words
        if (file.Open(historyPath, wxFile::write_append)) {
            const wxString text = line + "\n";
            const wxScopedCharBuffer utf8 = text.utf8_str();
            // Closing is part of the test, because buffered data may fail to reach the disk only
            // then.
            written = file.Write(utf8.data(), utf8.length()) == utf8.length() && file.Close();
        }
    }
    if (!written) {
        ReportWriteFailure();
        return;
    }
    // The file only grows between these rewrites, to twice the lines kept.
    if (++fileLines > 2 * HISTORY_LIMIT) RewriteHistoryFile();
}

// Writes the kept lines anew through FileReplacer and commits only if every write succeeded. After
// a failure fileLines keeps its old value, so the next appended line past the limit tries again.
void Console::RewriteHistoryFile()
{
    FileReplacer out(historyPath);
    bool written = out.IsOk();
    std::size_t lines = 0;
    for (std::size_t i = 0; written && i < history.size(); ++i) {
        // While the history is being loaded there is no slot yet; the last entry is then a real
        // line and is written.
        if (i + 1 == history.size() && history[i].empty()) break;   // the current-line slot
        const wxString text = history[i] + "\n";
        const wxScopedCharBuffer utf8 = text.utf8_str();
        written = out.Stream().WriteAll(utf8.data(), utf8.length());
        ++lines;
    }
    if (written && out.Commit()) fileLines = lines;
    else ReportWriteFailure();
}

// ---- Typing ---------------------------------------------------------------------------------------------

void Console::SetText(const wxString& text)
{
    ChangeValue(text);   // no text event: the slot keeps what the user typed
    SetInsertionPointEnd();
}

// Gives no usages for an empty text or while there is no kernel, which makes the hint disappear.
std::vector<wxString> Console::Usages(const wxString& text)
{
    std::vector<wxString> usages;
    Kernel* k = kernel ? kernel() : nullptr;
    if (k && !text.empty()) k->GetInterpreter().CompleteCommand(text, usages);
    return usages;
}

void Console::UpdateHint(const wxString& text)
{
    const std::vector<wxString> usages = Usages(text);
    if (usages.empty()) hint->Hide();
    else ShowHint(usages);
}

void Console::ShowHint(const std::vector<wxString>& texts)
{
    wxString label;
    for (std::size_t i = 0; i < texts.size(); ++i) label += (i ? "\n" : "") + texts[i];
    hint->SetLabel(label);
    // The label must have its final size before the offset below is computed from its width.
    hint->SetSize(hint->GetBestSize());
    const wxPoint at = GetPosition();
    // Lines the hint up with the control's right edge, but at least 100 pixels in, so that the
    // start of the typed text stays visible. For a control 300 wide, a hint of 120 starts at 180,
    // and one of 260 starts at 100 and sticks out.
    const int offset = std::max(GetSize().GetWidth() - hint->GetSize().GetWidth(), 100);
    hint->Move(at.x + offset, at.y);
    hint->Show();
    hint->Raise();
}

// Editing a recalled line writes the result to the slot; the history line itself stays as it was.
void Console::OnText(wxCommandEvent& event)
{
    // What the user typed, after the key: Up and then Down bring exactly this back.
    history.back() = GetValue();
    UpdateHint(GetValue());
    event.Skip();
}

// A return without Skip consumes the key, so the control does not act on it as well.
void Console::OnKeyDown(wxKeyEvent& event)
{
    switch (event.GetKeyCode()) {
    case WXK_TAB:
        Complete();
        return;
    case WXK_ESCAPE:
        ChangeValue(wxString());
        // One past the slot, and the slot keeps the cleared text since ChangeValue raises no
        // event. With three lines the slot is 3 and the index becomes 4, so the first Up brings
        // the cleared text back.
        historyIndex = history.size();
        hint->Hide();
        return;
    case WXK_UP:
        if (historyIndex > 0) --historyIndex;
        // Keeps the index inside the list; the slot is its last valid place.
        historyIndex = std::min(historyIndex, history.size() - 1);
        SetText(history[historyIndex]);
        UpdateHint(GetValue());
        return;
    case WXK_DOWN:
        historyIndex = std::min(historyIndex + 1, history.size() - 1);
        SetText(history[historyIndex]);
        UpdateHint(GetValue());
        return;
    // Ctrl+V is handled here because the clipboard may hold several lines or files, which have to
    // be executed one by one.
    case 'V':
        if (event.GetModifiers() == wxMOD_CONTROL) {
            PasteClipboard();
            return;
        }
        break;
    default:
        break;
    }
    event.Skip();   // the control applies the key; the text event then updates the slot and the hint
}

void Console::OnEnter(wxCommandEvent&) { Enter(); }

void Console::Enter()
{
    const wxString text = GetValue();
    // Trim changes the string it is called on, hence the copy: the text is executed and stored
    // with its trailing blanks. A blank line is neither executed nor remembered.
    if (!wxString(text).Trim(true).empty()) {
        history.back() = text;
        // Set before the new slot is appended, so it is that slot's index and the next Up recalls
        // the line just entered.
        historyIndex = history.size();
        if (Kernel* k = kernel ? kernel() : nullptr) k->GetInterpreter().Execute(text);
        history.emplace_back();
        TrimHistory();
        AppendToHistoryFile(text);
    }
    ChangeValue(wxString());
    hint->Hide();
    SetFocus();
}

// ---- Completion ---------------------------------------------------------------------------------------

void Console::Complete()
{
    Kernel* k = kernel ? kernel() : nullptr;
    if (!k) return;
    wxString text = GetValue();
    // Besides showing the completed text this updates the local copy, which the later stages go on
    // with, and the slot, which SetText leaves alone.
    const auto apply = [&](const wxString& completed) {
        text = completed;
        SetText(text);
        history.back() = text;
    };

    // Command names: the usages' common beginning, up to its first blank.
    const std::vector<wxString> usages = Usages(text);
    if (!usages.empty()) {
        wxString completed = CommonPrefix(usages).BeforeFirst(' ');
        if (usages.size() == 1) completed += " ";
        apply(completed);
        if (usages.size() == 1) return;
    }
    // File paths after the commands that take one.
    if (ContainsAny(text, {"importscene", "bin2c"})) {
        // Splits at the first blank, so a path may itself contain blanks.
        const int blank = text.Find(' ');
        const wxString path = blank == wxNOT_FOUND ? text : text.Mid(std::size_t(blank) + 1);
        std::vector<wxString> candidates;
        k->GetInterpreter().CompleteFileName(path, candidates);
        if (!candidates.empty()) {
            if (candidates.size() > 1) ShowHint(candidates);
            apply((blank == wxNOT_FOUND ? wxString() : text.Left(std::size_t(blank) + 1)) + CommonPrefix(candidates));
        }
    }
    // Module names after the commands that take one.
    if (ContainsAny(text, {"runmodule", "usemodule", "forbidmodule", "addrenderpass", "modhelp", "setparam", "getparam"})) {
        // Splits at the last blank, since a module name is the last word of the line.
        const int blank = text.Find(' ', true);
        const wxString word = blank == wxNOT_FOUND ? text : text.Mid(std::size_t(blank) + 1);
        std::vector<wxString> candidates;
        for (const wxString& file : k->GetModuleFiles()) {
            // The name without folder and extension, which is what the commands take.
            const wxString name = wxFileName(file).GetName();
            if (name.StartsWith(word)) candidates.push_back(name);
        }
        if (!candidates.empty()) {
            // For "usemodule Vi" with ViewA and ViewB as matches, the line becomes "usemodule
            // View" and the hint lists both.
            wxString completed = (blank == wxNOT_FOUND ? wxString() : text.Left(std::size_t(blank) + 1)) + CommonPrefix(candidates);
            if (candidates.size() == 1) {
                // After a parameter command the user goes on with ".param": no blank, and no debug suffix.
                if (!ContainsAny(completed, {"setparam", "getparam"})) completed += " ";
                else if (completed.EndsWith("_d")) completed.RemoveLast(2);
            } else {
                ShowHint(candidates);
            }
            apply(completed);
        }
    }
}

// ---- Paste ----------------------------------------------------------------------------------------------

void Console::PasteClipboard()
{
    wxClipboardLocker locker;
    if (!locker) return;
    std::vector<wxString> files;
    bool hasText = false;
    wxString text;
    if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT)) {
        // The data is copied out here, before anything is pasted.
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data)) {
            hasText = true;
            text = data.GetText();
        }
    }
    if (wxTheClipboard->IsSupported(wxDF_FILENAME)) {
        wxFileDataObject data;
        if (wxTheClipboard->GetData(data))
            for (const wxString& name : data.GetFilenames()) files.push_back(name);
    }
    if (hasText) PasteText(text);
    if (!files.empty()) PasteFiles(files);
}

// Replaces the selection as a normal paste would, but executes each finished line. Pasting "1", a
// line break and "2" between "ab" and "cd" runs "ab1" and leaves "2cd" with the cursor after the
// 2.
void Console::PasteText(const wxString& pasted)
{
    long from = 0, to = 0;
    GetSelection(&from, &to);
    const wxString value = GetValue();
    const std::size_t start = std::min(std::size_t(from), value.length()), stop = std::min(std::size_t(to), value.length());
    const std::size_t following = value.length() - stop;   // the text behind the pasted part
    wxString text = value.Left(start) + pasted + value.Mid(stop);
    // Every complete line runs as if entered.
    for (std::size_t end = text.find_first_of("\r\n"); end != wxString::npos; end = text.find_first_of("\r\n")) {
        SetText(text.Left(end));
        Enter();
        text = text.Mid(end + 1);
        // Skips the whole run of line breaks, so a CR LF pair ends one line, not two, and blank
        // lines disappear.
        const std::size_t rest = text.find_first_not_of("\r\n");
        text = rest == wxString::npos ? wxString() : text.Mid(rest);
    }
    // No text event follows, so the slot and the hint are brought up to date by hand.
    ChangeValue(text);
    history.back() = text;
    // Counted from the end, as the text before the cursor may have been executed: "2cd" has 3
    // characters, 2 of them following, which gives 1.
    SetInsertionPoint(text.length() >= following ? long(text.length() - following) : long(text.length()));
    UpdateHint(text);
}

void Console::PasteFiles(const std::vector<wxString>& files)
{
    // Enter clears the line after each file, so the text typed so far is put aside and shown again
    // at the end.
    const wxString saved = GetValue();
    // Quoted, so that a name with blanks is one file.
    for (const wxString& file : files) {
        SetText("importscene \"" + file + "\"");
        Enter();
    }
    SetText(saved);
}

}  // namespace KELO
