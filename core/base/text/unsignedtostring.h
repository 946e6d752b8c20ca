#pragma once
// The decimal text of an unsigned 64-bit value, with no sign, no leading zeros and no grouping: the
// numbers the node naming appends to names, the same whatever the locale says.

#include <wx/string.h>

#include <cstdint>

namespace KELO {

// 0 gives "0", 18446744073709551615 gives "18446744073709551615".
wxString UnsignedToString(std::uint64_t value);

}  // namespace KELO
