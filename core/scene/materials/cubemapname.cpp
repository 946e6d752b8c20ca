/*
 * Builds the texture name that ties a probe's cube map to its node.
 */
#include "scene/materials/cubemapname.h"

namespace KELO {

wxString MakeCubemapName(const wxString& nodeName, std::uint32_t nodeID)
{
    // The cast makes the ID signed, so 0xFFFFFFFF prints as -1.
    return nodeName + wxString::Format("_%d", static_cast<int>(nodeID)) + CUBEMAP_SUFFIX;
}

}  // namespace KELO
