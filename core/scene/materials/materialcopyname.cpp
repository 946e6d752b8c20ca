/*
 * Strips one copy suffix from a name, then offers the bare name, the " copy" form and the numbered
 * forms in turn. The first one the predicate does not report as taken is returned. Nothing is
 * reserved, so the result is free only as of that check.
 */
#include "scene/materials/materialcopyname.h"

#include "base/text/unsignedtostring.h"
#include "scene/nodeid.h"
#include "scene/scene.h"

#include <cstdint>

namespace KELO {

wxString MaterialCopyBase(const wxString& name)
{
    static const wxString COPY = " copy";
    if (name.EndsWith(COPY)) return name.substr(0, name.length() - COPY.length());
    if (!name.EndsWith(")")) return name;
    // Searching from the right removes the last suffix only: "A copy(2) copy(3)" gives "A
    // copy(2)".
    const std::size_t open = name.rfind(COPY + "(");
    if (open == wxString::npos) return name;
    const std::size_t digitsFrom = open + COPY.length() + 1;
    const std::size_t digitsTo = name.length() - 1;
    // Without this test "Steel copy()" would pass the empty digit loop and lose its suffix.
    if (digitsTo == digitsFrom) return name;
    for (std::size_t i = digitsFrom; i < digitsTo; ++i)
        if (name[i] < '0' || name[i] > '9') return name;
    return name.substr(0, open);
}

wxString UniqueMaterialCopyName(const wxString& name, const std::function<bool(const wxString&)>& taken)
{
    const wxString base = MaterialCopyBase(name);
    if (!taken(base)) return base;
    if (!taken(base + " copy")) return base + " copy";
    // Ends: every name checked is taken, and the names taken are finitely many.
    for (std::uint64_t n = 2;; ++n) {
        const wxString candidate = base + " copy(" + UnsignedToString(n) + ")";
        if (!taken(candidate)) return candidate;
    }
}

wxString UniqueMaterialCopyName(const wxString& name, const Scene& scene)
{
    return UniqueMaterialCopyName(name, [&scene](const wxString& candidate) { return scene.GetMaterialID(candidate) != NODE_ID_NONE; });
}

}  // namespace KELO
