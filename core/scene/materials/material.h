#pragma once
// The surface description that geometry and background nodes refer to by material ID: fixed-function
// colours and coefficients, blending and depth state, one texture with its sampling and coordinate
// generation, and optionally a shader description with typed parameters.
//
// Importers fill a new material and hand it to the scene, which gives it its ID. Everyone else works on
// clones and hands them back, so a material in a scene's table is not changed in place; readers (the
// renderers, the exporters, the editors) read the fields directly.

#include "base/countedptr.h"
#include "base/math/vector4.h"

#include <wx/string.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace KELO {

class Image;

// One typed parameter of a shader. The type decides which value counts: BOOL and INT the integer,
// FLOAT to COLOR the first one to four floats, the samplers the text (an image file).
struct ShaderParam {
    enum PARAM_TYPE : std::int32_t {
        BOOL = 0,
        INT = 1,
        FLOAT = 2,
        FLOAT2 = 3,
        FLOAT3 = 4,
        COLOR = 5,
        SAMPLER2D = 6,
        SAMPLERCUBE = 7,
        SAMPLER3D = 8,
    };

    ShaderParam() = default;
    // Values zero, text empty.
    ShaderParam(const wxString& name, PARAM_TYPE type) : name(name), type(type) {}

    // Mask 1: type and name. Mask 2: the value the type uses; sampler files compare by name and
    // extension when byFileName is set. A type outside 0-8 is logged and its values count as equal.
    bool Equals(const ShaderParam& other, std::uint32_t mask, bool byFileName) const;

    wxString name;
    PARAM_TYPE type = BOOL;
    std::array<float, 4> values{};
    wxString text;
    std::int32_t integer = 0;
};

// A material's shader description. Six texts: three program texts (vertex, fragment, a third carried
// unchanged), then the three program file paths paired with them in the same order.
struct Shader {
    // Kinds that files carry; other values are kept as read.
    static constexpr std::int32_t KIND_GLSL = 0;
    static constexpr std::int32_t KIND_OPENRT = 1;
    static constexpr std::int32_t KIND_CGFX = 2;
    static constexpr std::int32_t KIND_DEFAULT = 3;   // a new description, no program

    // Kind 3, six empty texts and the default parameters.
    Shader();

    // Appends "enabledLightCount": INT, value 0. The renderers fill it in at draw time, which is why the
    // scene writer leaves it out of files.
    void AddDefaultParameters();

    // Mask 1: the kinds and the three program texts (not the paths). Mask 2: the same number of
    // parameters, each equal to its counterpart at the same position under mask 3.
    bool Equals(const Shader& other, std::uint32_t mask, bool byFileName) const;

    std::int32_t kind = KIND_DEFAULT;
    std::array<wxString, 6> texts;
    std::vector<ShaderParam> params;
};

// Groups that Material::Equals compares.
enum MaterialCompareMask : std::uint32_t {
    MATERIAL_COMPARE_NAME = 1,
    MATERIAL_COMPARE_COLORS = 2,     // colours, shininess, reflectivity
    MATERIAL_COMPARE_STATE = 4,      // depth function, render flags, blend factors
    MATERIAL_COMPARE_TEXTURE = 8,    // texture mix, texture flags, planes, image name
    MATERIAL_COMPARE_SHADER = 16,
    MATERIAL_COMPARE_ALL = 31,
};

class Material : public CountableCounterTemplate<wxAtomicReferenceCounter> {
public:
    // renderStateFlags bits.
    static constexpr std::uint32_t RENDER_BLENDED = 0x1;   // drawn with the blend factors
    static constexpr std::uint32_t RENDER_DEPTH_TEST_OFF = 0x2;
    static constexpr std::uint32_t RENDER_DEPTH_WRITE_OFF = 0x4;
    static constexpr std::uint32_t RENDER_DOUBLE_SIDED = 0x8;
    static constexpr std::uint32_t RENDER_INVERT_ALPHA = 0x10;
    static constexpr std::uint32_t RENDER_UNLIT = 0x20;
    static constexpr std::uint32_t RENDER_FLAT_REFLECTION = 0x40;   // a planar mirror

