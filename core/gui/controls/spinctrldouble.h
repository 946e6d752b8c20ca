#pragma once
// The spin control of floating-point parameters: the toolkit's spin control for doubles, whose mouse
// wheel steps the value by the increment and, with Ctrl held, moves the increment by powers of ten
// between 10^-5 and 10^5. A wheel step is an edit like typing or the arrows: it sends the control's
// text and spin events. It has no class information of its own: XRC and kind tests see a
// wxSpinCtrlDouble.

#include <wx/spinctrl.h>

namespace KELO {

class SpinCtrlDouble : public wxSpinCtrlDouble {
public:
    static constexpr int MIN_INCREMENT_EXPONENT = -5;
    static constexpr int MAX_INCREMENT_EXPONENT = 5;

    // For the XRC handler: the window's Create, then BindEvents.
    SpinCtrlDouble() = default;
    SpinCtrlDouble(wxWindow* parent, wxWindowID id, const wxString& value = wxString(),
                   const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                   long style = wxSP_ARROW_KEYS, double minimum = 0.0, double maximum = 100.0, double initial = 0.0,
                   double increment = 1.0, const wxString& name = "SpinCtrlDouble");
    ~SpinCtrlDouble() override;

    void BindEvents();

    // The increment the wheel with Ctrl gives for one from, after notches notches: the mantissa kept,
    // the power of ten moved and held within the exponent bounds. An increment of 0 or less (or not a
    // number) counts as 1.
    static double ScaledIncrement(double increment, int notches);

    const int minIncrementExponent = MIN_INCREMENT_EXPONENT;
    const int maxIncrementExponent = MAX_INCREMENT_EXPONENT;

private:
    void onMouseWheel(wxMouseEvent& event);
    // The events a change by the user brings: the text event first, then the spin event.
    void SendChange();
};

}  // namespace KELO
