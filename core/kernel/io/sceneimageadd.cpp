// A texture for the scenes: the image a SCENE_IMAGE_ADD record carries or names, and the materials of
// every scene that use it brought up to date with it (blending, alpha mask, cube map).
#include "kernel/io/sceneimageaddjob.h"

#include "kernel/events/event.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <vector>

namespace KELO {

namespace {

// The image for the record, through the scene manager's cache: an image the record carries is stored
// under its name first; the cache then hands out the entry, reading the file only when it is not cached
// yet (or the record asks for a reload), so a texture shared by many materials is read once.
CountedPtr<Image> RequestImage(SceneManager& manager, const SceneImageAddPayload& request)
{
    if (request.image) manager.AddImage(request.path, request.image, request.index, request.name);
    return manager.LoadImage(request.path, true, request.index, request.name, request.flag != 0,
                             static_cast<std::uint32_t>(request.value));
}

}  // namespace

void AddSceneImage(SceneManager& manager, const Event& record)
{
    if (record.type != Event::SCENE_IMAGE_ADD) return;
    const auto& request = PayloadOf<Event::SCENE_IMAGE_ADD>(record);
    // Without an image the materials still follow their diffuse alpha, as when they were added.
    const CountedPtr<Image> image = RequestImage(manager, request);
    const wxString& textureName = request.name.IsEmpty() ? request.path : request.name;

    std::vector<CountedPtr<Scene>> scenes;
    manager.GetScenes(scenes);
    for (const CountedPtr<Scene>& scene : scenes) {
        std::vector<CountedPtr<Material>> materials;
        scene->GetMaterials(materials);
        for (CountedPtr<Material> material : materials) {
            // A material in a scene's table is never changed in place: a changed copy replaces it, unless
            // the material was replaced meanwhile; then the newer one is copied and changed instead.
            while (material && material->imageName == textureName) {
                CountedPtr<Material> copy(material->Clone());
                if (!copy->UpdateTransparency(image.Get()) || scene->ReplaceMaterial(*material, copy)) break;
                material = scene->GetMaterial(material->id);
            }
        }
    }
}

}  // namespace KELO
