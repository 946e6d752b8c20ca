#pragma once
// The byte layout that the DOF reader and writer share.
//
// A file is "DOF1", a length word, a sequence of "MATS" (materials) and "GEOB" (geometries) chunks, and
// "EDOF". Integers are little-endian and unsigned, floats IEEE single precision, strings a u16 byte count
// and that many ISO 8859-1 bytes. A length word counts the bytes after it up to the end of its chunk or
// record; the closing "MEND" or "GEND" belongs to the record, while "EDOF" lies outside the "DOF1"
// length. Tags compare without regard to case and are written in upper case.
//
// Material record "MAT0": "MHDR" (name, class name), "MCOL" (ambient, diffuse, specular, emission RGBA,
// shininess), "MCFL" (flags), "MUVW" (7 words of texture placement), "MTRA" (a word, the blend mode:
// 1 alpha blended), "MTEX" (a count of texture file names), "MSUB" (sub-materials), "MEND".
// Geometry record "GOB1": "GHDR" (two words, the material number in file order), "INDI" (u16 vertex
// indices, three per triangle), "VERT" (positions), "TVER" (texture coordinates), "NORM" (normals),
// "VCOL" (vertex colours), "BRST", "GEND".
//
// The sub-chunks with a fixed layout are read by that layout whatever their length word says; "MSUB",
// "VCOL" and "BRST" are passed over by theirs.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace KELO::Dof {

using Tag = std::array<char, 4>;

inline constexpr Tag TAG_DOF1{'D', 'O', 'F', '1'};
inline constexpr Tag TAG_EDOF{'E', 'D', 'O', 'F'};
inline constexpr Tag TAG_MATS{'M', 'A', 'T', 'S'};
inline constexpr Tag TAG_GEOB{'G', 'E', 'O', 'B'};

inline constexpr Tag TAG_MAT0{'M', 'A', 'T', '0'};
inline constexpr Tag TAG_MHDR{'M', 'H', 'D', 'R'};
inline constexpr Tag TAG_MCOL{'M', 'C', 'O', 'L'};
inline constexpr Tag TAG_MCFL{'M', 'C', 'F', 'L'};
inline constexpr Tag TAG_MUVW{'M', 'U', 'V', 'W'};
inline constexpr Tag TAG_MTRA{'M', 'T', 'R', 'A'};
inline constexpr Tag TAG_MTEX{'M', 'T', 'E', 'X'};
inline constexpr Tag TAG_MSUB{'M', 'S', 'U', 'B'};
inline constexpr Tag TAG_MEND{'M', 'E', 'N', 'D'};

inline constexpr Tag TAG_GOB1{'G', 'O', 'B', '1'};
inline constexpr Tag TAG_GHDR{'G', 'H', 'D', 'R'};
inline constexpr Tag TAG_INDI{'I', 'N', 'D', 'I'};
inline constexpr Tag TAG_VERT{'V', 'E', 'R', 'T'};
inline constexpr Tag TAG_TVER{'T', 'V', 'E', 'R'};
inline constexpr Tag TAG_NORM{'N', 'O', 'R', 'M'};
inline constexpr Tag TAG_VCOL{'V', 'C', 'O', 'L'};
inline constexpr Tag TAG_BRST{'B', 'R', 'S', 'T'};
inline constexpr Tag TAG_GEND{'G', 'E', 'N', 'D'};

// Payload sizes after the length word of the fixed sub-chunks.
inline constexpr std::uint32_t MCOL_BYTES = 17 * 4;   // four RGBA colours and the shininess
inline constexpr std::uint32_t MCFL_BYTES = 4;
inline constexpr std::uint32_t MUVW_BYTES = 7 * 4;
inline constexpr std::uint32_t MTRA_BYTES = 8;
inline constexpr std::uint32_t GHDR_BYTES = 12;

// MTRA blend mode of an alpha-blended material.
inline constexpr std::uint32_t BLEND_MODE_ALPHA = 1;

// GHDR material number of a geometry without material: no material record can have it.
inline constexpr std::uint32_t NO_MATERIAL = 0xFFFFFFFF;

// Vertex indices are 16 bits wide.
inline constexpr std::uint64_t MAX_VERTICES = 65535;

// The tag in upper case (ASCII letters only), as the reader compares tags.
inline Tag Upper(Tag tag)
{
    for (char& c : tag)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return tag;
}

inline std::uint16_t LoadU16(const char* at)
{
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

inline std::uint32_t LoadU32(const char* at)
{
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24);
}

inline float LoadF32(const char* at) { return std::bit_cast<float>(LoadU32(at)); }

inline void StoreU16(char* at, std::uint16_t value)
{
    at[0] = static_cast<char>(value & 0xFF);
    at[1] = static_cast<char>(value >> 8);
}

inline void StoreU32(char* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline void StoreF32(char* at, float value) { StoreU32(at, std::bit_cast<std::uint32_t>(value)); }

}  // namespace KELO::Dof
