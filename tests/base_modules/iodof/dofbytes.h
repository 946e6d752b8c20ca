#pragma once
// DOF files for tests, built chunk by chunk: little-endian fields, and chunks whose length words are
// filled in when they close. Whole records come laid out as the writer lays them out; hostile files are
// built from the same pieces by hand. Plain arrays instead of the scene's vector types, so that the
// end-to-end tests, which link no scene library, can build files too.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace KELO::Testing {

class DofBytes {
public:
    // mixedCase: tags are written as "dOf1", "mAtS", ..., which readers must take like upper-case ones.
    explicit DofBytes(bool mixedCase = false) : mixedCase(mixedCase) {}

    DofBytes& Tag(const char* tag)
    {
        for (int i = 0; i < 4; ++i) {
            const char c = tag[i];
            const bool lower = mixedCase && i % 2 == 0 && c >= 'A' && c <= 'Z';
            bytes.push_back(lower ? static_cast<char>(c - 'A' + 'a') : c);
        }
        return *this;
    }
    DofBytes& U16(std::uint16_t value)
    {
        bytes.push_back(static_cast<char>(value & 0xFF));
        bytes.push_back(static_cast<char>(value >> 8));
        return *this;
    }
    DofBytes& U32(std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        return *this;
    }
    DofBytes& F32(float value)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return U32(bits);
    }
    template <std::size_t N> DofBytes& Floats(const std::array<float, N>& values)
    {
        for (float value : values) F32(value);
        return *this;
    }
    // A u16 byte count and the bytes.
    DofBytes& Str(const std::string& text)
    {
        U16(static_cast<std::uint16_t>(text.size()));
        bytes += text;
        return *this;
    }
    DofBytes& Raw(const std::string& raw)
    {
        bytes += raw;
        return *this;
    }
    // A tag and a length word that Close fills in with the bytes written after it.
    DofBytes& Open(const char* tag)
    {
        Tag(tag);
        open.push_back(bytes.size());
        return U32(0);
    }
    DofBytes& Close()
    {
        const std::size_t at = open.back();
        open.pop_back();
        const auto length = static_cast<std::uint32_t>(bytes.size() - at - 4);
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
        return *this;
    }

    const std::string& Bytes() const { return bytes; }
    std::size_t Size() const { return bytes.size(); }

private:
    bool mixedCase;
    std::string bytes;
    std::vector<std::size_t> open;
};

using Float2 = std::array<float, 2>;
using Float3 = std::array<float, 3>;
using Float4 = std::array<float, 4>;

// Specular and emission are written as DOF_SPECULAR and DOF_EMISSION.
inline constexpr Float4 DOF_SPECULAR{0.5f, 0.5f, 0.5f, 1};
inline constexpr Float4 DOF_EMISSION{0.2f, 0, 0, 1};

struct DofMaterial {
    // Without a name the record has no "MHDR".
    DofMaterial(std::string name = {}, Float4 ambient = {0.1f, 0.1f, 0.1f, 1}, Float4 diffuse = {0.8f, 0.6f, 0.4f, 1},
                float shininess = 20, std::uint32_t blendMode = 0, std::vector<std::string> textures = {})
        : name(std::move(name)), ambient(ambient), diffuse(diffuse), shininess(shininess), blendMode(blendMode),
          textures(std::move(textures))
    {
    }
    std::string name;
    Float4 ambient;
    Float4 diffuse;
    float shininess;
    std::uint32_t blendMode;
    std::vector<std::string> textures;
};

struct DofGeometry {
    std::uint32_t material = 0;
    std::vector<std::uint16_t> indices;
    std::vector<Float3> vertices;
    std::vector<Float2> texCoords;
    std::vector<Float3> normals;
};

inline void AppendMaterial(DofBytes& out, const DofMaterial& m)
{
    out.Open("MAT0");
    if (!m.name.empty()) out.Open("MHDR").Str(m.name).Str("").Close();
    out.Open("MCOL").Floats(m.ambient).Floats(m.diffuse).Floats(DOF_SPECULAR).Floats(DOF_EMISSION);
    out.F32(m.shininess).Close();
    out.Open("MCFL").U32(0).Close();
    out.Open("MUVW");
    for (int i = 0; i < 7; ++i) out.U32(0);
    out.Close();
    out.Open("MTRA").U32(0).U32(m.blendMode).Close();
    out.Open("MTEX").U32(static_cast<std::uint32_t>(m.textures.size()));
    for (const std::string& texture : m.textures) out.Str(texture);
    out.Close();
    out.Open("MSUB").U32(0).Close();
    out.Tag("MEND").Close();
}

inline void AppendGeometry(DofBytes& out, const DofGeometry& g)
{
    out.Open("GOB1");
    out.Open("GHDR").U32(0).U32(0).U32(g.material).Close();
    out.Open("INDI").U32(static_cast<std::uint32_t>(g.indices.size()));
    for (std::uint16_t index : g.indices) out.U16(index);
    out.Close();
    out.Open("VERT").U32(static_cast<std::uint32_t>(g.vertices.size()));
    for (const Float3& v : g.vertices) out.Floats(v);
    out.Close();
    out.Open("TVER").U32(static_cast<std::uint32_t>(g.texCoords.size()));
    for (const Float2& t : g.texCoords) out.Floats(t);
    out.Close();
    out.Open("NORM").U32(static_cast<std::uint32_t>(g.normals.size()));
    for (const Float3& n : g.normals) out.Floats(n);
    out.Close();
    out.Open("VCOL").U32(0).Close();
    out.Open("BRST").U32(0).Close();
    out.Tag("GEND").Close();
}

inline std::string DofFile(const std::vector<DofMaterial>& materials, const std::vector<DofGeometry>& geometries,
                           bool mixedCase = false)
{
    DofBytes out(mixedCase);
    out.Open("DOF1");
    out.Open("MATS").U32(static_cast<std::uint32_t>(materials.size()));
    for (const DofMaterial& m : materials) AppendMaterial(out, m);
    out.Close();
    out.Open("GEOB").U32(static_cast<std::uint32_t>(geometries.size()));
    for (const DofGeometry& g : geometries) AppendGeometry(out, g);
    out.Close();
    out.Close();
    out.Tag("EDOF");
    return out.Bytes();
}

// One textured, lit triangle with the given material number.
inline DofGeometry DofTriangle(std::uint32_t material, float z = 0)
{
    return {material, {0, 1, 2}, {{0, 0, z}, {1, 0, z}, {0, 1, z}}, {{0, 0}, {1, 0}, {0, 1}}, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}};
}

}  // namespace KELO::Testing
