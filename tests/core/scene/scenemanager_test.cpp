#include "scene/scenemanager.h"

#include "core/image/imagefiles.h"
#include "core/scene/scenetesting.h"
#include "image/image.h"
#include "image/imagefactory.h"
#include "scene/scene.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <wx/filename.h>

#include <map>
#include <string>
#include <vector>

namespace KELO {
namespace {

using Testing::SceneEvents;
using Strings = std::vector<std::string>;
using IDs = std::vector<std::uint16_t>;

class Manager : public testing::Test {
protected:
    Manager() : listener(events.Listen({Event::SCENE_CREATED, Event::SCENE_REMOVED})), manager(events.Listener()) {}
    Strings Take() { return SceneEvents::Take(*listener); }
    IDs SceneIDs() const
    {
        IDs out;
        manager.GetSceneIDs(out);
        return out;
    }

    SceneEvents events;
    std::shared_ptr<Testing::ListeningModule> listener;
    SceneManager manager;
};

TEST_F(Manager, NewIDsAreAppendedSlots)
{
    EXPECT_EQ(manager.CreateScene("NewScene", SceneManager::SCENE_ID_NONE), 0u);
    EXPECT_EQ(manager.CreateScene("NewScene", SceneManager::SCENE_ID_NONE), 1u);
    manager.RemoveScene(0);
    EXPECT_EQ(manager.GetNextSceneID(), 2u);   // never the freed 0
    EXPECT_EQ(manager.CreateScene("again", 0), 0u);   // unless asked for by number
    EXPECT_EQ(SceneIDs(), (IDs{0, 1}));
    EXPECT_EQ(Take(), (Strings{"SCENE_CREATED 0", "SCENE_CREATED 1", "SCENE_REMOVED 0", "SCENE_CREATED 0"}));
}

TEST_F(Manager, CreatedScenesCarryTheirIDNameAndEventHandler)
{
    manager.CreateScene("model.stl.3", 3);
    CountedPtr<Scene> scene = manager.GetScene(3);
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->GetSceneID(), 3u);
    EXPECT_EQ(scene->GetName(), "model.stl.3");
    EXPECT_EQ(scene->GetListener(), events.Listener());
    CountedPtr<Scene> out;
    manager.GetScene(3, out);
    EXPECT_EQ(out, scene);
    for (std::uint16_t id : {std::uint16_t(0), std::uint16_t(4), SceneManager::SCENE_ID_NONE})
        EXPECT_FALSE(manager.GetScene(id)) << id;
}

TEST_F(Manager, AnIDBeyondTheTableGrowsItWithEmptySlots)
{
    manager.CreateScene("a", SceneManager::SCENE_ID_NONE);
    manager.CreateScene("b", SceneManager::SCENE_ID_NONE);
    Take();
    EXPECT_EQ(manager.CreateScene("c", 5), 5u);
    EXPECT_EQ(SceneIDs(), (IDs{0, 1, 5}));
    EXPECT_EQ(manager.GetNextSceneID(), 6u);
    EXPECT_EQ(Take(), Strings{"SCENE_CREATED 5"});
}

TEST_F(Manager, ReplacingASceneLeavesTheOldOneToItsHolders)
{
    manager.CreateScene("old", 2);
    CountedPtr<Scene> old = manager.GetScene(2);
    Take();
    manager.CreateScene("new", 2);
    EXPECT_EQ(Take(), (Strings{"SCENE_REMOVED 2", "SCENE_CREATED 2"}));
    EXPECT_EQ(old->GetName(), "old");
    EXPECT_EQ(manager.GetScene(2)->GetName(), "new");
    EXPECT_EQ(old->GetReferenceCount(), 1);
}

TEST_F(Manager, RemovingAnEmptyOrUnknownSlotDoesNothing)
{
    manager.GetNextSceneID();
    manager.RemoveScene(0);
    manager.RemoveScene(40);
    EXPECT_TRUE(Take().empty());
}

TEST_F(Manager, ListsAppendInIDOrder)
{
    for (std::uint16_t id : {4, 1, 2}) manager.CreateScene("s", id);
    manager.RemoveScene(2);
    IDs ids{9};
    manager.GetSceneIDs(ids);
    EXPECT_EQ(ids, (IDs{9, 1, 4}));
    std::vector<CountedPtr<Scene>> scenes;
    manager.GetScenes(scenes);
    ASSERT_EQ(scenes.size(), 2u);
    EXPECT_EQ(scenes[0]->GetSceneID(), 1u);
    EXPECT_EQ(scenes[1]->GetSceneID(), 4u);
    manager.Clear();
    EXPECT_TRUE(SceneIDs().empty());
    EXPECT_EQ(scenes[0]->GetReferenceCount(), 1);
}

TEST_F(Manager, AFullTableRefusesNewIDs)
{
    Testing::LogCapture log;
    for (int i = 0; i < 0xFFFF; ++i) ASSERT_EQ(manager.GetNextSceneID(), std::uint16_t(i));
    EXPECT_EQ(manager.GetNextSceneID(), SceneManager::SCENE_ID_NONE);
    EXPECT_EQ(manager.CreateScene("one too many", SceneManager::SCENE_ID_NONE), SceneManager::SCENE_ID_NONE);
    EXPECT_TRUE(log.Has("<SceneManager>No scene ID left, the scene table is full", 1));
    EXPECT_TRUE(SceneIDs().empty());
    EXPECT_EQ(manager.CreateScene("by number", 0xFFFE), 0xFFFEu);   // slots already there may be filled
    EXPECT_EQ(Take(), Strings{"SCENE_CREATED 65534"});
}

// ---- image cache ----------------------------------------------------------------------------------

// Stands in for the wxWidgets-based images, which live with the GUI: it "loads" any existing file as the
// picture of a side, named by the file's path, and copies itself with a side of another such image.
class FakeCommonImage : public Image {
public:
    FakeCommonImage() : Image(IMAGE_KIND_COMMON, false) {}
    explicit FakeCommonImage(std::map<int, std::string> pictures) : FakeCommonImage() { this->pictures = std::move(pictures); }
    bool IsOk() const override { return true; }
    bool Load(const wxString& path, int side, std::uint32_t) override
    {
        if (!wxFileName::FileExists(path)) return false;
        pictures[side < 1 ? 0 : side] = path.ToStdString();
        return true;
    }
    CountedPtr<Image> CopyWithSide(const Image& source, int side) const override
    {
        if (source.GetKind() != IMAGE_KIND_COMMON) return CountedPtr<Image>();
        const auto& other = static_cast<const FakeCommonImage&>(source);
        const auto picture = other.pictures.find(side < 1 ? 0 : side);
        if (picture == other.pictures.end()) return CountedPtr<Image>();
        CountedPtr<FakeCommonImage> copy(new FakeCommonImage(pictures));
        copy->pictures[picture->first] = picture->second;
        return copy;
    }

