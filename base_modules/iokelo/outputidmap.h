#pragma once
// File IDs for one written stream: scene IDs numbered densely from 0 in the order the writer first
// names them, one map each for nodes, geometries and variants (materials travel by name).

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace KELO {

class OutputIdMap {
public:
    // The scene ID's file ID, the next free one at its first use.
    std::uint32_t Lookup(std::uint32_t sceneID)
    {
        if (sceneID < DIRECT_LIMIT) {
            if (sceneID >= table.size()) table.resize(std::size_t(sceneID) + 1, NONE);
            if (table[sceneID] == NONE) table[sceneID] = next++;
            return table[sceneID];
        }
        // IDs far out (a variant member that names no node) stay out of the table.
        const auto [entry, added] = far.try_emplace(sceneID, next);
        if (added) ++next;
        return entry->second;
    }

    // The file ID, when the scene ID has one.
    std::optional<std::uint32_t> Find(std::uint32_t sceneID) const
    {
        if (sceneID < table.size() && table[sceneID] != NONE) return table[sceneID];
        if (const auto entry = far.find(sceneID); entry != far.end()) return entry->second;
        return std::nullopt;
    }

    std::uint32_t Size() const { return next; }

private:
    static constexpr std::uint32_t NONE = 0xFFFFFFFFu;
    static constexpr std::uint32_t DIRECT_LIMIT = 1u << 24;

    std::vector<std::uint32_t> table;
    std::unordered_map<std::uint32_t, std::uint32_t> far;
    std::uint32_t next = 0;
};

}  // namespace KELO
