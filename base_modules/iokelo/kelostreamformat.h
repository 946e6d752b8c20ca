#pragma once
// The vocabulary of the system's own scene stream (".kelo" files, and the same blocks between cluster
// peers): the file header, the block types, the index widths of triangle geometries and the half floats
// of rendered tiles. Reader (KELODeSerializer) and writer (KELOSerializer) both follow this file.
//
// A stream is "KELO", a zero byte and a version byte, then typed blocks back to back up to the end of the
// input: a type byte and the block's fields, all little-endian, texts as UTF-8 ended by a zero byte.
// While the compression level (block 66) is above 0, the blocks travel in sections: u32 compressed size,
// u32 uncompressed size, raw deflate data; all sections of a run are pieces of one deflate stream that
// ends every section with a full flush and never with a final block.

#include <cstddef>
#include <cstdint>

namespace KELO {

enum DataBlockType : std::uint8_t {
    SDT_SCENE_NODE_ADD = 0,
    SDT_SCENE_NODE_MATRIX_SET = 1,
    SDT_SCENE_GEOMETRY_TRIANGLES_ADD = 2,
    SDT_SCENE_NODE_GEOMETRY_SET = 3,
    SDT_SCENE_MATERIAL_ADD = 4,
    SDT_SCENE_NODE_MATERIAL_SET = 5,
    SDT_SCENE_NODE_SWITCH_CHILD_SET = 6,
    SDT_SCENE_NODE_LIGHT_SET = 7,
    SDT_SCENE_NODE_LOD_RANGE_SET = 8,
    SDT_SCENE_IMAGE_ADD = 9,
    SDT_COMMAND_EXECUTE = 10,
    SDT_SCENE_GEOMETRY_ADD = 11,
    SDT_SCENE_VARIANT_ADD = 12,
    SDT_SCENE_NODE_SOUND_SOURCE_SET = 13,
    SDT_RECEIVER_FLAG_SET = 14,
    SDT_TRACKING_DATA = 15,
    SDT_QUIT = 16,
    SDT_SCENE_CREATE = 17,
    SDT_SCENE_MATERIAL_REMOVE = 18,
    SDT_SCENE_GEOMETRY_REMOVE = 19,
    SDT_SCENE_NODE_MOVE = 20,
    SDT_SCENE_NODE_CHILD_INDEX_SET = 21,
    SDT_SCENE_NODE_REMOVE = 22,
    SDT_SCENE_NODE_NAME_SET = 23,
    SDT_SCENE_NODE_ACTIVE_SET = 24,
    SDT_SCENE_CAMERA_PARAMETERS_SET = 25,
    SDT_SCENE_ENVIRONMENT_PROBE_ADD = 26,
    SDT_SCENE_ENVIRONMENT_PROBE_ENABLE = 27,
    SDT_SCENE_ENVIRONMENT_PROBE_STATIC_SET = 28,
    SDT_SCENE_CLIPPING_PLANE_ADD = 29,
    SDT_SCENE_RENDER = 30,
    SDT_WINDOW_FULLSCREEN_SET = 31,
    SDT_WINDOW_ACTIVATE = 32,
    SDT_RENDER_SERVER_SET = 33,
    SDT_RENDER_REQUEST = 34,
    SDT_RENDER_SYNC_BEGIN = 35,
    SDT_RENDER_SYNC_END = 36,
    SDT_RENDER_FRAME_DONE = 37,
    SDT_RENDER_FRAME_ACK = 38,
    SDT_RENDER_TILE_REQUEST = 39,
    SDT_RENDER_TILE_RESULT = 40,
    SDT_RENDER_TILE_DATA = 41,
    SDT_COMPRESSION_LEVEL_SET = 66,   // 'B'
    SDT_STREAM_CONTROL = 67,          // 'C'
    STD_ESTABLISH_CONNECTION = 68,    // 'D'
};

// What KELODeSerializer::ReadItem answers for a type byte that names no block.
inline constexpr int SDT_UNDEFINED = 69;

// The type's name ("SDT_QUIT"), or null for a byte that names no block.
const char* DataBlockName(int type);

inline constexpr char KELO_MAGIC[4] = {'K', 'E', 'L', 'O'};
inline constexpr std::size_t KELO_HEADER_BYTES = 6;   // magic, a zero byte, the version
inline constexpr std::uint8_t KELO_VERSION = 0;

inline constexpr int KELO_MAX_LEVEL = 9;

// The bytes of each vertex index (chosen by the vertex count) and of each primitive start (chosen by the
// index count) in a triangle geometry block: 1 up to 256, 2 up to 65,536, 3 up to 16,777,216, else 4.
inline constexpr unsigned IndexWidth(std::uint64_t count)
{
    return count <= 256u ? 1u : count <= 65536u ? 2u : count <= 16777216u ? 3u : 4u;
}

// The most pixels one tile block carries.
inline constexpr std::int32_t TILE_MAX_PIXELS = 4095;

// An IEEE 754 half (sign bit 15, exponent bits 10-14, mantissa bits 0-9) as a float: zeros stay signed
// zeros, subnormals keep their value, and infinities and NaNs stay what they are.
float HalfToFloat(std::uint16_t half);

// The scene ID that a control block's scene byte names: 0-254 as they are, 255 for "the next free one"
// (0xFFFF).
inline constexpr std::uint16_t SceneIDFromByte(std::uint8_t value) { return value == 0xFF ? 0xFFFF : value; }

}  // namespace KELO
