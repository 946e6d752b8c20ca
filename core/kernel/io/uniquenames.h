#pragma once
// Names made unique within one file: the first use of a name keeps it, a later one gets "_<n>" with the
// next number of the name's category. The counter belongs to the category, not to the name, so the
// suffixes of all names of a category come from one sequence (paint, paint_0, wood, wood_1).

#include <wx/string.h>

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace KELO {

class UniqueNames {
public:
    // The name, or the first free "<name>_<n>", now taken.
    wxString MakeUnique(const wxString& name, std::uint32_t category = 0);

private:
    std::unordered_set<wxString> taken;
    std::unordered_map<std::uint32_t, std::uint64_t> counters;
};

}  // namespace KELO
