#pragma once
// The texture name of an environment probe: the probe node's name, "_", its ID and "_cubemap". Material
// insertion recognises probe textures by the same suffix.

#include <wx/string.h>

#include <cstdint>

namespace KELO {

inline constexpr const char* CUBEMAP_SUFFIX = "_cubemap";

// A node named Hood with ID 17 gives "Hood_17_cubemap".
wxString MakeCubemapName(const wxString& nodeName, std::uint32_t nodeID);

}  // namespace KELO
