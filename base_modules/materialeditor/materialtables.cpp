/*
 * Turns a material's fields into the texts of an editor page and applies edited texts back to the
 * material. One table of rows gives each page parameter its control, value table and empty text;
 * the texts for a material are built in the same row order, so the two lists must change together.
 * Flag and blend fields pass through small name and value tables in both directions: values become
 * names for display, and a chosen name becomes bits again. An edit is matched by parameter name
 * and either changes the material, is refused with the material left as it was, or is reported as
 * not being a field. Shader parameters take their own path, as grid cells or as presets that
 * toggle whole groups of parameters.
 */
#include "materialeditor/materialtables.h"

#include "base/loghelper.h"
#include "base/text/floattostring.h"
#include "base/text/textparser.h"
#include "kernel/params/guiparaminfo.h"
#include "kernel/params/parameterid.h"

#include <wx/file.h>
#include <wx/filename.h>

#include <algorithm>
#include <array>
#include <span>

namespace KELO {

namespace {

// The values are OpenGL's blend constants and are stored in the material as they are. The zero
// entry must stay first, because a factor missing from the table is shown under the first name:
// 0x305 would read "ZERO (None)".
const NamedValue BLEND_FACTORS[] = {
    {"ZERO (None)", 0},        {"ONE", 1},        {"SRC_COLOR", 0x300}, {"ONE_MINUS_SRC_COLOR", 0x301},
    {"DST_COLOR", 0x306},      {"ONE_MINUS_DST_COLOR", 0x307},          {"SRC_ALPHA", 0x302},
    {"ONE_MINUS_SRC_ALPHA", 0x303}, {"DST_ALPHA", 0x304},
};
// MIPMAP (0xC0) contains the bits of both POINT and LINEAR, so this field has to be compared as a
// whole. A test for a shared bit would find POINT for all but LINEAR.
const NamedValue MIN_FILTERS[] = {{"POINT", 0x40}, {"LINEAR", 0x80}, {"MIPMAP", 0xC0}};
// Each filter has a bit of its own here, so a shared bit is enough to recognise it, and the whole
// flag word can be passed without masking.
const NamedValue MAG_FILTERS[] = {{"POINT", 0x100}, {"LINEAR", 0x200}};
// "INTERPOLATE" comes last although its value is the lowest.
const NamedValue ENV_MODES[] = {{"MODULATE", 0x800}, {"REPLACE", 0xC00}, {"DECAL", 0x1000},
                                {"BLEND", 0x1400},   {"ADD", 0x1800},    {"INTERPOLATE", 0x400}};
// "NORMAL" and "REFLECTION" are one bit each, shared by both axes.
const NamedValue GEN_U[] = {{"NONE", 0},          {"EYE", 0x10000},     {"OBJECT", 0x20000},
                            {"SPHERE", 0x40000},  {"NORMAL", 0x800000}, {"REFLECTION", 0x400000}};
// The EYE, OBJECT and SPHERE bits differ from those of U, so one flag word holds both axes. With
// 0x810000, U reads EYE, which stands before NORMAL in its table, while V finds none of its own
// three bits and reads NORMAL.
const NamedValue GEN_V[] = {{"NONE", 0},          {"EYE", 0x80000},     {"OBJECT", 0x100000},
                            {"SPHERE", 0x200000}, {"NORMAL", 0x800000}, {"REFLECTION", 0x400000}};
// Includes the two shared bits, since a new U mode must replace an earlier NORMAL or REFLECTION.
// This also takes that mode away from V: with 0x800000 set, choosing EYE for U leaves 0x10000, and
// V then reads NONE.
constexpr std::uint32_t GEN_U_CLEAR = 0x70000 | 0x400000 | 0x800000;   // bits 16-18, 22, 23
// Covers V's own bits 19 to 21 and the shared bits 22 and 23. Bits 16 to 18 stay out of it, so U
// keeps its EYE, OBJECT or SPHERE when V changes.
constexpr std::uint32_t GEN_V_CLEAR = 0xF80000;                        // bits 19-23

// The span points into the constant arrays above, so it stays valid for the whole run and callers
// may keep it.
std::span<const NamedValue> Table(ValueTable table)
{
    switch (table) {
    case ValueTable::BLEND_FACTOR: return BLEND_FACTORS;
    case ValueTable::MIN_FILTER: return MIN_FILTERS;
    case ValueTable::MAG_FILTER: return MAG_FILTERS;
    case ValueTable::ENV_MODE: return ENV_MODES;
    case ValueTable::GEN_U: return GEN_U;
    case ValueTable::GEN_V: return GEN_V;
    case ValueTable::NONE: break;
    }
    // Parameters without a table get an empty span: loops over it do nothing, but front() must not
    // be called on it. The two name lookups below therefore need a real table.
    return {};
}

wxString ColourText(const Vector4& c)
{
    // Copied into an array so that the four components are contiguous and in x, y, z, w order,
    // whatever the layout of the vector type. The colour edit below reads them back in the same
    // order.
    const float values[4] = {c.x, c.y, c.z, c.w};
    return FloatsToString(values, 4, ", ");
}

wxString Bit(std::uint32_t flags, std::uint32_t bit) { return (flags & bit) ? "1" : "0"; }

// The entry whose value equals the field, else the first.
wxString NameOfValue(ValueTable table, std::uint32_t value)
{
    // The caller masks the flags down to the one field first; any foreign bit left in the value
    // would make every comparison fail and show the first name.
    for (const NamedValue& entry : Table(table))
        if (entry.value == value) return entry.name;
    return Table(table).front().name;
}

// The first entry sharing a bit with the flags, else the first.
wxString NameSharingBit(ValueTable table, std::uint32_t flags)
{
    // A NONE entry has the value 0 and can never match here; it is reached through the fallback,
    // which is why it must stand first. When several bits are set, table order decides which name
    // is shown.
    for (const NamedValue& entry : Table(table))
        if (entry.value & flags) return entry.name;
    return Table(table).front().name;
}


// A cell is a number, a comma and the value: booleans use the prefix 2 and the other types 0. An
// edit coming back carries the column and row instead of this prefix.
wxString CellText(const ShaderParam& param)
{
    switch (param.type) {
    case ShaderParam::BOOL: return param.integer ? "2,1" : "2,0";
    case ShaderParam::INT: return "0," + wxString::Format("%i", int(param.integer));
    case ShaderParam::FLOAT: return "0," + FloatToString(param.values[0]);
    case ShaderParam::FLOAT2: return "0," + FloatsToString(param.values.data(), 2, ", ");
    case ShaderParam::FLOAT3: return "0," + FloatsToString(param.values.data(), 3, ", ");
    case ShaderParam::COLOR: return "0," + FloatsToString(param.values.data(), 4, ", ");
    case ShaderParam::SAMPLER2D:
    case ShaderParam::SAMPLER3D:
    case ShaderParam::SAMPLERCUBE: return "0," + param.text;
    }
    LogHelper(wxString::Format("<MaterialEditor>Shader param type %i not supported.", int(param.type)), LOG_ERROR);
    return "0,";   // one cell per row, left empty
}

std::optional<float> ReadOneFloat(const wxString& text)
{
    // The converted text is held in a named variable so that it outlives the parser reading from
    // it. A temporary would be gone after the next line.
    const wxScopedCharBuffer bytes = text.utf8_str();
    TextParser parser(bytes.data());
    parser.SkipSpace(" \t\r\n");
    float value = 0;
    if (!parser.ReadFloat(value)) return std::nullopt;
    return value;
}

// Returns how many floats were read, which may be fewer than asked for. Callers must compare the
// count before using the output, as the rest of it may not have been written.
std::size_t ReadFloatList(const wxString& text, std::span<float> out)
{
    const wxScopedCharBuffer bytes = text.utf8_str();
    TextParser parser(bytes.data());
    return parser.ReadFloats(out, out.size());
}

void SetBit(std::uint32_t& flags, std::uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }

// The grid's edit "column,row,text" on the shader's parameters.
EditResult ApplyShaderCell(Material& material, const wxString& value)
{
    if (!material.shader) return EditResult::REFUSED;
    const wxScopedCharBuffer bytes = value.utf8_str();
    TextParser parser(bytes.data());
    // Starting from -1, and going back to it after a failed read, lets the range check below
    // refuse malformed positions as well as negative ones.
    std::int32_t column = -1;
    std::int32_t row = -1;
    if (!parser.ReadInt(column)) column = -1;
    parser.SkipSpace(" \t\r\n");
    parser.ReadChar();
    if (!parser.ReadInt(row)) row = -1;
    parser.SkipSpace(" \t\r\n");
    parser.ReadChar();
    // The rest of the line is the cell, so commas inside it survive. "0,2,1, 0, 0" gives column 0,
    // row 2 and the cell "1, 0, 0".
    const wxString cell = parser.ReadLine();
    if (column < 0 || row < 0 || std::size_t(row) >= material.shader->params.size()) return EditResult::REFUSED;
    ShaderParam& param = material.shader->params[std::size_t(row)];
    switch (param.type) {
    case ShaderParam::BOOL: {
        long number = 0;
        // Any nonzero number is stored as 1. Text that is not a number counts as 0 here, whereas
        // the number types refuse it and keep their old value.
        param.integer = cell.ToLong(&number) ? (number != 0) : 0;
        break;
    }
    case ShaderParam::INT: {
        long number = 0;
        if (!cell.ToLong(&number)) return EditResult::REFUSED;
        param.integer = std::int32_t(number);
        break;
    }
    case ShaderParam::FLOAT: {
        const auto number = ReadOneFloat(cell);
        if (!number) return EditResult::REFUSED;
        param.values[0] = *number;
        break;
    }
    case ShaderParam::FLOAT3:
    case ShaderParam::COLOR: {
        const std::size_t count = param.type == ShaderParam::FLOAT3 ? 3 : 4;
        // Read into a temporary first, so that a list that is too short, such as two numbers for a
        // FLOAT3, is refused without having overwritten part of the parameter.
        std::array<float, 4> read{};
        if (ReadFloatList(cell, std::span<float>(read.data(), count)) != count) return EditResult::REFUSED;
        std::copy_n(read.begin(), count, param.values.begin());
        break;
    }
    case ShaderParam::SAMPLER2D:
    case ShaderParam::SAMPLERCUBE:
    case ShaderParam::SAMPLER3D: param.text = cell; break;
    default:
        LogHelper(wxString::Format("<MaterialEditor>Shader param type %i not supported.", int(param.type)), LOG_ERROR);
        return EditResult::REFUSED;
    }
    return EditResult::CHANGED;
}

// Toggles the preset's parameters in the material's shader by name; preset 0 clears them all.
EditResult ApplyPreset(Material& material, const wxString& name)
{
    const auto& presets = ShaderPresets();
    const auto preset = std::find_if(presets.begin(), presets.end(), [&](const ShaderPreset& p) { return p.name == name; });
    if (preset == presets.end()) return EditResult::REFUSED;
    // The clearing preset is recognised by its position, not its name. The shader itself is kept,
    // only its parameters go, and without a shader there is nothing to clear.
    if (preset == presets.begin()) {
        if (material.shader) material.shader->params.clear();
        return EditResult::CHANGED;
    }
    if (!material.shader) {
        material.shader = std::make_unique<Shader>();
        material.shader->params.clear();   // a new shader starts without the default light count
    }
    auto& params = material.shader->params;
    // Each parameter is toggled on its own, not the preset as a whole. Applying "PBR" to a shader
    // that has only Metalness removes Metalness and adds Roughness. A parameter that is removed
    // and added again comes back with the preset's value, not the one last edited.
    for (const ShaderParam& wanted : preset->params) {
        // Searched anew in every round, because erasing or appending invalidates iterators into
        // the vector.
        const auto present = std::find_if(params.begin(), params.end(), [&](const ShaderParam& p) { return p.name == wanted.name; });
        if (present != params.end()) params.erase(present);
        else params.push_back(wanted);
    }
    return EditResult::CHANGED;
}

}  // namespace

// The names keep the table's order, so a position in this list is the index that TableIndex
// returns.
wxArrayString TableNames(ValueTable table)
{
    wxArrayString out;
    for (const NamedValue& entry : Table(table)) out.Add(entry.name);
    return out;
}

// The comparison is exact, including case. An unknown name, or a parameter without a table, gives
// no index, and the caller decides what that means.
std::optional<std::size_t> TableIndex(ValueTable table, const wxString& name)
{
    const auto entries = Table(table);
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (name == entries[i].name) return i;
    return std::nullopt;
}

// The order of the rows is part of the contract: PageTexts fills the rows before "type" by
// position, and SameAsShown takes an index into this list. A row inserted here needs its text at
// the same place there. The list is built once, so references to it stay valid.
const std::vector<PageParam>& PageParams()
{
    static const std::vector<PageParam> params = {
        {"materialView", CONTROL_STATIC_BITMAP, ValueTable::NONE, 0, 100, 1, 0, NO_MATERIAL_KEY, "Material view"},
        {"materialName", CONTROL_TEXT, ValueTable::NONE, 0, 100, 1, 0, "", "Name of the material"},
        {"diffuse", CONTROL_COLOUR_PICKER, ValueTable::NONE, 0, 100, 1, 0, "  ", "Diffuse color"},
        {"specular", CONTROL_COLOUR_PICKER, ValueTable::NONE, 0, 100, 1, 0, "  ", "Specular color"},
        {"emission", CONTROL_COLOUR_PICKER, ValueTable::NONE, 0, 100, 1, 1, "  ", "Emission color"},
        {"ambient", CONTROL_COLOUR_PICKER, ValueTable::NONE, 0, 100, 1, 0, "  ", "Ambient color"},
        {"shininess", CONTROL_NUMBER_INPUT, ValueTable::NONE, 0, 127, 1, 0, "", "Shininess"},
        {"reflectivity", CONTROL_NUMBER_INPUT, ValueTable::NONE, 0, 1, 0.01, 0, "", "Reflectivity"},
        {"textureMix", CONTROL_NUMBER_INPUT, ValueTable::NONE, 0, 1, 0.01, 0, "", "Texture"},
        {"doubleSided", CONTROL_CHECKBOX, ValueTable::NONE, 0, 100, 1, 0, "1", "Double sided"},
        {"flat reflectivity", CONTROL_CHECKBOX, ValueTable::NONE, 0, 100, 1, 0, "0", "Flat stencil buffered mirror effect"},
        {"unlit", CONTROL_CHECKBOX, ValueTable::NONE, 0, 100, 1, 0, "0", "Unlit"},
        {"blended", CONTROL_CHECKBOX, ValueTable::NONE, 0, 100, 1, 0, "0", "Blended"},
        {"blendSrc", CONTROL_COMBOBOX, ValueTable::BLEND_FACTOR, 0, 100, 1, 0, "ZERO (None)", "Blend source function"},
        {"blendDst", CONTROL_COMBOBOX, ValueTable::BLEND_FACTOR, 0, 100, 1, 0, "ZERO (None)", "Blend destination function"},
        {"imageName", CONTROL_FILE, ValueTable::NONE, 0, 100, 1, 0, "", "Texture path"},
        {"texUWrap", CONTROL_CHECKBOX, ValueTable::NONE, 0, 100, 1, 0, "0", "U-Wrap"},
        {"texVWrap", CONTROL_CHECKBOX, ValueTable::NONE, 0, 100, 1, 0, "0", "V-Wrap"},
        {"alphaMask", CONTROL_CHECKBOX, ValueTable::NONE, 0, 100, 1, 0, "0", "Is the texture alpha channel used as a mask?"},
        {"texMinFilter", CONTROL_COMBOBOX, ValueTable::MIN_FILTER, 0, 100, 1, 0, "POINT", "Texture min filter"},
        {"texMagFilter", CONTROL_COMBOBOX, ValueTable::MAG_FILTER, 0, 100, 1, 0, "POINT", "Texture mag filter"},
        {"texEnvMode", CONTROL_COMBOBOX, ValueTable::ENV_MODE, 0, 100, 1, 0, "MODULATE", "Texture env mode"},
        {"texGenUMode", CONTROL_COMBOBOX, ValueTable::GEN_U, 0, 100, 1, 0, "NONE", "Texture gen U mode"},
        {"texGenVMode", CONTROL_COMBOBOX, ValueTable::GEN_V, 0, 100, 1, 0, "NONE", "Texture gen V mode"},
        {"FSName", CONTROL_FILE, ValueTable::NONE, 0, 100, 1, 0, "", "FS path"},
        {"VSName", CONTROL_FILE, ValueTable::NONE, 0, 100, 1, 0, "", "VS path"},
        {"bumpMapping", CONTROL_CHECKBOX, ValueTable::NONE, 0, 100, 1, 0, "0", "Bump mapping"},
        {"type", CONTROL_COMBOBOX, ValueTable::NONE, 0, 100, 1, 0, "Free", "Material type"},
        {"shaderParameters", CONTROL_GRID, ValueTable::NONE, 0, 100, 1, 0, "", "Shader parameters."},
    };
    return params;
}

// Joins name, scene and id with dots, so material 7 named "Steel" in scene 2 gives "Steel.2.7".
// Since the name is part of it, renaming a material changes its key.
wxString PreviewKey(const Material& material, std::uint16_t sceneID)
{
    return material.name + wxString::Format(".%lu.%lu", static_cast<unsigned long>(sceneID), static_cast<unsigned long>(material.id));
}

std::vector<wxString> PageTexts(const Material* material, std::uint16_t sceneID)
{
    const auto& params = PageParams();
    std::vector<wxString> texts;
    texts.reserve(PAGE_TYPE_INDEX);
    if (!material) {
        // Without a material each row shows its empty text. Both paths return equally many texts
        // only while PAGE_TYPE_INDEX equals the position of "type", which is 27 in the list above.
        for (std::size_t i = 0; i < PAGE_TYPE_INDEX; ++i) texts.emplace_back(params[i].emptyText);
        return texts;
    }
    const Material& m = *material;
    const std::uint32_t tf = m.textureFlags;
    // One text for each row from "materialView" to "bumpMapping", in exactly that order. Nothing
    // checks the match, so a swapped pair would show up under the wrong labels.
    texts = {
        PreviewKey(m, sceneID),
        m.name,
        ColourText(m.diffuse),
        ColourText(m.specular),
        ColourText(m.emission),
        ColourText(m.ambient),
        FloatToString(m.shininess),
        FloatToString(m.reflectivity),
        FloatToString(m.textureMix),
        Bit(m.renderStateFlags, Material::RENDER_DOUBLE_SIDED),
        Bit(m.renderStateFlags, Material::RENDER_FLAT_REFLECTION),
        Bit(m.renderStateFlags, Material::RENDER_UNLIT),
        Bit(m.renderStateFlags, Material::RENDER_BLENDED),
        NameOfValue(ValueTable::BLEND_FACTOR, std::uint32_t(m.blendSource)),
        NameOfValue(ValueTable::BLEND_FACTOR, std::uint32_t(m.blendDestination)),
        m.imageName,
        (tf & Material::TEXTURE_WRAP_U_MASK) == Material::TEXTURE_WRAP_U_CLAMP ? "0" : "1",
        (tf & Material::TEXTURE_WRAP_V_MASK) == Material::TEXTURE_WRAP_V_CLAMP ? "0" : "1",
        Bit(tf, Material::TEXTURE_ALPHA_MASK),
        NameOfValue(ValueTable::MIN_FILTER, tf & Material::TEXTURE_MIN_FILTER_MASK),
        NameSharingBit(ValueTable::MAG_FILTER, tf),
        NameOfValue(ValueTable::ENV_MODE, tf & Material::TEXTURE_ENV_MASK),
        NameSharingBit(ValueTable::GEN_U, tf),
        NameSharingBit(ValueTable::GEN_V, tf),
        m.shader ? m.shader->texts[4] : wxString(),
        m.shader ? m.shader->texts[3] : wxString(),
        Bit(tf, Material::TEXTURE_BUMP_MAPPED),
    };
    return texts;
}

// The list is a header, the column title, all the names and then all the cells, in parameter
// order. Row n of the grid is therefore parameter n, which is what ApplyShaderCell relies on when
// an edit names its row.
wxArrayString ShaderGridItems(const Material* material)
{
    wxArrayString items;
    if (!material || !material->shader) {
        items.Add("1,0,20,100");
        items.Add("Value");
        return items;
    }
    const auto& params = material->shader->params;
    std::size_t longest = 0;
    for (const ShaderParam& param : params) longest = std::max(longest, param.name.length());
    // The second number is the count of rows and the last one allows 9 units for each letter of
    // the longest name. The PBR preset alone, with two names of nine letters, gives "1,2,20,81".
    items.Add(wxString::Format("1,%lu,20,%lu", static_cast<unsigned long>(params.size()), static_cast<unsigned long>(9 * longest)));
    items.Add("Value");
    for (const ShaderParam& param : params) items.Add(param.name);
    for (const ShaderParam& param : params) items.Add(CellText(param));
    return items;
}

// Compares by meaning where the control allows it: checkboxes by their parsed truth value, so two
// spellings of the same state are equal, and table rows by entry. The rest are compared as text.
// The index is not checked and must lie within PageParams.
bool SameAsShown(std::size_t index, const wxString& value, const wxString& shown)
{
    const PageParam& param = PageParams()[index];
    if (param.control == CONTROL_CHECKBOX) return ParseBoolParam(value) == ParseBoolParam(shown);
    if (param.table != ValueTable::NONE) return TableIndex(param.table, value) == TableIndex(param.table, shown);
    return value == shown;
}

const std::vector<ShaderPreset>& ShaderPresets()
{
    // Built by a lambda on first use and then shared. ApplyPreset copies parameters out of it, so
    // edits to a material never reach the presets.
    static const std::vector<ShaderPreset> presets = [] {
        const auto floatParam = [](const char* name, float value) {
            ShaderParam p(name, ShaderParam::FLOAT);
            p.values[0] = value;
            return p;
        };
        const auto intParam = [](const char* name, std::int32_t value) {
            ShaderParam p(name, ShaderParam::INT);
            p.integer = value;
            return p;
        };
        const auto imageParam = [](const char* name) { return ShaderParam(name, ShaderParam::SAMPLER2D); };
        return std::vector<ShaderPreset>{
            {"Clear all parameters", {}},
            {"IOR", {floatParam("IOR", 1.0f)}},
            {"BumpMapping", {floatParam("BumpScale", 1.0f), imageParam("BumpTexture")}},
            {"PBR", {floatParam("Metalness", 0.0f), floatParam("Roughness", 0.0f)}},
            {"Background", {imageParam("Background")}},
            {"enabledLightCount", {intParam("enabledLightCount", 1)}},
            {"virtualCameraID", {intParam("virtualCameraID", -1)}},
            {"Carpaint", {floatParam("flakeSize", 0.35f), imageParam("flakesTexture"), floatParam("flakePerturbation", 1.0f)}},
        };
    }();
    return presets;
}

// Each mask bit copies one group and leaves the others alone; the id is in none of them, so the
// target keeps its identity. The texture mix belongs to the texture group, not to the colours.
void CopyMaterialFrom(Material& target, const Material& source, std::uint32_t mask)
{
    if (mask & MATERIAL_COMPARE_NAME) target.name = source.name;
    if (mask & MATERIAL_COMPARE_COLORS) {
        target.ambient = source.ambient;
        target.diffuse = source.diffuse;
        target.specular = source.specular;
        target.emission = source.emission;
        target.shininess = source.shininess;
        target.reflectivity = source.reflectivity;
    }
    if (mask & MATERIAL_COMPARE_STATE) {
        target.depthFunc = source.depthFunc;
        target.renderStateFlags = source.renderStateFlags;
        target.blendSource = source.blendSource;
        target.blendDestination = source.blendDestination;
    }
    if (mask & MATERIAL_COMPARE_TEXTURE) {
        target.textureMix = source.textureMix;
        target.textureFlags = source.textureFlags;
        target.imageName = source.imageName;
        target.texturePlanes = source.texturePlanes;
    }
    // The target gets a Shader object of its own, so later edits to one material do not change the
    // other. A source without a shader removes the target's.
    if (mask & MATERIAL_COMPARE_SHADER) target.shader = source.shader ? std::make_unique<Shader>(*source.shader) : nullptr;
}

// Tries the parameter names one after another, with the lambdas below doing the work for fields of
// the same kind. CHANGED means that the edit was accepted, even if the new value equals the old
// one; SameAsShown is the test for that. The full name is used only in log messages.
EditResult ApplyMaterialEdit(Material& m, const wxString& param, const wxString& value, const wxString& fullName)
{
    const auto colour = [&](Vector4& field) {
        float read[4];
        // All four components must be present before the field is assigned, so a failed edit
        // neither leaves a half-changed colour nor uses the unset part of the array.
        if (ReadFloatList(value, read) < 4) {
            LogHelper("<Param>Invalid parameter type (VECTOR)" + fullName, LOG_ERROR);
            return EditResult::REFUSED;
        }
        field = {read[0], read[1], read[2], read[3]};
        return EditResult::CHANGED;
    };
    const auto number = [&](float& field) {
        const auto read = ReadOneFloat(value);
        if (!read) {
            LogHelper("<Param>Invalid parameter type (FLOAT) " + fullName + " " + value, LOG_ERROR);
            return EditResult::REFUSED;
        }
        field = *read;
        return EditResult::CHANGED;
    };
    const auto flag = [&](std::uint32_t& flags, std::uint32_t bit) {
        SetBit(flags, bit, ParseBoolParam(value));
        return EditResult::CHANGED;
    };
    const auto field = [&](std::uint32_t mask, ValueTable table) {
        const auto index = TableIndex(table, value);
        // Clears the whole field before setting the new value, because values share bits: going
        // from MIPMAP (0xC0) to POINT (0x40) by OR alone would leave MIPMAP. A name not in the
        // table leaves the field at 0.
        m.textureFlags = (m.textureFlags & ~mask) | (index ? Table(table)[*index].value : 0);
        return EditResult::CHANGED;
    };
    const auto blend = [&](std::int32_t& factor) {
        const auto index = TableIndex(ValueTable::BLEND_FACTOR, value);
        factor = std::int32_t(index ? BLEND_FACTORS[*index].value : 0);
        return EditResult::CHANGED;
    };

    if (param == "materialName") {
        if (value.empty()) return EditResult::REFUSED;   // a material keeps a name
        m.name = value;
        return EditResult::CHANGED;
    }
    if (param == "diffuse") return colour(m.diffuse);
    if (param == "specular") return colour(m.specular);
    if (param == "emission") return colour(m.emission);
    if (param == "ambient") return colour(m.ambient);
    if (param == "shininess") return number(m.shininess);
    if (param == "reflectivity") return number(m.reflectivity);
    if (param == "textureMix") return number(m.textureMix);
    if (param == "doubleSided") return flag(m.renderStateFlags, Material::RENDER_DOUBLE_SIDED);
    if (param == "alphaMask") return flag(m.textureFlags, Material::TEXTURE_ALPHA_MASK);
    if (param == "bumpMapping") return flag(m.textureFlags, Material::TEXTURE_BUMP_MAPPED);
    if (param == "unlit") return flag(m.renderStateFlags, Material::RENDER_UNLIT);
    if (param == "flat reflectivity") return flag(m.renderStateFlags, Material::RENDER_FLAT_REFLECTION);
    if (param == "blended") return flag(m.renderStateFlags, Material::RENDER_BLENDED);
    if (param == "blendSrc") return blend(m.blendSource);
    if (param == "blendDst") return blend(m.blendDestination);
    if (param == "imageName") {
        m.imageName = value;
        return EditResult::CHANGED;
    }
    // This name has no row in PageParams; its value is the name of a preset, not a shader type.
    if (param == "shaderType") return ApplyPreset(m, value);
    if (param == "FSName") {
        if (!m.shader) return EditResult::REFUSED;
        // Copied before the path is overwritten, as the check below needs it to tell a new path
        // from a repeated one.
        const wxString old = m.shader->texts[4];
        m.shader->texts[4] = value;
        wxFile file;
        // The file is read only when the path is new, not empty and can be opened. In the other
        // cases the path is still stored and the program text loaded before stays in place; giving
        // the same path again does not reload the file.
        if (!value.empty() && value != old && wxFileName::FileExists(value) && file.Open(value)) {
            wxString program;
            // Read into a local string first, so that a failed read does not damage the program
            // already held.
            if (file.ReadAll(&program, wxConvUTF8)) m.shader->texts[1] = program;
        }
        return EditResult::CHANGED;
    }
    if (param == "VSName") {
        if (!m.shader) return EditResult::REFUSED;
        m.shader->texts[3] = value;
        return EditResult::CHANGED;
    }
    if (param == "texUWrap") {
        // Both wrap edits replace the complete field with either REPEAT or CLAMP. PageTexts shows
        // everything except CLAMP as ticked, so writing the explicit CLAMP value is what makes the
        // box appear empty again.
        m.textureFlags = (m.textureFlags & ~Material::TEXTURE_WRAP_U_MASK) |
                         (ParseBoolParam(value) ? Material::TEXTURE_WRAP_U_REPEAT : Material::TEXTURE_WRAP_U_CLAMP);
        return EditResult::CHANGED;
    }
    if (param == "texVWrap") {
        m.textureFlags = (m.textureFlags & ~Material::TEXTURE_WRAP_V_MASK) |
                         (ParseBoolParam(value) ? Material::TEXTURE_WRAP_V_REPEAT : Material::TEXTURE_WRAP_V_CLAMP);
        return EditResult::CHANGED;
    }
    if (param == "texMinFilter") return field(Material::TEXTURE_MIN_FILTER_MASK, ValueTable::MIN_FILTER);
    if (param == "texMagFilter") return field(Material::TEXTURE_MAG_FILTER_MASK, ValueTable::MAG_FILTER);
    if (param == "texEnvMode") return field(Material::TEXTURE_ENV_MASK, ValueTable::ENV_MODE);
    if (param == "texGenUMode") return field(GEN_U_CLEAR, ValueTable::GEN_U);
    if (param == "texGenVMode") return field(GEN_V_CLEAR, ValueTable::GEN_V);
    if (param == "shaderParameters") return ApplyShaderCell(m, value);
    // Reached by names that no branch handles, such as "materialView" and "type", so the caller
    // can tell them from a field whose value was refused.
    return EditResult::NOT_A_FIELD;
}

}  // namespace KELO
