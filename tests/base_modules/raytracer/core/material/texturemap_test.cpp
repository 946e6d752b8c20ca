// The texture store keeps each path once.
#include "raytracer/core/material/texturemap.h"

#include "raytracer/core/material/rtimage.h"
#include "scene/materials/material.h"
#include "scene/scenemanager.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

TEST(TextureMap, StoresEachTexturePathOnce)
{
    SceneManager images(nullptr);
    CountedPtr<Image> picture(new RTImage(1, 1));
    images.AddImage("a.png", picture, -1, "");
    TextureMap map;
    Material none("none");
    map.AddTexture(none, &images);
    EXPECT_EQ(map.GetCount(), 0u);
    Material a("a");
    a.imageName = "a.png";
    for (int i = 0; i < 3; ++i) map.AddTexture(a, &images);
    EXPECT_EQ(map.GetCount(), 1u);
    EXPECT_EQ(map.Find("a.png").Get(), picture.Get());
    Material b("b");
    b.imageName = "not cached.png";
    map.AddTexture(b, &images);
    EXPECT_EQ(map.GetCount(), 2u);
    EXPECT_FALSE(map.Find("not cached.png"));
    EXPECT_FALSE(map.Find("elsewhere.png"));
}

}  // namespace
}  // namespace KELO
