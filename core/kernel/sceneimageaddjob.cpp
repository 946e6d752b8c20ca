/*
 * Hands one stored record to the handler's AddSceneImage when run; a null record does nothing.
 */
#include "kernel/sceneimageaddjob.h"

#include "kernel/eventhandler.h"

namespace KELO {

SceneImageAddJob::SceneImageAddJob(EventHandler& handler, Event* record) : handler(handler), record(record) {}

SceneImageAddJob::~SceneImageAddJob() = default;

void SceneImageAddJob::Run()
{
    if (record) handler.AddSceneImage(*record);
}

}  // namespace KELO
