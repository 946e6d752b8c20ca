/*
 * Drives a ColourDialog through synthetic Enter, combobox and button events and checks that its
 * RGB, HSV, L*a*b* and temperature fields, its swatches and its wxEVT_SLIDER notifications agree.
 * The fixture owns one dialog and one recorder bound to it; opening a dialog replaces both, so
 * event counts start at zero each time. A test edits a field or picks a colour system, then the
 * forms are recomputed from the current colour with the dialog's own converter and compared with
 * what is shown. A dialog must be open before a test reads or edits a field, because the helpers
 * dereference it unchecked.
 */
#include "gui/controls/colourdialog.h"

#include "core/gui/controls/controltesting.h"
#include "gui/controls/numberinput.h"
#include "gui/controls/sliderdouble.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/fileconf.h>
#include <wx/sstream.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace KELO {
namespace {

using Field = ColourDialog::Field;

// Compared with the log of an opening on pure red, so a change to the dialog's wording has to be
// repeated here. The 1000K in the text is the number the temperature field then shows.
const std::string NO_TEMPERATURE_WARNING = "ColourDialog::SetTemperature() - Correlated color temperature outside the "
                                           "valid range [1666.7K, infinity] => setting default value 1000K.";

class ColourDialogTest : public Testing::ControlFixture {
protected:
    // The dialog is a child of the frame but owned by a unique_ptr. It has to go before the base
    // class destroys the frame, or the frame would delete it first and the pointer would delete it
    // again.
    void TearDown() override
    {
        Close();
        ControlFixture::TearDown();
    }

    // The returned reference is valid until the next Open or Close. A test that opens several
    // dialogs in a row has only the latest one alive.
    ColourDialog& Open(double r, double g, double b, double a, std::int32_t flags = 0, SettingsSource settings = {})
    {
        Close();
        dialog = std::make_unique<ColourDialog>(frame, wxID_ANY, "Colour selection - test", r, g, b, a, flags,
                                                std::move(settings));
        // Bound once the dialog exists, so events sent during its construction are not counted.
        notifications = std::make_unique<Testing::EventRecorder>(*dialog, wxEVT_SLIDER);
        return *dialog;
    }

    void Close()
    {
        // The recorder's destructor unbinds from the dialog, so it has to run while the dialog
        // still exists.
        notifications.reset();
        dialog.reset();
    }

    double Shown(Field field) const { return dialog->GetField(field)->GetValue(); }

    // The user types a number into a field and presses Enter.
    void Type(Field field, const wxString& text)
    {
        wxTextCtrl& input = *dialog->GetField(field)->GetTextControl();
        // ChangeValue sends no text event, which leaves the Enter below as the only thing the
        // dialog reacts to.
        input.ChangeValue(text);
        wxCommandEvent enter(wxEVT_TEXT_ENTER, input.GetId());
        enter.SetEventObject(&input);
        input.ProcessWindowEvent(enter);
    }

    // The index is the position in the list: 4 is "CIE" and 5 is "CIE REC 709". SetSelection alone
    // sends no event, so the dialog learns of the choice from the one built here.
    void ChooseSystem(int index)
    {
        wxComboBox& list = *dialog->GetSystemList();
        list.SetSelection(index);
        wxCommandEvent chosen(wxEVT_COMBOBOX, list.GetId());
        chosen.SetEventObject(&list);
        chosen.SetInt(index);
        list.ProcessWindowEvent(chosen);
    }

