/*
 * Connects an import to the running kernel by passing its events, tiles and texture loads to the
 * event handler and answering its questions from the scene manager. The sink keeps no state of its
 * own between calls beyond the two shared pointers and the target scene's ID. That ID serves only
 * to leave the target scene out when other users of an image are sought.
 */
#include "iokelo/kernelstreamsink.h"

#include "kernel/events/event.h"
#include "kernel/events/eventhandler.h"
#include "kernel/events/scenerequests.h"
#include "kernel/io/sceneimageaddjob.h"
#include "platform/platform.h"
#include "scene/materials/material.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <vector>

namespace KELO {

namespace {

// Names are compared as exact strings, so another spelling of the same path does not match. The
// range test on the parameter type needs the sampler types to stay contiguous in their enum, from
// SAMPLER2D to SAMPLER3D.
bool UsesImage(const Material& material, const wxString& name)
{
    if (material.imageName == name) return true;
    if (!material.shader) return false;
    for (const ShaderParam& parameter : material.shader->params)
        if (parameter.type >= ShaderParam::SAMPLER2D && parameter.type <= ShaderParam::SAMPLER3D && parameter.text == name)
            return true;
    return false;
}

}  // namespace

KernelStreamSink::KernelStreamSink(std::shared_ptr<EventHandler> handler_, std::shared_ptr<SceneManager> scenes_,
                                   std::uint16_t sceneID_)
    : handler(std::move(handler_)), scenes(std::move(scenes_)), sceneID(sceneID_)
{
}

void KernelStreamSink::Post(EventPtr event, Queue queue)
{
    // A null event is dropped here, so callers may pass on the result of a failed creation
    // unchecked.
    if (!event) return;
    switch (queue) {
    case Queue::SECOND: handler->PostToSecondQueue(std::move(event)); break;
    case Queue::SECOND_FRONT: handler->PostToSecondQueue(std::move(event), true); break;
    case Queue::MAIN: handler->PostToMainThread(std::move(event)); break;
    }
}

int KernelStreamSink::OfferTile(RenderTilePointerPayload& tile) { return handler->OfferSync(Event::RENDER_TILE_DATA, &tile); }

void KernelStreamSink::LoadTexture(const wxString& path)
{
    // The record starts with a null image and side -1; the loading is left to the job, so the
    // import does not wait for it. Without a record no job is queued.
    if (EventPtr record = NewSceneImageAddEvent(path, CountedPtr<Image>(), -1, wxString(), 0, 0))
        handler->AddJob(std::make_unique<SceneImageAddJob>(scenes, std::move(record)));
}

bool KernelStreamSink::ImageUsedByOtherScene(const wxString& name)
{
    // A name for which the manager has no image is answered at once, without walking the scenes.
    if (!scenes->LoadImage(name, false, -1, wxString(), false, 0)) return false;
    std::vector<CountedPtr<Scene>> open;
    scenes->GetScenes(open);
    for (const CountedPtr<Scene>& scene : open) {
        // The import's own scene does not count, even when its materials use the image.
        if (scene->GetSceneID() == sceneID) continue;
        std::vector<CountedPtr<Material>> materials;
        scene->GetMaterials(materials);
        for (const CountedPtr<Material>& material : materials)
            if (UsesImage(*material, name)) return true;
    }
    return false;
}

wxString KernelStreamSink::HostName() { return wxString::FromUTF8(Platform::ComputerName()); }

}  // namespace KELO
