#pragma once
// A texture load on the thread pool: importers queue one per texture file (EventHandler::AddJob), so
// that decoding images runs beside the parse instead of on the event thread. The job owns a
// SCENE_IMAGE_ADD record and hands it to EventHandler::AddSceneImage on the pool thread that runs it,
// which loads the image and refreshes the materials that name it.

#include "kernel/events/event.h"
#include "kernel/threads/threadpool.h"

namespace KELO {

class EventHandler;

class SceneImageAddJob : public ThreadPoolJob {
public:
    // Takes the record over. handler must outlive the job; its pool runs or deletes it.
    SceneImageAddJob(EventHandler& handler, Event* record);
    // Releases the record, run or not (a pool that stops deletes queued jobs unrun).
    ~SceneImageAddJob() override;
    SceneImageAddJob(const SceneImageAddJob&) = delete;
    SceneImageAddJob& operator=(const SceneImageAddJob&) = delete;

    void Run() override;

private:
    EventHandler& handler;
    EventPtr record;
};

}  // namespace KELO
