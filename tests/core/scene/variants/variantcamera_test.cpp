#include "scene/variants/variantcamera.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

TEST(VariantCamera, StatesTakeAMatrixAndAFieldOfViewByIndexOrName)
{
    VariantCamera camera(NODE_ID_NONE, "views");
    camera.AddState("front");
    camera.AddState("side");
    Matrix4 moved;
    moved[12] = 4;
    camera.SetState("side", moved, 60);
    camera.SetStateAt(0, Matrix4::Identity, 20);
    EXPECT_EQ(camera.GetMatrix(1), moved);
    EXPECT_EQ(camera.GetFov(1), 60.0f);
    EXPECT_EQ(camera.GetFov(0), 20.0f);

    // Names that are no state, and indices outside the states, change nothing.
    camera.SetState("top", Matrix4::Identity, 90);
    camera.SetState("Show all", Matrix4::Identity, 90);
    camera.SetStateAt(2, Matrix4::Identity, 90);
    camera.SetStateAt(-1, Matrix4::Identity, 90);
    EXPECT_EQ(camera.fovs, (std::vector<float>{20, 60}));
    EXPECT_EQ(camera.matrices.size(), 2u);
    // Reading a state the lists do not reach gives the defaults.
    EXPECT_EQ(camera.GetMatrix(5), Matrix4::Identity);
    EXPECT_EQ(camera.GetFov(-1), 45.0f);
}

}  // namespace
}  // namespace KELO
