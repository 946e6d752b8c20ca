/*
 * Checks how a path gets into the file control and when the control tells its parent. Paths come
 * from the program, from typing followed by Enter, or from the browse dialog, and backslashes
 * become slashes on the way, for typed text only at Enter. Recorders on the parent frame show that
 * Enter and a dialog choice send a wxEVT_TEXT_ENTER, while a value set by the program or a
 * cancelled dialog sends none.
 */
#include "gui/controls/filecontrol.h"

#include "core/gui/controls/controltesting.h"

#include <gtest/gtest.h>
#include <wx/bmpbuttn.h>
#include <wx/filedlg.h>
#include <wx/textctrl.h>

#include <optional>

namespace KELO {
namespace {

// The dialog answers what the test says instead of waiting for a user.
class ScriptedFileControl : public FileControl {
public:
    using FileControl::FileControl;
    // No value means the user cancels.
    std::optional<wxString> answer;
    wxString askedStart;

protected:
    bool ChoosePath(const wxString& start, wxString& chosen) override
    {
        // Recorded before the answer is looked at, so the start path is known after a cancel too.
        askedStart = start;
        if (!answer) return false;
        chosen = *answer;
        return true;
    }
};

class FileControlTest : public Testing::ControlFixture {
protected:
    // Sends the event straight to the text field's handlers, as no real key press is available.
    static void Enter(FileControl& control)
    {
        wxCommandEvent enter(wxEVT_TEXT_ENTER, control.GetTextControl()->GetId());
        enter.SetEventObject(control.GetTextControl());
        control.GetTextControl()->ProcessWindowEvent(enter);
    }
};

TEST_F(FileControlTest, EnterSendsTheNormalisedPathFromTheControl)
{
    auto* control = new FileControl(frame, 42, "C:\\data/a.ies", wxFD_OPEN, "*.ies", true);
    EXPECT_EQ(control->GetTextControl()->GetValue(), "C:/data/a.ies");   // '/' is the separator here
    Testing::EventRecorder enters(*frame, wxEVT_TEXT_ENTER);
    control->SetValue("x\\y.txt");   // from the program: nothing
    EXPECT_TRUE(enters.texts.empty());
    EXPECT_EQ(control->GetValue(), "x/y.txt");

    // ChangeValue() sets the field without a change event and past the control's own SetValue(),
    // so the backslash stays until Enter.
    control->GetTextControl()->ChangeValue("typed\\name");
    EXPECT_EQ(control->GetValue(), "typed\\name");   // as typed
    Enter(*control);
    Enter(*control);   // unchanged: sent again
    EXPECT_EQ(enters.texts, (std::vector<std::string>{"typed/name", "typed/name"}));
    EXPECT_EQ(enters.objects, (std::vector<wxObject*>{static_cast<wxObject*>(control), static_cast<wxObject*>(control)}));   // the field's own Enter ends there
}

TEST_F(FileControlTest, ADialogChoiceIsSentAndACancelIsNot)
{
    auto* control = new ScriptedFileControl(frame, wxID_ANY, "start\\here.txt", wxFD_SAVE, "*.txt", true);
    Testing::EventRecorder enters(*frame, wxEVT_TEXT_ENTER);
    // No answer is set yet, so this first dialog is a cancel and must leave the value alone.
    control->Browse();
    EXPECT_EQ(control->askedStart, "start/here.txt");
    EXPECT_TRUE(enters.texts.empty());
    EXPECT_EQ(control->GetValue(), "start/here.txt");
    control->answer = "/chosen/file.txt";
    control->Browse();
    EXPECT_EQ(control->GetValue(), "/chosen/file.txt");
    EXPECT_EQ(enters.texts, std::vector<std::string>{"/chosen/file.txt"});
}

TEST_F(FileControlTest, ModesAndDescriptionOfACreatedControl)
{
    // Two-step creation: the default constructor makes no window, so Create() has to come before
    // any other call.
    auto* control = new FileControl;
    ASSERT_TRUE(control->Create(frame, wxID_ANY));
    EXPECT_EQ(control->GetMode(), wxFD_OPEN);
    EXPECT_EQ(control->GetWildcard(), "*.*");
    EXPECT_TRUE(control->GetChooseFile());
    // The default window name of a wxPanel.
    EXPECT_EQ(control->GetName(), "panel");
    control->SetMode(wxFD_SAVE);
    EXPECT_EQ(control->GetMode(), wxFD_SAVE);
    control->SetDescription("IES profile");
    EXPECT_EQ(control->GetMessage(), "IES profile");
    EXPECT_EQ(control->GetTextControl()->GetToolTipText(), "IES profile");
    EXPECT_EQ(control->GetBrowseButton()->GetToolTipText(), "IES profile");
}

}  // namespace
}  // namespace KELO