    std::map<int, std::string> pictures;   // side (0: the main picture) -> where it came from
};

std::map<int, std::string> PicturesOf(const CountedPtr<Image>& image)
{
    return image ? static_cast<const FakeCommonImage&>(*image).pictures : std::map<int, std::string>{};
}

class ImageCache : public testing::Test {
protected:
    ImageCache()
        : listener(events.Listen({Event::SCENE_IMAGE_ADDED})),
          manager(events.Listener()),
          fallback(ImageFactory::SetFallback([]() -> CountedPtr<Image> { return MakeCounted<FakeCommonImage>(); }))
    {}
    ~ImageCache() override { ImageFactory::SetFallback(fallback); }
    Strings Take() { return SceneEvents::Take(*listener); }
    // A 4 x 4 DDS texture (or a file that only starts like one) in the test's folder.
    std::string Dds(const std::string& name, bool whole = true) const
    {
        const std::string bytes = Testing::DdsFile(Testing::Bgra32Fields(), Testing::Bytes(64, 0x80));
        return dir.Write(name, whole ? bytes : bytes.substr(0, 100));
    }
    CountedPtr<Image> Lookup(const wxString& name) { return manager.LoadImage("", false, -1, name, false, 0); }

    SceneEvents events;
    std::shared_ptr<Testing::ListeningModule> listener;
    SceneManager manager;
    Testing::TempDir dir;
    ImageFactory::Creator fallback;
};

TEST_F(ImageCache, ALookupOfAnUncachedNameFindsNothingQuietly)
{
    Testing::LogCapture log;
    const std::string path = Dds("wall.dds");
    EXPECT_FALSE(manager.LoadImage(path, false, -1, "", false, 0));
    EXPECT_FALSE(Lookup(path));   // nothing was loaded by asking
    EXPECT_EQ(log.Count(), 0u);
    EXPECT_TRUE(Take().empty());
}

TEST_F(ImageCache, LoadsAFileOnceAndHandsOutTheCachedImage)
{
    // Without a name the path is the name, and the side is ignored.
    const std::string path = Dds("WALL.DDS");
    CountedPtr<Image> wall = manager.LoadImage(path, true, 3, "", false, 0);
    ASSERT_TRUE(wall);
    EXPECT_EQ(wall->GetKind(), IMAGE_KIND_DDS);
    EXPECT_TRUE(wall->IsOk());
    EXPECT_EQ(manager.LoadImage(path, true, -1, "", false, 0), wall);
    EXPECT_EQ(Take(), Strings{"SCENE_IMAGE_ADDED " + path + " 1 -1"});

    // Under a name, the name is the key: another path finds the cached image without reading it.
    const std::string sky = dir.Write("sky.Hdr", Testing::HdrFile(Testing::FlatRgbe(2, 2, 1, 2, 3, 128)));
    CountedPtr<Image> cached = manager.LoadImage(sky, true, -1, "sky", false, 0);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->GetKind(), IMAGE_KIND_HDR);
    EXPECT_EQ(manager.LoadImage(path, true, -1, "sky", false, 0), cached);
    EXPECT_EQ(Take(), Strings{"SCENE_IMAGE_ADDED sky 1 -1"});
    EXPECT_EQ(Lookup(path), wall);
}

