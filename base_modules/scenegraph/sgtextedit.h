#pragma once
// What the geometry text and sound source dialogs read from their controls and how they change the
// scene, headless. The controls' texts come from the user: a value that is not a valid number, or an
// entry number outside the list, is refused rather than stored as 0 or as an index the geometry cannot
// hold.

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace KELO {

class GeometryText;
class Scene;

namespace SceneGraphTextEdit {

// A size or spacing field: the whole text (surrounding blanks aside) as one finite number.
std::optional<float> ReadNumber(const wxString& text);

// The entry number in front of a combo box entry ("2 - Middle" gives 2): refused when the text does
// not start with digits, or the number is not below count.
std::optional<int> ReadEntryNumber(const wxString& text, int count);

// The installed face names in ascending, case-sensitive order (a strict weak ordering: equal names
// compare equal), with the geometry's own name appended when it is not among them.
std::vector<wxString> SortedFaceNames(std::vector<wxString> names, const wxString& current);

// Clones the text geometry, lets change edit the clone and stores it under the same ID. False, changing
// nothing, when the geometry is missing or not text.
bool EditText(Scene& scene, std::uint32_t geometryID, const std::function<void(GeometryText&)>& change);

// The sound source dialog's state entries: "0 - PLAY" to "5 - NONE", then "Unknown" for a state
// outside them, which a node read from a file may hold.
const std::vector<wxString>& SoundStateEntries();
// The entry that shows the state: its own for 0 to 5, else the last ("Unknown").
int SoundStateEntry(std::int32_t state);

}  // namespace SceneGraphTextEdit
}  // namespace KELO
