#include "gui/controls/scripteditor.h"

#include "core/gui/controls/controltesting.h"

#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/fileconf.h>
#include <wx/sstream.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <functional>
#include <memory>

namespace KELO {
namespace {

class ScriptEditorTest : public Testing::ControlFixture {
protected:
    ScriptEditor* NewEditor(const wxString& value)
    {
        auto* editor = new ScriptEditor(frame, wxID_ANY, "script", value);
        editor->SetSettings([this] { return &settings; });
        return editor;
    }

    // Clicks the editor and, while its dialog runs, does what the user does there; `button` then ends
    // the run (0: the user's action ends it itself).
    void EditWith(ScriptEditor& editor, std::function<void(ScriptEditorDialog&)> user, int button)
    {
        bool ran = false;
        const wxWeakRef<ScriptEditor> alive(&editor);   // the user's action may delete it
        frame->CallAfter([&editor, &ran, user, button] {
            ScriptEditorDialog* dialog = editor.GetOpenDialog();
            ASSERT_NE(dialog, nullptr);
            ASSERT_TRUE(dialog->IsModal());
            ran = true;
            user(*dialog);
            if (button != 0) {
                wxWindow* pressed = dialog->FindWindow(button);
                wxCommandEvent click(wxEVT_BUTTON, button);
                click.SetEventObject(pressed);
                pressed->ProcessWindowEvent(click);
            }
            if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);   // never left hanging by a failed step
        });
        wxCommandEvent click(wxEVT_BUTTON, editor.GetId());
        click.SetEventObject(&editor);
        editor.ProcessWindowEvent(click);
        EXPECT_TRUE(ran);
        if (alive) {
            EXPECT_EQ(editor.GetOpenDialog(), nullptr);
        }
    }

