#include "scene/scenemanager.h"

#include "kernel/loghelper.h"
#include "scene/scene.h"
#include "scene/scenenotify.h"

#include <utility>

namespace KELO {

SceneManager::SceneManager(EventHandler* eventHandler) : eventHandler(eventHandler) {}

SceneManager::~SceneManager() { Clear(); }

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
    CountedPtr<Scene> scene(new Scene(sceneID, eventHandler));
    scene->SetName(name);
    scenes[sceneID] = std::move(scene);
    // Sent under the lock, so notifications about one slot leave in the order of the changes.
    SendSceneNotification<Event::SCENE_CREATED>(eventHandler, sceneID);
    return sceneID;
}

void SceneManager::RemoveScene(std::uint16_t sceneID)
{
    CountedPtr<Scene> removed;
    {
        Platform::CriticalSectionLocker guard(scenesLock);
        if (sceneID >= scenes.size() || !scenes[sceneID]) return;
        removed = std::move(scenes[sceneID]);
        SendSceneNotification<Event::SCENE_REMOVED>(eventHandler, sceneID);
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
}

}  // namespace KELO
