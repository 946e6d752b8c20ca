/*
 * Keeps a matrix and a field of view for each state in two lists that run parallel to the state
 * names. The base class checks the index and edits the names first, and the lists follow. Writes
 * grow a list that is too short, while reads past its end fall back to the identity and the
 * default field of view.
 */
#include "scene/variants/variantcamera.h"

namespace KELO {

VariantCamera::VariantCamera(std::uint32_t id, const wxString& name) : Variant(id, name, VARIANT_CAMERA) {}

VariantCamera::~VariantCamera() = default;

void VariantCamera::AddState(const wxString& stateName, std::int64_t index)
{
    if (!PlaceState(stateName, index)) return;
    // Only added entries are filled, so renaming an existing state, which leaves the count
    // unchanged, keeps its data.
    matrices.resize(stateNames.size(), Matrix4::Identity);
    fovs.resize(stateNames.size(), FOV_DEFAULT);
}

bool VariantCamera::RemoveStateAt(std::int64_t index)
{
    // The names decide whether the index is valid, so a refused index, negative ones included,
    // leaves both lists untouched.
    if (!DropState(index)) return false;
    EraseAt(matrices, std::size_t(index));
    EraseAt(fovs, std::size_t(index));
    return true;
}

bool VariantCamera::Equals(const Variant& other, std::uint32_t mask) const
{
    if (!Variant::Equals(other, mask)) return false;
    if (!(mask & (EQUALS_CAMERA_NODE | EQUALS_CAMERA_FOVS | EQUALS_CAMERA_MATRICES))) return true;
    const auto* camera = dynamic_cast<const VariantCamera*>(&other);
    if (!camera || other.type != type) return false;
    if ((mask & EQUALS_CAMERA_NODE) && cameraID != camera->cameraID) return false;
    if ((mask & EQUALS_CAMERA_FOVS) && fovs != camera->fovs) return false;
    if ((mask & EQUALS_CAMERA_MATRICES) && matrices != camera->matrices) return false;
    return true;
}

VariantCamera* VariantCamera::Clone() const { return new VariantCamera(*this); }

void VariantCamera::SetStateAt(std::int64_t index, const Matrix4& matrix, float fov)
{
    if (!IsStateIndex(index)) return;
    const auto state = std::size_t(index);
    // Lists that a reader filled short grow to the states, with the defaults.
    if (state >= matrices.size()) matrices.resize(stateNames.size(), Matrix4::Identity);
    if (state >= fovs.size()) fovs.resize(stateNames.size(), FOV_DEFAULT);
    matrices[state] = matrix;
    fovs[state] = fov;
}

void VariantCamera::SetState(const wxString& stateName, const Matrix4& matrix, float fov)
{
    // An unknown or special name gives -1 or -2, which SetStateAt ignores.
    SetStateAt(GetStateIndex(stateName), matrix, fov);
}

Matrix4 VariantCamera::GetMatrix(std::int64_t index) const
{
    // The bound is the list's own size, since it can be shorter than the state names.
    return index >= 0 && std::uint64_t(index) < matrices.size() ? matrices[std::size_t(index)] : Matrix4::Identity;
}

float VariantCamera::GetFov(std::int64_t index) const
{
    return index >= 0 && std::uint64_t(index) < fovs.size() ? fovs[std::size_t(index)] : FOV_DEFAULT;
}

}  // namespace KELO
