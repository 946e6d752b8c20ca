/*
 * Writes a picture through the host's image toolkit and, only once that has succeeded, queues an
 * event carrying the file name.
 */
#include "raytracer/core/render/sceneimagesavejob.h"

#include "base/loghelper.h"
#include "kernel/events/event.h"
#include "raytracer/core/render/rendererhost.h"

namespace KELO {

SceneImageSaveJob::SceneImageSaveJob(PixelPicture picture, const wxString& fileName, RendererHost& host)
    : picture(std::move(picture)), fileName(fileName), host(host)
{
}

bool SceneImageSaveJob::Save()
{
    PixelImageToolkit* toolkit = host.ImageToolkit();
    // A host without a toolkit counts as a failed save: logged, with no event posted.
    if (!toolkit || !toolkit->Save(picture, fileName)) {
        LogHelper("<SceneImageSaveJob> Could not save image '" + fileName + "'", LOG_ERROR);
        return false;
    }
    host.PostToSecondQueue(NewEvent<Event::IMAGE_SAVED>(fileName));
    return true;
}

void SceneImageSaveJob::Run()
{
    Save();
}

}  // namespace KELO
