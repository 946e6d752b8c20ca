#pragma once
// The CSB container that the reader and the writer share: a 16-byte header (magic, version, two words
// the reader ignores) and then typed lists, each a 12-byte header {type, count, extra} followed by
// `count` elements of that type, until the end record {-1, 17, root element}. Elements refer to
// elements of earlier lists by list type and index. Everything is little-endian; records are fixed-size
// blocks whose fields sit at the byte offsets given here and in the loaders.
//
// Newer files have larger (less negative) versions; the thresholds below are the first version that
// has the newer layout.

#include <bit>
#include <cstdint>
#include <cstring>

namespace KELO::CSB {

static_assert(std::endian::native == std::endian::little, "CSB records are read and written in place");

inline constexpr std::uint32_t MAGIC = 0xdb0c3d00u;
// The magic written big-endian, with a last byte of 0 or 1: a byte-swapped file.
inline constexpr std::uint32_t SWAPPED_MAGIC_0 = 0x003d0cdbu;
inline constexpr std::uint32_t SWAPPED_MAGIC_1 = 0x013d0cdbu;
inline constexpr std::int32_t WRITER_VERSION = -868;
inline constexpr std::size_t HEADER_BYTES = 16;
inline constexpr std::size_t LIST_HEADER_BYTES = 12;

enum ListType : std::int32_t {
    LIST_END = -1,
    LIST_MATERIAL = 0,
    LIST_TEXTURE = 1,
    LIST_TEXGEN = 2,
    LIST_APPEARANCE = 3,
    LIST_COORDS = 4,
    LIST_COLORS = 5,
    LIST_NORMALS = 6,
    LIST_TEXCOORDS = 7,
    LIST_INDICES = 8,
    LIST_LINESET = 9,
    LIST_LINESTRIPSET = 10,
    LIST_POINTSET = 11,
    LIST_POLYSET = 12,
    LIST_QUADSET = 13,
    LIST_TRISET = 14,
    LIST_TRISTRIPSET = 15,
    LIST_GEOREF = 16,
    LIST_NODE = 17,
    LIST_BOX = 18,
    LIST_CONE = 19,
    LIST_CYLINDER = 20,
    LIST_SPHERE = 21,
    LIST_SPRITE = 22,
    LIST_TRIFANSET = 23,
    LIST_CONNECTION = 26,
    LIST_ENGINE = 27,
    LIST_NORMINTERP = 28,
    LIST_TIMESENSOR = 40,
};
inline constexpr int LIST_TYPE_COUNT = 42;   // 0-41; 24, 25 and 41 have no element format

// Version thresholds: files below the value have the older layout.
inline constexpr std::int32_t VERSION_NODE_REGISTRY = -992;        // node kinds 0-4 through the type registry
inline constexpr std::int32_t VERSION_GEOSET_TRAILER = -898;       // geometry sets end in a trailer
inline constexpr std::int32_t VERSION_APPEARANCE_DECODED = -894;   // appearances carry their fields
inline constexpr std::int32_t VERSION_TRANSFORM_COMPONENTS = -893; // transforms as components, new mask bits
inline constexpr std::int32_t VERSION_BILLBOARD_48 = -890;
inline constexpr std::int32_t VERSION_CURVE_HEADER_120 = -889;

// The first word of a node element.
enum NodeKind : std::int32_t {
    NODE_GROUP = 0,
    NODE_SHAPE = 1,
    NODE_SWITCH = 2,
    NODE_TRANSFORM = 3,
    NODE_LOD = 4,
    NODE_BILLBOARD = 5,
    NODE_ENVIRONMENT = 6,
    NODE_DIRECTIONAL_LIGHT = 7,
    NODE_POINT_LIGHT = 8,
    NODE_SPOT_LIGHT = 9,
    NODE_FOG = 10,
    NODE_NAMED = 25,
};

// Node record sizes (after the kind code).
inline constexpr std::size_t GROUP_RECORD_BYTES = 20;
inline constexpr std::size_t SWITCH_RECORD_BYTES = 24;
inline constexpr std::size_t TRANSFORM_RECORD_BYTES = 88;
inline constexpr std::size_t TRANSFORM_MATRIX_RECORD_BYTES = 84;
inline constexpr std::size_t LOD_RECORD_BYTES = 88;
inline constexpr std::size_t LOD_RANGE_COUNT = 13;
inline constexpr std::size_t BILLBOARD_RECORD_BYTES = 48;
inline constexpr std::size_t BILLBOARD_OLD_RECORD_BYTES = 40;
inline constexpr std::size_t ENVIRONMENT_RECORD_BYTES = 28;
inline constexpr std::size_t SHAPE_RECORD_BYTES = 24;
inline constexpr std::size_t DIRECTIONAL_LIGHT_RECORD_BYTES = 52;
inline constexpr std::size_t POINT_LIGHT_RECORD_BYTES = 68;
inline constexpr std::size_t SPOT_LIGHT_RECORD_BYTES = 88;
inline constexpr std::size_t FOG_RECORD_BYTES = 56;
inline constexpr std::size_t TYPE_NAME_BYTES = 32;

// Data record sizes.
inline constexpr std::size_t MATERIAL_RECORD_BYTES = 76;
inline constexpr std::size_t TEXTURE_RECORD_BYTES = 32;
inline constexpr std::size_t TEXGEN_RECORD_BYTES = 88;
inline constexpr std::size_t APPEARANCE_RECORD_BYTES = 224;   // the form scene building reads
inline constexpr std::size_t ARRAY_HEADER_BYTES = 20;
inline constexpr std::size_t GEOREF_RECORD_BYTES = 8;
inline constexpr std::size_t BOX_RECORD_BYTES = 40;

// The appearance record of a file version, of which the first 220 bytes of the larger forms hold the
// fields of the 224-byte form.
inline constexpr std::size_t AppearanceRecordBytes(std::int32_t version)
{
    if (version < -995) return 124;
    if (version <= -991) return 136;
    if (version <= -896) return 212;
    if (version == -895) return 216;
    if (version == -894) return 256;
    if (version <= -891) return 264;
    return 224;
}

// Appearance fields that scene building reads, by offset in the 224-byte form.
namespace Appearance {
inline constexpr std::size_t NAME_LENGTH = 0;
inline constexpr std::size_t INHERIT_MASK = 8;
inline constexpr std::size_t TEXTURE = 16;
inline constexpr std::size_t TEXTURE_MODE = 44;
inline constexpr std::size_t TEXGEN = 48;
inline constexpr std::size_t MATERIAL = 56;
inline constexpr std::size_t BLEND_SOURCE = 100;
inline constexpr std::size_t BLEND_DESTINATION = 104;
inline constexpr std::size_t TEXTURE_MATRIX = 148;
}  // namespace Appearance

// The inherit-mask bit of each field an appearance may give (a clear bit gives it).
struct InheritBits {
    int material, texture, texgen, blendSource, blendDestination, textureMatrix;
};
inline constexpr InheritBits InheritMaskBits(std::int32_t version)
{
    if (version < VERSION_TRANSFORM_COMPONENTS) return {7, 0, 5, 15, 16, 24};
    return {24, 0, 5, 14, 15, 23};
}

// Blend factors by their codes (code c is entry c - 1), as graphics-library values.
namespace GL {
inline constexpr std::int32_t ZERO = 0;
inline constexpr std::int32_t ONE = 1;
inline constexpr std::int32_t SRC_COLOR = 0x300;
inline constexpr std::int32_t ONE_MINUS_SRC_COLOR = 0x301;
inline constexpr std::int32_t SRC_ALPHA = 0x302;
inline constexpr std::int32_t ONE_MINUS_SRC_ALPHA = 0x303;
inline constexpr std::int32_t DST_ALPHA = 0x304;
inline constexpr std::int32_t ONE_MINUS_DST_ALPHA = 0x305;
inline constexpr std::int32_t DST_COLOR = 0x306;
inline constexpr std::int32_t ONE_MINUS_DST_COLOR = 0x307;
inline constexpr std::int32_t SRC_ALPHA_SATURATE = 0x308;
}  // namespace GL
inline constexpr std::int32_t BLEND_SOURCE_FACTORS[] = {
    GL::ZERO,      GL::ONE,           GL::DST_COLOR, GL::ONE_MINUS_DST_COLOR, GL::SRC_ALPHA_SATURATE,
    GL::SRC_ALPHA, GL::ONE_MINUS_SRC_ALPHA, GL::DST_ALPHA, GL::ONE_MINUS_DST_ALPHA};
inline constexpr std::int32_t BLEND_DESTINATION_FACTORS[] = {
    GL::ZERO,      GL::ONE,           GL::SRC_COLOR,  GL::ONE_MINUS_SRC_COLOR,
    GL::SRC_ALPHA, GL::ONE_MINUS_SRC_ALPHA, GL::DST_ALPHA, GL::ONE_MINUS_DST_ALPHA};

// The texture application modes 1-5 as the material's environment mode bits.
inline constexpr std::uint32_t TEXTURE_MODE_BITS[] = {0x800, 0x1400, 0xC00, 0x1800, 0x1000};

// Geometry-set records: size, and the offset of the length count for the kinds with lengths (0: none).
struct GeosetLayout {
    std::size_t recordBytes;
    std::size_t lengthCountOffset;
};
namespace Geoset {
inline constexpr std::size_t NAME_LENGTH = 0;
inline constexpr std::size_t SET_COUNT = 16;
inline constexpr std::size_t COORDS = 32;
inline constexpr std::size_t NORMALS = 36;
inline constexpr std::size_t COLORS = 40;
inline constexpr std::size_t TEXCOORDS = 44;
inline constexpr std::size_t COORD_INDICES = 48;
inline constexpr std::size_t NORMAL_INDICES = 52;
inline constexpr std::size_t COLOR_INDICES = 56;
inline constexpr std::size_t TEXCOORD_INDICES = 60;
inline constexpr std::size_t TRISET_RECORD_BYTES = 68;
inline constexpr std::size_t TRAILER_FIXED_BYTES = 6;   // a 32-bit count and two bytes
}  // namespace Geoset

// Data array element kinds.
enum ArrayKind : std::int32_t {
    ARRAY_FLOAT2 = 1,
    ARRAY_FLOAT3 = 2,
    ARRAY_FLOAT4 = 3,
    ARRAY_INT = 4,
};

// The named node types: registry ID and name. Kind codes 0-4 stand for IDs 0, 3, 16, 17 and 18.
struct NamedType {
    int id;
    const char* name;
};
inline constexpr int TYPE_ID_COUNT = 53;
inline constexpr int KIND_CODE_TYPE_IDS[] = {0, 3, 16, 17, 18};
enum TypeID : int {
    TYPE_ASSEMBLY = 0,
    TYPE_GEOMETRY = 3,
    TYPE_SWITCH = 16,
    TYPE_TRANSFORM = 17,
    TYPE_LOD = 18,
    TYPE_BILLBOARD = 19,
    TYPE_PLANE = 20,
    TYPE_NURB_CURVE_2D = 21,
    TYPE_NURB_SURFACE = 22,
    TYPE_PIECEWISE_POLY_CURVE_2D = 23,
    TYPE_PIECEWISE_POLY_SURFACE = 24,
    TYPE_LINE_2D = 25,
    TYPE_CIRCLE_2D = 26,
    TYPE_CYLINDER = 27,
    TYPE_TORUS = 28,
    TYPE_CONE = 29,
    TYPE_SPHERE = 30,
    TYPE_LINE_3D = 31,
    TYPE_NURB_CURVE_3D = 32,
    TYPE_COMPOSITE_CURVE_3D = 33,
    TYPE_COONS = 34,
    TYPE_SWEPT_SURFACE = 35,
    TYPE_FRENET_SWEPT_SURFACE = 36,
    TYPE_POLY_SCALAR = 37,
    TYPE_COS_SCALAR = 38,
    TYPE_SIN_SCALAR = 39,
    TYPE_COMPOSITE_SCALAR = 40,
    TYPE_SUPER_QUAD_CURVE_2D = 41,
    TYPE_SUPER_QUAD_CURVE_3D = 42,
    TYPE_RULED = 43,
    TYPE_CIRCLE_3D = 44,
    TYPE_HSPLINE_CURVE_3D = 45,
    TYPE_HSPLINE_CURVE_2D = 46,
    TYPE_HSPLINE_SURFACE = 47,
    TYPE_PIECEWISE_POLY_CURVE_3D = 48,
    TYPE_ORIENTED_LINE_3D = 49,
    TYPE_DIS_CURVE_3D = 50,
    TYPE_DIS_CURVE_2D = 51,
    TYPE_INFO_NODE = 52,
};
inline constexpr NamedType NAMED_TYPES[] = {
    {0, "ASSEMBLY"},
    {3, "GEOMETRY"},
    {16, "SWITCH"},
    {17, "TRANSFORM"},
    {18, "LOD"},
    {19, "BILLBOARD"},
    {20, "opPlane"},
    {21, "opNurbCurve2d"},
    {22, "opNurbSurface"},
    {23, "opPieceWisePolyCurve2d"},
    {24, "opPieceWisePolySurface"},
    {25, "opLine2d"},
    {26, "opCircle2d"},
    {27, "opCylinder"},
    {28, "opTorus"},
    {29, "opCone"},
    {30, "opSphere"},
    {31, "opLine3d"},
    {32, "opNurbCurve3d"},
    {33, "opCompositeCurve3d"},
    {34, "opCoons"},
    {35, "opSweptSurface"},
    {36, "opFrenetSweptSurface"},
    {37, "opPolyScalar"},
    {38, "opCosScalar"},
    {39, "opSinScalar"},
    {40, "opCompositeScalar"},
    {41, "opSuperQuadCurve2d"},
    {42, "opSuperQuadCurve3d"},
    {43, "opRuled"},
    {44, "opCircle3d"},
    {45, "opHsplineCurve3d"},
    {46, "opHsplineCurve2d"},
    {47, "opHsplineSurface"},
    {48, "opPieceWisePolyCurve3d"},
    {49, "opOrientedLine3d"},
    {50, "opDisCurve3d"},
    {51, "opDisCurve2d"},
    {52, "opInfoNode"},
};

// Op records: the parts before the type's own data.
inline constexpr std::size_t CURVE_HEADER_BYTES = 120;
inline constexpr std::size_t CURVE_OLD_HEADER_BYTES = 104;
inline constexpr std::size_t SURFACE_HEADER_BYTES = 160;
inline constexpr std::size_t TRIM_RECORD_BYTES = 40;
inline constexpr std::size_t SURFACE_POINT_BLOCK_BYTES = 20;

// Little-endian fields of a record held in memory.
inline std::int32_t I32(const std::uint8_t* record, std::size_t offset)
{
    std::int32_t value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}
inline std::uint64_t U64(const std::uint8_t* record, std::size_t offset)
{
    std::uint64_t value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}
inline std::int64_t I64(const std::uint8_t* record, std::size_t offset)
{
    std::int64_t value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}
inline float F32(const std::uint8_t* record, std::size_t offset)
{
    float value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

}  // namespace KELO::CSB
