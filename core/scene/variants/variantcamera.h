#pragma once
// A camera variant: per state a local matrix and a field of view for one camera node, which the state
// moves and sets.

#include "base/math/matrix4.h"
#include "scene/variants/variant.h"

#include <cstdint>
#include <vector>

namespace KELO {

class VariantCamera : public Variant {
public:
    static constexpr float FOV_DEFAULT = 45;

    // No states, no camera node (-1).
    VariantCamera(std::uint32_t id, const wxString& name);
    VariantCamera(const VariantCamera& other) = default;
    ~VariantCamera() override;

    // New states get the identity and a field of view of 45.
    void AddState(const wxString& stateName, std::int64_t index = -1) override;
    bool RemoveStateAt(std::int64_t index) override;
    bool Equals(const Variant& other, std::uint32_t mask) const override;
    [[nodiscard]] VariantCamera* Clone() const override;

    // Stores both in the state; nothing for a state that does not exist.
    void SetStateAt(std::int64_t index, const Matrix4& matrix, float fov);
    // SetStateAt at GetStateIndex of the name.
    void SetState(const wxString& stateName, const Matrix4& matrix, float fov);
    // The state's matrix and field of view; the defaults for a state the lists do not reach.
    Matrix4 GetMatrix(std::int64_t index) const;
    float GetFov(std::int64_t index) const;

    std::vector<Matrix4> matrices;   // per state
    std::vector<float> fovs;         // per state, degrees
    std::int32_t cameraID = -1;      // the camera node's ID read as signed; -1 none
};

}  // namespace KELO
