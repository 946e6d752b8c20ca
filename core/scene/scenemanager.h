#pragma once
// The kernel's registry of open scenes: a table of scenes by 16-bit scene ID. Everybody else holds a
// scene by a counted pointer copied out of the table. Creating and removing a scene is announced to the
// listening modules (SCENE_CREATED, SCENE_REMOVED).
//
// A scene ID equals the scene's slot. 0xFFFF is not an ID: it asks for a new one, which is always a
// slot appended at the end of the table, so an ID freed by removing its scene comes back only when a
// caller asks for it by number. The table holds at most 65,535 scenes (IDs 0 to 0xFFFE).
//
// The cache of loaded images (AddImage, LoadImage) joins this class with the image loaders; it has a
// lock of its own, independent of the scene table's.

#include "platform/platform.h"
#include "scene/countedptr.h"

#include <wx/string.h>

#include <cstdint>
#include <vector>

namespace KELO {

class EventHandler;
class Scene;

class SceneManager {
public:
    static constexpr std::uint16_t SCENE_ID_NONE = 0xFFFF;

    // eventHandler receives the manager's notifications and is handed to every new scene; may be null.
    explicit SceneManager(EventHandler* eventHandler);
    // Clear().
    ~SceneManager();
    SceneManager(const SceneManager&) = delete;
    SceneManager& operator=(const SceneManager&) = delete;

    // Creates an empty scene with the name under sceneID (a new ID for SCENE_ID_NONE), replacing a scene
    // stored there (SCENE_REMOVED for it, then SCENE_CREATED). Returns the ID; SCENE_ID_NONE when the
    // table is full (logged), and nothing is created.
    std::uint16_t CreateScene(const wxString& name, std::uint16_t sceneID);
    // Reserves a new ID by appending an empty slot; SCENE_ID_NONE when the table is full (logged).
    std::uint16_t GetNextSceneID();
    // Empties the slot and sends SCENE_REMOVED; an empty slot or an ID beyond the table does nothing.
    // The scene lives on while others hold it.
    void RemoveScene(std::uint16_t sceneID);

    // The scene in the slot, or null.
    CountedPtr<Scene> GetScene(std::uint16_t sceneID) const;
    void GetScene(std::uint16_t sceneID, CountedPtr<Scene>& out) const;
    // Append every existing scene (its ID), in ID order.
    void GetScenes(std::vector<CountedPtr<Scene>>& out) const;
    void GetSceneIDs(std::vector<std::uint16_t>& out) const;

    // Shut-down: releases every scene and empties the table, without notifications.
    void Clear();

private:
    // Caller: the table lock.
    std::uint16_t AppendSlot();

    EventHandler* const eventHandler;
    std::vector<CountedPtr<Scene>> scenes;
    // Recursive: CreateScene removes and reserves under the lock it already holds.
    mutable Platform::CriticalSection scenesLock;
};

}  // namespace KELO
