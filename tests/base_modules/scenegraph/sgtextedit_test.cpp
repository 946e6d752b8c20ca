/*
 * Checks the reading and editing helpers behind the text properties of scene graph nodes. Text
 * typed by the user becomes a number or an entry index, or is refused with an empty optional, so a
 * caller can tell a bad entry from zero. The other tests cover the sorted font face list, the
 * replacement of a stored text geometry, and the mapping from a sound state to its list entry.
 */
#include "scenegraph/sgtextedit.h"

#include "core/scene/scenetesting.h"
#include "scene/geometry/geometrytext.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

using namespace SceneGraphTextEdit;

struct NumberCase {
    const char* text;
    std::optional<float> want;
};

const NumberCase NUMBER_CASES[] = {
    {"12", 12.0f}, {" 2.5 ", 2.5f}, {"1e3", 1000.0f}, {"-0.5", -0.5f}, {"+3", 3.0f},
    // Not a number: refused, never stored as 0 (nor as the digits in front).
    {"abc", std::nullopt}, {"12ab", std::nullopt}, {"", std::nullopt}, {"  ", std::nullopt}, {"+", std::nullopt},
    {"1e99", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt},
};

TEST(SceneGraphTextEdit, ReadsNumbersAndRefusesTheRest)
{
    // The optionals are compared as a whole, so a refused text that came back as 0 would fail
    // here.
    for (const NumberCase& c : NUMBER_CASES) EXPECT_EQ(ReadNumber(c.text), c.want) << c.text;
}

// The count is exclusive: with 4 entries, "3 - End" gives 3 while "4" is refused. Only the leading
// number counts, the label after it is free text.
struct EntryCase {
    const char* text;
    int count;
    std::optional<int> want;
};

const EntryCase ENTRY_CASES[] = {
    {"2 - Middle", 4, 2}, {"3 - End", 4, 3}, {"0", 4, 0}, {"7 - custom (fontName is used)", 8, 7},
    {"4", 4, std::nullopt}, {"-1 - First", 4, std::nullopt}, {"Middle", 4, std::nullopt}, {"", 4, std::nullopt},
    {"99999999999999999999", 4, std::nullopt},
};

TEST(SceneGraphTextEdit, EntryNumbersMustNameAnEntry)
{
    // The twenty-digit case must be refused as well, not wrapped around into a valid index.
    for (const EntryCase& c : ENTRY_CASES) EXPECT_EQ(ReadEntryNumber(c.text, c.count), c.want) << c.text;
}

TEST(SceneGraphTextEdit, FaceNamesSortWithEqualNamesAndKeepTheCurrentOne)
{
    // Many equal names: a comparison that never answers "equal" breaks the sort's preconditions.
    std::vector<wxString> names(100, "Sans");
    names.insert(names.end(), {"serif", "Mono", "Sans", "Arial"});
    // The current face is missing from the list, so it is appended: 104 names go in and 105 come
    // out.
    const std::vector<wxString> sorted = SortedFaceNames(names, "Not Installed");
    ASSERT_EQ(sorted.size(), names.size() + 1);
    // The appended name stands outside the sorted range, hence the end minus one.
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end() - 1));
    EXPECT_EQ(sorted.front(), "Arial");
    EXPECT_EQ(sorted.back(), "Not Installed");
    // A current face that is already in the list is not added a second time.
    EXPECT_EQ(SortedFaceNames({"b", "a"}, "a"), (std::vector<wxString>{"a", "b"}));
}

TEST(SceneGraphTextEdit, EditsOnlyTextGeometries)
{
    CountedPtr<Scene> scene = Testing::NewScene();
    const std::uint32_t text = scene->AddGeometry(CountedPtr<Geometry>(new GeometryText(NODE_ID_NONE)));
    const std::uint32_t mesh = scene->AddGeometry(Testing::Cube());
    // Holding the old geometry across the edit shows that the scene gets a changed copy under the
    // same ID.
    const CountedPtr<Geometry> before = scene->GetGeometry(text);

    EXPECT_TRUE(EditText(*scene, text, [](GeometryText& g) { g.SetSize(4); }));
    EXPECT_EQ(static_cast<const GeometryText&>(*scene->GetGeometry(text)).GetSize(), 4.0f);
    EXPECT_EQ(static_cast<const GeometryText&>(*before).GetSize(), 1.0f) << "the stored geometry is not edited";
    // The callback fails the test if it runs at all, so a mesh or an unknown ID has to be turned
    // down before the edit starts.
    EXPECT_FALSE(EditText(*scene, mesh, [](GeometryText&) { ADD_FAILURE(); }));
    EXPECT_FALSE(EditText(*scene, 4242, [](GeometryText&) { ADD_FAILURE(); }));
}

TEST(SceneGraphTextEdit, SoundStatesOutsideTheListShowAsUnknown)
{
    const struct {
        std::int32_t state;
        const char* entry;
    } cases[] = {{0, "0 - PLAY"}, {4, "4 - REWIND"}, {5, "5 - NONE"}, {6, "Unknown"}, {-1, "Unknown"}, {INT32_MIN, "Unknown"}};
    // The lookup through at() throws on an index outside the list, so even INT32_MIN has to map to
    // a real entry.
    for (const auto& c : cases) EXPECT_EQ(SoundStateEntries().at(SoundStateEntry(c.state)), c.entry) << c.state;
}

}  // namespace
}  // namespace KELO
