// A script parameter on its page, end to end: the editor's dialog edits the script, Ok makes it the
// parameter's value, and the dialog keeps its place in the kernel's GUI settings.
#include "core/gui/params/paramtesting.h"
#include "gui/controls/scripteditor.h"

#include <wx/config.h>
#include <wx/textctrl.h>

namespace KELO {
namespace {

using Testing::ChangeRecord;

class ScriptParameterTest : public Testing::ParamPaneTest {
protected:
    // Clicks the editor; while its dialog runs, types the text and presses the button.
    void Edit(ScriptEditor& editor, const wxString& text, int button)
    {
        window->CallAfter([&editor, text, button] {
            ScriptEditorDialog* dialog = editor.GetOpenDialog();
            ASSERT_NE(dialog, nullptr);
            dialog->GetTextField()->SetValue(text);
            dialog->Move(140, 90);
            wxWindow* pressed = dialog->FindWindow(button);
            wxCommandEvent click(wxEVT_BUTTON, button);
            click.SetEventObject(pressed);
            pressed->ProcessWindowEvent(click);
            if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
        });
        wxCommandEvent click(wxEVT_BUTTON);
        Testing::Send(editor, click);
        Pump();
    }
};

TEST_F(ScriptParameterTest, AScriptConfirmedInTheDialogBecomesTheParametersValue)
{
    const ParameterID id("Scripted", "onLoad", "0");
    Register(GUIParamInfo(id, CONTROL_SCRIPT_EDITOR), "print 1");
    auto* editor = dynamic_cast<ScriptEditor*>(pane->FindParamControl(id));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetLabel(), "edit");

    Edit(*editor, "print 1\nprint 2", wxID_CANCEL);
    EXPECT_EQ(Stored(id), "print 1");
    EXPECT_TRUE(ChangesBy("core.GUIEnvironment").empty());

    Edit(*editor, "print 1\nprint 2", wxID_OK);
    EXPECT_EQ(Stored(id), "print 1\nprint 2");
    EXPECT_EQ(ChangesBy("core.GUIEnvironment"),
              (std::vector<ChangeRecord>{{"Scripted.onLoad.0", "print 1\nprint 2", "core.GUIEnvironment"}}));
    // The dialog's place is in the kernel's settings, for the next time and for Save Window Layout.
    EXPECT_EQ(kernel->GetGUISettings()->ReadLong("/ScriptEditorDialog/pos_x", -1), 140);
    EXPECT_EQ(kernel->GetGUISettings()->ReadLong("/ScriptEditorDialog/pos_y", -1), 90);

    // A value set elsewhere shows in the editor without a change of its own.
    kernel->GetParameters().Set(id, "", wxString());
    Pump();
    EXPECT_EQ(editor->GetValue(), "");
    EXPECT_EQ(editor->GetLabel(), "none");
}

}  // namespace
}  // namespace KELO
