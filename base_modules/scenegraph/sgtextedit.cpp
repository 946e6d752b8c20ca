/*
 * Supports editing of text geometries and sound states: it reads numbers from input fields,
 * prepares the entries of choice lists and applies a change to a stored text. The readers trim
 * blanks first and return nothing for unusable input, so callers must test the result before using
 * it.
 */
#include "scenegraph/sgtextedit.h"

#include "scene/geometry/geometrytext.h"
#include "scene/scene.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace KELO::SceneGraphTextEdit {

namespace {

std::string Trimmed(const wxString& text)
{
    std::string s(text.utf8_str());
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    std::size_t start = 0;
    while (start < s.size() && blank(s[start])) ++start;
    return s.substr(start);
}

}  // namespace

std::optional<float> ReadNumber(const wxString& text)
{
    const std::string s = Trimmed(text);
    const char* first = s.data();
    if (!s.empty() && s[0] == '+') ++first;   // from_chars takes no plus sign
    float value = 0;
    const auto [end, error] = std::from_chars(first, s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size() || first == s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Only the leading number counts, so "3 - STOP" gives 3. With a count of 7 the valid range is 0 to
// 6, and "7" gives nothing.
std::optional<int> ReadEntryNumber(const wxString& text, int count)
{
    const std::string s = Trimmed(text);
    int value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end == s.data() || value < 0 || value >= count) return std::nullopt;
    return value;
}

std::vector<wxString> SortedFaceNames(std::vector<wxString> names, const wxString& current)
{
    std::sort(names.begin(), names.end(), [](const wxString& a, const wxString& b) { return a.compare(b) < 0; });
    // A current face missing from the names goes to the end, outside the sort order, so the list
    // can still show it.
    if (std::find(names.begin(), names.end(), current) == names.end()) names.push_back(current);
    return names;
}

// The callback edits a clone, and other users of the geometry see the change only once AddGeometry
// stores it.
bool EditText(Scene& scene, std::uint32_t geometryID, const std::function<void(GeometryText&)>& change)
{
    const CountedPtr<Geometry> geometry = scene.GetGeometry(geometryID);
    if (!geometry || geometry->type != Geometry::GEOMETRY_TEXT) return false;
    const CountedPtr<Geometry> copy = geometry->Clone();
    change(static_cast<GeometryText&>(*copy));
    return scene.AddGeometry(copy) != NODE_ID_NONE;
}

const std::vector<wxString>& SoundStateEntries()
{
    static const std::vector<wxString> entries{"0 - PLAY", "1 - PLAY_ONCE", "2 - PAUSE", "3 - STOP",
                                               "4 - REWIND", "5 - NONE", "Unknown"};
    return entries;
}

int SoundStateEntry(std::int32_t state)
{
    // The last entry catches every state without a name: 0 to 5 map to themselves, while -1 and 9
    // both give 6. New named entries therefore belong before it.
    const auto unknown = static_cast<int>(SoundStateEntries().size()) - 1;
    return state >= 0 && state < unknown ? static_cast<int>(state) : unknown;
}

}  // namespace KELO::SceneGraphTextEdit
