#include "raytracer/core/material/texturemap.h"

#include "image/image.h"
#include "scene/materials/material.h"
#include "scene/scenemanager.h"

#include <algorithm>

namespace KELO {

void TextureMap::AddTexture(const Material& material, SceneManager* sceneImages)
{
    const wxString& path = material.imageName;
    if (path.empty() || std::find(paths.begin(), paths.end(), path) != paths.end()) return;
    CountedPtr<Image> image =
        sceneImages ? sceneImages->LoadImage(path, false, -1, wxString(), false, 0) : CountedPtr<Image>();
    paths.push_back(path);
    cubeMaps.push_back(image && image->IsCubeMap());
    images.push_back(std::move(image));
}

CountedPtr<Image> TextureMap::Find(const wxString& path) const
{
    const auto it = std::find(paths.begin(), paths.end(), path);
    return it == paths.end() ? CountedPtr<Image>() : images[std::size_t(it - paths.begin())];
}

}  // namespace KELO
