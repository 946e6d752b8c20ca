// The DEFMAT block: colours, texture and its modes, blending and depth state, and shaders with their
// programs and parameters.
#include "iofhs/fhsparser.h"
#include "iofhs/fhsquoted.h"

#include "base/loghelper.h"
#include "scene/materials/material.h"

#include <wx/ffile.h>
#include <wx/filename.h>

#include <memory>
#include <span>
#include <string_view>

namespace KELO {

namespace {
// ReadKeyword gives back the index of the word it matched and the switch compares it with
// MaterialKeyword, so the array and the enum have to keep the same order: "TEXTURE" is entry 5 and
// TEXTURE is 5.
const char* const MATERIAL_KEYWORDS[] = {"AMBIENT", "DIFFUSE", "SPECULAR",     "EMISSION", "SHININESS", "TEXTURE",
                                         "TEXWRAP", "TEXFILTER", "TEXQUALITY", "TEXBLEND", "TRANSPARENCY", "ALPHA",
                                         "MATX",    "COLOR",     "UNLIT",      "RAD",      "IOR"};
enum MaterialKeyword {
    AMBIENT, DIFFUSE, SPECULAR, EMISSION, SHININESS, TEXTURE, TEXWRAP, TEXFILTER, TEXQUALITY, TEXBLEND, TRANSPARENCY,
    ALPHA, MATX, COLOR, UNLIT, RAD, IOR
};

// Paired by position with MatxKeyword in the same way; "UID" at index 3 goes with MATX_UID. A word
// listed here without a case in parseMatx is ignored quietly, while a word not listed is logged.
const char* const MATX_KEYWORDS[] = {"DEPTHTEST",   "DEPTHMASK",    "DEPTHFUNC",    "UID",         "DSIDED",       "GENFUNC",
                                     "INVERTALPHA", "IGNORECOLORS", "CLEARCOAT",    "SHADERENABLE", "SHADERPROG",  "SHADERPARAM",
                                     "MIXTEXTURE",  "BLENDFUNC",    "ACTIVATE",     "DEACTIVATE",  "CUBETEX",      "LINEWIDTH",
                                     "POINTSIZE",   "ALPHAKEY",     "SPENV",        "ACTIVETEXTURE", "VD2NAME",    "LINESMOOTH",
                                     "POINTSMOOTH", "REFLECTIVITY", "FLATREFLECTION"};
enum MatxKeyword {
    DEPTHTEST, DEPTHMASK, DEPTHFUNC, MATX_UID, DSIDED, GENFUNC, INVERTALPHA, IGNORECOLORS, CLEARCOAT, SHADERENABLE,
    SHADERPROG, SHADERPARAM, MIXTEXTURE, BLENDFUNC, ACTIVATE, DEACTIVATE, CUBETEX, LINEWIDTH, POINTSIZE, ALPHAKEY,
    SPENV, ACTIVETEXTURE, VD2NAME, LINESMOOTH, POINTSMOOTH, REFLECTIVITY, FLATREFLECTION
};

// The double quote counts as space between the words of a body, so a quote left standing there
// does not stop the keyword loop.
constexpr const char* BODY_SPACE = " \t\r\n\"";
// With the comma as space, "1,0.5,0" and "1 0.5 0" read alike.
constexpr const char* NUMBER_SPACE = " \t\r\n,";

// Looks at the next byte without consuming it, so a caller that accepts the character still has to
// Skip(1). The cast to unsigned char keeps a byte of 0xFF at 255, apart from the -1 that stands
// for the end of the text.
int Peek(TextParser& text)
{
    const char* at = text.GetBuffer(1);
    return at ? static_cast<unsigned char>(*at) : -1;
}

// What is left of a quoted text, consumed, with its escapes undone.
wxString RestOf(TextParser& text)
{
    // The bytes are taken before Skip moves the cursor past them.
    const wxString rest = FhsUnquote(std::string_view(text.Cursor(), static_cast<std::size_t>(text.End() - text.Cursor())));
    text.Skip(static_cast<std::uint64_t>(text.End() - text.Cursor()));
    return rest;
}

// The part of text between its first and its last single quote; empty without two of them.
wxString BetweenQuotes(const wxString& text)
{
    // A lone quote is found at the same place from both ends, which last <= first rules out. In
    // "'a.vs'" the quotes lie at 0 and 5, so Mid(1, 4) gives "a.vs"; a single quote inside the
    // name is kept.
    const int first = text.Find('\''), last = text.Find('\'', true);
    if (first == wxNOT_FOUND || last <= first) return wxString();
    return text.Mid(static_cast<std::size_t>(first) + 1, static_cast<std::size_t>(last - first - 1));
}
}  // namespace

// The material is handed over only when its whole body has parsed: the name enters
// definedMaterials, the event takes over the material and the count goes up together. After a
// failure in the body none of the three happens.
bool FHSParser::parseMaterial()
{
    const wxString name = ReadName(textParser);
    CountedPtr<Material> material = MakeCounted<Material>(name);
    if (!parseMaterialBody(*material)) {
        LogHelper("<FHSParser>Failed parsing material '" + LogToken(name) + "'", LOG_ERROR);
        return false;
    }
    definedMaterials.insert(name);
    sink.Post(NewEvent<Event::SCENE_MATERIAL_ADD>(sceneID, std::move(material)));
    ++materialCount;
    return true;
}

// A bracketed colour is taken as it stands and keeps the alpha. A bare number is an intensity: it
// scales the multiplier of the last COLOR line and sets the alpha to 1. With a multiplier of (0.5,
// 1, 0), DIFFUSE 0.8 gives (0.4, 0.8, 0, 1).
bool FHSParser::parseColor(Vector4& colour, const Vector3& multiplier)
{
    textParser.SkipSpace();
    if (Peek(textParser) == '(') {
        float v[3];
        if (!readVector(v, 3)) return false;
        colour = {v[0], v[1], v[2], colour.w};
        return true;
    }
    float v = 0;
    if (!textParser.ReadFloat(v)) return false;
    colour = {v * multiplier.x, v * multiplier.y, v * multiplier.z, 1};
    return true;
}

// After the brace and the optional compact group, each round of the loop reads one keyword with
// its values. A case has to consume all values of its keyword, since whatever it leaves is read as
// the next keyword. A false from any case abandons the whole material.
bool FHSParser::parseMaterialBody(Material& material)
{
    textParser.SkipSpace();
    if (textParser.ReadChar() != '{') return logError(0, restOfLine(), "{");
    textParser.SkipSpace();
    if (Peek(textParser) == '(') {
        // The compact group: diffuse red, green and blue, then five values of which the third is the
        // shininess and the fourth the diffuse alpha.
        textParser.Skip(1);
        float v[8];
        if (!readPlainNumbers(v, 3)) return false;
        // Entries 3, 4 and 7 are read to get past them and not used. (0.8 0.2 0.1 0 0 32 0.5 0)
        // gives diffuse (0.8, 0.2, 0.1, 0.5) and shininess 32.
        for (int k = 3; k < 8; ++k)
            if (!textParser.ReadFloat(v[k], " ,")) return false;
        material.diffuse = {v[0], v[1], v[2], v[6]};
        material.shininess = v[5];
        textParser.SkipSpace();
        if (Peek(textParser) != ')') return logError(0, restOfLine(), ")");
        textParser.Skip(1);
    }
    // Lives for this body only, and a COLOR line changes it just for the bare numbers after it, so
    // the order of the lines matters.
    Vector3 multiplier{1, 1, 1};
    // A reference to the field, not a copy: parseMatx changes the same bits through material
    // between two rounds.
    std::uint32_t& flags = material.textureFlags;
    for (;;) {
        textParser.SkipSpace(BODY_SPACE);
        // The body's end is read as a character: "}}" closes this body and the enclosing one.
        if (Peek(textParser) == '}') {
            textParser.Skip(1);
            return true;
        }
        float v = 0;
        switch (textParser.ReadKeyword(MATERIAL_KEYWORDS, BODY_SPACE, BODY_SPACE)) {
        case AMBIENT:
            if (!parseColor(material.ambient, multiplier)) return false;
            break;
        case DIFFUSE:
            if (!parseColor(material.diffuse, multiplier)) return false;
            break;
        case SPECULAR:
            if (!parseColor(material.specular, multiplier)) return false;
            break;
        case EMISSION:
            if (!parseColor(material.emission, multiplier)) return false;
            break;
        case SHININESS:
            if (!textParser.ReadFloat(v, nullptr)) return false;
            material.shininess = v;
            break;
        // A name that resolves to no path changes nothing and is no failure. TEXTURE has to come
        // before the CUBETEX lines, since parseCubeSide drops a side while imageName is empty.
        case TEXTURE: {
            const wxString path = resolvePath(ReadName(textParser));
            if (path.empty()) break;
            material.imageName = path;
            // The comparison minds case, so ".DDS" does not count. A later GENFUNC takes the
            // reflection bit off again and leaves the cube map bit.
            if (path.EndsWith(".dds")) flags |= Material::TEXTURE_GEN_REFLECTION_MAP | Material::TEXTURE_CUBE_MAP;
            addTexture(path);
            ++textureCount;
            break;
        }
        case TEXWRAP: {
            static const char* const WRAPS[] = {"REPEAT", "CLAMP", "SELECT"};
            // The first word is for U, the second for V. Only CLAMP clamps; REPEAT, SELECT and an
            // unknown word all repeat.
            const bool clampS = textParser.ReadKeyword(WRAPS) == 1;
            const bool clampT = textParser.ReadKeyword(WRAPS) == 1;
            // Both fields are cleared before the new bits go in, so a second TEXWRAP replaces the
            // first instead of mixing with it.
            flags = (flags & ~(Material::TEXTURE_WRAP_U_MASK | Material::TEXTURE_WRAP_V_MASK)) |
                    (clampS ? Material::TEXTURE_WRAP_U_CLAMP : Material::TEXTURE_WRAP_U_REPEAT) |
                    (clampT ? Material::TEXTURE_WRAP_V_CLAMP : Material::TEXTURE_WRAP_V_REPEAT);
            break;
        }
        case TEXFILTER: {
            static const char* const FILTERS[] = {"POINT", "LINEAR", "MIPMAP"};
            // Minification takes mipmaps for anything but POINT and LINEAR, unknown words
            // included. Magnification has just two modes, so MIPMAP gives linear there.
            const int minFilter = textParser.ReadKeyword(FILTERS);
            const int magFilter = textParser.ReadKeyword(FILTERS);
            flags = (flags & ~(Material::TEXTURE_MIN_FILTER_MASK | Material::TEXTURE_MAG_FILTER_MASK)) |
                    (minFilter == 0   ? Material::TEXTURE_MIN_POINT
                     : minFilter == 1 ? Material::TEXTURE_MIN_LINEAR
                                      : Material::TEXTURE_MIN_MIPMAP) |
                    (magFilter == 0 ? Material::TEXTURE_MAG_POINT : Material::TEXTURE_MAG_LINEAR);
            break;
        }
        // The word has no effect but must be consumed, or the next round would take it for a
        // keyword.
        case TEXQUALITY: textParser.ReadWord(); break;
        case TEXBLEND: {
            static const char* const MODES[] = {"MODULATE", "REPLACE", "DECAL", "BLEND", "INTERPOLATE"};
            static const std::uint32_t FIELDS[] = {Material::TEXTURE_ENV_MODULATE, Material::TEXTURE_ENV_REPLACE,
                                                   Material::TEXTURE_ENV_DECAL, Material::TEXTURE_ENV_BLEND,
                                                   Material::TEXTURE_ENV_INTERPOLATE};
            const int mode = textParser.ReadKeyword(MODES);
            // FIELDS follows the order of MODES. An unknown mode leaves the current one in place.
            if (mode >= 0) flags = (flags & ~Material::TEXTURE_ENV_MASK) | FIELDS[mode];
            break;
        }
        case TRANSPARENCY:
        case ALPHA:
            // Both words are read as transparency: 0.25 leaves a diffuse alpha of 0.75. The blend
            // factors are set along with it, so this line and BLENDFUNC override each other and
            // the later one wins.
            if (!textParser.ReadFloat(v, nullptr)) return false;
            material.diffuse.w = 1 - v;
            material.renderStateFlags |= Material::RENDER_BLENDED;
            material.blendSource = Material::BLEND_SRC_ALPHA;
            material.blendDestination = Material::BLEND_ONE_MINUS_SRC_ALPHA;
            break;
        case MATX:
            if (!parseMatx(material)) return false;
            break;
        case COLOR: {
            // Starts from the current multiplier because fewer than three numbers are accepted;
            // only a line without any number fails.
            float m[3] = {multiplier.x, multiplier.y, multiplier.z};
            if (textParser.ReadFloats(std::span<float>(m, 3), 3, "()") == 0) return false;
            multiplier = {m[0], m[1], m[2]};
            break;
        }
        case UNLIT: material.renderStateFlags |= Material::RENDER_UNLIT; break;
        case RAD:
        case IOR:
            // The number is not kept, yet a missing one fails the material.
            if (!textParser.ReadFloat(v, nullptr)) return false;
            break;
        default: return unexpected();
        }
    }
}

// The quoted text gets a parser of its own, so reading it cannot run on into the body around it. A
// number that cannot be read returns false and fails the material; an unknown word is logged and
// the material goes on.
bool FHSParser::parseMatx(Material& material)
{
    // The escapes are still in these bytes. RestOf and FhsUnquote undo them later on the names
    // alone; undoing them here too would do it twice.
    const std::string quoted = ReadQuotedText(textParser);
    TextParser text(quoted.c_str());
    std::int32_t n = 0;
    float v[3];
    switch (text.ReadKeyword(MATX_KEYWORDS)) {
    case DEPTHTEST:
        if (!text.ReadInt(n)) return false;
        // Only 0 has an effect, here and for DEPTHMASK: the flags switch something off, and
        // another value leaves them as they are.
        if (n == 0) material.renderStateFlags |= Material::RENDER_DEPTH_TEST_OFF;
        return true;
    case DEPTHMASK:
        if (!text.ReadInt(n)) return false;
        if (n == 0) material.renderStateFlags |= Material::RENDER_DEPTH_WRITE_OFF;
        return true;
    case DEPTHFUNC:
        if (!text.ReadInt(n)) return false;
        material.depthFunc = n;
        return true;
    case DSIDED:
        if (!text.ReadInt(n)) return false;
        if (n != 0) material.renderStateFlags |= Material::RENDER_DOUBLE_SIDED;
        return true;
    case GENFUNC: {
        const std::string axis = text.ReadWord(), mode = text.ReadWord();
        // An axis other than s counts as t and sets the V bits. The mode is matched by a part of
        // it for Eye and Object, so "EyeLinear" works, but "Sphere" has to be the whole word.
        const bool s = axis == "s" || axis == "S";
        if (mode.find("Eye") != std::string::npos)
            material.textureFlags |= s ? Material::TEXTURE_GEN_U_EYE : Material::TEXTURE_GEN_V_EYE;
        else if (mode.find("Object") != std::string::npos)
            material.textureFlags |= s ? Material::TEXTURE_GEN_U_OBJECT : Material::TEXTURE_GEN_V_OBJECT;
        else if (mode == "Sphere")
            material.textureFlags |= s ? Material::TEXTURE_GEN_U_SPHERE : Material::TEXTURE_GEN_V_SPHERE;
        // Explicit generation replaces the reflection mapping that a ".dds" texture switched on,
        // provided this line comes after TEXTURE.
        material.textureFlags &= ~Material::TEXTURE_GEN_REFLECTION_MAP;
        return true;
    }
    case INVERTALPHA: material.renderStateFlags |= Material::RENDER_INVERT_ALPHA; return true;
    case IGNORECOLORS: material.textureFlags |= Material::TEXTURE_IGNORE_COLORS; return true;
    case CLEARCOAT:
        // The three numbers are checked for being there and then dropped.
        for (float& value : v)
            if (!text.ReadFloat(value, NUMBER_SPACE)) return false;
        return true;
    case SHADERENABLE:
        if (!text.ReadInt(n)) return false;
        // A fresh shader replaces any earlier one together with its programs and parameters, so
        // this line has to come before SHADERPROG and SHADERPARAM.
        material.shader = std::make_unique<Shader>();
        material.shader->kind = Shader::KIND_GLSL;
        return true;
    case SHADERPROG: return parseShaderProgram(material, text);
    case SHADERPARAM: return parseShaderParameter(material, text);
    case MIXTEXTURE:
        if (!text.ReadFloat(v[0], nullptr)) return false;
        material.textureMix = v[0];
        return true;
    case BLENDFUNC: {
        static const char* const FACTORS[] = {"None",        "Zero",     "One",              "SrcColor", "OneMinusSrcColor",
                                              "DstColor",    "OneMinusDstColor", "SrcAlpha", "OneMinusSrcAlpha", "DstAlpha"};
        // Paired by position with FACTORS: "BLENDFUNC SrcAlpha One" finds entries 7 and 2 and
        // stores 0x302 as source and 1 as destination.
        static const std::int32_t VALUES[] = {0, 0, 1, 0x300, 0x301, 0x306, 0x307, 0x302, 0x303, 0x304};
        std::int32_t* targets[] = {&material.blendSource, &material.blendDestination};
        for (std::int32_t* target : targets) {
            const int factor = text.ReadKeyword(FACTORS);
            // An unknown factor ends the loop, not the switch: this target and any after it keep
            // their values, and blending is still turned on below.
            if (factor < 0) {
                text.SkipSpace();
                logError(1, RestOf(text));
                break;
            }
            *target = VALUES[factor];
        }
        material.renderStateFlags |= Material::RENDER_BLENDED;
        return true;
    }
    case CUBETEX: {
        if (!text.ReadInt(n)) return false;
        // Steps over the one separator after the number; the rest is the file name, which may hold
        // spaces.
        text.Skip(1);
        parseCubeSide(material, n, RestOf(text));
        return true;
    }
    case LINEWIDTH:
    case POINTSIZE:
    case ALPHAKEY: return text.ReadFloat(v[0], nullptr);
    case REFLECTIVITY:
        if (!text.ReadFloat(v[0], nullptr)) return false;
        material.reflectivity = v[0];
        return true;
    case FLATREFLECTION: material.renderStateFlags |= Material::RENDER_FLAT_REFLECTION; return true;
    case -1:
        text.SkipSpace();
        logError(1, RestOf(text));
        return true;
    default: return true;   // UID, ACTIVATE, DEACTIVATE, SPENV, ACTIVETEXTURE, VD2NAME and the smoothing: ignored
    }
}

// Sets the shader's kind, then loads the program named between single quotes. Where SHADERENABLE
// is missing it logs that and makes a GLSL shader itself, while parseShaderParameter fails the
// material. Wrong words and files that cannot be read return true, so the material survives
// without the program.
bool FHSParser::parseShaderProgram(Material& material, TextParser& text)
{
    if (!material.shader) {
        LogHelper("<FHSParser>Shader defined but not enabled", LOG_ERROR);
        material.shader = std::make_unique<Shader>();
        material.shader->kind = Shader::KIND_GLSL;
    }
    Shader& shader = *material.shader;
    static const char* const LANGUAGES[] = {"GLSL", "CGFX", "OPENRT"};
    static const char* const STAGES[] = {"FS", "VS"};
    wxString taken;
    bool fragment = false;
    switch (text.ReadKeyword(LANGUAGES)) {
    case 0: {
        shader.kind = Shader::KIND_GLSL;
        const int stage = text.ReadKeyword(STAGES);
        if (stage < 0) {
            text.SkipSpace();
            logError(1, RestOf(text));
            return true;
        }
        fragment = stage == 0;
        taken = RestOf(text);
        break;
    }
    case 1:
        shader.kind = Shader::KIND_CGFX;
        // CGFX accepts only VS, so fragment stays false and its text goes to slot 0.
        if (!text.MatchKeyword("VS")) {
            text.SkipSpace();
            logError(1, RestOf(text));
            return true;
        }
        taken = FhsUnquote(text.ReadWord());
        break;
    case 2: shader.kind = Shader::KIND_OPENRT; return true;
    default:
        text.SkipSpace();
        logError(1, RestOf(text));
        return true;
    }
    const wxString name = BetweenQuotes(taken);
    if (name.empty()) return true;
    // Only a plain file of a bounded size is read.
    const wxString path = resolvePath(name);
    if (path.empty() || !wxFileName::FileExists(path)) return true;
    wxFFile file(path, "rb");
    const wxFileOffset length = file.IsOpened() ? file.Length() : wxInvalidOffset;
    // The size is checked before the buffer is allocated. The test for wxInvalidOffset comes first
    // because the cast would turn that negative value into a huge one.
    if (length == wxInvalidOffset || static_cast<std::uint64_t>(length) > MAX_SHADER_BYTES) {
        LogHelper("<FHSParser>Shader program '" + LogToken(name) + "' is not a readable shader file; not read", LOG_WARNING);
        return true;
    }
    std::string bytes(static_cast<std::size_t>(length), '\0');
    // An empty file skips the read and still gets its path recorded; a short read leaves the
    // shader's texts as they were.
    if (length > 0 && file.Read(bytes.data(), bytes.size()) != bytes.size()) return true;
    // Slot 0 holds the vertex text and slot 1 the fragment text, each with its path three slots
    // further on, at 3 and 4.
    const std::size_t slot = fragment ? 1 : 0;
    shader.texts[slot] = wxString::FromUTF8(bytes.data(), bytes.size());
    shader.texts[slot + 3] = path;
    return true;
}

// Builds one parameter from language, name, type and value, and appends it to the shader that
// SHADERENABLE or SHADERPROG made before.
bool FHSParser::parseShaderParameter(Material& material, TextParser& text)
{
    if (!material.shader) {
        LogHelper("<FHSParser>Shader not enabled", LOG_ERROR);
        return false;
    }
    // OPENRT stands first here, unlike in parseShaderProgram, so that one test for <= 0 catches it
    // together with the -1 of an unknown word.
    static const char* const LANGUAGES[] = {"OPENRT", "GLSL", "CGFX"};
    const int language = text.ReadKeyword(LANGUAGES);
    if (language <= 0) return true;   // OPENRT, or another word: the rest is ignored
    ShaderParam param(FhsUnquote(text.ReadWord()), ShaderParam::INT);
    static const char* const TYPES[] = {"FLOAT", "FLOAT2", "FLOAT3", "FLOAT4", "COLOR", "BOOL", "INT", "SAMPLER2D", "SAMPLERCUBE", "SAMPLER3D"};
    const int type = text.ReadKeyword(TYPES);
    if (type >= 0 && type <= 4) {
        std::size_t count = 0;
        while (count < 4 && text.ReadFloat(param.values[count], NUMBER_SPACE)) ++count;
        if (count == 0) return false;
        // Apart from FLOAT, the type follows how many numbers were read and not the word: COLOR
        // with three numbers gets the value 4. The vector types in PARAM_TYPE therefore have to
        // stay in order of their size.
        param.type = type == 0 ? ShaderParam::FLOAT : static_cast<ShaderParam::PARAM_TYPE>(count + 1);
    } else if (type == 5 || type == 6) {
        if (!text.ReadInt(param.integer)) return false;
        param.type = type == 5 ? ShaderParam::BOOL : ShaderParam::INT;
    } else if (type >= 7) {
        // Relies on the three sampler types following each other in PARAM_TYPE as they do in
        // TYPES: SAMPLERCUBE is entry 8 and becomes SAMPLER2D + 1.
        param.type = static_cast<ShaderParam::PARAM_TYPE>(ShaderParam::SAMPLER2D + (type - 7));
        const wxString path = resolvePath(BetweenQuotes(RestOf(text)));
        if (!path.empty()) {
            param.text = path;
            addTexture(path);
            ++textureCount;
        }
    } else {
        text.SkipSpace();
        logError(1, RestOf(text));
    }
    material.shader->params.push_back(std::move(param));
    return true;
}

// The main picture's name goes along with the side and its number, which tells the sink which cube
// map the side belongs to. No failure here reaches the material.
void FHSParser::parseCubeSide(Material& material, std::int32_t side, const wxString& imageName)
{
    if (material.imageName.empty() || imageName.empty()) return;
    // The side is loaded on the thread pool after the main picture; the parse never waits for it. A side
    // whose file is missing is reported once, here.
    const wxString sidePath = resolvePath(imageName);
    if (sidePath.empty()) return;
    if (!wxFileName::FileExists(sidePath)) {
        LogHelper("<FHSParser>Cube map side '" + LogToken(imageName) + "' of material '" + LogToken(material.name) + "' not found", LOG_ERROR);
        return;
    }
    sink.LoadCubeSide(material.imageName, sidePath, side);
}

}  // namespace KELO
