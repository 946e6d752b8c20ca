#include "kernel/io/sceneimageaddjob.h"

#include "kernel/events/eventhandler.h"
#include "kernel/events/scenerequests.h"
#include "kernel/kernel.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"
#include "support/logcapture.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <utility>
#include <thread>
#include <vector>

namespace KELO {
namespace {

// A loaded texture whose alpha channel is see-through (128 everywhere).
class SoftAlphaImage : public Image {
public:
    SoftAlphaImage()
    {
        const std::vector<std::uint8_t> alpha(16, 128);
        ScanAlpha(alpha);
    }
    bool IsOk() const override { return true; }
};

CountedPtr<Material> Textured(const wxString& name, const wxString& imageName, float alpha = 1)
{
    CountedPtr<Material> material(new Material(name));
    material->imageName = imageName;
    material->diffuse.w = alpha;
    return material;
}

bool Blended(const Scene& scene, const wxString& name)
{
    return (scene.GetMaterial(scene.GetMaterialID(name))->renderStateFlags & Material::RENDER_BLENDED) != 0;
}

class SceneImageAdd : public ::testing::Test {
protected:
    void SetUp() override
    {
        kernel = &Kernel::Create(nullptr, "");
        kernel->Init(1);
        SceneManager& manager = *kernel->GetSceneManager();
        for (const char* name : {"a", "b"}) scenes.push_back(manager.GetScene(manager.CreateScene(name, 0xFFFF)));
    }
    void TearDown() override
    {
        scenes.clear();
        Kernel::Destroy();
    }
    EventHandler& Handler() { return *kernel->GetEventHandler(); }
    std::shared_ptr<SceneManager> Scenes() { return kernel->ShareSceneManager(); }

    std::vector<CountedPtr<Scene>> scenes;
    Kernel* kernel = nullptr;
};

TEST_F(SceneImageAdd, TheCarriedImageRefreshesTheMaterialsOfEveryScene)
{
    scenes[0]->AddMaterial(Textured("wood", "tex/wood.png"));
    scenes[0]->AddMaterial(Textured("tile", "tex/tile.png"));
    scenes[1]->AddMaterial(Textured("floor", "tex/wood.png"));
    const CountedPtr<Material> before = scenes[0]->GetMaterial(0);

    SceneImageAddJob job(Scenes(), NewSceneImageAddEvent("tex/wood.png", CountedPtr<Image>(new SoftAlphaImage), -1, "", 0, 0));
    job.Run();
    EXPECT_TRUE(Blended(*scenes[0], "wood"));
    EXPECT_TRUE(Blended(*scenes[1], "floor"));
    EXPECT_FALSE(Blended(*scenes[0], "tile"));
    EXPECT_EQ(scenes[0]->GetMaterialID("wood"), 0u);   // replaced under its name and ID
    EXPECT_FALSE(before->renderStateFlags & Material::RENDER_BLENDED);   // never changed in place
}

// A see-through texture that, the first time a material looks at it, lets something happen meanwhile.
class InterruptingImage : public SoftAlphaImage {
public:
    explicit InterruptingImage(std::function<void()> meanwhile) : meanwhile(std::move(meanwhile)) {}
    bool IsOk() const override
    {
        if (meanwhile) std::exchange(meanwhile, nullptr)();
        return true;
    }

private:
    mutable std::function<void()> meanwhile;
};

TEST_F(SceneImageAdd, AMaterialReplacedMeanwhileIsNotOverwritten)
{
    // The copy made from the old material must not undo the replacement: the newer material gets the
    // texture's transparency instead.
    scenes[0]->AddMaterial(Textured("wood", "tex/wood.png"));
    CountedPtr<Material> newer = Textured("wood", "tex/wood.png");
    newer->diffuse = {1, 0, 0, 1};
    CountedPtr<Image> image(new InterruptingImage([&] { scenes[0]->AddMaterial(newer); }));

    SceneImageAddJob job(Scenes(), NewSceneImageAddEvent("tex/wood.png", image, -1, "", 0, 0));
    job.Run();
    const CountedPtr<Material> now = scenes[0]->GetMaterial(scenes[0]->GetMaterialID("wood"));
    EXPECT_EQ(now->diffuse.x, 1);   // the replacement's colour
    EXPECT_TRUE(Blended(*scenes[0], "wood"));
    EXPECT_FALSE(newer->renderStateFlags & Material::RENDER_BLENDED);   // copied, not changed in place
}

TEST_F(SceneImageAdd, ATextureNameIsMatchedInsteadOfThePath)
{
    scenes[0]->AddMaterial(Textured("by path", "tex/wood.png"));
    scenes[0]->AddMaterial(Textured("by name", "wood"));
    SceneImageAddJob job(Scenes(), NewSceneImageAddEvent("tex/wood.png", CountedPtr<Image>(new SoftAlphaImage), -1, "wood", 0, 0));
    job.Run();
    EXPECT_TRUE(Blended(*scenes[0], "by name"));
    EXPECT_FALSE(Blended(*scenes[0], "by path"));
}

TEST_F(SceneImageAdd, AnImageThatDoesNotLoadIsReportedAndLeavesTheMaterials)
{
    Testing::LogCapture log;
    scenes[0]->AddMaterial(Textured("glass", "missing.dds", 0.5f));
    const CountedPtr<Material> before = scenes[0]->GetMaterial(0);
    SceneImageAddJob job(Scenes(), NewSceneImageAddEvent("missing.dds", nullptr, -1, "", 0, 0));
    job.Run();
    EXPECT_TRUE(log.Has("Image not loaded: 'missing.dds'", 1));
    EXPECT_EQ(scenes[0]->GetMaterial(0), before);   // still what its colour says: nothing to replace
    EXPECT_TRUE(Blended(*scenes[0], "glass"));
}

TEST_F(SceneImageAdd, TheJobOwnsItsRecordRunOrNot)
{
    CountedPtr<Image> image(new SoftAlphaImage);
    {
        SceneImageAddJob unrun(Scenes(), NewSceneImageAddEvent("x.png", image, -1, "", 0, 0));
        EXPECT_EQ(image->GetReferenceCount(), 2);
    }
    EXPECT_EQ(image->GetReferenceCount(), 1);

    // Through the pool: the job runs on a pool thread and is deleted there with its record.
    scenes[0]->AddMaterial(Textured("wood", "x.png"));
    Handler().AddJob(std::make_unique<SceneImageAddJob>(Scenes(), NewSceneImageAddEvent("x.png", image, -1, "", 0, 0)));
    EXPECT_TRUE(Testing::WaitUntil([&] { return Blended(*scenes[0], "wood"); }));
    EXPECT_TRUE(Testing::WaitUntil([&] { return image->GetReferenceCount() <= 2; }));
    // The record is gone; the scene manager's cache keeps the texture for later users of its name.
    EXPECT_EQ(image->GetReferenceCount(), 2);
    EXPECT_EQ(kernel->GetSceneManager()->LoadImage("x.png", false, -1, "", false, 0), image);
}

}  // namespace
}  // namespace KELO
