/*
 * Checks that cloning an environment probe copies its settings but neither its graphics objects
 * nor its reference count. A recording backend is installed before the first probe is made and
 * outlives them all, so the framebuffer deletions can be counted.
 */
#include "scene/materials/environmentprobe.h"

#include "core/scene/materials/recordingbackend.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

using Testing::BackendInstaller;
using Testing::RecordingBackend;

TEST(EnvironmentProbe, CloneOfANewProbeCopiesEveryProbeField)
{
    RecordingBackend backend;
    BackendInstaller installed(&backend);
    CountedPtr<EnvironmentProbe> probe(new EnvironmentProbe);
    EXPECT_EQ(probe->probeID, 0xFFFFFFFFu);
    EXPECT_EQ(probe->nodeID, 0xFFFFFFFFu);
    EXPECT_EQ(probe->enabled, 0);
    probe->probeID = 2;
    probe->nodeID = 41;
    probe->nearPlane = 0.1f;
    probe->farPlane = 500;
    probe->resolution = 256;
    probe->enabled = 1;
    probe->isStatic = 1;
    CountedPtr<EnvironmentProbe> other = probe;

    EnvironmentProbe* raw = probe->Clone();
    // The clone starts with no owner although its source has two; the pointer below takes it over.
    EXPECT_EQ(raw->GetReferenceCount(), 0);
    const CountedPtr<EnvironmentProbe> clone(raw);
    EXPECT_EQ(clone->probeID, 2u);
    EXPECT_EQ(clone->nodeID, 41u);
    EXPECT_EQ(clone->nearPlane, 0.1f);
    EXPECT_EQ(clone->farPlane, 500);
    EXPECT_EQ(clone->resolution, 256);
    EXPECT_EQ(clone->enabled, 1);
    EXPECT_EQ(clone->isStatic, 1);
    EXPECT_EQ(clone->framebuffer, 0u);
    EXPECT_TRUE(clone->textures.empty());
    EXPECT_EQ(probe->GetReferenceCount(), 2);

    // A probe that the renderer has drawn into hands its clone no graphics objects.
    probe->Bind();
    const CountedPtr<EnvironmentProbe> drawnClone(probe->Clone());
    EXPECT_EQ(drawnClone->framebuffer, 0u);
    EXPECT_EQ(drawnClone->nodeID, 41u);
    // Both pointers have to let go before the probe is deleted along with the framebuffer it got
    // from Bind. The clones are still alive at the check, so the single deletion belongs to the
    // source.
    probe.Reset();
    other.Reset();
    EXPECT_EQ(backend.deletedFramebuffers, 1);
}

}  // namespace
}  // namespace KELO
