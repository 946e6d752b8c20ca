// Drives the IES profile reader over hostile bytes through the same stream window the renderer reads
// files with: a profile is either refused and empty, or complete, with exactly the values its counts
// promise; and a lookup anywhere stays inside it.
#include "raytracer/core/render/iesprofile.h"

#include "base/text/textparser.h"

#include <wx/mstream.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    wxMemoryInputStream stream(data, size);
    KELO::TextParser parser(&stream, 100000, 100);
    KELO::IESProfile profile;
    if (!profile.Read(parser, "fuzz.ies")) {
        Check(profile.IsEmpty() && profile.verticalAngles.empty() && profile.horizontalAngles.empty());
        return 0;
    }
    Check(profile.verticalCount > 0 && profile.horizontalCount > 0);
    Check(profile.verticalAngles.size() == std::size_t(profile.verticalCount));
    Check(profile.horizontalAngles.size() == std::size_t(profile.horizontalCount));
    Check(profile.candela.size() == profile.verticalAngles.size() * profile.horizontalAngles.size());
    // Lookups at the listed angles, between them and beyond them.
    for (float h : {profile.horizontalAngles.front(), profile.horizontalAngles.back(), 0.0f, 45.5f, -180.0f})
        for (float v : {profile.verticalAngles.front(), profile.verticalAngles.back(), 0.0f, 90.25f, 180.0f})
            (void)profile.Sample(h, v);
    return 0;
}
