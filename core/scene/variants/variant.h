#pragma once
// A variant: a named switch over part of a scene, with named states. Choosing a state changes that part
// as a whole; the kinds say what: VariantGeometry shows and hides nodes, VariantMaterial swaps a base
// material for another, VariantSet puts variants and switch nodes into chosen states together, and
// VariantCamera moves a camera and sets its field of view.
//
// Every per-state list of a kind holds one entry per state name. AddState and RemoveStateAt are the
// ways to add and drop states, and each kind grows and shrinks its lists with them.
//
// A variant in a scene is guarded by the scene's variants lock and changes only through the scene; one
// that is being built belongs to the thread building it. The classes take no locks.

#include "base/countedptr.h"
#include "scene/nodeid.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <optional>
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

    // The active states that are no state index, and the state names that stand for them.
    static constexpr std::int64_t STATE_HIDE_ALL = -1;
    static constexpr std::int64_t STATE_SHOW_ALL = -2;
    static constexpr const char* HIDE_ALL = "Hide all";
    static constexpr const char* SHOW_ALL = "Show all";

    // Equals: each bit adds one comparison. The first four apply to every kind, the others to theirs.
    enum EQUALS_MASK : std::uint32_t {
        EQUALS_NAME = 0x1,
        EQUALS_TYPE = 0x2,
        EQUALS_STATE_NAMES = 0x4,
        EQUALS_ACTIVE_STATE = 0x8,
        EQUALS_GEOMETRY_NODES = 0x10,
        EQUALS_GEOMETRY_STATES = 0x20,
        EQUALS_SET_MEMBERS = 0x40,
        EQUALS_SET_MEMBER_STATES = 0x80,
        EQUALS_SET_STATE_PAIRS = 0x100,
        EQUALS_CAMERA_NODE = 0x200,
        EQUALS_CAMERA_FOVS = 0x400,
        EQUALS_CAMERA_MATRICES = 0x800,
    };

    // How far past the last state AddState may place one. Indices come from files; one beyond this
    // would grow every per-state list to billions of entries, and is refused with a logged error.
    static constexpr std::int64_t STATE_INDEX_MARGIN = 4096;

    // No states, active state "Show all"; count 0.
    Variant(std::uint32_t id, const wxString& name, VARIANT_TYPE type);
    // Every field, the ID and the active state included; count 0.
    Variant(const Variant& other) = default;
    Variant& operator=(const Variant&) = delete;
    ~Variant() override;

    // Names the state at index (-1: a new last state). An index past the last state first adds states
    // with empty names up to it; an index that names a state renames it and keeps its data.
    virtual void AddState(const wxString& stateName, std::int64_t index = -1) = 0;
    // Removes the first state of exactly that name; false when there is none.
    virtual bool RemoveState(const wxString& stateName);
    // Removes the state and its data. An active state index at or after it moves down by one, so
    // removing the first state while it is active leaves "Hide all". False for an index out of range.
    virtual bool RemoveStateAt(std::int64_t index) = 0;
    // True when every part the mask chooses is equal (EQUALS_MASK). Texts and floats compare exactly,
    // so a NaN is unequal to everything. A mask that holds bits of this variant's kind is false against
    // a variant of another kind; bits of other kinds are ignored. Mask 0 is true.
    virtual bool Equals(const Variant& other, std::uint32_t mask) const;
    // "Variant type: <type>\n".
    virtual wxString ToString() const;
    // A copy of the same kind with count 0: wrap it in a CountedPtr at once.
    [[nodiscard]] virtual Variant* Clone() const = 0;

    // The index of the first state of exactly that name; else STATE_SHOW_ALL for "Show all", and
    // STATE_HIDE_ALL for any other name ("Hide all" included).
    std::int64_t GetStateIndex(const wxString& stateName) const;
    // Whether the value is the index of one of the states.
    bool IsStateIndex(std::int64_t state) const { return state >= 0 && std::uint64_t(state) < stateNames.size(); }

    std::uint32_t id = NODE_ID_NONE;   // index in the scene's variant table, set by the scene
    wxString name;                     // unique within a scene
    const std::int32_t type;           // a VARIANT_TYPE, fixed by the kind
    std::vector<wxString> stateNames;
    std::int64_t activeState = STATE_SHOW_ALL;   // the state last applied, STATE_HIDE_ALL or STATE_SHOW_ALL

protected:
    // The kinds' common step of AddState: resolves -1, adds empty-named states up to the index and names
    // the state there. The position of the state, or none when the index is refused (logged).
    std::optional<std::size_t> PlaceState(const wxString& stateName, std::int64_t index);
    // The kinds' common step of RemoveStateAt: drops the name and moves the active state. False for an
    // index out of range.
    bool DropState(std::int64_t index);

    // Erases entry index of a per-state or per-member list, when the list has it. The lists are public,
    // and a reader may have filled one short.
    template <class List>
    static void EraseAt(List& list, std::size_t index)
    {
        if (index < list.size()) list.erase(list.begin() + std::ptrdiff_t(index));
    }
};

}  // namespace KELO
