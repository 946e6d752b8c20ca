/*
 * Checks how a renderer takes its settings: which values it accepts, what its getters return
 * afterwards, and what it derives from them, such as pass counts and cosines. Tests that need a
 * renderer build their own with MakeRenderer, so no setting carries over from one test to the
 * next. The host is declared before the renderer in each of them and so is destroyed after it. The
 * tangent frame test needs neither, as it calls a static function.
 */
#include "raytracer/core/render/abstractrenderer.h"

#include "rendertesting.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace KELO {
namespace {

using Testing::MakeRenderer;
using Testing::RecordingHost;

// Each setter with what it takes and what it leaves.
struct SetterCase {
    const char* what;
    std::int32_t value;
    // When false, the getter must still return the value set just before.
    bool taken;
};

TEST(AbstractRenderer, SettersKeepTheOldValueForRefusedOnes)
{
    RecordingHost host;
    auto renderer = MakeRenderer(host, 1);
    // The values sit on both sides of each limit: -64 and 1024 are the last ones taken, -65 and
    // 1025 the first refused.
    const SetterCase spp[] = {{"-65", -65, false}, {"1025", 1025, false}, {"-64", -64, true}, {"1024", 1024, true},
                              {"0", 0, true}};
    for (const SetterCase& c : spp) {
        // Sets a known accepted value before each case. Without it, a refused value would be
        // compared with whatever the previous case left behind.
        renderer->SetSamplesPerPixel(7);
        renderer->SetSamplesPerPixel(c.value);
        EXPECT_EQ(renderer->GetSamplesPerPixel(), c.taken ? c.value : 7) << "samplesPerPixel " << c.what;
    }
    const SetterCase depth[] = {{"-1", -1, false}, {"9", 9, false}, {"0", 0, true}, {"8", 8, true}};
    for (const SetterCase& c : depth) {
        renderer->SetMaxRecursionDepth(3);
        renderer->SetMaxRecursionDepth(c.value);
        EXPECT_EQ(renderer->GetMaxRecursionDepth(), c.taken ? c.value : 3) << "maxRecursionDepth " << c.what;
    }
    const SetterCase lights[] = {{"-1", -1, false}, {"0", 0, true}};
    for (const SetterCase& c : lights) {
        renderer->SetMaxLights(2);
        renderer->SetMaxLights(c.value);
        EXPECT_EQ(renderer->GetMaxLights(), c.taken ? c.value : 2) << "maxLights " << c.what;
    }
    const SetterCase leaf[] = {{"0", 0, false}, {"-2", -2, false}, {"4", 4, true}};
    for (const SetterCase& c : leaf) {
        renderer->SetTrianglesPerLeaf(1);
        renderer->SetTrianglesPerLeaf(c.value);
        EXPECT_EQ(renderer->GetTrianglesPerLeaf(), c.taken ? c.value : 1) << "trianglesPerLeaf " << c.what;
    }
}

TEST(AbstractRenderer, RefusesSamplingStrategiesOutsideTheTable)
{
    RecordingHost host;
    Testing::LogCapture log;
    auto renderer = MakeRenderer(host, 1);
    // 14 is the highest index accepted, and it is the value that each refusal below must leave in
    // place.
    EXPECT_TRUE(renderer->SetSamplingStrategy(14));
    for (std::int32_t bad : {15, -1, 1000}) {
        EXPECT_FALSE(renderer->SetSamplingStrategy(bad)) << bad;
        EXPECT_EQ(renderer->GetSamplingStrategy(), 14) << bad;
    }
    EXPECT_TRUE(log.Contains("Sampling strategy 15 does not exist"));
}

TEST(AbstractRenderer, HeadlightAndShadowSwitches)
{
    RecordingHost host;
    auto renderer = MakeRenderer(host, 1);
    // The fourth component alone switches the light: white with 0 there is off, yet the colour is
    // still stored whole.
    renderer->SetHeadlight(1, 1, 1, 0);
    EXPECT_FALSE(renderer->GetHeadlightOn());
    EXPECT_EQ(renderer->GetHeadlightColour(), (Vector4{1, 1, 1, 0}));
    renderer->SetHeadlight(0.5f, 0.25f, 0, 2);
    EXPECT_TRUE(renderer->GetHeadlightOn());
    renderer->SetShadows(0);
    EXPECT_FALSE(renderer->GetShadowsOn());
    EXPECT_EQ(renderer->GetShadowIntensity(), 0.0f);
    renderer->SetShadows(0.5f);
    EXPECT_TRUE(renderer->GetShadowsOn());
}

TEST(AbstractRenderer, PassCountsFollowTheSampleTarget)
{
    RecordingHost host;
    auto renderer = MakeRenderer(host, 1);
    // "Uniform 1x1": one pass of 1,024 pixel corners, then 3, 12, 48, 192 and 768 offsets per pixel.
    ASSERT_TRUE(renderer->SetSamplingStrategy(3));
    // A target of 0 still gives one pass.
    EXPECT_EQ(renderer->GetPassCount(0), 1);
    EXPECT_EQ(renderer->GetPassCount(1), 1);
    EXPECT_EQ(renderer->GetPassCount(4), 2);   // 1,024 + 3,072 reaches 4,096
    EXPECT_EQ(renderer->GetPassCount(1024), 6);   // never reached: both lists
    // "Uniform 8x8": 16, 48, 192, ... pixels; -4 aims at 256 samples per tile.
    ASSERT_TRUE(renderer->SetSamplingStrategy(0));
    // The passes add up to 16 + 48 + 192 = 256, so the third one reaches the target.
    EXPECT_EQ(renderer->GetPassCount(-4), 3);
}

TEST(AbstractRenderer, ViewConeAnglesAreStoredAsCosines)
{
    RecordingHost host;
    auto renderer = MakeRenderer(host, 1);
    renderer->SetViewConeAngles({80, 40, 10});
    // Stops the test here if the count is wrong, since the next line indexes the list.
    ASSERT_EQ(renderer->GetViewConeCosines().size(), 3u);
    EXPECT_FLOAT_EQ(renderer->GetViewConeCosines()[1], std::cos(40 * 3.14159265f / 180));
}

TEST(AbstractRenderer, InvalidatingAMaterialBeyondTheTableChangesNothing)
{
    RecordingHost host;
    auto renderer = MakeRenderer(host, 1);
    const std::size_t before = renderer->GetMaterials().GetTableSize();
    renderer->InvalidateMaterial(100000);
    EXPECT_EQ(renderer->GetMaterials().GetTableSize(), before);
}

TEST(AbstractRenderer, TangentToWorldUndoesTheFrame)
{
    // The frame is a cyclic permutation of the axes, so its matrix differs from its transpose.
    // Tangent z must come out as N, (1, 0, 0); multiplying the wrong way round would give (0, 1,
    // 0).
    const Vector3 T{0, 1, 0}, B{0, 0, 1}, N{1, 0, 0};
    // With orthonormal columns the inverse is the transpose: n x M^-1 maps tangent space onto the frame.
    const Vector3 n = AbstractRenderer::TangentToWorld({0, 0, 1}, T, B, N);
    EXPECT_NEAR(n.x, 1, 1e-6);
    EXPECT_NEAR(n.y, 0, 1e-6);
    EXPECT_NEAR(n.z, 0, 1e-6);
}

}  // namespace
}  // namespace KELO
