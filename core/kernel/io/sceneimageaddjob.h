#pragma once
// A texture load on the thread pool: importers queue one per texture file (EventHandler::AddJob), so
// that decoding images runs beside the parse instead of on the event thread. The job owns a
// SCENE_IMAGE_ADD record and applies it on the pool thread that runs it: it loads the image and
// refreshes the materials that name it.

#include "kernel/events/event.h"
#include "kernel/threads/threadpool.h"

#include <memory>

namespace KELO {

class SceneManager;

// Applies a SCENE_IMAGE_ADD record (a record of another type does nothing): the image it carries, or
// the one loaded from its path, refreshes the transparency of every material of every scene that names
// it, on the calling thread.
void AddSceneImage(SceneManager& manager, const Event& record);

class SceneImageAddJob : public ThreadPoolJob {
public:
    // Takes the record over, and holds the scene manager while the job waits and runs.
    SceneImageAddJob(std::shared_ptr<SceneManager> manager, EventPtr record);
    // Releases the record, run or not (a pool that stops deletes queued jobs unrun).
    ~SceneImageAddJob() override;
    SceneImageAddJob(const SceneImageAddJob&) = delete;
    SceneImageAddJob& operator=(const SceneImageAddJob&) = delete;

    void Run() override;
    wxString Describe() const override;

private:
    std::shared_ptr<SceneManager> manager;
    EventPtr record;
};

}  // namespace KELO