    // What every form shows agrees with the current colour, except the form the user typed into, which
    // keeps what was typed.
    void ExpectFormsFollow(const char* edited)
    {
        const ColourDialog::Colour& c = dialog->GetColour();
        const Colour3 rgb = {c[0], c[1], c[2]};
        // A name other than the four tested below leaves no form out. Tests use that when the
        // colour was not typed into a field.
        const std::string form = edited;
        if (form != "RGB") {
            // Adding i works because the three fields of a form are consecutive enumerators. RGB
            // values are shown without conversion and get the tightest tolerance; HSV and L*a*b*
            // go through a conversion and are allowed 1e-9.
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(Shown(Field(Field::FIELD_R + i)), rgb[i], 1e-12) << "RGB " << i;
        }
        if (form != "HSV") {
            const Colour3 hsv = RGBToHSV(rgb);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(Shown(Field(Field::FIELD_H + i)), hsv[i], 1e-9) << "HSV " << i;
        }
        if (form != "Lab") {
            const Colour3 lab = dialog->GetConverter().RGBToCIELab(rgb);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(Shown(Field(Field::FIELD_L + i)), lab[i], 1e-9) << "Lab " << i;
        }
        if (form != "T") {
            // Without a correlated temperature the field falls back to 1000. Otherwise it shows
            // the result limited to 1000..40000, so 50000 K would appear as 40000.
            const auto kelvin = XYZToCorrelatedTemperature(dialog->GetConverter().RGBToXYZ(rgb));
            EXPECT_NEAR(Shown(Field::FIELD_T), kelvin ? std::clamp(*kelvin, 1000.0, 40000.0) : 1000.0, 1e-6);
        }
        EXPECT_EQ(dialog->GetCurrentSwatch()->GetBackgroundColour(),
                  wxColour(ColourByte(rgb[0]), ColourByte(rgb[1]), ColourByte(rgb[2])));
        // Holds whichever form was edited. The fourth component is left out because an intensity
        // may exceed 1.
        for (double component : rgb) {
            EXPECT_GE(component, 0.0);
            EXPECT_LE(component, 1.0);
        }
    }

    std::size_t Sent() const { return notifications->texts.size(); }

    std::unique_ptr<ColourDialog> dialog;
    // Declared after the dialog so that it is destroyed first, which keeps its unbinding valid
    // even without a call to Close.
    std::unique_ptr<Testing::EventRecorder> notifications;
};

TEST_F(ColourDialogTest, OpensWithTheColourInEveryForm)
{
    // The capture starts before Open because the warning is logged while the dialog is being
    // built.
    Testing::LogCapture log;
    ColourDialog& d = Open(1, 0, 0, 1);
    EXPECT_EQ(Shown(Field::FIELD_R), 1);
    EXPECT_EQ(Shown(Field::FIELD_G), 0);
    EXPECT_EQ(Shown(Field::FIELD_B), 0);
    EXPECT_EQ(Shown(Field::FIELD_H), 0);
    EXPECT_EQ(Shown(Field::FIELD_S), 1);
    EXPECT_EQ(Shown(Field::FIELD_V), 1);
    EXPECT_EQ(d.GetField(Field::FIELD_ALPHA)->GetLabelControl()->GetLabel(), "Alpha");
    EXPECT_EQ(Shown(Field::FIELD_ALPHA), 1);
    EXPECT_TRUE(d.GetField(Field::FIELD_ALPHA)->GetSlider()->IsShown());
    // Pure red has no correlated temperature.
    EXPECT_EQ(Shown(Field::FIELD_T), 1000);
    EXPECT_EQ(log.Count(), 1u);
    EXPECT_TRUE(log.Has(NO_TEMPERATURE_WARNING, 2));
    ExpectFormsFollow("");
    EXPECT_EQ(d.GetStartingSwatch()->GetBackgroundColour(), wxColour(255, 0, 0));
    EXPECT_EQ(d.GetSystemList()->GetValue(), "NTSC");
    EXPECT_EQ(d.GetSystemList()->GetCount(), 6u);
    EXPECT_EQ(Sent(), 0u);
}

// Black has no chromaticity to derive a temperature from, so it ends in the same 1000 and single
// warning as pure red. The expected numbers hold for the colour system selected on opening and are
// given to one decimal, hence the tolerance of 0.05.
TEST_F(ColourDialogTest, TemperaturesOfOpeningColours)
{
    struct Case {
        Colour3 rgb;
        double kelvin;
        std::size_t warnings;
    };
    const Case cases[] = {
        {{1, 1, 1}, 6771.3, 0},
        {{1, 0.5, 0.25}, 2602.6, 0},
        {{0, 0, 0}, 1000, 1},
    };
    for (const Case& c : cases) {
        Testing::LogCapture log;
        Open(c.rgb[0], c.rgb[1], c.rgb[2], 1);
        EXPECT_NEAR(Shown(Field::FIELD_T), c.kelvin, 0.05) << c.rgb[1];
        EXPECT_EQ(log.Count(), c.warnings) << c.rgb[1];
    }
}

TEST_F(ColourDialogTest, AnIntensityHasNoSliderAndNoUpperBoundBelowTheLargestFloat)
{
    ColourDialog& d = Open(0.2, 0.4, 0.6, 2, 3);
    NumberInput& fourth = *d.GetField(Field::FIELD_ALPHA);
    EXPECT_EQ(fourth.GetLabelControl()->GetLabel(), "Intensity");
    // Passes both when the field has no slider and when it has a hidden one.
    EXPECT_FALSE(fourth.GetSlider() && fourth.GetSlider()->IsShown());
    EXPECT_EQ(Shown(Field::FIELD_ALPHA), 2);
    // 5.5 lies far above the 0..1 range of the RGB components and has to be stored without
    // clamping.
    Type(Field::FIELD_ALPHA, "5.5");
    EXPECT_EQ(d.GetColour()[3], 5.5);
    EXPECT_EQ(Sent(), 1u);
}

TEST_F(ColourDialogTest, EveryEditUpdatesTheOtherFormsAndSendsOneChange)
{
    struct Edit {
        Field field;
        const char* text;
        const char* form;
    };
    // The edits run in order on one dialog, each starting from the colour the previous one left.
    // The last column names the form that keeps its typed numbers and is therefore skipped in the
    // comparison.
    const Edit edits[] = {
        {Field::FIELD_R, "0.6", "RGB"},   {Field::FIELD_B, "0.9", "RGB"},   {Field::FIELD_H, "200", "HSV"},
        {Field::FIELD_S, "0.3", "HSV"},   {Field::FIELD_T, "3000", "T"},    {Field::FIELD_L, "40", "Lab"},
        {Field::FIELD_A, "20", "Lab"},    {Field::FIELD_LAB_B, "-35", "Lab"}, {Field::FIELD_V, "0.75", "HSV"},
        {Field::FIELD_G, "0.05", "RGB"},
    };
    Testing::LogCapture log;
    Open(0.5, 0.3, 0.2, 1);
    std::size_t sent = 0;
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.text);
        Type(edit.field, edit.text);
        // The count is cumulative: after the third edit it must be exactly 3, so a form that
        // echoed its own update as a further change would be noticed at once.
        EXPECT_EQ(Sent(), ++sent);
        // The edited field keeps the number as typed.
        EXPECT_EQ(dialog->GetField(edit.field)->GetTextValue(), edit.text);
        ExpectFormsFollow(edit.form);
    }
    // Typing the value a field already has changes nothing and sends nothing.
    Type(Field::FIELD_G, "0.05");
    EXPECT_EQ(Sent(), sent);
}

