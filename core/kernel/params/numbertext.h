#pragma once
// The texts and steps of the number input control: what it shows, what it sends as the parameter's
// value, how it reads what the user typed, and its power-of-ten step.

#include <wx/string.h>

#include <optional>

namespace KELO {

// What the field shows: "%g" (six significant digits, C rules, whatever the locale).
wxString FormatNumberShort(double value);
// What the control sends as the parameter's value: the shortest text that reads back as exactly the
// same double, so a number typed with more than six digits reaches the module as typed.
wxString FormatNumberExact(double value);
// The whole text as a number in the C locale ("nan" and "inf" included); none when anything else is
// in it (surrounding blanks are allowed).
std::optional<double> ParseNumberText(const wxString& text);

// The step the control keeps for a requested step: 10^p with p = log10(step) truncated toward zero,
// p = 0 for a step of 0 or less (or NaN), p clamped to [-307, 308].
double PowerOfTenStep(double step);
// A step moved one power of ten up (direction +1) or down (-1): 10^trunc(log10(step) + direction),
// clamped as above; a step of 0 or less gives 1.
double ScaleStep(double step, int direction);

}  // namespace KELO
