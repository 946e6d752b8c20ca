/*
 * Drives a number field with hand-made key, wheel, mouse, Enter and focus events and checks its
 * value, its text and the change events it sends. The helpers send to the inner text control,
 * while the recorders listen on the parent frame, which the change events reach. Calls by the
 * program must stay silent, and a user's edit counts only if the value really changed. Recorders
 * are created after the input, so they count from its finished state.
 */
#include "gui/controls/numberinput.h"

#include "core/gui/controls/controltesting.h"
#include "gui/controls/sliderdouble.h"

#include <gtest/gtest.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cfloat>
#include <cmath>
#include <functional>

namespace KELO {
namespace {

class NumberInputTest : public Testing::ControlFixture {
protected:
    NumberInput* Make(double minimum, double maximum, double value, double step, unsigned flags = 0,
                      const wxString& label = "Gain")
    {
        return new NumberInput(frame, wxID_ANY, label, minimum, maximum, value, step, flags);
    }

    static void Key(NumberInput& input, wxEventType type, int code, bool shift = false)
    {
        wxKeyEvent event(type);
        event.m_keyCode = code;
        event.m_shiftDown = shift;
        event.SetEventObject(input.GetTextControl());
        input.GetTextControl()->ProcessWindowEvent(event);
    }
    static void Wheel(NumberInput& input, int rotation, bool shift = false)
    {
        wxMouseEvent event(wxEVT_MOUSEWHEEL);
        event.m_wheelRotation = rotation;
        // One notch is 120, so a rotation of -240 stands for two.
        event.m_wheelDelta = 120;
        event.m_shiftDown = shift;
        event.SetEventObject(input.GetTextControl());
        input.GetTextControl()->ProcessWindowEvent(event);
    }
    static void Mouse(NumberInput& input, wxEventType type, int x)
    {
        wxMouseEvent event(type);
        event.m_x = x;
        event.SetEventObject(input.GetTextControl());
        input.GetTextControl()->ProcessWindowEvent(event);
    }
    // ChangeValue() raises no event, so the text takes effect through the Enter that follows.
    static void Type(NumberInput& input, const wxString& text)
    {
        input.GetTextControl()->ChangeValue(text);
        wxCommandEvent enter(wxEVT_TEXT_ENTER, input.GetTextControl()->GetId());
        enter.SetEventObject(input.GetTextControl());
        input.GetTextControl()->ProcessWindowEvent(enter);
    }
    static void LoseFocus(NumberInput& input)
    {
        wxFocusEvent event(wxEVT_KILL_FOCUS, input.GetTextControl()->GetId());
        event.SetEventObject(input.GetTextControl());
        input.GetTextControl()->ProcessWindowEvent(event);
    }
};

TEST_F(NumberInputTest, ValuesSetByTheProgramSendNothing)
{
    NumberInput* input = Make(0, 10, 2, 1, NumberInput::NUMBER_INPUT_SHOW_SLIDER);
    Testing::EventRecorder changes(*frame, EVT_NUMBER_INPUT_CHANGED);
    Testing::EventRecorder texts(*frame, wxEVT_TEXT);
    input->SetValue(3.5);
    EXPECT_TRUE(input->SetTextValue("4.25"));
    EXPECT_FALSE(input->SetTextValue("four"));
    input->SetRange(5, 8);   // clamps the value up to the new minimum
    // A step is kept as a power of ten: 0.05 becomes 0.1.
    input->SetStep(0.05);
    input->SetFlags(0);
    // Ordered comparisons with NaN are false, so a plain clamp could let it through. The value
    // must still be a number in the range, here the minimum of 5 to 8.
    input->SetValue(NAN);
    EXPECT_TRUE(changes.texts.empty());
    EXPECT_TRUE(texts.texts.empty());
    EXPECT_EQ(input->GetValue(), 5);
    EXPECT_EQ(input->GetTextControl()->GetValue(), "5");
    EXPECT_EQ(input->GetStep(), 0.1);
}

TEST_F(NumberInputTest, UserEditsSendOneEventPerRealChange)
{
    struct Case {
        const char* what;
        std::function<void(NumberInput&)> edit;
        double value;
        std::size_t events;
    };
    // Each edit starts at 2 in the range 0 to 10 with step 1. The wheel counts by direction: -240
    // takes 2 to 1, not to 0. A typed nan becomes 0, while letters are refused and leave 2. "2.0"
    // is the value already held, so it sends nothing.
    const Case cases[] = {
        {"Up", [](NumberInput& in) { Key(in, wxEVT_KEY_DOWN, WXK_UP); }, 3, 1},
        {"keypad Down", [](NumberInput& in) { Key(in, wxEVT_KEY_DOWN, WXK_NUMPAD_DOWN); }, 1, 1},
        {"wheel up", [](NumberInput& in) { Wheel(in, 120); }, 3, 1},
        {"wheel down", [](NumberInput& in) { Wheel(in, -240); }, 1, 1},
        {"Enter", [](NumberInput& in) { Type(in, "7.5"); }, 7.5, 1},
        {"focus loss", [](NumberInput& in) { in.GetTextControl()->ChangeValue("6"); LoseFocus(in); }, 6, 1},
        {"Enter, clamped", [](NumberInput& in) { Type(in, "99"); }, 10, 1},
        {"nan", [](NumberInput& in) { Type(in, "nan"); }, 0, 1},
        {"letters", [](NumberInput& in) { Type(in, "abc"); }, 2, 0},
        {"same value", [](NumberInput& in) { Type(in, "2.0"); }, 2, 0},
        {"Shift+Up changes the step only", [](NumberInput& in) { Key(in, wxEVT_KEY_DOWN, WXK_UP, true); }, 2, 0},
        {"other keys pass", [](NumberInput& in) { Key(in, wxEVT_KEY_DOWN, 'A'); }, 2, 0},
    };
    // A fresh input and recorder per case keep the edits of one case out of the next.
    for (const Case& c : cases) {
        NumberInput* input = Make(0, 10, 2, 1);
        Testing::EventRecorder changes(*frame, EVT_NUMBER_INPUT_CHANGED);
        c.edit(*input);
        EXPECT_EQ(input->GetValue(), c.value) << c.what;
        EXPECT_EQ(changes.texts.size(), c.events) << c.what;
        if (!changes.objects.empty()) {
            EXPECT_EQ(changes.objects[0], input) << c.what;
        }
        // The field is written anew even after a refused or equal entry: "abc" and "2.0" both end
        // as "2".
        EXPECT_EQ(input->GetTextControl()->GetValue(), NumberInput::FormatValue(c.value)) << c.what;
        input->Destroy();
    }
}

TEST_F(NumberInputTest, UpAtTheMaximumSendsNothing)
{
    NumberInput* input = Make(0, 10, 10, 1);
    Testing::EventRecorder changes(*frame, EVT_NUMBER_INPUT_CHANGED);
    // 10 + 1 is clamped back to 10, so there is no change to report.
    Key(*input, wxEVT_KEY_DOWN, WXK_UP);
    EXPECT_EQ(input->GetValue(), 10);
    EXPECT_TRUE(changes.texts.empty());
}

TEST_F(NumberInputTest, ATypedNumberKeepsItsDigitsThoughTheFieldShowsSix)
{
    NumberInput* input = Make(-DBL_MAX, DBL_MAX, 0, 1);
    Testing::EventRecorder changes(*frame, EVT_NUMBER_INPUT_CHANGED);
    Type(*input, "1234567");
    EXPECT_EQ(input->GetValue(), 1234567);
    EXPECT_EQ(input->GetTextControl()->GetValue(), "1.23457e+06");
    EXPECT_EQ(input->GetTextValue(), "1234567");
    EXPECT_EQ(changes.texts.size(), 1u);
    // Leaving the field reads back what it shows; six digits must not overwrite the typed value.
    LoseFocus(*input);
    // Read back, 1.23457e+06 would be 1234570, so the input must tell its own text from a new
    // entry.
    EXPECT_EQ(input->GetValue(), 1234567);
    EXPECT_EQ(changes.texts.size(), 1u);
    // The text the parameter receives reads back as exactly the same double.
    Type(*input, "0.30000000000000004");
    // 0.1 + 0.2 is not the double nearest to 0.3. It takes 17 significant digits to name it, where
    // six would give 0.3.
    EXPECT_EQ(input->GetValue(), 0.1 + 0.2);
    EXPECT_EQ(input->GetTextValue(), "0.30000000000000004");
}

TEST_F(NumberInputTest, ShiftStepsThePowerOfTenAndThePopupShowsIt)
{
    NumberInput* input = Make(0, 100, 0, 1);
    Key(*input, wxEVT_KEY_DOWN, WXK_UP, true);
    EXPECT_EQ(input->GetStep(), 10);
    EXPECT_TRUE(input->GetPopup()->IsShown());
    EXPECT_EQ(input->GetPopup()->GetText(), "Step: 10");
    Key(*input, wxEVT_KEY_UP, WXK_SHIFT);
    EXPECT_FALSE(input->GetPopup()->IsShown());
    // Two notches down divide the step twice: 10, 1, 0.1.
    Wheel(*input, -120, true);
    Wheel(*input, -120, true);
    EXPECT_EQ(input->GetStep(), 0.1);
    EXPECT_EQ(input->GetPopup()->GetText(), "Step: 0.1");
    // Shift may be released in another window, so the loss of focus has to hide the popup too.
    LoseFocus(*input);
    EXPECT_FALSE(input->GetPopup()->IsShown());
}

TEST_F(NumberInputTest, MiddleDragAddsATenthOfAStepPerPixel)
{
    NumberInput* input = Make(-100, 100, 1, 0.1);
    Testing::EventRecorder changes(*frame, EVT_NUMBER_INPUT_CHANGED);
    Mouse(*input, wxEVT_MIDDLE_DOWN, 40);
    ASSERT_TRUE(input->IsDragging());
    // From 40 to 65 are 25 pixels, each worth a tenth of the step 0.1, so 25 * 0.01 = 0.25 is
    // added to 1.
    Mouse(*input, wxEVT_MOTION, 65);
    EXPECT_DOUBLE_EQ(input->GetValue(), 1.25);
    // While dragging, the wheel and the keys do nothing.
    Wheel(*input, 120);
    Key(*input, wxEVT_KEY_DOWN, WXK_UP);
    EXPECT_DOUBLE_EQ(input->GetValue(), 1.25);
    Mouse(*input, wxEVT_MOTION, 40);
    EXPECT_DOUBLE_EQ(input->GetValue(), 1);
    Mouse(*input, wxEVT_MIDDLE_UP, 40);
    EXPECT_FALSE(input->IsDragging());
    // Two motions, two events: the blocked wheel and key and the button release add none.
    EXPECT_EQ(changes.texts.size(), 2u);
}

TEST_F(NumberInputTest, TheSliderOfAnUnboundedInputGivesNumbers)
{
    // Bounds that are not finite become the largest finite ones. Their distance still overflows to
    // infinity, so a slider value computed from maximum minus minimum would end as inf or nan.
    NumberInput* input = Make(-INFINITY, NAN, 0, 1, NumberInput::NUMBER_INPUT_SHOW_SLIDER);
    EXPECT_EQ(input->GetMinimum(), -DBL_MAX);
    EXPECT_EQ(input->GetMaximum(), DBL_MAX);
    EXPECT_TRUE(input->GetSlider()->IsShown());
    EXPECT_EQ(input->GetSlider()->GetValue(), 100);   // 0 sits in the middle of the track
    Testing::EventRecorder changes(*frame, EVT_NUMBER_INPUT_CHANGED);
    // SetValue() moves the slider without an event, so wxEVT_SLIDER is sent by hand. 150 lies
    // above the middle at 100, hence a value above 0.
    input->GetSlider()->SetValue(150);
    wxCommandEvent moved(wxEVT_SLIDER, input->GetSlider()->GetId());
    moved.SetEventObject(input->GetSlider());
    input->GetSlider()->ProcessWindowEvent(moved);
    EXPECT_TRUE(std::isfinite(input->GetValue()));
    EXPECT_GT(input->GetValue(), 0);
    EXPECT_EQ(input->GetValue(), input->GetSlider()->GetValueDouble());
    EXPECT_EQ(changes.texts.size(), 1u);
}

TEST_F(NumberInputTest, RangesStepsAndPartsOfANewInput)
{
    // -1 has no power of ten, so the step falls back to 1. Without a label text or the slider flag
    // these parts exist but stay hidden, so their getters can still be used.
    NumberInput* bare = Make(0, 0, 0, -1, 0, "");
    EXPECT_EQ(bare->GetStep(), 1);
    EXPECT_FALSE(bare->GetLabelControl()->IsShown());
    EXPECT_FALSE(bare->GetSlider()->IsShown());
    EXPECT_EQ(bare->GetTextControl()->GetValue(), "0");

    // The maximum wins over a minimum above it: 5 and 3 become 3 and 3, and the value 0 is lifted
    // to 3. The step 0.5 becomes 1.
    NumberInput* swapped = Make(5, 3, 0, 0.5);
    EXPECT_EQ(swapped->GetMinimum(), 3);
    EXPECT_EQ(swapped->GetMaximum(), 3);
    EXPECT_EQ(swapped->GetValue(), 3);
    EXPECT_EQ(swapped->GetStep(), 1);
    EXPECT_TRUE(swapped->GetLabelControl()->IsShown());

    // A quadratic slider always spans [-2, 2].
    SliderDouble quadratic(frame, wxID_ANY, 0.5, 0, 1, SliderScale::SCALE_QUADRATIC, 100);
    EXPECT_EQ(quadratic.GetScale().minimum, -2);
    EXPECT_EQ(quadratic.GetScale().maximum, 2);
    EXPECT_FALSE(quadratic.SetRangeDouble(3, 1, 10));
    // 5 lies outside [-2, 2], so the call fails and the value stays.
    EXPECT_FALSE(quadratic.SetValueDouble(5));
    // The slider holds whole positions, so 0.5 comes back as one near it.
    EXPECT_NEAR(quadratic.GetValueDouble(), 0.5, 0.05);
}

}  // namespace
}  // namespace KELO
