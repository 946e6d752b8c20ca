// The DEFMAT block of one material (FHSWriter::ExportMaterial).

#include "iofhs/fhswriter.h"

#include "base/loghelper.h"
#include "base/text/streamwriter.h"
#include "image/image.h"
#include "scene/materials/material.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <array>

namespace KELO {

namespace {

// Writes one material as a DEFMAT block of text: colours first, then blending, depth state,
// texture and shader. Every line goes straight to the shared writer, so the order of the
// statements is the order in the file. The extensions flag decides which keywords may appear, and
// without it some properties are folded into others or left out. The table and its lookup turn
// numeric blend factors into the words of the BLENDFUNC line. Small lambdas inside the method
// share the line layouts, and some of them leave a quote open for their caller to close.
struct BlendName {
    const char* name;
    std::int32_t value;
};

// By index; a factor is written by the last name whose value it has, so 0 is "Zero", and a value in no
// row (none, or another factor) is "None".
constexpr std::array<BlendName, 10> BLEND_NAMES{{
    {"None", 0},
    {"Zero", 0},
    {"One", 1},
    {"SrcColor", 0x300},
    {"OneMinusSrcColor", 0x301},
    {"DstColor", 0x306},
    {"OneMinusDstColor", 0x307},
    {"SrcAlpha", 0x302},
    {"OneMinusSrcAlpha", 0x303},
    {"DstAlpha", 0x304},
}};

// The loop runs to the end on purpose: stopping at the first match would turn 0 into "None",
// because rows 0 and 1 both hold 0. For example, 0x302 gives index 7, "SrcAlpha", while 0x305
// matches no row and gives 0.
std::size_t BlendIndex(std::int32_t value)
{
    std::size_t index = 0;
    for (std::size_t i = 0; i < BLEND_NAMES.size(); ++i)
        if (BLEND_NAMES[i].value == value) index = i;
    return index;
}

}  // namespace

void FHSWriter::ExportMaterial(const CountedPtr<Material>& material)
{
    // A null material writes nothing at all, not even an empty block.
    if (!material) return;
    const Material& m = *material;
    StreamWriter& w = *writer;
    const std::uint32_t flags = m.renderStateFlags, texture = m.textureFlags;
    // Opens the quoted text and leaves it open: whoever calls this must write the closing quote
    // and the line end.
    const auto matx = [&](const char* text) { w.WriteString("\tMATX \"").WriteString(text); };
    // Writes x, y and z only. The fourth component is dropped here; for the diffuse colour it is
    // the opacity, which goes out separately as TRANSPARENCY.
    const auto colour = [&](const char* keyword, const Vector4& c) {
        w.WriteString("\t").WriteString(keyword).WriteString(" (");
        Floats(&c.x, 3, ", ");
        w.WriteString(")\n");
    };

    // USEMAT lines in ExportGeometry refer to the material by this same name, so both places must
    // keep using it unchanged.
    BlockLine(std::string(), "DEFMAT", m.name, nullptr);
    w.WriteString("{\n");
    colour("AMBIENT", m.ambient);
    colour("DIFFUSE", m.diffuse);
    colour("SPECULAR", m.specular);
    w.WriteString("\tSHININESS ").WriteFloat(m.shininess).WriteString("\n");
    colour("EMISSION", m.emission);
    if (flags & Material::RENDER_UNLIT) w.WriteString("\tUNLIT\n");

    const float opacity = m.diffuse.w;
    const auto blendLine = [&] {
        const std::size_t source = BlendIndex(m.blendSource), destination = BlendIndex(m.blendDestination);
        // Skipped only when neither factor has a name. Two factors of 0 both give index 1 and are
        // written as "Zero Zero"; a single unnamed factor is written as "None" beside the other
        // one.
        if (source == 0 && destination == 0) return;
        matx("BLENDFUNC ");
        w.WriteString(BLEND_NAMES[source].name).WriteString(" ").WriteString(BLEND_NAMES[destination].name).WriteString("\"\n");
    };
    if (extensions) {
        // The file holds transparency, the complement of opacity: a diffuse w of 0.75 is written
        // as 0.25, and full opacity needs no line.
        if (opacity != 1) w.WriteString("\tTRANSPARENCY ").WriteFloat(1 - opacity).WriteString("\n");
        if (m.reflectivity != 0) {
            matx("REFLECTIVITY ");
            w.WriteFloat(m.reflectivity).WriteString("\"\n");
        }
        if (flags & Material::RENDER_FLAT_REFLECTION) w.WriteString("\tMATX \"FLATREFLECTION\"\n");
        if (flags & Material::RENDER_BLENDED) blendLine();
    } else if (flags & Material::RENDER_FLAT_REFLECTION) {
        // Without extensions the one TRANSPARENCY line carries the reflectivity, as it stands and
        // not subtracted from 1. This case comes before blending, so a material with both flags
        // writes neither its opacity nor its blend factors. ExportGeometry marks the geometry with
        // "MIRROR" under the same condition.
        w.WriteString("\tTRANSPARENCY ").WriteFloat(m.reflectivity).WriteString("\n");
    } else if (flags & Material::RENDER_BLENDED) {
        if (opacity != 1) w.WriteString("\tTRANSPARENCY ").WriteFloat(1 - opacity).WriteString("\n");
        blendLine();
    }

    w.WriteString((flags & Material::RENDER_DEPTH_TEST_OFF) ? "\tMATX \"DEPTHTEST 0\"\n" : "\tMATX \"DEPTHTEST 1\"\n");
    w.WriteString((flags & Material::RENDER_DEPTH_WRITE_OFF) ? "\tMATX \"DEPTHMASK 0\"\n" : "\tMATX \"DEPTHMASK 1\"\n");
    w.WriteString("\tMATX \"DEPTHFUNC ").WriteInt(m.depthFunc).WriteString("\"\n");
    if (flags & Material::RENDER_DOUBLE_SIDED) w.WriteString("\tMATX \"DSIDED 1\"\n");

    if (!m.imageName.empty()) {
        w.WriteString("\tTEXTURE \"").WriteString(Quoted(FileName(m.imageName)).c_str()).WriteString("\"\n");
        // The image is fetched only for the file names of its further sides. Without an image
        // manager, or when no image comes back, the TEXTURE line stands alone and the rest of the
        // texture state is still written.
        const CountedPtr<Image> image = images ? images->LoadImage(m.imageName, false, -1, wxString(), false, 0) : CountedPtr<Image>();
        if (image) {
            for (int side = 1; side <= 5; ++side) {
                const wxString file = image->GetFileName(side);
                // A side without a file is passed over but the numbering stays: files for sides 1
                // and 3 give CUBETEX 1 and CUBETEX 3.
                if (file.empty()) continue;
                matx("CUBETEX ");
                w.WriteInt(side).WriteString(" ").WriteString(Quoted(FileName(file)).c_str()).WriteString("\"\n");
            }
        }
        w.WriteString("\tTEXWRAP ");
        w.WriteString((texture & Material::TEXTURE_WRAP_U_MASK) == Material::TEXTURE_WRAP_U_REPEAT ? "REPEAT " : "CLAMP ");
        w.WriteString((texture & Material::TEXTURE_WRAP_V_MASK) == Material::TEXTURE_WRAP_V_REPEAT ? "REPEAT\n" : "CLAMP\n");
        const std::uint32_t minify = texture & Material::TEXTURE_MIN_FILTER_MASK;
        w.WriteString("\tTEXFILTER ");
        // Any minifying filter other than point or linear is written as MIPMAP, so the different
        // mipmap modes are not told apart.
        w.WriteString(minify == Material::TEXTURE_MIN_POINT ? "POINT " : minify == Material::TEXTURE_MIN_LINEAR ? "LINEAR " : "MIPMAP ");
        w.WriteString((texture & Material::TEXTURE_MAG_FILTER_MASK) == Material::TEXTURE_MAG_POINT ? "POINT\n" : "LINEAR\n");
        w.WriteString("\tTEXQUALITY HIGH\n");
        const std::uint32_t mode = texture & Material::TEXTURE_ENV_MASK;
        // INTERPOLATE is written as BLEND without extensions, and any mode not named here falls
        // back to MODULATE.
        const char* blend = mode == Material::TEXTURE_ENV_REPLACE   ? "REPLACE"
                            : mode == Material::TEXTURE_ENV_DECAL   ? "DECAL"
                            : mode == Material::TEXTURE_ENV_BLEND   ? "BLEND"
                            : mode == Material::TEXTURE_ENV_INTERPOLATE ? (extensions ? "INTERPOLATE" : "BLEND")
                                                                        : "MODULATE";
        w.WriteString("\tTEXBLEND ").WriteString(blend).WriteString("\n");
        static constexpr std::pair<std::uint32_t, const char*> GENERATION[] = {
            {Material::TEXTURE_GEN_U_EYE, "GENFUNC s Eye"},       {Material::TEXTURE_GEN_V_EYE, "GENFUNC t Eye"},
            {Material::TEXTURE_GEN_U_OBJECT, "GENFUNC s Object"}, {Material::TEXTURE_GEN_V_OBJECT, "GENFUNC t Object"},
            {Material::TEXTURE_GEN_U_SPHERE, "GENFUNC s Sphere"}, {Material::TEXTURE_GEN_V_SPHERE, "GENFUNC t Sphere"},
        };
        // The bits are tested independently, so one material can write several lines, such as one
        // for s and one for t.
        for (const auto& [bit, text] : GENERATION)
            if (texture & bit) {
                matx(text);
                w.WriteString("\" \n");
            }
        if (flags & Material::RENDER_INVERT_ALPHA) w.WriteString("\tMATX \"INVERTALPHA\" \n");
        if (texture & Material::TEXTURE_IGNORE_COLORS) w.WriteString("\tMATX \"IGNORECOLORS\" \n");
        if (m.textureMix != 0) {
            matx("MIXTEXTURE ");
            w.WriteFloat(m.textureMix).WriteString("\"\n");
        }
    }

    // Stands outside the texture branch, so a material without an image still writes its shader.
    if (m.shader) {
        const Shader& shader = *m.shader;
        w.WriteString("\tMATX \"SHADERENABLE 1\"\n");
        // The head ends with an opening single quote inside the double-quoted text; both are
        // closed here, in that order. An empty path must return before matx, or a half-written
        // line would remain.
        const auto program = [&](const char* head, const wxString& path) {
            if (path.empty()) return;
            matx(head);
            w.WriteString(Quoted(FileName(path)).c_str()).WriteString("'\"\n");
        };
        // The program files stand after the three program texts.
        if (shader.kind == Shader::KIND_GLSL) {
            program("SHADERPROG GLSL VS '", shader.texts[3]);
            program("SHADERPROG GLSL FS '", shader.texts[4]);
        } else if (shader.kind == Shader::KIND_CGFX) {
            program("SHADERPROG CGFX VS '", shader.texts[3]);
        } else {
            LogHelper(wxString::Format("<FHSWrite>Shader type %i not supported.", static_cast<int>(shader.kind)), LOG_ERROR);
        }
        for (const ShaderParam& param : shader.params) {
            // Passed over before matx opens a line, so nothing of this parameter reaches the file.
            if (param.name == "enabledLightCount") continue;
            matx("SHADERPARAM GLSL ");
            w.WriteString(Quoted(param.name).c_str());
            // As with the program lines, the head brings the opening single quote and this closes
            // it; the double quote stays open until after the switch.
            const auto sampler = [&](const char* head) {
                w.WriteString(head).WriteString(Quoted(FileName(param.text)).c_str()).WriteString("'");
            };
            switch (param.type) {
            case ShaderParam::BOOL: w.WriteString(param.integer != 0 ? " BOOL 1" : " BOOL 0"); break;
            case ShaderParam::INT: w.WriteString(" INT ").WriteInt(param.integer); break;
            case ShaderParam::FLOAT:
                w.WriteString(" FLOAT ");
                Floats(param.values.data(), 3, " ");
                break;
            case ShaderParam::FLOAT2:
                if (extensions) {
                    w.WriteString(" FLOAT2 ");
                    Floats(param.values.data(), 2, " ");
                } else {
                    LogHelper("<FHSWrite>Shader parameter of type FLOAT2 is not supported without extensions", LOG_WARNING);
                }
                break;
            case ShaderParam::FLOAT3:
                w.WriteString(" FLOAT3 ");
                Floats(param.values.data(), 3, " ");
                break;
            case ShaderParam::COLOR:
                w.WriteString(" COLOR ");
                Floats(param.values.data(), 4, " ");
                break;
            case ShaderParam::SAMPLER2D: sampler(" SAMPLER2D '"); break;
            case ShaderParam::SAMPLERCUBE: sampler(" SAMPLERCUBE '"); break;
            case ShaderParam::SAMPLER3D:
                if (extensions) sampler(" SAMPLER3D '");
                break;
            default:
                LogHelper(wxString::Format("<FHSWrite>Shader param type %i not supported.", static_cast<int>(param.type)), LOG_ERROR);
                break;
            }
            // Closes the quote that matx opened for this parameter. The cases must therefore leave
            // the switch with break, since a continue would skip this and run the next parameter
            // into the same line.
            w.WriteString("\"\n");
        }
    }
    w.WriteString("}\n");
}

}  // namespace KELO
