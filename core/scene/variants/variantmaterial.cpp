/*
 * Keeps a material variant's state names unique and leaves placing and removing them to the base
 * class, as it holds no per-state lists of its own.
 */
#include "scene/variants/variantmaterial.h"

#include <algorithm>

namespace KELO {

VariantMaterial::VariantMaterial(std::uint32_t id, const wxString& name) : Variant(id, name, VARIANT_MATERIAL) {}

VariantMaterial::~VariantMaterial() = default;

void VariantMaterial::AddState(const wxString& stateName, std::int64_t index)
{
    // The comparison is case-sensitive, so names that differ only in case count as two states.
    if (std::find(stateNames.begin(), stateNames.end(), stateName) != stateNames.end()) return;
    PlaceState(stateName, index);
}

bool VariantMaterial::RemoveStateAt(std::int64_t index) { return DropState(index); }

VariantMaterial* VariantMaterial::Clone() const { return new VariantMaterial(*this); }

}  // namespace KELO
