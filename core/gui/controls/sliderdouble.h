#pragma once
// A slider whose integer positions stand for doubles on a linear, logarithmic or quadratic scale. Only
// the number input makes one.

#include "base/math/sliderscale.h"

#include <wx/slider.h>

namespace KELO {

class SliderDouble : public wxSlider {
public:
    using SCALE_TYPE = SliderScale::SCALE_TYPE;

    SliderDouble(wxWindow* parent, wxWindowID id, double value, double minimum, double maximum, int scale, int steps,
                 const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                 long style = wxSL_HORIZONTAL, const wxValidator& validator = wxDefaultValidator,
                 const wxString& name = "slider");

    // False, and nothing changes, when minimum > maximum. A quadratic scale always spans at least
    // [-2, 2]. The integer range becomes 0..steps.
    bool SetRangeDouble(double minimum, double maximum, int steps);
    // False, slider unchanged, for a value outside the range (or NaN).
    bool SetValueDouble(double value);
    // The value of the current position.
    double GetValueDouble() const;

    const SliderScale& GetScale() const { return scale; }

private:
    SliderScale scale;
};

}  // namespace KELO
