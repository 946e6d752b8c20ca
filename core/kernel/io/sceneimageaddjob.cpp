#include "kernel/io/sceneimageaddjob.h"

#include "kernel/events/eventhandler.h"

namespace KELO {

SceneImageAddJob::SceneImageAddJob(EventHandler& handler, Event* record) : handler(handler), record(record) {}

SceneImageAddJob::~SceneImageAddJob() = default;

void SceneImageAddJob::Run()
{
    if (record) handler.AddSceneImage(*record);
}

}  // namespace KELO
