#pragma once
// The control of file and folder parameters: a text field with a path and a small button that opens
// a file dialog (open or save) or a folder dialog. When the user confirms a path, by Enter in the field
// or in a dialog, the control sends wxEVT_TEXT_ENTER whose text is the path with its separators made
// native. Setting the path from the program sends nothing.

#include <wx/window.h>

class wxBitmapButton;
class wxTextCtrl;

namespace KELO {

class FileControl : public wxWindow {
public:
    // For creation by class name: Create (with the defaults of an XRC-placed control) follows.
    FileControl() = default;
    // mode: wxFD_OPEN or wxFD_SAVE; chooseFile false: a folder dialog.
    FileControl(wxWindow* parent, wxWindowID id, const wxString& path, int mode, const wxString& wildcard, bool chooseFile);

    // The window, then an empty path, the open dialog, "*.*" and the file dialog.
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& position = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = "panel");

    // Every '\' and '/' becomes the platform's path separator.
    static wxString NormalizePath(const wxString& path);

    // The field's text as it is (not normalised).
    wxString GetValue() const;
    // The field shows the normalised path; no event is sent.
    void SetValue(const wxString& path);
    // The title of the dialogs and the tooltip of the field and the button.
    void SetDescription(const wxString& text);
    // wxFD_OPEN or wxFD_SAVE; the button shows the open icon when bit 0 is set, else the save icon.
    void SetMode(int mode);
    void SetWildcard(const wxString& text) { wildcard = text; }
    void SetChooseFile(bool file) { chooseFile = file; }

    int GetMode() const { return dialogMode; }
    wxString GetWildcard() const { return wildcard; }
    bool GetChooseFile() const { return chooseFile; }
    wxString GetMessage() const { return message; }
    wxTextCtrl* GetTextControl() const { return textCtrl; }
    wxBitmapButton* GetBrowseButton() const { return browseButton; }

    // Runs the browse dialog as the button does.
    void Browse();

protected:
    // Shows the dialog (file or folder) starting at start; true with the chosen path on OK. Tests
    // replace it; the program's dialogs are modal.
    virtual bool ChoosePath(const wxString& start, wxString& chosen);

private:
    void Init(const wxString& path, int mode, const wxString& wildcardText, bool file);
    void SendTextEnter();
    void onTextEnter(wxCommandEvent& event);
    void onBrowse(wxCommandEvent& event);

    wxTextCtrl* textCtrl = nullptr;
    wxBitmapButton* browseButton = nullptr;
    wxString message;
    wxString wildcard;
    int dialogMode = 1;
    bool chooseFile = true;

    wxDECLARE_DYNAMIC_CLASS(FileControl);
};

}  // namespace KELO
