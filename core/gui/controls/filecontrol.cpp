/*
 * Joins a text field and a browse button into one window whose value is a path. Enter in the field
 * and a confirmed dialog both end in SendTextEnter, which reads the path back from the field and
 * reports it as the control's own event. Both ways of construction meet in Init, which needs the
 * window to exist because it makes the child controls. Until then the child pointers are null, and
 * the accessors allow for that.
 */
#include "gui/controls/filecontrol.h"

#include "gui/controls/filecontrolicons.h"

#include <wx/bmpbuttn.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

namespace KELO {

wxIMPLEMENT_DYNAMIC_CLASS(FileControl, wxWindow);

namespace {

// Testing bit 0 instead of the whole value lets mode carry further dialog flags: wxFD_SAVE |
// wxFD_OVERWRITE_PROMPT is 6, bit 0 is clear, and the save icon is chosen.
wxBitmap IconFor(int mode) { return wxBitmap((mode & 1) ? FILE_OPEN_ICON : FILE_SAVE_ICON); }

}  // namespace

FileControl::FileControl(wxWindow* parent, wxWindowID id, const wxString& path, int mode, const wxString& wildcardText,
                         bool file)
{
    // The qualified call makes just the window. The class's own Create would run Init with the
    // defaults, and the next line would then build a second set of children.
    wxWindow::Create(parent, id, wxDefaultPosition, wxDefaultSize, 0, "panel");
    Init(path, mode, wildcardText, file);
}

bool FileControl::Create(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style,
                         const wxString& name)
{
    if (!wxWindow::Create(parent, id, position, size, style, name)) return false;
    Init(wxString(), wxFD_OPEN, "*.*", true);
    return true;
}

void FileControl::Init(const wxString& path, int mode, const wxString& wildcardText, bool file)
{
    dialogMode = mode;
    wildcard = wildcardText;
    chooseFile = file;
    // Without wxTE_PROCESS_ENTER the field would not send the wxEVT_TEXT_ENTER that is bound
    // below.
    textCtrl = new wxTextCtrl(this, wxID_ANY, NormalizePath(path), wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER,
                              wxDefaultValidator, "text");
    browseButton = new wxBitmapButton(this, wxID_ANY, IconFor(mode), wxDefaultPosition, wxDefaultSize, wxBU_AUTODRAW,
                                      wxDefaultValidator, "button");
    const wxSize buttonSize = browseButton->GetSize();
    // The wider minimum has to be set before SetSizeHints, which sizes the control from the
    // minimum sizes of its children.
    browseButton->SetMinSize(wxSize(buttonSize.GetWidth() + 6, buttonSize.GetHeight()));
    textCtrl->Bind(wxEVT_TEXT_ENTER, &FileControl::onTextEnter, this);
    browseButton->Bind(wxEVT_BUTTON, &FileControl::onBrowse, this);
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(textCtrl, 0);
    sizer->Add(browseButton, 0);
    SetSizer(sizer);
    sizer->SetSizeHints(this);
}

wxString FileControl::NormalizePath(const wxString& path)
{
    wxString normal = path;
    const wxUniChar separator = wxFileName::GetPathSeparator();
    // Replaces one character by one, so the length stays the same: with '/' as separator, "a\b/c"
    // becomes "a/b/c".
    for (wxString::iterator c = normal.begin(); c != normal.end(); ++c)
        if (*c == '\\' || *c == '/') *c = separator;
    return normal;
}

wxString FileControl::GetValue() const { return textCtrl ? textCtrl->GetValue() : wxString(); }

void FileControl::SetValue(const wxString& path)
{
    // ChangeValue, unlike the field's SetValue, sends no wxEVT_TEXT.
    if (textCtrl) textCtrl->ChangeValue(NormalizePath(path));
}

void FileControl::SetDescription(const wxString& text)
{
    message = text;
    if (textCtrl) textCtrl->SetToolTip(text);
    if (browseButton) browseButton->SetToolTip(text);
}

void FileControl::SetMode(int mode)
{
    dialogMode = mode;
    if (browseButton) {
        browseButton->SetBitmapLabel(IconFor(mode));
        browseButton->SetBitmapPosition(wxLEFT);
    }
}

void FileControl::SendTextEnter()
{
    // The event carries the control's ID and object, so handlers outside see this control and not
    // the inner field. The normalised path travels in the event; the field keeps the text as
    // typed.
    wxCommandEvent event(wxEVT_TEXT_ENTER, GetId());
    event.SetEventObject(this);
    event.SetString(NormalizePath(GetValue()));
    ProcessWindowEvent(event);
}

void FileControl::onTextEnter(wxCommandEvent&)
{
    // The field's own Enter ends here; the control's event stands for it.
    SendTextEnter();
}

void FileControl::onBrowse(wxCommandEvent&) { Browse(); }

void FileControl::Browse()
{
    wxString chosen;
    // A cancelled dialog leaves the field as it is and sends no event.
    if (!ChoosePath(NormalizePath(GetValue()), chosen)) return;
    // The field must hold the new path before SendTextEnter, which takes its text from there.
    if (textCtrl) textCtrl->ChangeValue(chosen);
    SendTextEnter();
}

bool FileControl::ChoosePath(const wxString& start, wxString& chosen)
{
    if (chooseFile) {
        wxFileDialog dialog(this, message, wxString(), start, wildcard, dialogMode, wxDefaultPosition, wxDefaultSize,
                            "filedlg");
        if (dialog.ShowModal() != wxID_OK) return false;
        chosen = dialog.GetPath();
        return true;
    }
    wxDirDialog dialog(this, message, start, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST, wxDefaultPosition, wxDefaultSize,
                       "wxDirCtrl");
    if (dialog.ShowModal() != wxID_OK) return false;
    chosen = dialog.GetPath();
    return true;
}

}  // namespace KELO
