/*
 * Tests a button that holds a keyboard shortcut and lets the user pick a new one in a dialog. Its
 * value is a text of modifiers and key code, as in "2,83" for Ctrl-'S'. The tests either set it
 * directly, which sends nothing, or run the dialog with hand-made key events. A new key confirmed
 * with Ok reaches the parent frame as one wxEVT_TEXT_ENTER.
 */
#include "gui/controls/shortcutpicker.h"

#include "core/gui/controls/controltesting.h"
#include "gui/controls/shortcutregistry.h"

#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include <functional>

namespace KELO {
namespace {

class ShortCutPickerTest : public Testing::ControlFixture {
protected:
    // Runs the picker's dialog with what the user does in it, then closes it with the button.
    void PickWith(ShortCutPicker& picker, std::function<void(ShortCutDialog&)> user, int button)
    {
        // Pick() returns only after the dialog has closed, so the user's part is queued before it
        // and runs while the dialog is open.
        picker.CallAfter([&picker, user, button] {
            ShortCutDialog* dialog = picker.GetDialog();
            ASSERT_NE(dialog, nullptr);
            user(*dialog);
            wxCommandEvent click(wxEVT_BUTTON, button);
            click.SetEventObject(dialog->FindWindow(button));
            dialog->FindWindow(button)->ProcessWindowEvent(click);
        });
        picker.Pick();
        EXPECT_EQ(picker.GetDialog(), nullptr);
    }
    // wxEVT_CHAR_HOOK comes before the normal key handling, so the dialog can take Enter before a
    // default button would.
    static void Press(ShortCutDialog& dialog, int code, bool ctrl = false, bool shift = false)
    {
        wxKeyEvent key(wxEVT_CHAR_HOOK);
        key.m_keyCode = code;
        key.m_controlDown = ctrl;
        key.m_shiftDown = shift;
        key.SetEventObject(&dialog);
        dialog.ProcessWindowEvent(key);
    }
};

TEST_F(ShortCutPickerTest, ValuesFromTheProgramParseAndSendNothing)
{
    auto* picker = new ShortCutPicker(frame, wxID_ANY, "pick", "");
    Testing::EventRecorder enters(*frame, wxEVT_TEXT_ENTER);
    EXPECT_EQ(picker->GetValue(), "0,0");
    EXPECT_EQ(picker->GetLabel(), "pick");   // "0,0" leaves the label as created

    struct Case {
        const char* text;
        const char* value;
        int modifiers, keyCode;
    };
    // Each case starts from the result of the one before. A text that does not parse, the empty
    // one included, leaves value and key alone. One that does is kept as written, so "4,,65" keeps
    // its second comma.
    const Case cases[] = {
        {"4,,65", "4,,65", 4, 65},
        {"a,1", "4,,65", 4, 65},   // does not parse: unchanged
        {"", "4,,65", 4, 65},
        {"-1,-1", "-1,-1", -1, -1},
        {"2,83", "2,83", 2, 83},
        {"2,99999999999", "2,83", 2, 83},   // beyond 32 bits
    };
    for (const Case& c : cases) {
        picker->SetValue(c.text);
        EXPECT_EQ(picker->GetValue(), c.value) << c.text;
        EXPECT_EQ(picker->GetKey(), (ShortcutKey{c.modifiers, c.keyCode})) << c.text;
    }
    // The last text was refused, so the label still shows {2, 83}: Ctrl and the code of S.
    EXPECT_EQ(picker->GetLabel(), "Ctrl-'S'");
    EXPECT_TRUE(enters.texts.empty());
}

TEST_F(ShortCutPickerTest, AKeyChosenInTheDialogIsSentAsTheValueText)
{
    ShortcutRegistry registry;
    // Takes Ctrl-'S', so that the dialog meets one key that is registered and one, Shift-RETURN,
    // that is free.
    ASSERT_TRUE(registry.Register({2, 83}, 0, {}, nullptr, "Main", "Save"));
    auto* picker = new ShortCutPicker(frame, 7, "pick", "0,0", &registry);
    Testing::EventRecorder enters(*frame, wxEVT_TEXT_ENTER);

    PickWith(*picker, [](ShortCutDialog& dialog) {
        EXPECT_EQ(dialog.GetStateText(), "press shortcut");
        EXPECT_EQ(dialog.GetTitle(), "ShortCut Selection Dialog");
        Press(dialog, WXK_CONTROL, true);   // a modifier alone is no choice
        EXPECT_EQ(dialog.GetStateText(), "press shortcut");
        Press(dialog, 'S', true);
        EXPECT_EQ(dialog.GetKeyText(), "Ctrl-'S'");
        EXPECT_EQ(dialog.GetStateText(), "already registered");
        Press(dialog, WXK_RETURN, false, true);   // Enter is a key to choose, not a way out
        EXPECT_EQ(dialog.GetKeyText(), "Shift-RETURN");
        EXPECT_EQ(dialog.GetStateText(), "still not registered");
    }, wxID_OK);
    // 4 is the modifier Shift and 13 the code of Return.
    EXPECT_EQ(picker->GetValue(), "4,13");
    EXPECT_EQ(picker->GetLabel(), "Shift-RETURN");
    EXPECT_EQ(enters.texts, std::vector<std::string>{"4,13"});
    EXPECT_EQ(enters.objects, std::vector<wxObject*>{picker});

    // Cancel, and Ok with the same key, send nothing.
    PickWith(*picker, [](ShortCutDialog& dialog) { Press(dialog, 'Q'); }, wxID_CANCEL);
    // The picker already holds this key, so Ok finds nothing new to send.
    PickWith(*picker, [](ShortCutDialog& dialog) { Press(dialog, WXK_RETURN, false, true); }, wxID_OK);
    EXPECT_EQ(picker->GetValue(), "4,13");
    EXPECT_EQ(enters.texts.size(), 1u);
}

TEST_F(ShortCutPickerTest, OkWithoutAKeyKeepsTheValue)
{
    auto* picker = new ShortCutPicker(frame, wxID_ANY, "pick", "");
    Testing::EventRecorder enters(*frame, wxEVT_TEXT_ENTER);
    // Ok with no key pressed must not report the 0,0 it started with as a choice.
    PickWith(*picker, [](ShortCutDialog&) {}, wxID_OK);
    EXPECT_EQ(picker->GetValue(), "0,0");
    EXPECT_TRUE(enters.texts.empty());
}

}  // namespace
}  // namespace KELO
