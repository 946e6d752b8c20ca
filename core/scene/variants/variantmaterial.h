#pragma once
// A material variant: its name is the name of the base material, and each state's name is the name of
// the material whose copy takes the base material's place in that state. State names are unique.

#include "scene/variants/variant.h"

namespace KELO {

class VariantMaterial : public Variant {
public:
    VariantMaterial(std::uint32_t id, const wxString& name);
    VariantMaterial(const VariantMaterial& other) = default;
    ~VariantMaterial() override;

    // A name the variant already has changes nothing, at any index.
    void AddState(const wxString& stateName, std::int64_t index = -1) override;
    bool RemoveStateAt(std::int64_t index) override;
    [[nodiscard]] VariantMaterial* Clone() const override;
};

}  // namespace KELO
