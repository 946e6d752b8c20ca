// Eight threads use one scene manager at once: creating, replacing and removing scenes while others
// list them, and loading, reloading, adding and looking up images under a few shared names. Files are
// read outside the cache's lock, so two loads of one name may overlap; whichever stores last stays,
// and every caller gets a whole image. Run in the normal build and under ThreadSanitizer.
#include "scene/scenemanager.h"

#include "core/image/imagefiles.h"
#include "image/image.h"
#include "scene/scene.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace KELO {
namespace {

constexpr int ROUNDS = 2000;

// An image made in code, as an importer hands one over.
class MadeImage : public Image {
public:
    bool IsOk() const override { return true; }
};

TEST(SceneManagerStress, ScenesAndImagesChangeWhileOthersReadThem)
{
    Testing::TempDir dir;
    const std::string dds = Testing::DdsFile(Testing::Bgra32Fields(), Testing::Bytes(64, 0x40));
    const std::vector<std::string> paths = {dir.Write("a.dds", dds), dir.Write("b.dds", dds),
                                            dir.Write("c.hdr", Testing::HdrFile(Testing::FlatRgbe(4, 2, 1, 2, 3, 128)))};
    const std::vector<wxString> names = {"a", "b", "c"};

    SceneManager manager(nullptr);
    std::latch start(8);
    std::vector<std::thread> threads;
    for (unsigned seed = 0; seed < 8; ++seed) {
        threads.emplace_back([&, seed] {
            std::mt19937 random(seed);
            start.arrive_and_wait();
            for (int round = 0; round < ROUNDS; ++round) {
                const std::size_t pick = random() % names.size();
                const std::uint16_t sceneID = std::uint16_t(random() % 6);
                switch ((seed + std::uint32_t(round)) % 6) {
                case 0: {
                    CountedPtr<Image> image = manager.LoadImage(paths[pick], true, -1, names[pick], false, 0);
                    EXPECT_TRUE(image && image->IsOk());
                    break;
                }
                case 1: {
                    CountedPtr<Image> image = manager.LoadImage(paths[pick], false, -1, names[pick], true, 0);
                    EXPECT_TRUE(image && image->IsOk());
                    break;
                }
                case 2:
                    manager.AddImage(paths[pick], CountedPtr<Image>(new MadeImage), -1, names[pick]);
                    break;
                case 3:
                    if (CountedPtr<Image> image = manager.LoadImage("", false, -1, names[pick], false, 0)) {
                        EXPECT_TRUE(image->IsOk());
                    }
                    break;
                case 4:
                    if (random() % 2)
                        manager.CreateScene("s", sceneID);
                    else
                        manager.RemoveScene(sceneID);
                    break;
                default: {
                    std::vector<CountedPtr<Scene>> scenes;
                    manager.GetScenes(scenes);
                    for (const CountedPtr<Scene>& scene : scenes) EXPECT_EQ(scene->GetName(), "s");
                    if (CountedPtr<Scene> scene = manager.GetScene(sceneID)) {
                        EXPECT_EQ(scene->GetSceneID(), sceneID);
                    }
                    break;
                }
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (const wxString& name : names) EXPECT_TRUE(manager.LoadImage("", false, -1, name, false, 0)) << name;
    std::vector<std::uint16_t> ids;
    manager.GetSceneIDs(ids);
    for (std::uint16_t id : ids) EXPECT_LT(id, 6u);
}

}  // namespace
}  // namespace KELO