    wxStringInputStream empty{wxEmptyString};
    wxFileConfig settings{empty};
};

TEST_F(ScriptEditorTest, TheLabelTellsWhetherThereIsAScriptAndValuesFromTheProgramSendNothing)
{
    ScriptEditor* editor = NewEditor("");
    Testing::EventRecorder enters(*frame, wxEVT_TEXT_ENTER);
    EXPECT_EQ(editor->GetLabel(), "script");   // empty equals the empty text it starts with
    editor->SetValue("print 1\nprint 2");
    EXPECT_EQ(editor->GetLabel(), "edit");
    EXPECT_EQ(editor->GetValue(), "print 1\nprint 2");
    editor->SetValue("");
    EXPECT_EQ(editor->GetLabel(), "none");
    EXPECT_EQ(NewEditor("x")->GetLabel(), "edit");
    EXPECT_TRUE(enters.texts.empty());
    EXPECT_STREQ(editor->GetClassInfo()->GetClassName(), L"ScriptEditor");
    EXPECT_TRUE(editor->IsKindOf(wxCLASSINFO(wxButton)));
}

TEST_F(ScriptEditorTest, TheDialogShowsTheScriptAndOkWithANewTextSendsItOnce)
{
    ScriptEditor* editor = NewEditor("print 1");
    Testing::EventRecorder enters(*frame, wxEVT_TEXT_ENTER);
    wxString shown;
    EditWith(
        *editor,
        [&](ScriptEditorDialog& dialog) {
            EXPECT_EQ(dialog.GetTitle(), "Script Editor Dialog");
            EXPECT_EQ(dialog.GetParent(), editor);
            EXPECT_EQ(dynamic_cast<wxStaticText*>(dialog.FindWindow("staticText"))->GetLabel(), "script source code");
            EXPECT_EQ(dialog.GetOkButton()->GetId(), wxID_OK);
            EXPECT_EQ(dialog.GetOkButton()->GetLabel(), "Ok");
            EXPECT_EQ(dialog.GetCancelButton()->GetId(), wxID_CANCEL);
            EXPECT_EQ(dialog.GetCancelButton()->GetLabel(), "Cancel");
            EXPECT_TRUE(dialog.GetTextField()->IsMultiLine());
            shown = dialog.GetTextField()->GetValue();
            dialog.GetTextField()->SetValue("print 1\n\tprint \"two\"\n");
        },
        wxID_OK);
    EXPECT_EQ(shown, "print 1");
    ASSERT_EQ(enters.texts.size(), 1u);
    EXPECT_EQ(enters.texts[0], "print 1\n\tprint \"two\"\n");
    EXPECT_EQ(enters.objects[0], editor);
    EXPECT_EQ(editor->GetValue(), "print 1\n\tprint \"two\"\n");
    EXPECT_EQ(editor->GetLabel(), "edit");

    // Emptied and confirmed: the script is gone and that is reported too.
    EditWith(*editor, [](ScriptEditorDialog& dialog) { dialog.GetTextField()->Clear(); }, wxID_OK);
    ASSERT_EQ(enters.texts.size(), 2u);
    EXPECT_EQ(enters.texts[1], "");
    EXPECT_EQ(editor->GetLabel(), "none");
}

TEST_F(ScriptEditorTest, OkWithoutAChangeCancelAndTheCloseBoxSendNothing)
{
    ScriptEditor* editor = NewEditor("keep");
    Testing::EventRecorder enters(*frame, wxEVT_TEXT_ENTER);
    struct Case {
        const char* what;
        std::function<void(ScriptEditorDialog&)> user;
        int button;
    };
    const Case cases[] = {
        {"Ok, unchanged", [](ScriptEditorDialog&) {}, wxID_OK},
        {"Ok, changed back", [](ScriptEditorDialog& d) {
             d.GetTextField()->SetValue("other");
             d.GetTextField()->SetValue("keep");
         },
         wxID_OK},
        {"Cancel after editing", [](ScriptEditorDialog& d) { d.GetTextField()->SetValue("lost"); }, wxID_CANCEL},
        // The close box and Escape reach the dialog as a click of its Cancel button.
        {"close box after editing", [](ScriptEditorDialog& d) {
             d.GetTextField()->SetValue("lost");
             d.Close();
         }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditWith(*editor, c.user, c.button);
        EXPECT_EQ(editor->GetValue(), "keep");
        EXPECT_TRUE(enters.texts.empty());
    }
}

TEST_F(ScriptEditorTest, TheDialogReopensWhereAndAsLargeAsTheUserLeftIt)
{
    ScriptEditor* editor = NewEditor("x");
    wxPoint firstPosition;
    wxSize firstSize;
    EditWith(
        *editor,
        [&](ScriptEditorDialog& dialog) {
            firstPosition = dialog.GetPosition();
            firstSize = dialog.GetSize();
            dialog.SetSize(wxRect(230, 170, 400, 300));   // the user moves and resizes it
        },
        wxID_CANCEL);
    EXPECT_EQ(firstPosition, wxPoint(100, 100));
    EXPECT_EQ(firstSize, wxSize(252, 130));
    EXPECT_EQ(settings.ReadLong("/ScriptEditorDialog/pos_x", -1), 230);
    EXPECT_EQ(settings.ReadLong("/ScriptEditorDialog/size_y", -1), 300);

    wxRect second;
    EditWith(*editor, [&](ScriptEditorDialog& dialog) { second = dialog.GetRect(); }, wxID_OK);
    EXPECT_EQ(second, wxRect(230, 170, 400, 300));

    // Kept on a display that is no longer there: it opens on one that is.
    const wxRect screen = wxDisplay(0u).GetGeometry();
    settings.Write("/ScriptEditorDialog/pos_x", long(screen.GetRight() + 800));
    settings.Write("/ScriptEditorDialog/pos_y", long(screen.GetBottom() + 600));
    wxRect third;
    EditWith(*editor, [&](ScriptEditorDialog& dialog) { third = dialog.GetRect(); }, wxID_OK);
    EXPECT_EQ(third, wxRect(0, 0, 400, 300));
}

// Without settings the dialog opens at its defaults and keeps nothing.
TEST_F(ScriptEditorTest, WithoutSettingsTheDialogUsesItsDefaults)
{
    auto* editor = new ScriptEditor(frame, wxID_ANY, "script", "x");
    wxRect shown;
    EditWith(*editor, [&](ScriptEditorDialog& dialog) { shown = dialog.GetRect(); }, wxID_OK);
    EXPECT_EQ(shown, wxRect(100, 100, 252, 130));
}

// The page of the editor can go while its dialog runs (the module was released from a script): the run
// ends without taking the text, and nothing touches the editor that is gone.
TEST_F(ScriptEditorTest, AnEditorThatGoesWhileItsDialogRunsEndsTheRun)
{
    auto* editor = NewEditor("x");
    Testing::EventRecorder enters(*frame, wxEVT_TEXT_ENTER);
    wxWeakRef<ScriptEditor> watch(editor);
    EditWith(
        *editor,
        [&](ScriptEditorDialog& dialog) {
            dialog.GetTextField()->SetValue("changed");
            delete editor;
        },
        0);
    EXPECT_FALSE(watch);
    EXPECT_TRUE(enters.texts.empty());
    EXPECT_EQ(settings.ReadLong("/ScriptEditorDialog/pos_x", -1), 100);   // the dialog still kept its place
}

}  // namespace
}  // namespace KELO
