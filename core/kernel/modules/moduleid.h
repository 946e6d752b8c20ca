#pragma once
// A module instance's identity: its server kind in bits 28-31, its module's index in that server in
// bits 16-27 and its instance number in bits 0-15. All ones means no module.

#include <wx/string.h>

#include <cstdint>

namespace KELO {

enum SERVER_TYPE : std::uint32_t {
    SERVER_NONE = 0,
    SERVER_MANIPULATOR = 1,
    SERVER_IO = 2,
    SERVER_RENDER = 3,
    SERVER_GENERAL = 4,
};

struct ModuleID {
    static constexpr std::uint32_t NONE = 0xFFFFFFFFu;

    std::uint32_t value = NONE;

    constexpr ModuleID() = default;
    constexpr explicit ModuleID(std::uint32_t raw) : value(raw) {}
    constexpr ModuleID(std::uint32_t serverType, std::uint32_t moduleIndex, std::uint32_t instance)
        : value(((serverType & 0xFu) << 28) | ((moduleIndex & 0xFFFu) << 16) | (instance & 0xFFFFu))
    {
    }

    constexpr std::uint32_t ServerType() const { return value >> 28; }
    constexpr std::uint32_t ModuleIndex() const { return (value >> 16) & 0xFFFu; }
    constexpr std::uint32_t Instance() const { return value & 0xFFFFu; }
    constexpr bool IsNone() const { return value == NONE; }

    // "server:index:instance"
    wxString ToString() const
    {
        return wxString::Format("%lu:%lu:%lu", static_cast<unsigned long>(ServerType()),
                                static_cast<unsigned long>(ModuleIndex()), static_cast<unsigned long>(Instance()));
    }

    friend constexpr bool operator==(ModuleID a, ModuleID b) { return a.value == b.value; }
};

}  // namespace KELO
