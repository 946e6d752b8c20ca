// The toolkit's modal dialogs behind the main window's commands.
#include "gui/mainwindow/mainwindow.h"

#include <wx/aboutdlg.h>
#include <wx/button.h>
#include <wx/choicdlg.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/ribbon/toolbar.h>
#include <wx/sizer.h>
#include <wx/utils.h>

namespace KELO {

namespace {

// The choice dialogs take wxArrayString. The order is kept, so an index the dialog returns is also
// an index into the caller's vector.
wxArrayString ToArray(const std::vector<wxString>& texts)
{
    wxArrayString array;
    for (const wxString& text : texts) array.Add(text);
    return array;
}

// Builds the compiler, toolkit and build type into one line for the about box. Everything in it is
// fixed when this file is compiled.
wxString BuildDescription()
{
    wxString text;
#if defined(__clang__)
    // Clang defines __GNUC__ as well, so it has to be tested before GCC.
    text << "clang " << __clang_version__;
#elif defined(__GNUC__)
    text << "g++ " << __VERSION__;
#endif
    // The pointer size gives the word width: 8 bytes make "64 bit".
    text << ", " << wxVERSION_STRING << ", " << int(sizeof(void*) * 8) << " bit";
#if defined(NDEBUG)
    text << ", release build";
#else
    text << ", debug build";
#endif
    // Literal text, not derived from the compiler's settings, so a change of the build flags needs
    // a change here.
    text << ", AVX2, static build";
    return text;
}

// Each dialog lives on the stack and runs modally, so a method returns only after the user has
// closed it. Cancelling gives an empty result, -1 or false, depending on the method.
class WxCommandDialogs : public CommandDialogs {
public:
    std::vector<wxString> ChooseFilesToOpen(wxWindow* parent, const wxString& message, const wxString& wildcard) override
    {
        wxFileDialog dialog(parent, message, wxEmptyString, wxEmptyString, wildcard, wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST,
                            wxDefaultPosition, wxDefaultSize, "filedlg");
        std::vector<wxString> paths;
        if (dialog.ShowModal() != wxID_OK) return paths;
        // A dialog that allows several files hands them over through GetPaths; GetPath is for a
        // single choice.
        wxArrayString chosen;
        dialog.GetPaths(chosen);
        for (const wxString& path : chosen) paths.push_back(path);
        return paths;
    }

    // An empty optional means cancelled. The dialog itself asks before an existing file is chosen,
    // so callers get a path the user has agreed to overwrite.
    std::optional<wxString> ChooseFileToSave(wxWindow* parent, const wxString& message, const wxString& folder,
                                             const wxString& file, const wxString& wildcard) override
    {
        wxFileDialog dialog(parent, message, folder, file, wildcard, wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition,
                            wxDefaultSize, "filedlg");
        if (dialog.ShowModal() != wxID_OK) return std::nullopt;
        return dialog.GetPath();
    }

    int ChooseOne(wxWindow* parent, const wxString& message, const wxString& caption, const std::vector<wxString>& choices) override
    {
        // The null pointer means that no client data goes with the entries; the choice comes back
        // by index.
        wxSingleChoiceDialog dialog(parent, message, caption, ToArray(choices), static_cast<void**>(nullptr), wxCHOICEDLG_STYLE);
        // The first entry is marked from the start, so confirming at once returns 0.
        dialog.SetSelection(0);
        return dialog.ShowModal() == wxID_OK ? dialog.GetSelection() : -1;
    }

    // Returns indexes into choices. Confirming with nothing marked gives the same empty vector as
    // cancelling.
    std::vector<int> ChooseSeveral(wxWindow* parent, const wxString& message, const wxString& caption,
                                   const std::vector<wxString>& choices) override
    {
        wxMultiChoiceDialog dialog(parent, message, caption, ToArray(choices), wxCHOICEDLG_STYLE);
        std::vector<int> marked;
        if (dialog.ShowModal() != wxID_OK) return marked;
        for (int index : dialog.GetSelections()) marked.push_back(index);
        return marked;
    }

    bool AskYesNo(wxWindow* parent, const wxString& message, const wxString& caption) override
    {
        // "No" is the default button, and any answer other than yes counts as no.
        return wxMessageBox(message, caption, wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION, parent) == wxYES;
    }

    void OpenDocument(const wxString& path) override
    {
        wxLogNull quiet;   // no error dialogs: a missing viewer leaves the document unopened
        wxLaunchDefaultApplication(path);
    }

    // Takes no parent, so the box is shown without one.
    void ShowAbout() override
    {
        wxAboutDialogInfo info;
        info.SetName("KELO");
#if defined(KELO_REVISION)
        // KELO_REVISION must expand to something that can be appended to a wxString, such as a
        // string literal. The build description goes in as the long version text.
        info.SetVersion(wxString("Revision ") + KELO_REVISION, BuildDescription());
#else
        info.SetVersion("Revision unknown", BuildDescription());
#endif
        info.SetDescription("A virtual-reality toolkit for reviewing engineering models in 3D.");
        info.SetCopyright("Developed 2010-2025");
        info.AddDeveloper("The kernel and scene team");
        info.AddDeveloper("The GUI team");
        info.AddDeveloper("The ray tracing team");
        wxAboutBox(info);
    }

    // Expects rows of up to three cells: module name, shortcut, description. Further cells are
    // ignored and missing ones stay blank.
    void ShowShortcuts(wxWindow* parent, const std::vector<std::vector<wxString>>& rows) override
    {
        wxDialog dialog(parent, wxID_ANY, "Application shortcuts", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog");
        // The dialog owns the sizer once it is set and the child windows through their parent, so
        // nothing here is deleted by hand.
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        auto* list = new wxListCtrl(&dialog, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT, wxDefaultValidator, "listCtrl");
        list->AppendColumn("module name");
        list->AppendColumn("shortcut");
        list->AppendColumn("description");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The list control returns the row it really used. The label is a placeholder that the
            // first cell overwrites; it stays visible only for a row without cells.
            const long row = list->InsertItem(long(i), wxString::Format("shortcut-%i", int(i)));
            for (std::size_t column = 0; column < 3 && column < rows[i].size(); ++column) list->SetItem(row, int(column), rows[i][column]);
        }
        sizer->Add(list, 0, wxEXPAND | wxALL, 5);
        sizer->Add(new wxButton(&dialog, wxID_OK, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button"), 1,
                   wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
        // Sized after the rows are in, because wxLIST_AUTOSIZE measures the longest item of each
        // column.
        for (int column = 0; column < 3; ++column) list->SetColumnWidth(column, wxLIST_AUTOSIZE);
        dialog.SetSizerAndFit(sizer);
        dialog.ShowModal();
    }
};

}  // namespace

// The event knows its toolbar and the tool clicked, which decide where the menu appears. The menu
// remains the caller's.
void CommandDialogs::PopupMenu(wxRibbonToolBarEvent& event, wxMenu& menu) { event.PopupMenu(&menu); }

// The class is local to this file, so callers get it only as the CommandDialogs interface.
std::unique_ptr<CommandDialogs> MakeCommandDialogs() { return std::make_unique<WxCommandDialogs>(); }

}  // namespace KELO