TEST_F(ImageCache, FilesThatDoNotLoadAreLoggedAndLeaveTheCacheAsItWas)
{
    Testing::LogCapture log;
    for (const std::string& path : {dir.File("missing.dds"), Dds("short.dds", false)}) {
        log.Clear();
        EXPECT_FALSE(manager.LoadImage(path, true, -1, "", false, 0)) << path;
        EXPECT_TRUE(log.Has("Image not loaded: '" + path + "'", 1)) << path;
        EXPECT_EQ(Take(), Strings{"SCENE_IMAGE_ADDED " + path + " 0 -1"});
        EXPECT_FALSE(Lookup(path)) << path;
    }
    // A format that needs the GUI's loader, before the GUI has installed it.
    ImageFactory::SetFallback(nullptr);
    const std::string png = dir.Write("paint.png", "not read");
    EXPECT_FALSE(manager.LoadImage(png, true, -1, "", false, 0));
    EXPECT_TRUE(log.Has("Image not loaded: '" + png + "'", 1));
    Take();

    // A reload that fails keeps the good image.
    const std::string path = Dds("wall.dds");
    CountedPtr<Image> good = manager.LoadImage(path, true, -1, "wall", false, 0);
    ASSERT_TRUE(good);
    Dds("wall.dds", false);
    log.Clear();
    EXPECT_FALSE(manager.LoadImage(path, false, -1, "wall", true, 0));
    EXPECT_TRUE(log.Has("Image not loaded: '" + path + "'", 1));
    EXPECT_EQ(Lookup("wall"), good);
    EXPECT_EQ(Take(), (Strings{"SCENE_IMAGE_ADDED wall 1 -1", "SCENE_IMAGE_ADDED wall 0 -1"}));
}

TEST_F(ImageCache, ReloadsAndAddedImagesReplaceTheEntryWhileHoldersKeepTheOldOne)
{
    const std::string path = Dds("wall.dds");
    CountedPtr<Image> first = manager.LoadImage(path, true, -1, "wall", false, 0);
    CountedPtr<Image> second = manager.LoadImage(path, false, -1, "wall", true, 0);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->GetReferenceCount(), 1);   // only this test holds it now
    EXPECT_EQ(Lookup("wall"), second);

    CountedPtr<Image> added(new FakeCommonImage);
    manager.AddImage(path, added, -1, "wall");
    EXPECT_EQ(Lookup("wall"), added);
    EXPECT_EQ(second->GetReferenceCount(), 1);
    // Without a name the path is the key and the side counts for nothing.
    CountedPtr<Image> byPath(new FakeCommonImage);
    manager.AddImage(path, byPath, 4, "");
    EXPECT_EQ(Lookup(path), byPath);
    EXPECT_TRUE(PicturesOf(byPath).empty());
    EXPECT_EQ(Take(), (Strings{"SCENE_IMAGE_ADDED wall 1 -1", "SCENE_IMAGE_ADDED wall 1 -1",
                               "SCENE_IMAGE_ADDED wall 1 -1", "SCENE_IMAGE_ADDED " + path + " 1 -1"}));

    manager.Clear();
    EXPECT_FALSE(Lookup("wall"));
    EXPECT_EQ(added->GetReferenceCount(), 1);
}

