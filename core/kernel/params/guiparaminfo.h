#pragma once
// The description of a parameter's on-screen control, sent by modules to the GUI together with the
// parameter's value text, and the keys the GUI derives from it.

#include "kernel/params/parameterid.h"

#include <wx/arrstr.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace KELO {

enum GUIParamType : std::uint32_t {
    CONTROL_TEXT = 0,
    CONTROL_CHECKBOX = 1,
    CONTROL_SLIDER = 2,
    CONTROL_SPIN = 3,
    CONTROL_SPIN_DOUBLE = 4,
    CONTROL_COMBOBOX = 5,
    CONTROL_BUTTON = 6,
    CONTROL_GRID = 7,
    CONTROL_COLOUR_PICKER = 8,
    CONTROL_FILE = 9,
    CONTROL_DROP_SOURCE = 10,
    CONTROL_SCENE_ID = 11,
    CONTROL_NODE_ID = 12,
    CONTROL_STATIC_TEXT = 13,
    CONTROL_STATIC_BITMAP = 14,
    CONTROL_LIST = 15,
    CONTROL_SHORTCUT_PICKER = 16,
    CONTROL_SCRIPT_EDITOR = 17,
    CONTROL_PANEL = 18,
    CONTROL_NUMBER_INPUT = 19,
};

enum ListAction : std::uint32_t {
    LIST_REPLACE = 0,
    LIST_ADD = 1,
    LIST_REMOVE = 2,
    LIST_UPDATE = 3,
};

// What a drop-source control drags: the bytes of one clipboard format ("KELO_Material",
// "KELO_SceneNodes", ...). It is a value, so that the sender's descriptor, the copies in events and the
// GUI's kept copy each hold their own: none of them can outlive or free another's, and a page rebuilt
// from the kept copy drags the same bytes again.
struct ParamDragData {
    wxString format;
    std::vector<std::uint8_t> bytes;

    bool operator==(const ParamDragData&) const = default;
};

struct GUIParamInfo {
    GUIParamInfo() = default;
    GUIParamInfo(const ParameterID& parameter, std::uint32_t controlType) : id(parameter), type(controlType) {}

    ParameterID id;
    std::uint32_t type = CONTROL_TEXT;
    std::uint32_t listAction = LIST_REPLACE;
    double min = 0.0;
    double max = 100.0;
    double step = 1.0;
    wxArrayString items;
    wxString option;
    wxString wildcard;
    std::uint16_t sceneID = 0xFFFF;
    std::uint32_t nodeTypeMask = 511;
    std::optional<ParamDragData> dataObject;
    std::uint32_t colourFlags = 0;
    std::uint32_t numberInputFlags = 0;

    bool operator==(const GUIParamInfo&) const = default;
};

// The keys the GUI files a parameter under.
// The instance a registration is filed under: the instance text when it names one instance, else "0".
wxString ParamKeyInstance(const ParameterID& id);
// pool.name.key-instance: the key of the GUI's registration table.
wxString ParamRegistrationKey(const ParameterID& id);
// The page a parameter's control is on: "kernel" for the kernel's pool, else pool.instance (the
// instance text unchanged).
wxString ParamPageKey(const ParameterID& id);
wxString ParamPageKey(const wxString& pool, const wxString& instance);
// A page key split at its last point into pool and instance; a key without a point is a pool alone
// with the instance "*". Module names may hold points, instance numbers never do.
void SplitPageKey(const wxString& key, wxString& pool, wxString& instance);

}  // namespace KELO
