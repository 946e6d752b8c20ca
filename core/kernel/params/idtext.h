#pragma once
// The value texts of node-ID and scene-ID parameters, as their controls show them and the modules read
// them: an ID, a blank and a name in parentheses ("12 (Box)", "4294967295 (NoneNode)", "65535
// (NoneScene)"). Whoever reads such a text takes its leading number.

#include <wx/string.h>

#include <cstdint>
#include <optional>

namespace KELO {

// The leading number of an ID text: white space and comments ('#' to the end of the line, /* ... */)
// are skipped, then an optional sign and decimal digits. No digits give 0. A number that does not fit
// 32 bits is refused (none), never wrapped onto another ID: 0 to 4294967295 read as themselves, and a
// negative number counts down from 2^32, so -1 is 0xFFFFFFFF, the "none" ID, as it always was.
std::optional<std::uint32_t> ReadLeadingID(const wxString& text);

// "<id> (<name>)", the ID as an unsigned decimal number.
wxString FormatIDItem(std::uint32_t id, const wxString& name);

// The names the items of an ID that names nothing carry.
inline constexpr const char* NONE_NODE_NAME = "NoneNode";
inline constexpr const char* NONE_SCENE_NAME = "NoneScene";

}  // namespace KELO
