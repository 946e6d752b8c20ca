// Eight threads use one scene manager at once: creating, replacing and removing scenes while others
// list them, and loading, reloading, adding and looking up images under a few shared names. Files are
// read outside the cache's lock, so two loads of one name may overlap; whichever stores last stays,
// and every caller gets a whole image. Run in the normal build and under ThreadSanitizer.
#include "scene/scenemanager.h"

#include "core/image/imagefiles.h"
#include "image/image.h"
#include "image/imagefactory.h"
#include "scene/scene.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <latch>
#include <memory>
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

// A cube map holding its pictures as the bytes of their files, shared read-only between copies, as the
// wxWidgets-based images share theirs. Its upload reads every byte, and counts any picture that is not
// the one its side was loaded with.
class ByteCubeImage : public Image {
public:
    static std::atomic<int> badUploads;

    ByteCubeImage() : Image(IMAGE_KIND_COMMON, true) {}
    bool IsOk() const override
    {
        for (const auto& picture : pictures)
            if (!picture) return false;
        return true;
    }
    bool Load(const wxString& path, int side, std::uint32_t) override
    {
        std::ifstream file(path.ToStdString(), std::ios::binary);
        if (!file || side > IMAGE_SIDE_COUNT - 1) return false;
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        pictures[side < 1 ? 0 : side] = std::make_shared<const std::string>(bytes);
        return Image::Load(path, side, 0);
    }
    CountedPtr<Image> CopyWithSide(const Image& source, int side) const override
    {
        if (source.GetKind() != IMAGE_KIND_COMMON || side > IMAGE_SIDE_COUNT - 1) return CountedPtr<Image>();
        const auto& picture = static_cast<const ByteCubeImage&>(source).pictures[side < 1 ? 0 : side];
        if (!picture) return CountedPtr<Image>();
        CountedPtr<ByteCubeImage> copy(new ByteCubeImage(*this));
        copy->pictures[side < 1 ? 0 : side] = picture;
        copy->TakeFileName(source, side);
        return copy;
    }
    void BuildOglTexture(std::uint32_t, int, bool) override
    {
        for (int side = 0; side < IMAGE_SIDE_COUNT; ++side)
            if (pictures[side] && (pictures[side]->size() != PICTURE_BYTES ||
                                   pictures[side]->find_first_not_of(Fill(side)) != std::string::npos))
                ++badUploads;
    }
    // Which sides it holds, as bits.
    unsigned Sides() const
    {
        unsigned bits = 0;
        for (int side = 0; side < IMAGE_SIDE_COUNT; ++side)
            if (pictures[side]) bits |= 1u << side;
        return bits;
    }

    static constexpr std::size_t PICTURE_BYTES = 4096;
    static char Fill(int side) { return char('a' + side); }

private:
    ByteCubeImage(const ByteCubeImage&) = default;
    std::shared_ptr<const std::string> pictures[IMAGE_SIDE_COUNT];
};
std::atomic<int> ByteCubeImage::badUploads{0};

TEST(SceneManagerStress, CubeSidesArriveWhileReadersUploadAndQueryTheCachedImage)
{
    // Sides 1-5 of one cube map come in on five threads, each again and again, one of them as images made
    // in code, while three threads look the map up and upload it. The cached image must never change
    // under a reader, and in the end it holds every side.
    Testing::TempDir dir;
    std::vector<std::string> files;
    for (int side = 0; side < IMAGE_SIDE_COUNT; ++side)
        files.push_back(dir.Write("side" + std::to_string(side) + ".raw",
                                  std::string(ByteCubeImage::PICTURE_BYTES, ByteCubeImage::Fill(side))));
    const ImageFactory::Creator saved = ImageFactory::SetFallback([]() -> CountedPtr<Image> { return MakeCounted<ByteCubeImage>(); });
    ByteCubeImage::badUploads = 0;
    {
        SceneManager manager(nullptr);
        ASSERT_TRUE(manager.LoadImage(files[0], true, -1, "env", false, 0));
        constexpr int SIDE_ROUNDS = 300, READERS = 3;
        std::atomic<int> changedUnderReader{0};
        std::atomic<bool> done{false};
        std::latch start(5 + READERS);
        std::vector<std::thread> threads;
        for (int side = 1; side < IMAGE_SIDE_COUNT; ++side)
            threads.emplace_back([&, side] {
                start.arrive_and_wait();
                for (int round = 0; round < SIDE_ROUNDS; ++round) {
                    if (side == 5 && round % 2) {
                        CountedPtr<Image> piece = MakeCounted<ByteCubeImage>();
                        piece->Load(files[side], side, 0);
                        manager.AddImage(files[side], piece, side, "env");
                    } else {
                        EXPECT_TRUE(manager.LoadImage(files[side], true, side, "env", false, 0));
                    }
                }
            });
        for (int reader = 0; reader < READERS; ++reader)
            threads.emplace_back([&, reader] {
                start.arrive_and_wait();
                while (!done) {
                    const CountedPtr<Image> image = manager.LoadImage("", false, -1, "env", false, 0);
                    if (!image) continue;
                    const unsigned before = static_cast<const ByteCubeImage&>(*image).Sides();
                    image->BuildOglTexture(0, 1, false);
                    image->IsOk();
                    image->GetFileName(1 + reader);
                    if (static_cast<const ByteCubeImage&>(*image).Sides() != before) ++changedUnderReader;
                }
            });
        for (int side = 1; side < IMAGE_SIDE_COUNT; ++side) threads[std::size_t(side - 1)].join();
        done = true;
        for (std::size_t k = 5; k < threads.size(); ++k) threads[k].join();

        const CountedPtr<Image> cube = manager.LoadImage("", false, -1, "env", false, 0);
        ASSERT_TRUE(cube);
        EXPECT_EQ(static_cast<const ByteCubeImage&>(*cube).Sides(), 0x3Fu);
        EXPECT_TRUE(cube->IsOk());
        cube->BuildOglTexture(0, 1, false);
        EXPECT_EQ(changedUnderReader.load(), 0);
        EXPECT_EQ(ByteCubeImage::badUploads.load(), 0);
    }
    ImageFactory::SetFallback(saved);
}

}  // namespace
}  // namespace KELO
