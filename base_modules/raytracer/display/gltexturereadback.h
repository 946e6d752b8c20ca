#pragma once
// The texture map's read-back on the GL side: an image goes up into a texture of its own through the
// installed uploader, its level 0 comes back as RGB floats (each face of a cube map in turn) and the
// texture is deleted. It runs on the thread whose context is current.

#include "raytracer/core/material/texturemap.h"

namespace KELO {

class GLTextureReadBack : public TextureReadBack {
public:
    // None when the image did not go up (no uploader, a refused cube map), its faces differ in size,
    // it is larger than a picture may be, or GL reported an error.
    std::optional<TextureCopy> Read(Image& image, bool cubeMap) override;
};

}  // namespace KELO
