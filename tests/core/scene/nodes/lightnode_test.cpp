/*
 * Checks the text of a light node and how its clone treats the light record: plain values are
 * copied, while the counted object attached to the record is shared. The second test follows that
 * object's reference count from the source, through the clone, to the clone's release.
 */
#include "scene/nodes/lightnode.h"

#include <gtest/gtest.h>

#include <string>

namespace KELO {
namespace {

const std::string IDENTITY_ROWS = "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";

TEST(LightNode, ANewNodePrintsTheDefaultLight)
{
    const LightNode node("sun");
    EXPECT_EQ(node.type, SceneNode::LIGHT);
    EXPECT_EQ(node.ToString().ToStdString(), "ID: 4294967295\nName: sun\nType: 4\nLocal:\n" + IDENTITY_ROWS +
                                                 "\nLight type: 4\nDiffuse: (0, 0, 0, 1)\nAngle (spot): 0.000000\n"
                                                 "Exponent (spot): 1.000000\nAttenuation: (1, 0, 0)\n");
}

TEST(LightNode, ACloneCopiesTheRecordSharingItsObject)
{
    auto* object = new CountableCounterTemplate<wxAtomicReferenceCounter>;
    CountedPtr<LightNode> source(new LightNode("spot"));
    source->light.type = Light::DIRECTIONAL;
    source->light.diffuse = {0.5f, 0.5f, 1, 2};
    source->light.angle = 30;
    source->light.exponent = 2;
    source->light.attenuation = {0, 1, 0};
    source->light.name = "beam.ies";
    source->light.attached = CountedPtr<CountableCounterTemplate<wxAtomicReferenceCounter>>(object);

    LightNode* raw = source->Clone();
    EXPECT_EQ(raw->GetReferenceCount(), 0);
    CountedPtr<LightNode> clone(raw);
    // One reference comes from the source's record and one from the clone's. A deep copy would
    // leave this at 1.
    EXPECT_EQ(object->GetReferenceCount(), 2);
    EXPECT_EQ(clone->light.attached.Get(), object);
    EXPECT_EQ(clone->light.name, "beam.ies");
    EXPECT_EQ(clone->light.type, Light::DIRECTIONAL);
    EXPECT_EQ(clone->light.diffuse, source->light.diffuse);
    EXPECT_EQ(clone->light.attenuation, source->light.attenuation);
    // The text shows neither the record's name nor its attached object, so both need their own
    // checks above.
    EXPECT_EQ(clone->ToString().ToStdString(),
              "ID: 4294967295\nName: spot\nType: 4\nLocal:\n" + IDENTITY_ROWS +
                  "\nLight type: 1\nDiffuse: (0.5, 0.5, 1, 2)\nAngle (spot): 30.000000\n"
                  "Exponent (spot): 2.000000\nAttenuation: (0, 1, 0)\n");
    // Drops the only reference to the clone; its record then gives back its hold, taking the count
    // from 2 to 1.
    clone.Reset();
    EXPECT_EQ(object->GetReferenceCount(), 1);
}

}  // namespace
}  // namespace KELO