// The result has a largest component of 1 although the dialog opened on a grey of 0.5, so the old
// brightness is not carried over. Alpha stays at 0.25, and the single event belongs to the edit,
// not to the choice of system.
TEST_F(ColourDialogTest, ATemperatureEditGivesTheBlackBodyColour)
{
    ColourDialog& d = Open(0.5, 0.5, 0.5, 0.25);
    ChooseSystem(5);
    Type(Field::FIELD_T, "6500");
    const ColourDialog::Colour& c = d.GetColour();
    EXPECT_NEAR(c[0], 1, 5e-5);
    EXPECT_NEAR(c[1], 0.9419, 5e-5);
    EXPECT_NEAR(c[2], 0.9917, 5e-5);
    EXPECT_EQ(c[3], 0.25);
    EXPECT_EQ(Sent(), 1u);
}

TEST_F(ColourDialogTest, ALabEditOutsideTheRangeIsBroughtIntoIt)
{
    // Under "CIE" this L*a*b* colour has a blue of 1.33 and nothing negative: the RGB fields could only
    // show 1, so the colour itself is scaled into range and what is shown is what is sent.
    ColourDialog& d = Open(0.5, 0.5, 0.5, 1);
    ChooseSystem(4);
    Type(Field::FIELD_L, "50");
    Type(Field::FIELD_A, "127");
    Type(Field::FIELD_LAB_B, "-127");
    EXPECT_EQ(Sent(), 3u);
    // The blue of about 1.33 is divided down to 1. This comparison tolerates rounding in that
    // scaling, while the next one is exact because the field and the colour must hold the same
    // number.
    EXPECT_DOUBLE_EQ(d.GetColour()[2], 1.0);
    EXPECT_EQ(Shown(Field::FIELD_B), d.GetColour()[2]);
    ExpectFormsFollow("Lab");
}

