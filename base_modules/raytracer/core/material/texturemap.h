#pragma once
// The material editors' texture store as the ray tracer's material store uses it: textures by path,
// each stored once. The editors fill it from their GL textures; the headless renderer keeps the cached
// image of the path instead, since it has no GL context to read back from.

#include "base/countedptr.h"

#include <wx/string.h>

#include <cstddef>
#include <vector>

namespace KELO {

class Image;
class Material;
class SceneManager;

class TextureMap {
public:
    // Stores the material's texture under its path, unless the path is stored already (a background
    // refreshed every frame must not grow the store) or the material has no texture.
    void AddTexture(const Material& material, SceneManager* images);

    std::size_t GetCount() const { return paths.size(); }
    // The image stored under the path, or null.
    CountedPtr<Image> Find(const wxString& path) const;

private:
    std::vector<wxString> paths;
    std::vector<CountedPtr<Image>> images;
    std::vector<bool> cubeMaps;
};

}  // namespace KELO
