#include "scene/scenemanager.h"

#include "base/loghelper.h"
#include "image/image.h"
#include "image/imagefactory.h"
#include "scene/scene.h"
#include "scene/scenelistener.h"

#include <mutex>
#include <optional>

#include <utility>

namespace KELO {

namespace {

void SendImageAdded(SceneListener* listener, const wxString& name, bool loaded, std::int32_t side)
{
    if (listener) listener->ImageAdded(name, loaded, side);
}

}  // namespace

CountedPtr<Image> SceneImageLookup::Find(const wxString& path) const
{
    std::shared_lock<std::shared_mutex> guard(lock);
    return manager ? manager->LoadImage(path, false, -1, "", false, 0) : CountedPtr<Image>();
}

SceneManager::SceneManager(SceneListener* listener) : listener(listener), imageLookup(new SceneImageLookup(this))
{
    images.reserve(100);
}

SceneManager::~SceneManager()
{
    {
        // Scenes that live on look up nothing from here on; a look-up under way ends first.
        std::unique_lock<std::shared_mutex> guard(imageLookup->lock);
        imageLookup->manager = nullptr;
    }
    Clear();
}

std::uint16_t SceneManager::AppendSlot()
{
    // Slot 0xFFFF would carry the value that asks for a new ID.
    if (scenes.size() >= SCENE_ID_NONE) {
        LogHelper("<SceneManager>No scene ID left, the scene table is full", LOG_ERROR);
        return SCENE_ID_NONE;
    }
    scenes.emplace_back();
    return std::uint16_t(scenes.size() - 1);
}

std::uint16_t SceneManager::GetNextSceneID()
{
    Platform::CriticalSectionLocker guard(scenesLock);
    return AppendSlot();
}

std::uint16_t SceneManager::CreateScene(const wxString& name, std::uint16_t sceneID)
{
    Platform::CriticalSectionLocker guard(scenesLock);
    if (sceneID == SCENE_ID_NONE) {
        sceneID = AppendSlot();
        if (sceneID == SCENE_ID_NONE) return SCENE_ID_NONE;
    } else {
        RemoveScene(sceneID);
    }
    if (sceneID >= scenes.size()) scenes.resize(std::size_t(sceneID) + 1);
    CountedPtr<Scene> scene = MakeCounted<Scene>(sceneID, listener, imageLookup);
    scene->SetName(name);
    scenes[sceneID] = std::move(scene);
    // Sent under the lock, so notifications about one slot leave in the order of the changes.
    if (listener) listener->SceneCreated(sceneID);
    return sceneID;
}

void SceneManager::RemoveScene(std::uint16_t sceneID)
{
    CountedPtr<Scene> removed;
    {
        Platform::CriticalSectionLocker guard(scenesLock);
        if (sceneID >= scenes.size() || !scenes[sceneID]) return;
        removed = std::move(scenes[sceneID]);
        if (listener) listener->SceneRemoved(sceneID);
    }
    // The table's reference is dropped here, after this call's lock: a last reference runs the scene's
    // destructor, which should not hold up the table's other callers.
}

CountedPtr<Scene> SceneManager::GetScene(std::uint16_t sceneID) const
{
    Platform::CriticalSectionLocker guard(scenesLock);
    return sceneID < scenes.size() ? scenes[sceneID] : CountedPtr<Scene>();
}

void SceneManager::GetScene(std::uint16_t sceneID, CountedPtr<Scene>& out) const { out = GetScene(sceneID); }

void SceneManager::GetScenes(std::vector<CountedPtr<Scene>>& out) const
{
    Platform::CriticalSectionLocker guard(scenesLock);
    for (const CountedPtr<Scene>& scene : scenes)
        if (scene) out.push_back(scene);
}

void SceneManager::GetSceneIDs(std::vector<std::uint16_t>& out) const
{
    Platform::CriticalSectionLocker guard(scenesLock);
    for (std::size_t id = 0; id < scenes.size(); ++id)
        if (scenes[id]) out.push_back(std::uint16_t(id));
}

void SceneManager::Clear()
{
    std::vector<CountedPtr<Scene>> released;
    {
        Platform::CriticalSectionLocker guard(scenesLock);
        released.swap(scenes);
    }
    // Scenes first: their materials hold no images, but the order keeps the cache the last to go.
    released.clear();
    std::unordered_map<wxString, CountedPtr<Image>> releasedImages;
    {
        Platform::CriticalSectionLocker guard(imagesLock);
        releasedImages.swap(images);
    }
}

// ---- image cache --------------------------------------------------------------------------------

void SceneManager::AddImage(const wxString& path, CountedPtr<Image> image, std::int32_t side, const wxString& name)
{
    const wxString key = name.IsEmpty() ? path : name;
    if (name.IsEmpty()) side = -1;
    if (!image) return;
    bool stored = true;
    if (side == -1) {
        Platform::CriticalSectionLocker guard(imagesLock);
        images[key] = std::move(image);
    } else {
        stored = SwapInSide(key, *image, side, image).has_value();
        if (!stored) LogHelper("<SceneManager::AddImage>not implemented SetImage for given type", LOG_ERROR);
    }
    // The image that brought a side (or could not give it) goes here, after the lock.
    image = nullptr;
    SendImageAdded(listener, key, true, side);
}

bool SceneManager::RemoveImage(const wxString& name)
{
    CountedPtr<Image> removed;   // released after the lock
    Platform::CriticalSectionLocker guard(imagesLock);
    const auto found = images.find(name);
    if (found == images.end()) return false;
    removed = std::move(found->second);
    images.erase(found);
    return true;
}

std::optional<CountedPtr<Image>> SceneManager::SwapInSide(const wxString& key, const Image& piece, std::int32_t side,
                                                          const CountedPtr<Image>& whole)
{
    // Other threads may be uploading or reading the cached image, so it is never changed: a copy with the
    // side is made without the lock and swapped in under it, unless the entry changed meanwhile (another
    // side came in), in which case the newer entry is copied instead.
    for (;;) {
        CountedPtr<Image> current;
        {
            Platform::CriticalSectionLocker guard(imagesLock);
            const auto found = images.find(key);
            if (found == images.end() || !found->second) {
                // Nothing to add the side to: the image stands for the name alone.
                images[key] = whole;
                return whole;
            }
            current = found->second;
        }
        CountedPtr<Image> next = current->CopyWithSide(piece, side);
        if (!next) return std::nullopt;
        Platform::CriticalSectionLocker guard(imagesLock);
        const auto found = images.find(key);
        if (found == images.end() || found->second != current) continue;
        found->second = next;
        return next;
    }
}

CountedPtr<Image> SceneManager::LoadImage(const wxString& path, bool load, std::int32_t side, const wxString& name,
                                          bool reload, std::uint32_t flipFlags)
{
    const wxString key = name.IsEmpty() ? path : name;
    if (name.IsEmpty()) side = -1;
    if (!reload) {
        CountedPtr<Image> cached;
        {
            Platform::CriticalSectionLocker guard(imagesLock);
            const auto found = images.find(key);
            if (found != images.end()) cached = found->second;
        }
        if (cached) {
            if (side == -1) return cached;
            CountedPtr<Image> result = LoadSide(key, cached, path, side, flipFlags);
            SendImageAdded(listener, key, static_cast<bool>(result), side);
            return result ? result : cached;
        }
        if (!load) return CountedPtr<Image>();
    }

    // The file is read without the lock, so look-ups go on while a large texture loads.
    CountedPtr<Image> image = ImageFactory::CreateForFile(path);
    if (!image || !image->Load(path, side, flipFlags)) {
        LogHelper("Image not loaded: '" + path + "'", LOG_ERROR);
        SendImageAdded(listener, key, false, side);
        return CountedPtr<Image>();
    }
    // The alpha analysis runs once, here, before other threads can see the image.
    image->HasAlpha(true);
    Platform::CriticalSectionLocker guard(imagesLock);
    // Another thread may have stored the name meanwhile; the image loaded last stays.
    images[key] = image;
    SendImageAdded(listener, key, true, side);
    return image;
}

CountedPtr<Image> SceneManager::LoadSide(const wxString& key, const CountedPtr<Image>& cached, const wxString& path,
                                         std::int32_t side, std::uint32_t flipFlags)
{
    // Only the side's file is read, into an image of the cached one's kind, without the lock.
    CountedPtr<Image> piece = ImageFactory::CreateOfKind(cached->GetKind());
    if (!piece || !piece->Load(path, side, flipFlags)) return CountedPtr<Image>();
    piece->HasAlpha(true);
    if (std::optional<CountedPtr<Image>> next = SwapInSide(key, *piece, side, piece)) return *next;
    // A kind that holds no separate sides (DDS, Radiance) takes the side's file as its whole picture, as
    // a load into such an image always did; the cached image itself stays as it was for its holders.
    Platform::CriticalSectionLocker guard(imagesLock);
    images[key] = piece;
    return piece;
}

}  // namespace KELO