TEST_F(ColourDialogTest, ChoosingASystemKeepsTheColour)
{
    ColourDialog& d = Open(1, 1, 1, 1);
    // Moves the current colour away from the starting one, so a system change that fell back to
    // the starting colour would be caught.
    Type(Field::FIELD_R, "0.9");
    const ColourDialog::Colour before = d.GetColour();
    const std::size_t sent = Sent();

    ChooseSystem(5);
    EXPECT_EQ(d.GetSelectedSystem(), 5u);
    EXPECT_STREQ(d.GetConverter().System().name, "CIE REC 709");
    EXPECT_EQ(d.GetColour(), before);
    EXPECT_EQ(Sent(), sent);
    // The forms that depend on the system are read again under it.
    ExpectFormsFollow("");

    // This makes the colour white again. White reads 6771.3 K under the system selected on opening
    // and 6502.9 K here, which shows that the new converter is in use.
    Type(Field::FIELD_R, "1");
    EXPECT_NEAR(Shown(Field::FIELD_T), 6502.9, 0.05);
}

TEST_F(ColourDialogTest, ResetReturnsToTheStartingColour)
{
    ColourDialog& d = Open(0.2, 0.4, 0.6, 0.5);
    Type(Field::FIELD_R, "0.9");
    Type(Field::FIELD_H, "10");
    Type(Field::FIELD_ALPHA, "1");
    const std::size_t sent = Sent();

    wxCommandEvent click(wxEVT_BUTTON, d.GetResetButton()->GetId());
    click.SetEventObject(d.GetResetButton());
    d.GetResetButton()->ProcessWindowEvent(click);
    // Exact equality is possible because the starting numbers themselves are restored, not
    // recovered from the HSV edit. Four components change, yet one event is sent.
    EXPECT_EQ(d.GetColour(), (ColourDialog::Colour{0.2, 0.4, 0.6, 0.5}));
    EXPECT_EQ(Shown(Field::FIELD_ALPHA), 0.5);
    ExpectFormsFollow("");
    EXPECT_EQ(Sent(), sent + 1);
}

TEST_F(ColourDialogTest, SetColourChangesBothSwatchesAndSendsNothing)
{
    ColourDialog& d = Open(1, 0, 0, 1);
    // Makes the current and starting colours differ, so SetColour has to overwrite both for the
    // checks below to pass.
    Type(Field::FIELD_G, "0.5");
    const std::size_t sent = Sent();
    d.SetColour(0.2, 0.4, 0.6, 1);
    EXPECT_EQ(d.GetColour(), (ColourDialog::Colour{0.2, 0.4, 0.6, 1}));
    EXPECT_EQ(d.GetStartingColour(), d.GetColour());
    EXPECT_EQ(d.GetStartingSwatch()->GetBackgroundColour(), wxColour(51, 102, 153));
    ExpectFormsFollow("");
    EXPECT_EQ(Sent(), sent);
}

TEST_F(ColourDialogTest, ItsPositionIsKeptInTheSettings)
{
    // The configuration lives in memory, so the test touches no settings file. It has to outlive
    // the dialog that was given its address, which is why Close is called before the block ends.
    wxStringInputStream empty("");
    wxFileConfig settings(empty);
    settings.Write("/ColourDialog/pos_x", 140);
    settings.Write("/ColourDialog/pos_y", 120);
    ColourDialog& d = Open(0, 0, 0, 1, 0, [&] { return &settings; });
    EXPECT_EQ(d.GetPosition(), wxPoint(140, 120));
    d.Move(210, 230);
    Close();
    // The position is written when the dialog is deleted. The default of -1 would show up if an
    // entry were missing.
    EXPECT_EQ(settings.ReadLong("/ColourDialog/pos_x", -1), 210);
    EXPECT_EQ(settings.ReadLong("/ColourDialog/pos_y", -1), 230);
    EXPECT_FALSE(settings.HasEntry("/ColourDialog/size_x"));

    // Without settings: the default place.
    EXPECT_EQ(Open(0, 0, 0, 1).GetPosition(), wxPoint(100, 100));
}

}  // namespace
}  // namespace KELO
