/*
 * Turns wheel notches into either a new value or, with Ctrl, a new increment. A changed value is
 * set silently and then announced through one pair of events; a changed increment is only logged.
 */
#include "gui/controls/spinctrldouble.h"

#include "base/loghelper.h"
#include "kernel/params/numbertext.h"

#include <algorithm>
#include <cmath>

namespace KELO {

SpinCtrlDouble::SpinCtrlDouble(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& position,
                               const wxSize& size, long style, double minimum, double maximum, double initial,
                               double increment, const wxString& name)
    : wxSpinCtrlDouble(parent, id, value, position, size, style, minimum, maximum, initial, increment, name)
{
    BindEvents();
}

SpinCtrlDouble::~SpinCtrlDouble() = default;

void SpinCtrlDouble::BindEvents() { Bind(wxEVT_MOUSEWHEEL, &SpinCtrlDouble::onMouseWheel, this); }

// For example, 0.25 with one notch up splits into mantissa 2.5 and exponent -1, and gives 2.5.
double SpinCtrlDouble::ScaledIncrement(double increment, int notches)
{
    // The negated test also catches NaN; infinity counts as 1 too.
    if (!(increment > 0.0) || std::isinf(increment)) increment = 1.0;
    const double p = std::floor(std::log10(increment));
    const double mantissa = increment / std::pow(10.0, p);
    // Clamped before the notches are added, so an outlying increment moves from the bound: 3e7
    // with one notch down gives 3e4.
    const double clamped = std::clamp(p, double(MIN_INCREMENT_EXPONENT), double(MAX_INCREMENT_EXPONENT));
    const double q = std::clamp(notches + clamped, double(MIN_INCREMENT_EXPONENT), double(MAX_INCREMENT_EXPONENT));
    return mantissa * std::pow(10.0, q);
}

void SpinCtrlDouble::onMouseWheel(wxMouseEvent& event)
{
    const int delta = event.GetWheelDelta();
    // Integer division drops part notches: with a delta of 120, a rotation of 60 gives 0 and is
    // not carried over.
    const int notches = delta > 0 ? event.GetWheelRotation() / delta : 0;
    if (notches == 0) return;
    if (event.ControlDown()) {
        const double increment = ScaledIncrement(GetIncrement(), notches);
        SetIncrement(increment);
        LogHelper("New SpinCtrlDouble increment: " + FormatNumberShort(increment), LOG_MESSAGE_LEVEL);
        return;
    }
    const double before = GetValue();
    // Set without the toolkit's own events (they would come or not, depending on the platform); the
    // change is then announced once, as an edit.
    SetValue(before + notches * GetIncrement());
    // Compares with what the control now holds, so a step that leaves the value unchanged sends
    // nothing.
    if (GetValue() != before) SendChange();
}

void SpinCtrlDouble::SendChange()
{
    wxCommandEvent text(wxEVT_TEXT, GetId());
    text.SetEventObject(this);
    text.SetString(GetTextValue());
    ProcessWindowEvent(text);
    // The value is read after the text handlers have run, so this event carries any change they
    // made.
    wxSpinDoubleEvent spin(wxEVT_SPINCTRLDOUBLE, GetId(), GetValue());
    spin.SetEventObject(this);
    ProcessWindowEvent(spin);
}

}  // namespace KELO
