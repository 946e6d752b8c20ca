/*
 * Gives block types their readable names and widens 16-bit floats to 32 bits. The two functions
 * are independent of each other and change no shared state, so they can be called in any order.
 */
#include "iokelo/kelostreamformat.h"

#include <bit>

namespace KELO {

const char* DataBlockName(int type)
{
    // Indexed by the type value itself, so the names must follow DataBlockType from 0 to 41
    // without a gap. One left out would shift all later names and put the last index past the end.
    static const char* const names[] = {
        "SDT_SCENE_NODE_ADD", "SDT_SCENE_NODE_MATRIX_SET", "SDT_SCENE_GEOMETRY_TRIANGLES_ADD",
        "SDT_SCENE_NODE_GEOMETRY_SET", "SDT_SCENE_MATERIAL_ADD", "SDT_SCENE_NODE_MATERIAL_SET",
        "SDT_SCENE_NODE_SWITCH_CHILD_SET", "SDT_SCENE_NODE_LIGHT_SET", "SDT_SCENE_NODE_LOD_RANGE_SET",
        "SDT_SCENE_IMAGE_ADD", "SDT_COMMAND_EXECUTE", "SDT_SCENE_GEOMETRY_ADD", "SDT_SCENE_VARIANT_ADD",
        "SDT_SCENE_NODE_SOUND_SOURCE_SET", "SDT_RECEIVER_FLAG_SET", "SDT_TRACKING_DATA", "SDT_QUIT",
        "SDT_SCENE_CREATE", "SDT_SCENE_MATERIAL_REMOVE", "SDT_SCENE_GEOMETRY_REMOVE", "SDT_SCENE_NODE_MOVE",
        "SDT_SCENE_NODE_CHILD_INDEX_SET", "SDT_SCENE_NODE_REMOVE", "SDT_SCENE_NODE_NAME_SET",
        "SDT_SCENE_NODE_ACTIVE_SET", "SDT_SCENE_CAMERA_PARAMETERS_SET", "SDT_SCENE_ENVIRONMENT_PROBE_ADD",
        "SDT_SCENE_ENVIRONMENT_PROBE_ENABLE", "SDT_SCENE_ENVIRONMENT_PROBE_STATIC_SET",
        "SDT_SCENE_CLIPPING_PLANE_ADD", "SDT_SCENE_RENDER", "SDT_WINDOW_FULLSCREEN_SET", "SDT_WINDOW_ACTIVATE",
        "SDT_RENDER_SERVER_SET", "SDT_RENDER_REQUEST", "SDT_RENDER_SYNC_BEGIN", "SDT_RENDER_SYNC_END",
        "SDT_RENDER_FRAME_DONE", "SDT_RENDER_FRAME_ACK", "SDT_RENDER_TILE_REQUEST", "SDT_RENDER_TILE_RESULT",
        "SDT_RENDER_TILE_DATA",
    };
    if (type >= 0 && type <= SDT_RENDER_TILE_DATA) return names[type];
    // The values from 42 to 65 lie between the table and these three, and end in null like
    // negative ones.
    switch (type) {
    case SDT_COMPRESSION_LEVEL_SET: return "SDT_COMPRESSION_LEVEL_SET";
    case SDT_STREAM_CONTROL: return "SDT_STREAM_CONTROL";
    case STD_ESTABLISH_CONNECTION: return "STD_ESTABLISH_CONNECTION";
    default: return nullptr;
    }
}

float HalfToFloat(std::uint16_t half)
{
    const std::uint32_t sign = std::uint32_t(half >> 15) << 31;
    const std::uint32_t exponent = (half >> 10) & 0x1F;
    std::uint32_t mantissa = half & 0x3FF;
    // The mantissa is carried over, so a NaN keeps a nonzero one and does not turn into an
    // infinity.
    if (exponent == 0x1F) return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));   // inf, NaN
    // 112 is the difference of the exponent biases, 127 - 15, and 13 that of the mantissa widths,
    // 23 - 10. For 0x3C00 the exponent 15 becomes 127, which is 1.0.
    if (exponent != 0) return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
    if (mantissa == 0) return std::bit_cast<float>(sign);
    // A subnormal half, 2^-14 x mantissa / 1024, is a normal float: shift the mantissa up to its leading
    // one and lower the exponent by as many places.
    std::uint32_t floatExponent = 113;
    // Ends because a zero mantissa has already returned. The smallest half, mantissa 1, takes ten
    // shifts and arrives at exponent 103, which is 2^-24.
    while ((mantissa & 0x400) == 0) {
        mantissa <<= 1;
        --floatExponent;
    }
    return std::bit_cast<float>(sign | (floatExponent << 23) | ((mantissa & 0x3FF) << 13));
}

}  // namespace KELO
