#pragma once
// The material editor's previews: one material drawn on a sphere or a cube into a small picture with
// alpha, by a CPU ray caster (an orthographic view, one point light, 2 x 2 samples per pixel). Textures
// are read as the ray tracer reads them: 8-bit pictures directly, Radiance pictures by their floats, and
// cube maps (a Radiance cross, or a DDS cube map that a read-back copied) through the ray tracing core's
// texture map, along the reflected ray or the normal as the material's texture generation says. Renders
// run on the thread pool, several at once: everything a render needs is read at its start, and the
// texture table and the texture map are the only shared state, kept under the renderer's lock.

#include "base/countedptr.h"
#include "base/math/vector3.h"
#include "base/math/vector4.h"
#include "image/pixelimagetoolkit.h"
#include "raytracer/core/material/texturemap.h"

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace KELO {

class Image;
class Material;

// An 8-bit RGBA picture, top row first.
struct PreviewImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;   // width x height x 4

    const std::uint8_t* Pixel(int column, int row) const { return &rgba[(std::size_t(row) * width + column) * 4]; }
};

// The picture as the image toolkit takes it: bottom row first, alpha apart.
PixelPicture ToPixelPicture(const PreviewImage& image);

enum class PreviewShape { SPHERE, CUBE };

// A hit of a preview ray: distance, point, unit normal and texture coordinates.
struct PreviewHit {
    float t = 0;
    Vector3 point;
    Vector3 normal;
    float u = 0;
    float v = 0;
};

// The ray tests and texture addressing of the previews (free so that tests can reach them).
bool IntersectPreviewSphere(const Vector3& origin, const Vector3& direction, PreviewHit& hit);
void PreviewSphereTexCoords(PreviewHit& hit);
bool IntersectPreviewBox(const Vector3& origin, const Vector3& direction, PreviewHit& hit);
// Maps (u, v) to texel coordinates of a width x height picture by the material's wrap modes.
void WrapTexCoord(std::uint32_t textureFlags, int width, int height, float& u, float& v);

// What a preview samples of its material's texture: an 8-bit picture, a Radiance picture's floats, or
// the texture map's copy (a cube map, or a 2D texture read back). All empty: untextured.
struct PreviewTexture {
    PixelView8 picture;
    CountedPtr<Image> floats;   // a Radiance image
    std::shared_ptr<const TextureCopy> copy;
};

class MaterialPreviewRenderer {
public:
    // lookup: the image cached under a texture name, or null; it never loads from disk.
    using ImageLookup = std::function<CountedPtr<Image>(const wxString& name)>;

    // readBack: how DDS textures are copied (null: they stay untextured, as there is no GL context).
    explicit MaterialPreviewRenderer(ImageLookup lookup, TextureReadBack* readBack = nullptr);

    // The preview of the material of the scene, or the quadrant checkerboard without a material. Sizes
    // below 1 give an empty picture.
    PreviewImage Render(const Material* material, std::uint16_t sceneID, int width, int height, PreviewShape shape);

    // The texture image the previews of this scene's material use, looked up in the image cache at each
    // render, so a texture the cache has replaced shows at the next render; null when it is not cached.
    CountedPtr<Image> GetTextureImage(std::uint16_t sceneID, std::uint32_t materialID, const wxString& name);

    // The texture map's copy of the image under the name, made when the name has none or the image is
    // no longer the one it was made from; null when the image has no copy (8-bit pictures need none).
    std::shared_ptr<const TextureCopy> GetTextureCopy(const wxString& name, const CountedPtr<Image>& image);

    // Shades a hit of the material, seen along the unit direction, with its texture (may be empty).
    static Vector4 Shade(const Material& material, const Vector3& direction, const PreviewHit& hit,
                         const PreviewTexture& texture);
    static Vector4 Shade(const Material& material, const Vector3& direction, const PreviewHit& hit,
                         const PixelView8& texture)
    {
        return Shade(material, direction, hit, PreviewTexture{texture, {}, {}});
    }

private:
    struct Entry {
        wxString name;
        CountedPtr<Image> image;
    };
    ImageLookup lookup;
    TextureReadBack* readBack;
    std::mutex lock;   // guards table and textures
    std::map<std::pair<std::uint16_t, std::uint32_t>, Entry> table;
    TextureMap textures;
};

}  // namespace KELO