TEST_F(ImageCache, ACubeSideMakesACopyThatReplacesTheCachedImage)
{
    // Other threads may be uploading the cached image: it never changes, and its holders keep it.
    Testing::LogCapture log;
    CountedPtr<Image> cube(new FakeCommonImage({{0, "front"}}));
    manager.AddImage("front.png", cube, -1, "env");

    // A side added under the cached name goes into a copy; the image that brought it is dropped.
    CountedPtr<Image> side(new FakeCommonImage({{3, "left"}}));
    manager.AddImage("left.png", side, 3, "env");
    const CountedPtr<Image> withLeft = Lookup("env");
    EXPECT_NE(withLeft, cube);
    EXPECT_EQ(PicturesOf(withLeft), (std::map<int, std::string>{{0, "front"}, {3, "left"}}));
    EXPECT_EQ(PicturesOf(cube), (std::map<int, std::string>{{0, "front"}}));
    EXPECT_EQ(side->GetReferenceCount(), 1);

    // A side loaded from a file: only that file is read, and the copy is returned and cached.
    const std::string top = dir.Write("top.png", "read by the fake");
    const CountedPtr<Image> withTop = manager.LoadImage(top, true, 2, "env", false, 0);
    EXPECT_EQ(withTop, Lookup("env"));
    EXPECT_EQ(PicturesOf(withTop), (std::map<int, std::string>{{0, "front"}, {2, top}, {3, "left"}}));
    EXPECT_EQ(PicturesOf(withLeft).size(), 2u);
    // A file that is not there says so, and the entry stays.
    EXPECT_EQ(manager.LoadImage(dir.File("gone.png"), true, 5, "env", false, 0), withTop);
    EXPECT_EQ(Lookup("env"), withTop);
    EXPECT_EQ(Take(), (Strings{"SCENE_IMAGE_ADDED env 1 -1", "SCENE_IMAGE_ADDED env 1 3", "SCENE_IMAGE_ADDED env 1 2",
                               "SCENE_IMAGE_ADDED env 0 5"}));
    EXPECT_EQ(log.Count(), 0u);

    // Only wxWidgets-based images take single sides: a DDS in the cache stays as it was.
    CountedPtr<Image> dds = manager.LoadImage(Dds("sky.dds"), true, -1, "sky", false, 0);
    ASSERT_TRUE(dds);
    Take();
    manager.AddImage("left.png", CountedPtr<Image>(new FakeCommonImage({{3, "left"}})), 3, "sky");
    EXPECT_TRUE(log.Has("<SceneManager::AddImage>not implemented SetImage for given type", 1));
    EXPECT_EQ(Lookup("sky"), dds);
    EXPECT_EQ(Take(), Strings{"SCENE_IMAGE_ADDED sky 1 3"});
    EXPECT_EQ(log.Count(), 1u);

    // A side loaded into a DDS entry reads that side's file alone, which becomes the whole picture, as a
    // load into a DDS always did; the old image is not touched.
    log.Clear();
    const std::string other = Dds("other.dds");
    const CountedPtr<Image> replaced = manager.LoadImage(other, true, 4, "sky", false, 0);
    ASSERT_TRUE(replaced);
    EXPECT_NE(replaced, dds);
    EXPECT_EQ(Lookup("sky"), replaced);
    EXPECT_EQ(replaced->GetFileName(0), wxString::FromUTF8(other));
    EXPECT_NE(dds->GetFileName(0), wxString::FromUTF8(other));
    EXPECT_TRUE(log.Has("ImageDDS::Load load into cubeSide not implemented", 1));
    EXPECT_EQ(Take(), Strings{"SCENE_IMAGE_ADDED sky 1 4"});
}

}  // namespace
}  // namespace KELO
