#pragma once
// The item texts of list parameters: what a module sends for one row of a list control, and the
// selection text the control sends back.
//
// An item text has up to three fields separated by commas:
//   1. the ID and name: optional blanks, then a decimal ID (an optional '+' and digits) followed by a
//      blank and the name, or digits alone (an ID and an empty name), or only a name;
//   2. the path of the row's icon image (may be empty);
//   3. the enabled flag: "0" disables the row, anything else (or nothing) leaves it enabled.
// An empty field is empty: "Steel,,0" has no icon and is disabled.

#include <wx/string.h>

#include <cstdint>
#include <optional>

namespace KELO {

struct ListItemText {
    std::optional<std::uint32_t> id;   // none: the item has no ID
    wxString name;
    wxString imagePath;
    bool enabled = true;
};

// The largest ID an item may carry: 0xFFFFFFFF is the "none" ID of the rows without one. Digits that
// name a larger number are no ID, and the field is all name.
inline constexpr std::uint32_t MAX_LIST_ITEM_ID = 0xFFFFFFFEu;

ListItemText ParseListItemText(const wxString& text);

// "<id> <name>", the ID as an unsigned decimal number (4294967295 for a row without ID).
wxString FormatListSelection(std::uint32_t id, const wxString& name);

}  // namespace KELO
