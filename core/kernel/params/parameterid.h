#pragma once
// The name of a parameter: pool (module name or "kernel"), name and instance, plus a description that
// travels with it. The full name joins the first three with points; the description is not part of
// the identity.

#include <wx/string.h>

#include <cstdint>

namespace KELO {

class ParameterID {
public:
    ParameterID() = default;
    ParameterID(const wxString& pool, const wxString& name, const wxString& inst, const wxString& description = wxString());
    ParameterID(const wxString& pool, const wxString& name, std::uint16_t instance, const wxString& description = wxString());

    // Reads "pool.name.inst"; missing parts are "*".
    static ParameterID FromText(const wxString& text);

    wxString ToString() const { return pool + "." + name + "." + inst; }
    // Pool and name non-empty and free of '*' and '?'; the instance is not examined.
    bool IsExact() const;

    bool operator==(const ParameterID& other) const
    {
        return pool == other.pool && name == other.name && inst == other.inst;
    }

    wxString pool = "*";
    wxString name = "*";
    wxString inst = "*";
    wxString description;
};

// The boolean reading of a parameter text: true exactly for "true", "enable", "enabled", "on", "yes"
// or "1", ignoring case.
bool ParseBoolParam(const wxString& text);

// Whether a part contains no wildcard.
inline bool IsExactPart(const wxString& part) { return part.find_first_of("*?") == wxString::npos; }

}  // namespace KELO
