#pragma once
// A variant: a named switch over part of a scene, with named states. The kinds (geometry, material,
// set, camera) derive from this class.

#include "scene/countedptr.h"
#include "scene/nodeid.h"

#include <wx/string.h>

#include <cstdint>
#include <vector>

namespace KELO {

class Variant : public CountableCounterTemplate<wxAtomicReferenceCounter> {
public:
    enum VARIANT_TYPE : std::int32_t {
        VARIANT_GEOMETRY = 1,
        VARIANT_MATERIAL = 2,
        VARIANT_SET = 3,
        VARIANT_CAMERA = 4,
    };

    static constexpr std::int64_t STATE_HIDE_ALL = -1;
    static constexpr std::int64_t STATE_SHOW_ALL = -2;

    explicit Variant(VARIANT_TYPE type, const wxString& name = wxString()) : name(name), type(type) {}
    ~Variant() override = default;

    std::uint32_t id = NODE_ID_NONE;
    wxString name;
    std::int32_t type;
    std::vector<wxString> stateNames;
    std::int64_t activeState = STATE_SHOW_ALL;
};

}  // namespace KELO