    // textureFlags fields and bits.
    static constexpr std::uint32_t TEXTURE_WRAP_U_MASK = 0x3;
    static constexpr std::uint32_t TEXTURE_WRAP_U_REPEAT = 0x1;
    static constexpr std::uint32_t TEXTURE_WRAP_U_CLAMP = 0x2;
    static constexpr std::uint32_t TEXTURE_WRAP_V_MASK = 0xC;
    static constexpr std::uint32_t TEXTURE_WRAP_V_REPEAT = 0x4;
    static constexpr std::uint32_t TEXTURE_WRAP_V_CLAMP = 0x8;
    static constexpr std::uint32_t TEXTURE_MIN_FILTER_MASK = 0xC0;
    static constexpr std::uint32_t TEXTURE_MIN_POINT = 0x40;
    static constexpr std::uint32_t TEXTURE_MIN_LINEAR = 0x80;
    static constexpr std::uint32_t TEXTURE_MIN_MIPMAP = 0xC0;
    static constexpr std::uint32_t TEXTURE_MAG_FILTER_MASK = 0x300;
    static constexpr std::uint32_t TEXTURE_MAG_POINT = 0x100;
    static constexpr std::uint32_t TEXTURE_MAG_LINEAR = 0x200;
    static constexpr std::uint32_t TEXTURE_ENV_MASK = 0x1C00;
    static constexpr std::uint32_t TEXTURE_ENV_INTERPOLATE = 0x400;
    static constexpr std::uint32_t TEXTURE_ENV_MODULATE = 0x800;
    static constexpr std::uint32_t TEXTURE_ENV_REPLACE = 0xC00;
    static constexpr std::uint32_t TEXTURE_ENV_DECAL = 0x1000;
    static constexpr std::uint32_t TEXTURE_ENV_BLEND = 0x1400;
    static constexpr std::uint32_t TEXTURE_ENV_ADD = 0x1800;
    static constexpr std::uint32_t TEXTURE_IGNORE_COLORS = 0x8000;
    static constexpr std::uint32_t TEXTURE_GEN_U_MASK = 0x70000;
    static constexpr std::uint32_t TEXTURE_GEN_U_EYE = 0x10000;
    static constexpr std::uint32_t TEXTURE_GEN_U_OBJECT = 0x20000;
    static constexpr std::uint32_t TEXTURE_GEN_U_SPHERE = 0x40000;
    static constexpr std::uint32_t TEXTURE_GEN_V_MASK = 0x380000;
    static constexpr std::uint32_t TEXTURE_GEN_V_EYE = 0x80000;
    static constexpr std::uint32_t TEXTURE_GEN_V_OBJECT = 0x100000;
    static constexpr std::uint32_t TEXTURE_GEN_V_SPHERE = 0x200000;
    static constexpr std::uint32_t TEXTURE_GEN_REFLECTION_MAP = 0x400000;
    static constexpr std::uint32_t TEXTURE_GEN_NORMAL_MAP = 0x800000;
    static constexpr std::uint32_t TEXTURE_CUBE_MAP = 0x1000000;
    static constexpr std::uint32_t TEXTURE_ALPHA_MASK = 0x2000000;
    static constexpr std::uint32_t TEXTURE_BUMP_MAPPED = 0x8000000;
    // Repeat in U and V, bit 4 (carried unchanged), mipmap minifying, linear magnifying, modulate.
    static constexpr std::uint32_t TEXTURE_FLAGS_DEFAULT = 0xAD5;

    // Graphics-library constants the material stores.
    static constexpr std::int32_t DEPTH_FUNC_LEQUAL = 0x203;
    static constexpr std::int32_t BLEND_SRC_ALPHA = 0x302;
    static constexpr std::int32_t BLEND_ONE_MINUS_SRC_ALPHA = 0x303;
    static constexpr std::int32_t BLEND_NONE = -1;

    static constexpr std::uint32_t ID_NONE = 0xFFFFFFFF;

    // Opaque black, texture flags 0xAD5, no blend factors, no texture, no shader; count 0.
    explicit Material(const wxString& name);
    // Count 0; every field copied, the shader description deeply.
    Material(const Material& other);
    Material& operator=(const Material&) = delete;
    ~Material() override;

    // A copy with count 0; the caller hands it to a CountedPtr at once.
    [[nodiscard]] Material* Clone() const { return new Material(*this); }

    wxString GetName() const { return name; }

    // Brings the blended, cube-map and alpha-mask bits in line with the diffuse alpha and the texture
    // image (null while it is not loaded). True when a flag or a blend factor changed.
    bool UpdateTransparency(const Image* image);

    // Bit 27 set exactly when some shader parameter is named "bumpTexture".
    void UpdateBumpFlag();

    // True when every group chosen by mask (MaterialCompareMask bits) is equal. Floats compare exactly,
    // so a NaN is unequal to everything; texts compare exactly, case included. With byFileName, texture
    // and sampler files compare by name and extension only.
    bool Equals(const Material& other, std::uint32_t mask, bool byFileName) const;

    std::uint32_t id = ID_NONE;   // index in the scene's material table, set by the scene
    wxString name;                // unique within a scene
    Vector4 ambient;              // RGBA, (0, 0, 0, 1) when new
    Vector4 diffuse;              // its alpha below 1 makes the material transparent
    Vector4 specular;
    Vector4 emission;
    float shininess = 0;
    std::int32_t depthFunc = DEPTH_FUNC_LEQUAL;
    float reflectivity = 0;
    float textureMix = 1;
    std::uint32_t renderStateFlags = 0;
    std::uint32_t textureFlags = TEXTURE_FLAGS_DEFAULT;
    // Planes of the U and V texture-coordinate generation.
    std::array<Vector4, 2> texturePlanes{Vector4{1, 0, 0, 0}, Vector4{0, 1, 0, 0}};
    std::int32_t blendSource = BLEND_NONE;
    std::int32_t blendDestination = BLEND_NONE;
    wxString imageName;   // path of the texture image; "_cubemap" names the scene's environment cube map
    std::unique_ptr<Shader> shader;
};

}  // namespace KELO
