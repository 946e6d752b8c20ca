/*
 * Tries numbered candidates against one set of taken names until one is free.
 */
#include "kernel/io/uniquenames.h"

namespace KELO {

wxString UniqueNames::MakeUnique(const wxString& name, std::uint32_t category)
{
    wxString candidate = name;
    std::uint64_t& counter = counters[category];
    // Numbers already taken are skipped: after "paint_0" and "paint", another "paint" becomes
    // "paint_1".
    while (taken.count(candidate) != 0)
        candidate = name + wxString::Format("_%llu", static_cast<unsigned long long>(counter++));
    taken.insert(candidate);
    return candidate;
}

}  // namespace KELO
