/*
 * Holds one double and keeps a text field and an optional slider in step with it. Arrow keys, the
 * wheel, a middle-button drag, the slider and typed text all end in ApplyValue, which clamps,
 * refreshes the parts and posts EVT_NUMBER_INPUT_CHANGED. SetValue and SetRange change the value
 * without that event. With Shift held, the arrow keys and the wheel change the step instead, and a
 * small popup beside the field shows it.
 */
#include "gui/controls/numberinput.h"

#include "gui/controls/sliderdouble.h"
#include "kernel/params/numbertext.h"

#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace KELO {

wxDEFINE_EVENT(EVT_NUMBER_INPUT_CHANGED, wxCommandEvent);
wxIMPLEMENT_DYNAMIC_CLASS(NumberInput, wxWindow);

namespace {

constexpr int SLIDER_STEPS = 200;
constexpr int TEXT_WIDTH = 80;

bool IsUpKey(int code) { return code == WXK_UP || code == WXK_NUMPAD_UP; }
bool IsDownKey(int code) { return code == WXK_DOWN || code == WXK_NUMPAD_DOWN; }

}  // namespace

// ---- NumberInputPopup ------------------------------------------------------------------------------

NumberInputPopup::NumberInputPopup(wxWindow* parent, const wxString& label) : wxPopupWindow(parent, wxBORDER_NONE)
{
    panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
    panel->SetBackgroundColour(*wxLIGHT_GREY);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    text = new wxStaticText(panel, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    sizer->Add(text, 0, wxALL, 5);
    panel->SetSizer(sizer);
}

// The panel is fitted to the new label first, because the popup then takes its size from the
// panel.
void NumberInputPopup::SetText(const wxString& label)
{
    text->SetLabel(label);
    panel->GetSizer()->Fit(panel);
    SetClientSize(panel->GetSize());
}

wxString NumberInputPopup::GetText() const { return text->GetLabel(); }

// ---- NumberInput -----------------------------------------------------------------------------------

NumberInput::NumberInput(wxWindow* parent, wxWindowID id, const wxString& labelText, double minimumValue,
                         double maximumValue, double initialValue, double initialStep, unsigned initialFlags,
                         const wxPoint& position, const wxSize& size, long style, const wxString& name)
{
    // The window has to exist before the second Create makes the parts, which take it as their
    // parent.
    wxCompositeWindow<wxWindow>::Create(parent, id, position, size, style, name);
    Create(labelText, minimumValue, maximumValue, initialValue, initialStep, initialFlags);
}

void NumberInput::Create(const wxString& labelText, double minimumValue, double maximumValue, double initialValue,
                         double initialStep, unsigned initialFlags)
{
    dragging = false;
    dragStartValue = 0.0;
    dragStartX = 0;
    flags = initialFlags;

    label = new wxStaticText(this, wxID_ANY, labelText, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    text = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxSize(TEXT_WIDTH, -1), wxTE_PROCESS_ENTER,
                          wxDefaultValidator, "text");
    slider = new SliderDouble(this, wxID_ANY, 0.0, minimumValue, maximumValue, SliderScale::SCALE_LINEAR, SLIDER_STEPS,
                              wxDefaultPosition, wxDefaultSize, wxSL_HORIZONTAL, wxDefaultValidator, "slider");

    sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    sizer->Add(text, 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(slider, 1, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
    label->Show(!labelText.empty());

    popup = new NumberInputPopup(text, wxString());

    // The range first (which clamps the value of 0 a fresh control has), then the step and the value.
    minimum = 0.0;
    maximum = 0.0;
    value = 0.0;
    SetRange(minimumValue, maximumValue);
    SetStep(initialStep);
    const double clamped = Clamped(initialValue);
    if (clamped != value) value = clamped;
    // Needed even when the value is still 0: SetValue returns early on an equal value, so the new
    // field would otherwise stay empty.
    UpdateText();

    slider->Show((flags & NUMBER_INPUT_SHOW_SLIDER) != 0);
    sizer->SetSizeHints(this);
    SetSizer(sizer);

    text->Bind(wxEVT_KEY_DOWN, &NumberInput::onKeyDown, this);
    text->Bind(wxEVT_KEY_UP, &NumberInput::onKeyUp, this);
    text->Bind(wxEVT_MOUSEWHEEL, &NumberInput::onMouseWheel, this);
    text->Bind(wxEVT_MIDDLE_DOWN, &NumberInput::onMiddleDown, this);
    text->Bind(wxEVT_MIDDLE_UP, &NumberInput::onMiddleUp, this);
    text->Bind(wxEVT_MOTION, &NumberInput::onMotion, this);
    text->Bind(wxEVT_MOUSE_CAPTURE_LOST, &NumberInput::onCaptureLost, this);
    text->Bind(wxEVT_KILL_FOCUS, &NumberInput::onKillFocus, this);
    text->Bind(wxEVT_TEXT_ENTER, &NumberInput::onTextEnter, this);
    slider->Bind(wxEVT_SLIDER, &NumberInput::onSlider, this);
}

// wxCompositeWindow passes settings such as font and colours on to the windows listed here; a new
// part has to be added to follow them.
wxWindowList NumberInput::GetCompositeWindowParts() const
{
    wxWindowList parts;
    parts.push_back(label);
    parts.push_back(text);
    parts.push_back(slider);
    return parts;
}

wxString NumberInput::GetTextValue() const { return FormatNumberExact(value); }

wxString NumberInput::FormatValue(double x) { return FormatNumberShort(x); }

// NaN has to go first, since std::clamp would hand it back unchanged. In a range of 5 to 10 it
// becomes 0 and then 5. The clamp needs minimum <= maximum, which SetRange sees to.
double NumberInput::Clamped(double x) const
{
    if (std::isnan(x)) x = 0.0;
    return std::clamp(x, minimum, maximum);
}

void NumberInput::SetValue(double newValue)
{
    const double clamped = Clamped(newValue);
    if (clamped == value) return;
    value = clamped;
    UpdateText();
}

bool NumberInput::SetTextValue(const wxString& newText)
{
    const std::optional<double> parsed = ParseNumberText(newText);
    if (!parsed) return false;
    SetValue(*parsed);
    return true;
}

// A NaN or infinite outer end is replaced by the largest finite double. A reversed range collapses
// onto its maximum: 10 to 5 becomes 5 to 5.
void NumberInput::SetRange(double newMinimum, double newMaximum)
{
    if (std::isnan(newMinimum) || newMinimum < -DBL_MAX) newMinimum = -DBL_MAX;
    if (std::isnan(newMaximum) || newMaximum > DBL_MAX) newMaximum = DBL_MAX;
    if (newMaximum < newMinimum) newMinimum = newMaximum;
    minimum = newMinimum;
    maximum = newMaximum;
    if (slider) {
        slider->SetRangeDouble(minimum, maximum, SLIDER_STEPS);
        slider->SetValueDouble(value);
    }
    // Pulls the value into the new range, without an event: 8 in a range of 0 to 5 becomes 5, and
    // the text and slider follow.
    SetValue(value);
}

void NumberInput::SetStep(double newStep) { step = PowerOfTenStep(newStep); }

void NumberInput::SetFlags(unsigned newFlags)
{
    flags = newFlags;
    if (slider) slider->Show((flags & NUMBER_INPUT_SHOW_SLIDER) != 0);
    if (sizer) {
        // Showing or hiding the slider changes the space the parts need, so the minimum size is
        // worked out again before the layout.
        sizer->SetSizeHints(this);
        Layout();
    }
}

void NumberInput::SetSliderMinWidth(int width)
{
    if (!slider) return;
    slider->SetMinSize(wxSize(width, slider->GetMinSize().GetHeight()));
    if (sizer) {
        sizer->SetSizeHints(this);
        Layout();
    }
}

void NumberInput::ApplyValue(double x, bool notify)
{
    const double clamped = Clamped(x);
    // A step beyond a limit ends here: at a maximum of 10, another key press posts nothing.
    if (clamped == value) return;
    value = clamped;
    UpdateText();
    if (!notify) return;
    // Sent last, so a handler that reads the control finds the new value and text.
    wxCommandEvent event(EVT_NUMBER_INPUT_CHANGED, GetId());
    event.SetEventObject(this);
    ProcessWindowEvent(event);
}

void NumberInput::UpdateText()
{
    if (!text) return;
    const wxString shown = FormatValue(value);
    // ChangeValue: the field's own text event would look like typing to whoever listens to it.
    if (text->GetValue() != shown) text->ChangeValue(shown);
    // Compared first, so a slider that already stands at the value, as after the user's own move,
    // is not set again.
    if (slider && slider->GetValueDouble() != value) slider->SetValueDouble(value);
}

void NumberInput::CommitText()
{
    if (!text) return;
    const wxString typed = text->GetValue();
    // Untouched text is not parsed: it may be shorter than the exact value, and reading it back
    // would then change the value just because the focus left.
    if (typed == FormatValue(value)) return;
    if (const std::optional<double> parsed = ParseNumberText(typed)) {
        ApplyValue(*parsed, true);
        // A typed text that names the same value (say "1.50" for 1.5) shows the value's own text again.
        UpdateText();
    } else {
        // Text that is not a number is dropped and the current value shown again.
        text->ChangeValue(FormatValue(value));
    }
}

void NumberInput::ShowStepPopup()
{
    if (!popup || !text) return;
    popup->SetText("Step: " + FormatNumberShort(step));
    // The popup is placed in screen coordinates, at the right edge of the field.
    const wxPoint origin = text->ClientToScreen(wxPoint(0, 0));
    popup->Move(origin.x + text->GetSize().GetWidth(), origin.y);
    popup->Show();
}

void NumberInput::ChangeStep(int direction)
{
    step = ScaleStep(step, direction);
    ShowStepPopup();
}

void NumberInput::onKeyDown(wxKeyEvent& event)
{
    const int code = event.GetKeyCode();
    if (event.GetEventObject() != text || (!IsUpKey(code) && !IsDownKey(code))) {
        event.Skip();
        return;
    }
    // The key is swallowed without effect: the next motion of the drag computes from the drag's
    // start and would undo the step.
    if (dragging) return;
    const int direction = IsUpKey(code) ? 1 : -1;
    if (event.ShiftDown()) ChangeStep(direction);
    else ApplyValue(value + direction * step, true);
}

void NumberInput::onKeyUp(wxKeyEvent& event)
{
    const int code = event.GetKeyCode();
    if (event.GetEventObject() != text) {
        event.Skip();
        return;
    }
    if (code == WXK_SHIFT) {
        // The step popup lasts as long as Shift is held. The event is passed on, so the field
        // learns of the release too.
        if (popup) popup->Hide();
        event.Skip();
        return;
    }
    if (IsUpKey(code) || IsDownKey(code)) return;
    event.Skip();
}

void NumberInput::onMouseWheel(wxMouseEvent& event)
{
    if (event.GetEventObject() != text) {
        event.Skip();
        return;
    }
    if (dragging) return;
    // Only the sign counts: a rotation of 240 moves one step, just as 120 does.
    const int direction = event.GetWheelRotation() > 0 ? 1 : -1;
    if (event.ShiftDown()) ChangeStep(direction);
    else ApplyValue(value + direction * step, true);
}

void NumberInput::onMiddleDown(wxMouseEvent& event)
{
    if (event.GetEventObject() == text) {
        // The capture keeps motion events coming when the pointer leaves the narrow field.
        if (!text->HasCapture()) text->CaptureMouse();
        text->SetFocus();
        dragStartValue = value;
        dragStartX = event.GetX();
        dragging = true;
    }
    event.Skip();
}

void NumberInput::onMiddleUp(wxMouseEvent& event)
{
    if (event.GetEventObject() == text && dragging) {
        if (text->HasCapture()) text->ReleaseMouse();
        dragging = false;
    }
    event.Skip();
}

void NumberInput::onMotion(wxMouseEvent& event)
{
    if (event.GetEventObject() != text || !dragging) {
        event.Skip();
        return;
    }
    // Ten pixels make one step: from 2 with a step of 0.1, moving 30 pixels right gives 2.3.
    // Computing from the start rather than adding up motions keeps rounding errors from piling up,
    // and moving back to the start restores the first value.
    ApplyValue(dragStartValue + (event.GetX() - dragStartX) / 10.0 * step, true);
}

// The capture is already gone, so there is nothing to release. The value reached so far stays.
void NumberInput::onCaptureLost(wxMouseCaptureLostEvent&) { dragging = false; }

void NumberInput::onKillFocus(wxFocusEvent& event)
{
    if (event.GetEventObject() == text) {
        // Without the focus the field would not get the Shift release that hides the popup.
        if (popup) popup->Hide();
        CommitText();
    }
    event.Skip();
}

void NumberInput::onTextEnter(wxCommandEvent& event)
{
    if (event.GetEventObject() == text) CommitText();
    // Passed on after the commit, so a parent that handles Enter finds the new value.
    event.Skip();
}

void NumberInput::onSlider(wxCommandEvent& event)
{
    if (event.GetEventObject() != slider) {
        event.Skip();
        return;
    }
    const double x = slider->GetValueDouble();
    // A logarithmic track over a range that is not positive has no value; the slider's move then
    // changes nothing rather than setting 0.
    if (std::isnan(x)) return;
    ApplyValue(x, true);
}

}  // namespace KELO
