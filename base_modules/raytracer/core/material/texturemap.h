#pragma once
// The texture store of the ray tracer and the material previews: textures by path, each stored once,
// with the cached image of the path and, where one could be made, a CPU copy of the texture as RGB
// floats. Radiance images are copied from their own floats; DDS textures can only be read back from the
// graphics library after an upload, which the GL display does (TextureReadBack) on a thread whose
// context is current. The map has no lock: its owner adds and removes entries while no other thread
// reads it; a copy handed out stays valid while its holder keeps it.

#include "base/countedptr.h"
#include "base/math/vector3.h"
#include "base/math/vector4.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace KELO {

class Image;
class Material;
class SceneManager;

// A texture as RGB floats, rows in the order the graphics library returns them (row 0 is the first row
// uploaded). A 2D texture holds width x height pixels; a cube map six faces of width x height, in the
// order +X, -X, +Y, -Y, +Z, -Z, face k starting at float 3 x width x height x k.
struct TextureCopy {
    std::vector<float> rgb;
    int width = 0;
    int height = 0;
    bool cubeMap = false;

    // Sizes above zero and exactly the floats they need.
    bool IsValid() const;
};

// Reads an image back as RGB floats after uploading it (as a cube map when cubeMap is set); the GL
// display implements it. It needs the calling thread's current context. None when nothing could be read.
class TextureReadBack {
public:
    virtual ~TextureReadBack() = default;
    virtual std::optional<TextureCopy> Read(Image& image, bool cubeMap) = 0;
};

class TextureMap {
public:
    virtual ~TextureMap() = default;

    // Stores the material's texture under its path, unless the path is stored already (a background
    // refreshed every frame must not grow the store) or the material has no texture. A cached Radiance
    // cube cross is copied (a flat Radiance picture is read from its own floats); a cached DDS image is
    // copied through readBack when there is one.
    void AddTexture(const Material& material, SceneManager* images, TextureReadBack* readBack = nullptr);
    // The same for an image already at hand (null: the path is stored without image or copy).
    void AddImage(const wxString& path, CountedPtr<Image> image, TextureReadBack* readBack = nullptr);

    std::size_t GetCount() const { return entries.size(); }
    // The image stored under the path, or null.
    CountedPtr<Image> Find(const wxString& path) const;

    // Stores a copy under the name; false (nothing stored) when the name has a copy already or the copy
    // is not valid.
    bool InsertCopy(const wxString& name, TextureCopy copy);
    // The copy stored under the name, or null.
    std::shared_ptr<const TextureCopy> FindCopy(const wxString& name) const;
    // Forgets the name, image and copy; false when it was not stored.
    bool Remove(const wxString& name);

    // The colour of a cube map (a valid copy with cubeMap set) along a direction, alpha 1. The face is
    // that of the component of largest magnitude, with t of the X and Z faces and the two Y faces
    // turned as the direction (x, -y, z) reads a GL cube map. Bilinear blends the four texels around the
    // point. A zero or non-finite direction gives black.
    static Vector4 SampleCube(const Vector3& direction, const TextureCopy& cube, bool bilinear);

    // The CPU copy of an image as it would be read back: Radiance images only (2D, or the six faces of a
    // cube cross when cubeMap is set); none for any other kind.
    static std::optional<TextureCopy> CopyOfImage(const Image& image, bool cubeMap);

private:
    struct Entry {
        wxString path;
        CountedPtr<Image> image;
        std::shared_ptr<const TextureCopy> copy;
    };
    Entry* FindEntry(const wxString& path);
    const Entry* FindEntry(const wxString& path) const;

    std::vector<Entry> entries;
};

}  // namespace KELO
