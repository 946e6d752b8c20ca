#include "scene/scenemanager.h"

#include "base/loghelper.h"
#include "image/image.h"
#include "image/imagefactory.h"
#include "scene/scene.h"
#include "scene/scenelistener.h"

#include <mutex>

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
    CountedPtr<Scene> scene(new Scene(sceneID, listener, imageLookup));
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
    {
        Platform::CriticalSectionLocker guard(imagesLock);
        const auto found = images.find(key);
        if (found == images.end() || side == -1) {
            images[key] = std::move(image);
        } else if (found->second->GetKind() == IMAGE_KIND_COMMON && image->GetKind() == IMAGE_KIND_COMMON) {
            found->second->SetImageFrom(*image, side);
        } else {
            LogHelper("<SceneManager::AddImage>not implemented SetImage for given type", LOG_ERROR);
        }
    }
    // A side copied into the cached image leaves the new one to go here, after the lock.
    image = nullptr;
    SendImageAdded(listener, key, true, side);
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
            if (side != -1) {
                const bool loaded = cached->Load(path, side, flipFlags);
                SendImageAdded(listener, key, loaded, side);
            }
            return cached;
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

}  // namespace KELO
