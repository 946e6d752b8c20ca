/*
 * Reads photometric light files into angle lists and a candela table, then answers intensity
 * lookups by direction. A load parses into a temporary profile that replaces the emptied one only
 * after every list is complete. For a lookup, Angles turns a world direction into two signed
 * angles, and Sample brackets each in its list and blends four table entries. The cache at the end
 * loads each name once and shares the result.
 */
#include "raytracer/core/render/iesprofile.h"

#include "base/loghelper.h"
#include "base/text/textparser.h"
#include "kernel/io/importjob.h"

#include <wx/stream.h>

#include <algorithm>
#include <cmath>
#include <span>

namespace KELO {

namespace {

constexpr const char* BLANKS = " \t\n\r";

void Refuse(const wxString& name, const wxString& why)
{
    LogHelper("<IESProfile> \"" + name + "\": " + why + "; the light stays dark.", LOG_WARNING);
}

// An optional sign and digits after blanks; 0 without digits (the reading position then stays).
std::int32_t ReadCount(TextParser& parser)
{
    std::int32_t value = 0;
    parser.ReadInt(value, BLANKS);
    return value;
}

float ReadValue(TextParser& parser)
{
    float value = 0;
    parser.ReadFloat(value, BLANKS);
    return value;
}

// count floats appended to out; false when the input holds fewer. Nothing is reserved from the count
// itself: the list grows only with values actually read.
bool ReadList(TextParser& parser, std::int64_t count, std::vector<float>& out)
{
    for (std::int64_t i = 0; i < count; ++i) {
        float value = 0;
        if (!parser.ReadFloat(value, BLANKS)) return false;
        out.push_back(value);
    }
    return true;
}

// The interval of an ascending list around x: lower and upper index and the weight of the upper. False
// when x lies outside the list.
bool Bracket(const std::vector<float>& angles, float x, std::size_t& lower, std::size_t& upper, float& weight)
{
    // The negated test also turns away a NaN x, which fails both comparisons.
    if (angles.empty() || !(x >= angles.front() && x <= angles.back())) return false;
    // A single entry has no interval: without this return, upper would be 0 and upper - 1 would
    // wrap around.
    if (angles.size() == 1 || x == angles.front()) {
        lower = upper = 0;
        weight = 0;
        return true;
    }
    // Searching from the second entry keeps upper at 1 or more. With angles 0, 45, 90 and x = 60,
    // upper is 2, lower is 1 and the weight is 15 / 45, about 0.33.
    const auto it = std::lower_bound(angles.begin() + 1, angles.end(), x);
    upper = std::min<std::size_t>(std::size_t(it - angles.begin()), angles.size() - 1);
    lower = upper - 1;
    const float span = angles[upper] - angles[lower];
    weight = span > 0 ? std::clamp((x - angles[lower]) / span, 0.0f, 1.0f) : 0.0f;
    return true;
}

// Signed angle in degrees between -z and (a, z): a = 1, z = -1 gives 45, a = -1 gives -45, and a =
// 0, z = 1 gives 180.
float LookupAngle(float a, float z)
{
    if (a == 0 && z == 0) return 0;
    // Rounding can push the quotient just past 1, where acos would return NaN.
    const float c = std::clamp(-z / std::sqrt(a * a + z * z), -1.0f, 1.0f);
    const float degrees = std::acos(c) * 180.0f / 3.14159265f;
    return a < 0 ? -degrees : degrees;
}

}  // namespace

void IESProfile::Clear() { *this = IESProfile(); }

bool IESProfile::Load(const wxString& fileName)
{
    Clear();
    std::unique_ptr<wxInputStream> stream = OpenInputStream(fileName);
    if (!stream || !stream->IsOk()) {
        Refuse(fileName, "the file cannot be opened");
        return false;
    }
    TextParser parser(stream.get(), 100000, 100);
    return Read(parser, fileName);
}

// Header values are identified by position alone, so the reads below must keep their order.
bool IESProfile::Read(TextParser& parser, const wxString& name)
{
    Clear();
    // Keyword lines up to the tilt line; only profiles without tilt data are supported.
    for (;;) {
        parser.SkipChars(BLANKS);
        if (parser.Cursor() == parser.End()) {
            Refuse(name, "no \"TILT=NONE\" line");
            return false;
        }
        if (parser.ReadLine() == "TILT=NONE") break;
    }
    // Filled apart from the object, so a refusal further down leaves the object as empty as Clear
    // made it.
    IESProfile read;
    read.lampCount = ReadCount(parser);
    read.lumensPerLamp = ReadValue(parser);
    read.candelaMultiplier = ReadValue(parser);
    read.verticalCount = ReadCount(parser);
    read.horizontalCount = ReadCount(parser);
    read.photometricType = ReadCount(parser);
    read.unitsType = ReadCount(parser);
    float size[3] = {0, 0, 0};
    parser.ReadFloats(std::span<float>(size, 3), 3, nullptr, " ,\t\n\r");
    read.width = size[0];
    read.length = size[1];
    read.height = size[2];
    read.ballastFactor = ReadValue(parser);
    read.ballastLampFactor = ReadValue(parser);
    read.inputWatts = ReadValue(parser);

    // A count without digits reads as 0, so a header that breaks off early also ends here.
    if (read.verticalCount <= 0 || read.horizontalCount <= 0) {
        Refuse(name, wxString::Format("angle counts %d x %d", int(read.verticalCount), int(read.horizontalCount)));
        return false;
    }
    if (!ReadList(parser, read.verticalCount, read.verticalAngles)) {
        Refuse(name, wxString::Format("the file ends before its %d vertical angles", int(read.verticalCount)));
        return false;
    }
    if (!ReadList(parser, read.horizontalCount, read.horizontalAngles)) {
        Refuse(name, wxString::Format("the file ends before its %d horizontal angles", int(read.horizontalCount)));
        return false;
    }
    // The product is taken in 64 bits: 65536 x 65536 already exceeds 32.
    const std::int64_t values = std::int64_t(read.verticalCount) * std::int64_t(read.horizontalCount);
    if (!ReadList(parser, values, read.candela)) {
        Refuse(name, wxString::Format("the file ends before its %lld candela values", (long long)values));
        return false;
    }
    // Only the multiplier goes into the table; the ballast factors are stored but not applied.
    for (float& value : read.candela) value *= read.candelaMultiplier;
    *this = std::move(read);
    return true;
}

float IESProfile::Sample(float horizontal, float vertical) const
{
    std::size_t h0, h1, v0, v1;
    float fh, fv;
    if (!Bracket(horizontalAngles, horizontal, h0, h1, fh) || !Bracket(verticalAngles, vertical, v0, v1, fv))
        return 0;
    const std::size_t stride = verticalAngles.size();
    // The fields are public, so the table size is checked before indexing. With 3 vertical angles,
    // horizontal 1 and vertical 2 is entry 1 * 3 + 2 = 5.
    if (candela.size() != horizontalAngles.size() * stride) return 0;
    auto c = [&](std::size_t h, std::size_t v) { return candela[h * stride + v]; };
    // Blends along the horizontal angles at v0 and at v1, then between those two results by fv.
    return (fh * c(h1, v0) + (1 - fh) * c(h0, v0)) * (1 - fv) + (fh * c(h1, v1) + (1 - fh) * c(h0, v1)) * fv;
}

void IESProfile::Angles(const Matrix4& inverseWorld, const Vector3& direction, float& horizontal, float& vertical)
{
    const float* m = inverseWorld.m;
    // Row vector times matrix; the translation in m[12] to m[14] is left out because a direction
    // has no position.
    Vector3 d{direction.x * m[0] + direction.y * m[4] + direction.z * m[8],
              direction.x * m[1] + direction.y * m[5] + direction.z * m[9],
              direction.x * m[2] + direction.y * m[6] + direction.z * m[10]};
    const float length = Length(d);
    if (!(length > 0)) {
        horizontal = vertical = 0;
        return;
    }
    d = d * (1.0f / length);
    // Each angle ignores the other's axis: a local direction (0, -1, -1) gives vertical -45 and
    // horizontal 0.
    vertical = LookupAngle(d.y, d.z);
    horizontal = LookupAngle(d.x, d.z);
}

// A failed load also fills its slot, so the file is not tried again and its message is not
// repeated. Nothing locks the map here, so calls must not overlap.
const IESProfile* IESProfileCache::Get(const wxString& fileName)
{
    std::unique_ptr<IESProfile>& slot = profiles[fileName.ToStdWstring()];
    if (!slot) {
        slot = std::make_unique<IESProfile>();
        slot->Load(fileName);
    }
    return slot.get();
}

}  // namespace KELO
