/*
 * Shows a double on an integer slider: setting the range fixes the ends and step count in the
 * shared scale, which then converts value to position and back.
 */
#include "gui/controls/sliderdouble.h"

namespace KELO {

SliderDouble::SliderDouble(wxWindow* parent, wxWindowID id, double value, double minimum, double maximum, int scaleType,
                           int steps, const wxPoint& position, const wxSize& size, long style, const wxValidator& validator,
                           const wxString& name)
    : wxSlider(parent, id, 0, 0, 100, position, size, style, validator, name)
{
    scale.minimum = 0.0;
    scale.maximum = 1.0;
    scale.steps = 100;
    scale.scale = scaleType;
    // A refused range keeps the 0..1 defaults above, and value is then not applied.
    if (SetRangeDouble(minimum, maximum, steps)) SetValueDouble(value);
}

bool SliderDouble::SetRangeDouble(double minimum, double maximum, int steps)
{
    if (minimum > maximum) return false;
    scale.minimum = minimum;
    scale.maximum = maximum;
    scale.steps = steps;
    // A quadratic request for 0..1 becomes -2..2, so -1.5 is then accepted as a value.
    if (scale.scale == SliderScale::SCALE_QUADRATIC) {
        if (scale.minimum > -2.0) scale.minimum = -2.0;
        if (scale.maximum < 2.0) scale.maximum = 2.0;
    }
    SetRange(0, steps);
    return true;
}

bool SliderDouble::SetValueDouble(double value)
{
    // Negated so that NaN, which fails both comparisons, is refused.
    if (!(value >= scale.minimum && value <= scale.maximum)) return false;
    SetValue(scale.PositionOf(value));
    return true;
}

double SliderDouble::GetValueDouble() const { return scale.ValueAt(GetValue()); }

}  // namespace KELO
