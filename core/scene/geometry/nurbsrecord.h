#pragma once
// A NURBS description that travels with a mesh from the importers to the exporters. Nothing in the
// program interprets it: meshes copy, append and clear these records, and the text dump names them.

#include "base/math/vector3.h"

#include <wx/string.h>

#include <array>
#include <cstdint>
#include <vector>

namespace KELO {

struct NurbsSubRecord {
    std::vector<std::int32_t> values;
    std::vector<Vector3> points;
    std::vector<wxString> texts;

    bool operator==(const NurbsSubRecord&) const = default;
};

struct NurbsRecord {
    static constexpr std::size_t LIST_COUNT = 21;

    wxString rootNodeName;
    std::int32_t type = 0;
    std::int32_t extra[2] = {0, 0};
    std::array<std::vector<NurbsSubRecord>, LIST_COUNT> lists;

    bool operator==(const NurbsRecord&) const = default;
};

}  // namespace KELO
