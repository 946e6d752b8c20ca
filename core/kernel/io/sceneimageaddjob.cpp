/*
 * Run forwards the held record to AddSceneImage, which loads the image and updates the materials;
 * Describe only reads it.
 */
#include "kernel/io/sceneimageaddjob.h"

#include "scene/scenemanager.h"

namespace KELO {

SceneImageAddJob::SceneImageAddJob(std::shared_ptr<SceneManager> manager_, EventPtr record_)
    : manager(std::move(manager_)), record(std::move(record_))
{
}

SceneImageAddJob::~SceneImageAddJob() = default;

void SceneImageAddJob::Run()
{
    if (record && manager) AddSceneImage(*manager, *record);
}

wxString SceneImageAddJob::Describe() const
{
    // Tested before the payload is read: a null or differently typed record has no path to name.
    if (!record || record->type != Event::SCENE_IMAGE_ADD) return "texture load";
    return "texture load of '" + PayloadOf<Event::SCENE_IMAGE_ADD>(*record).path + "'";
}

}  // namespace KELO
