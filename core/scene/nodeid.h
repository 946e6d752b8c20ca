#pragma once
// The "none" value of node, geometry, material and variant IDs: an object that carries it belongs to no
// scene yet, or a reference that carries it points nowhere.

#include <cstdint>

namespace KELO {

inline constexpr std::uint32_t NODE_ID_NONE = 0xFFFFFFFFu;

}  // namespace KELO
