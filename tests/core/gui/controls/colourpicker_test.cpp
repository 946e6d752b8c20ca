/*
 * Checks a button that holds a colour as text and edits it through one dialog shared by all
 * pickers. Text set from code is parsed into four components, paints the button and is passed to
 * the dialog if that dialog belongs to the picker; an edit in the dialog comes back as new text
 * and is sent upwards as wxEVT_TEXT_ENTER. Opening a dialog destroys the previous one, so a
 * pointer from GetOpenDialog has to be fetched again after each opening.
 */
#include "gui/controls/colourpicker.h"

#include "core/gui/controls/controltesting.h"
#include "gui/controls/colourdialog.h"
#include "gui/controls/numberinput.h"

#include <gtest/gtest.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <array>

namespace KELO {
namespace {

using Colour = std::array<double, 4>;

// Pickers are children of the frame and go with it unless a test deletes them first. An open
// dialog goes with its picker, so no TearDown is needed here.
class ColourPickerTest : public Testing::ControlFixture {
protected:
    // The name is set after construction. It appears in the log message for an unreadable text and
    // in the dialog's title, and tests compare both.
    ColourPicker* Make(const wxString& value, const wxString& name = "Probe.colour.0")
    {
        auto* picker = new ColourPicker(frame, wxID_ANY, "Colour", value);
        picker->SetName(name);
        return picker;
    }

    // The user types into a field of the open dialog and presses Enter.
    static void Type(ColourDialog::Field field, const wxString& text)
    {
        // Needs an open dialog, as the pointer is used unchecked.
        wxTextCtrl& input = *ColourPicker::GetOpenDialog()->GetField(field)->GetTextControl();
        input.ChangeValue(text);
        wxCommandEvent enter(wxEVT_TEXT_ENTER, input.GetId());
        enter.SetEventObject(&input);
        input.ProcessWindowEvent(enter);
    }

    // The picker's components have float precision, and float(0.2) widened to double is not 0.2.
    // Rounding the expected numbers the same way lets the tests compare for equality.
    static Colour Floats(double r, double g, double b, double a) { return {float(r), float(g), float(b), float(a)}; }
};

TEST_F(ColourPickerTest, AnEmptyValueIsTheDefaultColour)
{
    ColourPicker* picker = Make("");
    EXPECT_EQ(picker->GetValue(), "0.0, 0.0, 0.01, 0.0");
    EXPECT_EQ(picker->GetColour(), Floats(0, 0, 0.01, 0));
    // Blue is 0.01 * 255 = 2.55, rounded to 3.
    EXPECT_EQ(picker->GetBackgroundColour(), wxColour(0, 0, 3));
    EXPECT_EQ(picker->GetName(), "Probe.colour.0");
    EXPECT_EQ(picker->GetColourFlags(), 0);
    EXPECT_NE(wxClassInfo::FindClass("ColourPicker"), nullptr);
    EXPECT_TRUE(picker->IsKindOf(wxCLASSINFO(wxButton)));
}

TEST_F(ColourPickerTest, ValueTexts)
{
    struct Case {
        const char* text;
        Colour colour;
        wxColour shown;
    };
    // Commas, blanks, tabs and line breaks separate numbers in any mixture, a closing bracket may
    // follow the last one, and absent components become 0. Bytes are rounded: 0.5 * 255 = 127.5
    // gives 128, and 0.1 * 255 = 25.5 gives 26.
    const Case cases[] = {
        {"1,1,1,1", Floats(1, 1, 1, 1), wxColour(255, 255, 255)},
        {"1 0.5", Floats(1, 0.5, 0, 0), wxColour(255, 128, 0)},
        {"0.2\t0.4\r\n0.6 , 1", Floats(0.2, 0.4, 0.6, 1), wxColour(51, 102, 153)},
        {"0.1, 0.2, 0.3, 0.4)", Floats(0.1, 0.2, 0.3, 0.4), wxColour(26, 51, 77)},
        {"0.5, 0.5, 0.5)", Floats(0.5, 0.5, 0.5, 0), wxColour(128, 128, 128)},
        {"0.1 0.2 0.3 0.4 0.5", Floats(0.1, 0.2, 0.3, 0.4), wxColour(26, 51, 77)},   // four at most
        // Components outside 0..1 are kept; the button shows them clamped.
        {"2, -1, 0.5, 7", Floats(2, -1, 0.5, 7), wxColour(255, 0, 128)},
    };
    // One picker serves every case, so components left over from the previous text would show: "1
    // 0.5" follows four ones and must still end in two zeros.
    ColourPicker* picker = Make("0, 0, 0, 1");
    // Command events travel up from the picker to its parent, so the frame sees what the picker
    // sends. Setting a value from code must send nothing.
    Testing::EventRecorder enters(*frame, wxEVT_TEXT_ENTER);
    for (const Case& c : cases) {
        picker->SetValue(c.text);
        EXPECT_EQ(picker->GetValue(), c.text);
        EXPECT_EQ(picker->GetColour(), c.colour) << c.text;
        EXPECT_EQ(picker->GetBackgroundColour(), c.shown) << c.text;
    }
    EXPECT_TRUE(enters.texts.empty());
}

TEST_F(ColourPickerTest, AnUnreadableTextIsReportedAndKeepsTheColour)
{
    ColourPicker* picker = Make("0.2, 0.4, 0.6, 1");
    // A text is taken whole or not at all: "0.5, green, 1" must not change red to 0.5. An opening
    // bracket is refused although a closing one is accepted at the end.
    for (const char* text : {"(1, 1, 1, 1)", "red", "0.5, green, 1", " , ", "1, 2; 3"}) {
        Testing::LogCapture log;
        picker->SetValue(text);
        EXPECT_EQ(picker->GetValue(), "0.2, 0.4, 0.6, 1") << text;
        EXPECT_EQ(picker->GetColour(), Floats(0.2, 0.4, 0.6, 1)) << text;
        EXPECT_EQ(picker->GetBackgroundColour(), wxColour(51, 102, 153)) << text;
        // An assertion that stops the test, because the next line reads the first record.
        ASSERT_EQ(log.Count(), 1u) << text;
        EXPECT_EQ(log.Records()[0].level, 2);
        EXPECT_TRUE(log.Contains("is no colour for 'Probe.colour.0'")) << text;
    }
}

TEST_F(ColourPickerTest, ADialogEditBecomesTheValueAndIsSentOnce)
{
    ColourPicker* picker = Make("0.5, 0.2, 0.3, 1");
    // Set before opening, because the dialog takes its flags as a constructor argument.
    picker->SetColourFlags(1);
    Testing::EventRecorder enters(*frame, wxEVT_TEXT_ENTER);
    picker->OpenDialog();
    ColourDialog* dialog = ColourPicker::GetOpenDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetParent(), picker);
    EXPECT_EQ(dialog->GetTitle(), "Colour selection - Probe.colour.0");
    EXPECT_EQ(dialog->GetColour(), Floats(0.5, 0.2, 0.3, 1));
    EXPECT_EQ(dialog->GetField(ColourDialog::FIELD_ALPHA)->GetLabelControl()->GetLabel(), "Intensity");
    EXPECT_TRUE(dialog->IsShown());

