/*
 * Keeps the state names and the active state that every kind of variant shares. A kind's AddState
 * goes through PlaceState and its RemoveStateAt through DropState, and the kind then fits its own
 * lists to the result. Removal by name resolves an index and calls the virtual RemoveStateAt, so
 * the kind's data goes too.
 */
#include "scene/variants/variant.h"

#include "base/loghelper.h"

namespace KELO {

Variant::Variant(std::uint32_t id, const wxString& name, VARIANT_TYPE type) : id(id), name(name), type(type) {}

Variant::~Variant() = default;

bool Variant::RemoveState(const wxString& stateName)
{
    const std::int64_t index = GetStateIndex(stateName);
    // GetStateIndex answers the special names with negative values, which RemoveStateAt refuses.
    return IsStateIndex(index) && RemoveStateAt(index);
}

bool Variant::Equals(const Variant& other, std::uint32_t mask) const
{
    if ((mask & EQUALS_NAME) && name != other.name) return false;
    if ((mask & EQUALS_TYPE) && type != other.type) return false;
    if ((mask & EQUALS_STATE_NAMES) && stateNames != other.stateNames) return false;
    if ((mask & EQUALS_ACTIVE_STATE) && activeState != other.activeState) return false;
    return true;
}

wxString Variant::ToString() const { return wxString::Format("Variant type: %i\n", static_cast<int>(type)); }

std::int64_t Variant::GetStateIndex(const wxString& stateName) const
{
    // Real states are searched first, so a state itself named "Show all" yields its index.
    for (std::size_t i = 0; i < stateNames.size(); ++i)
        if (stateNames[i] == stateName) return std::int64_t(i);
    return stateName == SHOW_ALL ? STATE_SHOW_ALL : STATE_HIDE_ALL;
}

std::optional<std::size_t> Variant::PlaceState(const wxString& stateName, std::int64_t index)
{
    const auto count = std::int64_t(stateNames.size());
    // Resolved before the range check, so -1 appends while other negative indices are refused.
    if (index == -1) index = count;
    if (index < 0 || index > count + STATE_INDEX_MARGIN) {
        LogHelper(wxString::Format("<Variant>Cannot add state at index %lld to variant ", static_cast<long long>(index)) +
                      name + ", the index is out of range",
                  LOG_ERROR);
        return std::nullopt;
    }
    // With 3 states, index 5 resizes to 6: states 3 and 4 get empty names.
    if (index >= count) stateNames.resize(std::size_t(index) + 1);
    stateNames[std::size_t(index)] = stateName;
    return std::size_t(index);
}

bool Variant::DropState(std::int64_t index)
{
    if (!IsStateIndex(index)) return false;
    // With state 2 active, removing state 1 makes the active index 1, still the same state.
    stateNames.erase(stateNames.begin() + std::ptrdiff_t(index));
    if (activeState >= index) --activeState;   // -1 and -2 are below every index and stay
    return true;
}

}  // namespace KELO
