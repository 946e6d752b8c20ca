#pragma once
// IES LM-63 photometric profiles: a light's luminous intensity by direction, read once per file name
// and kept while the renderer lives. A file that cannot be opened, has no "TILT=NONE" line, or whose
// counts the data does not bear out gives an empty profile (with a message); an empty profile makes
// the light dark wherever it is consulted.

#include "base/math/matrix4.h"
#include "base/math/vector3.h"

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace KELO {

class TextParser;

class IESProfile {
public:
    // Empties the profile and fills it from the file; false (empty profile, message logged) when the
    // file cannot be opened or is not a complete profile.
    bool Load(const wxString& fileName);
    // The same over a parser already on the file's first byte; name is for messages.
    bool Read(TextParser& parser, const wxString& name);
    void Clear();

    // The candela value at a horizontal and a vertical angle in degrees, bilinearly interpolated; 0
    // outside the profile's angle ranges or for an empty profile.
    float Sample(float horizontal, float vertical) const;
    // The lookup angles in degrees of a world direction: it is taken into the light's frame by the
    // upper 3 x 3 part of the light's inverse world matrix (the light shines along -z). Vertical is the
    // angle off -z in the y-z plane, negative for y < 0; horizontal the same in the x-z plane.
    static void Angles(const Matrix4& inverseWorld, const Vector3& direction, float& horizontal,
                       float& vertical);

    bool IsEmpty() const { return candela.empty(); }

    std::int32_t verticalCount = 0;
    std::int32_t horizontalCount = 0;
    std::vector<float> verticalAngles;
    std::vector<float> horizontalAngles;
    // For each horizontal angle, one value per vertical angle; already times the candela multiplier.
    std::vector<float> candela;
    // Header values the file carries.
    std::int32_t lampCount = 0;
    float lumensPerLamp = 0;
    float candelaMultiplier = 1;
    std::int32_t photometricType = 0;
    std::int32_t unitsType = 0;
    float width = 0;
    float length = 0;
    float height = 0;
    float ballastFactor = 0;
    float ballastLampFactor = 0;
    float inputWatts = 0;
};

// Profiles by file name. Entries are never removed, so the pointers handed out stay valid while the
// cache lives; a file read once is not read again, even after it changed.
class IESProfileCache {
public:
    // The profile of the file, read on first use; never null (an unreadable file gives an empty one).
    const IESProfile* Get(const wxString& fileName);
    std::size_t Size() const { return profiles.size(); }

private:
    std::unordered_map<std::wstring, std::unique_ptr<IESProfile>> profiles;
};

}  // namespace KELO