    Type(ColourDialog::FIELD_R, "0.51");
    // The field's own Enter has the same event type, so a single entry also shows that it does not
    // reach the frame. The sender is the picker, which lets a receiver tell which colour changed.
    EXPECT_EQ(enters.texts, std::vector<std::string>{"0.51, 0.2, 0.3, 1"});
    EXPECT_EQ(enters.objects, std::vector<wxObject*>{picker});
    EXPECT_EQ(picker->GetValue(), "0.51, 0.2, 0.3, 1");
    EXPECT_EQ(picker->GetBackgroundColour(), wxColour(130, 51, 77));

    // An edit too small to change the colour's text sends nothing.
    enters.texts.clear();
    // Seventeen significant digits keep the added 1e-12 in the typed text. The dialog gets a
    // different saturation, but the colour written as text stays the same, and that text decides
    // whether an event is sent.
    Type(ColourDialog::FIELD_S, wxString::Format("%.17g", dialog->GetField(ColourDialog::FIELD_S)->GetValue() + 1e-12));
    EXPECT_TRUE(enters.texts.empty());
}

TEST_F(ColourPickerTest, ANewValueReachesItsOwnOpenDialogOnly)
{
    ColourPicker* a = Make("1, 0, 0, 1", "A");
    ColourPicker* b = Make("0, 1, 0, 1", "B");
    a->OpenDialog();
    // The weak reference becomes null when the dialog is destroyed, so it can be tested below
    // where a plain pointer would dangle.
    wxWeakRef<ColourDialog> first = ColourPicker::GetOpenDialog();
    a->SetValue("0, 0, 1, 1");
    EXPECT_EQ(first->GetColour(), Floats(0, 0, 1, 1));
    EXPECT_EQ(first->GetStartingColour(), Floats(0, 0, 1, 1));
    // The same text again leaves the dialog alone.
    first->SetColour(0.5, 0.5, 0.5, 1);
    a->SetValue("0, 0, 1, 1");
    EXPECT_EQ(first->GetColour(), Floats(0.5, 0.5, 0.5, 1));

    // B's dialog replaces A's.
    b->OpenDialog();
    // Nothing pumps the event queue in between, so the old dialog must be destroyed immediately,
    // not at the next idle time.
    EXPECT_EQ(first.get(), nullptr);
    ColourDialog* second = ColourPicker::GetOpenDialog();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetParent(), b);
    // A still accepts a value, but the open dialog belongs to B and has to stay green.
    a->SetValue("1, 1, 0, 1");
    EXPECT_EQ(second->GetColour(), Floats(0, 1, 0, 1));

    // Destroying another picker leaves the dialog; destroying its own takes it along.
    delete a;
    EXPECT_EQ(ColourPicker::GetOpenDialog(), second);
    delete b;
    EXPECT_EQ(ColourPicker::GetOpenDialog(), nullptr);
}

TEST_F(ColourPickerTest, AClickOpensTheDialog)
{
    ColourPicker* picker = Make("0.25, 0.5, 0.75, 1");
    wxCommandEvent click(wxEVT_BUTTON, picker->GetId());
    click.SetEventObject(picker);
    picker->ProcessWindowEvent(click);
    ColourDialog* dialog = ColourPicker::GetOpenDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetParent(), picker);
    EXPECT_EQ(dialog->GetColour(), Floats(0.25, 0.5, 0.75, 1));
    // A second click opens a fresh dialog on the picker's colour.
    picker->ProcessWindowEvent(click);
    // The pointer is read again because the dialog fetched earlier is gone. It is tested only for
    // null, since a new dialog may be allocated at the old address.
    EXPECT_NE(ColourPicker::GetOpenDialog(), nullptr);
    delete picker;
    EXPECT_EQ(ColourPicker::GetOpenDialog(), nullptr);
}

}  // namespace
}  // namespace KELO
