#pragma once
// What the material editor's page shows of a material and how an edit on the page changes one: the value
// tables that name the material's OpenGL settings, the page's parameters with the text each shows, the
// shader presets, and the change of one field by one parameter's value text.
//
// Showing and editing meet in one rule: the text shown for a field, sent back unchanged, changes nothing.
// The editor therefore compares an incoming value with the text it last showed and applies only values
// that differ; numbers are shown in their round-trip form, so a shown value reads back bit for bit.

#include "scene/materials/material.h"

#include <wx/arrstr.h>
#include <wx/string.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace KELO {

struct NamedValue {
    const char* name;
    std::uint32_t value;
};

enum class ValueTable { NONE, BLEND_FACTOR, MIN_FILTER, MAG_FILTER, ENV_MODE, GEN_U, GEN_V };

// The names of a table, in the order the page offers them.
wxArrayString TableNames(ValueTable table);
// The position of the name in the table, or none.
std::optional<std::size_t> TableIndex(ValueTable table, const wxString& name);

// One parameter of the page.
struct PageParam {
    const char* name;
    std::uint32_t control;   // GUIParamType
    ValueTable table;
    double min, max, step;
    std::uint32_t colourFlags;
    const char* emptyText;   // shown without a material
    const char* help;
};

// The page's parameters in the order they are registered. "type" and "shaderParameters", whose
// registration differs, are the last two.
const std::vector<PageParam>& PageParams();
inline constexpr std::size_t PAGE_TYPE_INDEX = 27;
inline constexpr std::size_t PAGE_SHADER_INDEX = 28;

// The preview key of a material: its name, the scene ID and the material ID joined by points.
wxString PreviewKey(const Material& material, std::uint16_t sceneID);
inline const char* const NO_MATERIAL_KEY = "nomaterial.-1.-1";

// The texts the page shows for the material (null: none), one per entry of PageParams() before "type".
std::vector<wxString> PageTexts(const Material* material, std::uint16_t sceneID);
// The shader grid's description: its size, the column label, the row labels and one cell per row.
wxArrayString ShaderGridItems(const Material* material);

// Whether a value sent back for the page parameter at index says the same as the text shown: bools by
// their truth, table names by their position, everything else as text.
bool SameAsShown(std::size_t index, const wxString& value, const wxString& shown);

struct ShaderPreset {
    wxString name;
    std::vector<ShaderParam> params;
};
const std::vector<ShaderPreset>& ShaderPresets();

// Copies the groups of the mask (MaterialCompareMask bits) from source into target; the shader deeply.
void CopyMaterialFrom(Material& target, const Material& source, std::uint32_t mask);

enum class EditResult { CHANGED, REFUSED, NOT_A_FIELD };

// Applies one page parameter's value to the material. fullName names the parameter in messages.
// REFUSED (logged where the value was malformed) leaves the material as it was.
EditResult ApplyMaterialEdit(Material& material, const wxString& param, const wxString& value, const wxString& fullName);

}  // namespace KELO
