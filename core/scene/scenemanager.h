#pragma once
// The kernel's registry of open scenes: a table of scenes by 16-bit scene ID. Everybody else holds a
// scene by a counted pointer copied out of the table. Creating and removing a scene is announced to the
// listener (SceneCreated, SceneRemoved).
//
// A scene ID equals the scene's slot. 0xFFFF is not an ID: it asks for a new one, which is always a
// slot appended at the end of the table, so an ID freed by removing its scene comes back only when a
// caller asks for it by number. The table holds at most 65,535 scenes (IDs 0 to 0xFFFE).
//
// The image cache keeps every loaded texture under a name (a material's texture name, or the file's
// path as given), so that a file used by many materials in many scenes is read once. Images are never
// evicted: an entry is replaced only by an image added or reloaded under its name, and the cache is
// emptied at shut-down. The cache has a lock of its own, independent of the scene table's, and no file
// is read under it. Every change is announced with ImageAdded (name, loaded, cube side).

#include "base/countedptr.h"
#include "platform/platform.h"

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace KELO {

class Image;
class Scene;
class SceneListener;
class SceneManager;

// What a scene needs of the manager that made it: a look-up in the image cache. The manager and its
// scenes share it, so a scene that outlives its manager finds nothing, as a scene made without one.
class SceneImageLookup {
public:
    // The image cached under path, or null; never loads and announces nothing.
    CountedPtr<Image> Find(const wxString& path) const;

private:
    friend class SceneManager;
    explicit SceneImageLookup(SceneManager* manager) : manager(manager) {}

    mutable std::shared_mutex lock;   // look-ups share it; the manager's destructor takes it alone
    SceneManager* manager;
};

class SceneManager {
public:
    static constexpr std::uint16_t SCENE_ID_NONE = 0xFFFF;

    // listener receives the manager's notifications and is handed to every new scene; may be null.
    explicit SceneManager(SceneListener* listener);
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

    // Stores a newly made image under name (path when name is empty; the side is then -1), replacing an
    // entry of that name. With a cube side (not -1) and the name cached, a copy of the cached image with
    // that side of image (its main picture for a side outside 1-5) replaces the entry instead, and image
    // is dropped; only wxWidgets-based images can take a side, any other pair is logged and left as it
    // was. A cached image is never changed: its holders keep what they have.
    void AddImage(const wxString& path, CountedPtr<Image> image, std::int32_t side, const wxString& name);
    // Drops the image cached under name, without notification; its holders keep what they have. False
    // when nothing was cached under it.
    bool RemoveImage(const wxString& name);
    // The image cached under name (path when name is empty; the side is then -1). A cached image is
    // returned unless reload is set; with a side, that side is first loaded from path, and a copy of the
    // cached image with it (for DDS and Radiance images, which hold no sides, the side's file as a whole)
    // replaces the entry and is returned; a side that does not load leaves the entry as it was. A name
    // not cached (or reload) is loaded from path by its extension when load or reload is set, cached
    // and returned; a file that does not load is logged and gives null, and a cached entry stays. With
    // load and reload both off the call only looks up: null, silently, for a name not cached.
    // flipFlags go to Image::Load.
    CountedPtr<Image> LoadImage(const wxString& path, bool load, std::int32_t side, const wxString& name, bool reload,
                                std::uint32_t flipFlags);

    // The look-up into this manager's image cache that its scenes are given.
    std::shared_ptr<const SceneImageLookup> GetImageLookup() const { return imageLookup; }

    // Shut-down: releases every scene and empties the table, then empties the image cache, without
    // notifications.
    void Clear();

private:
    // Caller: the table lock.
    std::uint16_t AppendSlot();
    // Swaps a copy of the entry under key with side taken from piece into the cache, and returns it;
    // whole becomes the entry when there is none. None when the entry's kind takes no single sides.
    std::optional<CountedPtr<Image>> SwapInSide(const wxString& key, const Image& piece, std::int32_t side,
                                                const CountedPtr<Image>& whole);
    // LoadImage's side of a cached image: the new entry, or null when the side's file does not load.
    CountedPtr<Image> LoadSide(const wxString& key, const CountedPtr<Image>& cached, const wxString& path,
                               std::int32_t side, std::uint32_t flipFlags);

    SceneListener* const listener;
    const std::shared_ptr<SceneImageLookup> imageLookup;
    std::vector<CountedPtr<Scene>> scenes;
    // Recursive: CreateScene removes and reserves under the lock it already holds.
    mutable Platform::CriticalSection scenesLock;
    std::unordered_map<wxString, CountedPtr<Image>> images;
    Platform::CriticalSection imagesLock;
};

}  // namespace KELO
