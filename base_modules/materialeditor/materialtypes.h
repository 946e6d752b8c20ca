#pragma once
// Material types: templates the "default" button applies to the current material, each with the page
// controls it leaves to the user. They are read from "modules/MaterialTypes.xml" beside the program; the
// type "Free", which shows every control, always comes first.

#include "scene/materials/material.h"

#include <wx/string.h>

#include <array>
#include <cstddef>
#include <vector>

namespace KELO {

// The page parameters a type can hide, in the order of MaterialType::editable.
inline constexpr const char* TYPE_CONTROLS[] = {
    "ambient",   "diffuse",   "specular",  "emission",     "shininess",    "reflectivity", "textureMix", "imageName",
    "flat reflectivity", "blended", "doubleSided", "unlit", "texUWrap", "texVWrap", "alphaMask", "texMinFilter",
    "texMagFilter", "texEnvMode", "texGenUMode", "texGenVMode", "blendSrc", "blendDst", "FSName", "VSName",
};
inline constexpr std::size_t TYPE_CONTROL_COUNT = std::size(TYPE_CONTROLS);

struct MaterialType {
    explicit MaterialType(const wxString& name) : material(name) {}
    Material material;
    std::array<bool, TYPE_CONTROL_COUNT> editable{};
};

// Empties types and appends "Free", then the file's types in file order. False (nothing but "Free") when
// the file is missing, larger than a types file can sensibly be, no well-formed XML or not rooted at
// "materials"; the caller reports it.
bool ReadMaterialTypes(const wxString& path, std::vector<MaterialType>& types);

}  // namespace KELO
