#include "raytracer/core/render/iesprofile.h"

namespace KELO {

bool IESProfile::Load(const wxString&) { Clear(); return false; }
bool IESProfile::Read(TextParser&, const wxString&) { Clear(); return false; }
void IESProfile::Clear() { *this = IESProfile(); }
float IESProfile::Sample(float, float) const { return 0; }
void IESProfile::Angles(const Matrix4&, const Vector3&, float& horizontal, float& vertical)
{
    horizontal = vertical = 0;
}
const IESProfile* IESProfileCache::Get(const wxString& fileName)
{
    auto& slot = profiles[fileName.ToStdWstring()];
    if (!slot) slot = std::make_unique<IESProfile>();
    return slot.get();
}

}  // namespace KELO
