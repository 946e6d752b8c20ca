#pragma once
// The material editor's previews: one material drawn on a sphere or a cube into a small picture with
// alpha, by a CPU ray caster (an orthographic view, one point light, 2 x 2 samples per pixel). Renders
// run on the thread pool, several at once: everything a render needs is read at its start, and the
// texture table is the only shared state, kept under its lock.

#include "base/countedptr.h"
#include "base/math/vector3.h"
#include "base/math/vector4.h"
#include "image/pixelimagetoolkit.h"

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <map>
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

class MaterialPreviewRenderer {
public:
    // lookup: the image cached under a texture name, or null; it never loads from disk.
    using ImageLookup = std::function<CountedPtr<Image>(const wxString& name)>;

    explicit MaterialPreviewRenderer(ImageLookup lookup);

    // The preview of the material of the scene, or the quadrant checkerboard without a material. Sizes
    // below 1 give an empty picture.
    PreviewImage Render(const Material* material, std::uint16_t sceneID, int width, int height, PreviewShape shape);

    // The texture image the previews of this scene's material use, looked up in the image cache at each
    // render, so a texture the cache has replaced shows at the next render; null when it is not cached.
    CountedPtr<Image> GetTextureImage(std::uint16_t sceneID, std::uint32_t materialID, const wxString& name);

    // Shades a hit of the material with its texture picture (may be empty).
    static Vector4 Shade(const Material& material, const Vector3& direction, const PreviewHit& hit,
                         const PixelView8& texture);

private:
    struct Entry {
        wxString name;
        CountedPtr<Image> image;
    };
    ImageLookup lookup;
    std::mutex lock;   // guards table
    std::map<std::pair<std::uint16_t, std::uint32_t>, Entry> table;
};

}  // namespace KELO
