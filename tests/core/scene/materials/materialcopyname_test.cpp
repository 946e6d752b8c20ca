/*
 * Checks how a copied material gets its name: one copy suffix is cut from the end, then the series
 * base, base copy, base copy(2) and so on is searched for the first name not yet taken. Taken
 * names come from a predicate in one test and from a scene's materials in another.
 */
#include "scene/materials/materialcopyname.h"

#include "core/scene/scenetesting.h"
#include "scene/materials/material.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <set>

namespace KELO {
namespace {

TEST(MaterialCopyName, StripsOnlyATrailingCopySuffix)
{
    struct Case {
        const char* name;
        const char* base;
    };
    // At most one suffix goes per call, and it counts only with the space before it and, if there
    // are parentheses, digits inside: "Steel copy copy" gives "Steel copy".
    const Case cases[] = {
        {"Steel", "Steel"},
        {"Steel copy", "Steel"},
        {"Steel copy(3)", "Steel"},
        {"Steel copy(12)", "Steel"},
        {"Rough copy paper", "Rough copy paper"},
        {"Steel copy copy", "Steel copy"},
        {"Steel copy(x)", "Steel copy(x)"},
        {"Steel copy()", "Steel copy()"},
        {"Steel copy(2) old", "Steel copy(2) old"},
        {"copy", "copy"},
        {" copy", ""},
        {"Steelcopy", "Steelcopy"},
    };
    for (const Case& c : cases) EXPECT_EQ(MaterialCopyBase(c.name), c.base) << '"' << c.name << '"';
}

TEST(MaterialCopyName, TakesTheFirstFreeNameOfTheSeries)
{
    struct Case {
        const char* name;
        std::set<wxString> taken;
        const char* want;
    };
    // The number in the given name is no starting point: "Brass copy(7)" searches from "Brass" and
    // settles on copy(3), the first gap.
    const Case cases[] = {
        {"Brass", {}, "Brass"},
        {"Brass", {"Brass"}, "Brass copy"},
        {"Brass", {"Brass", "Brass copy"}, "Brass copy(2)"},   // never copy(1)
        {"Brass copy", {}, "Brass"},
        {"Brass copy(7)", {"Brass", "Brass copy", "Brass copy(2)"}, "Brass copy(3)"},
        {"Rough copy paper", {"Rough copy paper"}, "Rough copy paper copy"},
    };
    for (const Case& c : cases) {
        const auto taken = [&c](const wxString& name) { return c.taken.count(name) > 0; };
        EXPECT_EQ(UniqueMaterialCopyName(c.name, taken), c.want) << '"' << c.name << '"';
    }
}

TEST(MaterialCopyName, LooksAtTheScenesMaterials)
{
    CountedPtr<Scene> scene = Testing::NewScene();
    for (const char* name : {"Brass", "Brass copy"}) scene->AddMaterial(CountedPtr<Material>(new Material(name)));
    EXPECT_EQ(UniqueMaterialCopyName("Brass copy", *scene), "Brass copy(2)");
    EXPECT_EQ(UniqueMaterialCopyName("Steel", *scene), "Steel");
}

}  // namespace
}  // namespace KELO
