/*
 * Checks the printed form of a light record and the shared ownership of its attached object.
 * Printing gives five lines with the type as a number, and leaves out name and object. Copies of a
 * record share the attachment, whose deletion is counted in a variable of the test.
 */
#include "scene/materials/light.h"

#include <gtest/gtest.h>

#include <utility>

namespace KELO {
namespace {

// An attached object that reports its deletion.
struct Profile : CountableCounterTemplate<wxAtomicReferenceCounter> {
    explicit Profile(int& deletions) : deletions(deletions) {}
    ~Profile() override { ++deletions; }
    // Refers to a variable of the test, which has to outlive the profile because the destructor
    // writes to it.
    int& deletions;
};

TEST(Light, TheDefaultRecordPrintsItsFiveLines)
{
    const Light light;
    EXPECT_EQ(light.type, Light::UNKNOWN);
    EXPECT_TRUE(light.name.empty());
    EXPECT_FALSE(light.attached);
    // Two number formats meet here: angle and exponent have six fixed decimals, while vector
    // components are as short as possible, so zero appears both as 0.000000 and as 0.
    EXPECT_EQ(light.ToString().ToStdString(), "Light type: 4\nDiffuse: (0, 0, 0, 1)\nAngle (spot): 0.000000\n"
                                              "Exponent (spot): 1.000000\nAttenuation: (1, 0, 0)\n");
}

TEST(Light, PrintsItsValuesButNotItsNameOrObject)
{
    int deletions = 0;
    Light light;
    light.type = Light::SPOT;
    light.diffuse = {1, 0.5f, 0.25f, 3};
    light.angle = 22.5f;
    light.exponent = 1.0f / 3;
    light.attenuation = {1, 0.125f, -0.01f};
    light.name = "lamp.ies";
    light.attached = CountedPtr<CountableCounterTemplate<wxAtomicReferenceCounter>>(new Profile(deletions));
    EXPECT_EQ(light.ToString().ToStdString(), "Light type: 2\nDiffuse: (1, 0.5, 0.25, 3)\nAngle (spot): 22.500000\n"
                                              "Exponent (spot): 0.333333\nAttenuation: (1, 0.125, -0.01)\n");
    light.type = static_cast<Light::LIGHT_TYPE>(-3);   // a file's value outside the list prints as it is
    // Fixed notation writes out all digits, with no exponent. A float holds 1e10 exactly, so the
    // digits come out even.
    light.angle = 1e10f;
    EXPECT_EQ(light.ToString().ToStdString(), "Light type: -3\nDiffuse: (1, 0.5, 0.25, 3)\n"
                                              "Angle (spot): 10000000000.000000\n"
                                              "Exponent (spot): 0.333333\nAttenuation: (1, 0.125, -0.01)\n");
}

TEST(Light, CopiesShareTheAttachedObjectAndTheLastReleasesIt)
{
    int deletions = 0;
    // The raw pointer is kept to read the count and owns nothing. The object dies with the last
    // record in the block below, so the pointer must not be used after it.
    auto* profile = new Profile(deletions);
    {
        Light light;
        light.type = Light::POINT;
        light.name = "a.ies";
        light.attached = CountedPtr<CountableCounterTemplate<wxAtomicReferenceCounter>>(profile);
        EXPECT_EQ(profile->GetReferenceCount(), 1);
        {
            const Light copy = light;
            EXPECT_EQ(profile->GetReferenceCount(), 2);
            EXPECT_EQ(copy.attached.Get(), profile);
            EXPECT_EQ(copy.name, "a.ies");
            EXPECT_EQ(copy.type, Light::POINT);

            Light assigned;
            assigned = copy;
            // The three owners are light, copy and assigned.
            EXPECT_EQ(profile->GetReferenceCount(), 3);
            assigned = Light();   // a record without object drops its reference
            EXPECT_EQ(profile->GetReferenceCount(), 2);
        }
        // Both inner records are gone by now, so the outer one holds the last reference and
        // nothing has been deleted yet.
        EXPECT_EQ(profile->GetReferenceCount(), 1);
        EXPECT_EQ(deletions, 0);
    }
    EXPECT_EQ(deletions, 1);
}

}  // namespace
}  // namespace KELO
