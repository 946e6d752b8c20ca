/*
 * Checks a sound source node's defaults, its text and its clone. The text covers only gain,
 * looping, pitch and data source besides the base part, so the remaining fields are compared one
 * by one. The clone test gives each of the node's own fields a value other than its default; a
 * field left out of the copy would therefore keep its default and fail.
 */
#include "scene/nodes/soundsourcenode.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

namespace KELO {
namespace {

const std::string IDENTITY_ROWS = "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";

TEST(SoundSourceNode, ANewNodeHasTheDefaultsAndPrintsGainLoopingPitchAndFile)
{
    const SoundSourceNode node("horn");
    EXPECT_EQ(node.type, SceneNode::SOUND_SOURCE);
    // The state is held as an atomic integer rather than as the enum, hence the cast here and
    // wherever it is set.
    EXPECT_EQ(node.state.load(), static_cast<std::int32_t>(SoundState::PLAY));
    EXPECT_EQ(node.minGain, 0);
    EXPECT_EQ(node.maxGain, 1);
    EXPECT_EQ(node.referenceDistance, 1);
    EXPECT_EQ(node.rollOffFactor, 1);
    EXPECT_EQ(node.maxDistance, FLT_MAX);
    EXPECT_EQ(node.direction, (Vector3{0, 0, 0}));
    EXPECT_EQ(node.coneInnerAngle, 360);
    EXPECT_EQ(node.coneOuterAngle, 360);
    EXPECT_EQ(node.coneOuterGain, 0);
    EXPECT_EQ(node.offsetSeconds, 0);
    // With no file set, the last line still ends in a space after dataSource; trimming it would
    // break this match.
    EXPECT_EQ(node.ToString().ToStdString(), "ID: 4294967295\nName: horn\nType: 8\nLocal:\n" + IDENTITY_ROWS +
                                                 "\nGain 1\nLooping 0\nPitch 1\ndataSource \n");
}

TEST(SoundSourceNode, ACloneKeepsEveryFieldAndStartsUncounted)
{
    CountedPtr<SoundSourceNode> source(new SoundSourceNode("horn"));
    SoundSourceNode& s = *source;
    s.gain = 0.75f;
    s.looping = 1;
    s.state = static_cast<std::int32_t>(SoundState::REWIND);
    s.minGain = 0.1f;
    s.maxGain = 0.9f;
    s.referenceDistance = 2;
    s.rollOffFactor = 0.5f;
    s.maxDistance = 300;
    s.pitch = 1.25f;
    s.direction = {0, 1, -1};
    s.coneInnerAngle = 45;
    s.coneOuterAngle = 90;
    s.coneOuterGain = 0.2f;
    s.offsetSeconds = 3.5f;
    s.dataSource = "sounds/horn.wav";

    SoundSourceNode* raw = source->Clone();
    EXPECT_EQ(raw->GetReferenceCount(), 0);
    CountedPtr<SoundSourceNode> clone(raw);
    const SoundSourceNode& c = *clone;
    // Exact comparison works because the values are copied, not computed. The f suffixes matter:
    // 0.1f and the double 0.1 are not equal.
    EXPECT_EQ(c.gain, 0.75f);
    EXPECT_EQ(c.looping, 1);
    EXPECT_EQ(c.state.load(), static_cast<std::int32_t>(SoundState::REWIND));
    EXPECT_EQ(c.minGain, 0.1f);
    EXPECT_EQ(c.maxGain, 0.9f);
    EXPECT_EQ(c.referenceDistance, 2);
    EXPECT_EQ(c.rollOffFactor, 0.5f);
    EXPECT_EQ(c.maxDistance, 300);
    EXPECT_EQ(c.pitch, 1.25f);
    EXPECT_EQ(c.direction, (Vector3{0, 1, -1}));
    EXPECT_EQ(c.coneInnerAngle, 45);
    EXPECT_EQ(c.coneOuterAngle, 90);
    EXPECT_EQ(c.coneOuterGain, 0.2f);
    EXPECT_EQ(c.offsetSeconds, 3.5f);
    EXPECT_EQ(c.dataSource, "sounds/horn.wav");
    EXPECT_EQ(c.ToString().ToStdString(), "ID: 4294967295\nName: horn\nType: 8\nLocal:\n" + IDENTITY_ROWS +
                                              "\nGain 0.75\nLooping 1\nPitch 1.25\ndataSource sounds/horn.wav\n");
}

}  // namespace
}  // namespace KELO
