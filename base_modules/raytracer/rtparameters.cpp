/*
 * Turns parameter text into integers through TextParser, falling back to fixed values so that
 * empty or broken text still gives a complete result.
 */
#include "raytracer/rtparameters.h"

#include "base/text/textparser.h"

namespace KELO {

std::vector<std::int32_t> ParseViewConeAngles(const wxString& text)
{
    std::vector<std::int32_t> angles{180};
    const wxScopedCharBuffer utf8 = text.utf8_str();
    TextParser parser(utf8.data());
    std::int32_t value = 0;
    // The text "90 120 45" gives 180, 90, 45, 0: 120 is skipped because it exceeds 90. The first
    // failed read ends the list.
    while (parser.ReadInt(value, " ,\t"))
        if (value >= 0 && value <= angles.back()) angles.push_back(value);
    angles.push_back(0);
    return angles;
}

void ParseIntList(const wxString& text, std::int32_t* out, std::size_t count)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    TextParser parser(utf8.data());
    bool reading = true;
    for (std::size_t i = 0; i < count; ++i) {
        std::int32_t value = 0;
        // After one failed read the parser is not asked again, so all later entries become 0.
        reading = reading && parser.ReadInt(value, " ,\t");
        out[i] = reading ? value : 0;
    }
}

OptimizationValues ParseOptimization(const wxString& text)
{
    std::int32_t v[4];
    ParseIntList(text, v, 4);
    return OptimizationValues{v[0], v[1], v[2], v[3]};
}

}  // namespace KELO
