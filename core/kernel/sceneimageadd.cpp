// A texture for the scenes: the image a SCENE_IMAGE_ADD record carries or names, and the materials of
// every scene that use it brought up to date with it (blending, alpha mask, cube map).
#include "kernel/eventhandler.h"

#include "kernel/event.h"
#include "kernel/kernel.h"
#include "kernel/loghelper.h"
#include "scene/imagefactory.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <vector>

namespace KELO {

namespace {

// The image the record carries, or the file at its path. The scene manager's image cache joins here
// when it is wired in, keeping each image under its name so that a file is read once; until then the
// image lives while the materials are refreshed with it.
CountedPtr<Image> RequestImage(const SceneImageAddPayload& request)
{
    if (request.image) return request.image;
    CountedPtr<Image> image = ImageFactory::CreateForFile(request.path);
    if (!image || !image->Load(request.path, request.index, static_cast<std::uint32_t>(request.value)) || !image->IsOk()) {
        LogHelper("Image not loaded: '" + request.path + "'", LOG_ERROR);
        return CountedPtr<Image>();
    }
    return image;
}

}  // namespace

void EventHandler::AddSceneImage(const Event& record)
{
    if (record.type != Event::SCENE_IMAGE_ADD) return;
    Kernel* kernel = Kernel::Get();
    SceneManager* manager = kernel ? kernel->GetSceneManager() : nullptr;
    if (!manager) return;
    const auto& request = PayloadOf<Event::SCENE_IMAGE_ADD>(record);
    // Without an image the materials still follow their diffuse alpha, as when they were added.
    const CountedPtr<Image> image = RequestImage(request);
    const wxString& textureName = request.name.IsEmpty() ? request.path : request.name;

    std::vector<CountedPtr<Scene>> scenes;
    manager->GetScenes(scenes);
    for (const CountedPtr<Scene>& scene : scenes) {
        std::vector<CountedPtr<Material>> materials;
        scene->GetMaterials(materials);
        for (const CountedPtr<Material>& material : materials) {
            if (material->imageName != textureName) continue;
            // A material in a scene's table is never changed in place: a changed copy replaces it.
            CountedPtr<Material> copy(material->Clone());
            if (copy->UpdateTransparency(image.Get())) scene->AddMaterial(copy);
        }
    }
}

}  // namespace KELO
