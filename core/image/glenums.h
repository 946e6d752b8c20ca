#pragma once
// The graphics-library constants that headless code hands to the GL side (texture targets and formats
// of image uploads). They carry the values of the GL headers, which the scene model never includes;
// the GL code checks at compile time that each one matches.

#include <cstdint>

namespace KELO::GLEnum {

inline constexpr std::uint32_t TEXTURE_2D = 0x0DE1;
inline constexpr std::uint32_t TEXTURE_CUBE_MAP = 0x8513;
inline constexpr std::uint32_t TEXTURE_CUBE_MAP_POSITIVE_X = 0x8515;   // then -X, +Y, -Y, +Z, -Z

inline constexpr std::uint32_t UNSIGNED_BYTE = 0x1401;
inline constexpr std::uint32_t FLOAT = 0x1406;
inline constexpr std::uint32_t UNSIGNED_SHORT_5_6_5 = 0x8363;
inline constexpr std::uint32_t UNSIGNED_SHORT_1_5_5_5_REV = 0x8366;

inline constexpr std::uint32_t RGB = 0x1907;
inline constexpr std::uint32_t RGBA = 0x1908;
inline constexpr std::uint32_t BGR = 0x80E0;
inline constexpr std::uint32_t BGRA = 0x80E1;
inline constexpr std::uint32_t RGB5 = 0x8050;
inline constexpr std::uint32_t RGB8 = 0x8051;
inline constexpr std::uint32_t RGB5_A1 = 0x8057;
inline constexpr std::uint32_t RGBA8 = 0x8058;
inline constexpr std::uint32_t COMPRESSED_RGBA_S3TC_DXT1 = 0x83F1;
inline constexpr std::uint32_t COMPRESSED_RGBA_S3TC_DXT3 = 0x83F2;
inline constexpr std::uint32_t COMPRESSED_RGBA_S3TC_DXT5 = 0x83F3;

}  // namespace KELO::GLEnum
