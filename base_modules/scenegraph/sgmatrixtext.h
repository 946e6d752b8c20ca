#pragma once
// The numbers of the Transform pane as text: one cell's number, and a whole matrix pasted as text.

#include "base/math/matrix4.h"

#include <wx/string.h>

#include <optional>

namespace KELO::SceneGraphEditing {

// A cell's text as a number: one finite decimal number with blanks around it at most ("2", " -1.5e3 ",
// "+.5"). Anything else ("", "abc", "1x", "1 2", "nan", "1e99") is none.
std::optional<float> ParseCellNumber(const wxString& text);

// A matrix from text: up to 16 numbers in element order, separated by blanks, tabs, line breaks or
// commas and ending at the first ')' (or after the 16th). Elements no number reaches keep the identity's
// value. None when no number leads the text or when a word that is no number comes before the end: such
// a text is no matrix and nothing of it is applied.
std::optional<Matrix4> ParseMatrixText(const wxString& text);

}  // namespace KELO::SceneGraphEditing
