/*
 * Keeps a small list of textures searched by path, and samples cube maps from their float copies.
 * AddTexture looks an image up in the scene's cache and passes it to AddImage, which decides
 * whether a float copy is needed and where it comes from; InsertCopy can supply one directly.
 * Copies are checked for size before they are stored and never changed afterwards, so holders can
 * share them. SampleCube needs no stored entry: it works on whatever copy it is given.
 */
#include "raytracer/core/material/texturemap.h"

#include "image/image.h"
#include "image/imagehdr.h"
#include "scene/materials/material.h"
#include "scene/scenemanager.h"

#include <algorithm>
#include <cmath>

namespace KELO {

namespace {

// The floats of a copy of that size, or 0 when the size is unusable (zero, negative or beyond what a
// picture may hold).
std::uint64_t FloatCount(int width, int height, bool cubeMap)
{
    if (width <= 0 || height <= 0) return 0;
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
    // Tested before multiplying by channels and faces. The product of two positive ints always
    // fits 64 bits, so the test itself cannot overflow.
    if (pixels > IMAGE_MAX_PIXELS) return 0;
    return pixels * 3 * (cubeMap ? IMAGE_SIDE_COUNT : 1);
}

}  // namespace

bool TextureCopy::IsValid() const
{
    const std::uint64_t count = FloatCount(width, height, cubeMap);
    // A 4 x 2 picture needs 24 floats. SampleCube relies on this exact count for its indexing.
    return count != 0 && rgb.size() == count;
}

TextureMap::Entry* TextureMap::FindEntry(const wxString& path)
{
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.path == path; });
    // Points into the vector, so it is good only until an entry is added or removed.
    return it == entries.end() ? nullptr : &*it;
}

const TextureMap::Entry* TextureMap::FindEntry(const wxString& path) const
{
    return const_cast<TextureMap*>(this)->FindEntry(path);
}

void TextureMap::AddTexture(const Material& material, SceneManager* sceneImages, TextureReadBack* readBack)
{
    const wxString& path = material.imageName;
    // Checking here as well as in AddImage saves the cache look-up for paths already stored.
    if (path.empty() || FindEntry(path)) return;
    AddImage(path, sceneImages ? sceneImages->LoadImage(path, false, -1, wxString(), false, 0) : CountedPtr<Image>(),
             readBack);
}

void TextureMap::AddImage(const wxString& path, CountedPtr<Image> image, TextureReadBack* readBack)
{
    if (path.empty() || FindEntry(path)) return;
    Entry entry;
    entry.path = path;
    if (image && image->IsOk()) {
        // A flat Radiance picture is read from its own floats; copying it would only double its memory.
        const bool cube = image->IsCubeMap();
        // CopyOfImage gives nothing for cube maps that are not Radiance pictures, which leaves DDS
        // images to the read-back below.
        std::optional<TextureCopy> copy = cube ? CopyOfImage(*image, true) : std::nullopt;
        if (!copy && readBack && image->GetKind() == IMAGE_KIND_DDS) copy = readBack->Read(*image, cube);
        // What the read-back delivers is checked too; an invalid copy is dropped and the entry
        // keeps just its image.
        if (copy && copy->IsValid()) entry.copy = std::make_shared<const TextureCopy>(std::move(*copy));
    }
    // Moved last, because the steps above still read the image.
    entry.image = std::move(image);
    entries.push_back(std::move(entry));
}

CountedPtr<Image> TextureMap::Find(const wxString& path) const
{
    const Entry* entry = FindEntry(path);
    return entry ? entry->image : CountedPtr<Image>();
}

bool TextureMap::InsertCopy(const wxString& name, TextureCopy copy)
{
    if (!copy.IsValid()) return false;
    Entry* entry = FindEntry(name);
    if (entry && entry->copy) return false;
    auto shared = std::make_shared<const TextureCopy>(std::move(copy));
    if (entry) {
        // An entry that has an image but no copy keeps the image and gains the copy.
        entry->copy = std::move(shared);
    } else {
        entries.push_back(Entry{name, CountedPtr<Image>(), std::move(shared)});
    }
    return true;
}

std::shared_ptr<const TextureCopy> TextureMap::FindCopy(const wxString& name) const
{
    const Entry* entry = FindEntry(name);
    return entry ? entry->copy : nullptr;
}

bool TextureMap::Remove(const wxString& name)
{
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.path == name; });
    if (it == entries.end()) return false;
    entries.erase(it);
    return true;
}

std::optional<TextureCopy> TextureMap::CopyOfImage(const Image& image, bool cubeMap)
{
    // Also makes the cast below valid: only Radiance pictures get past this line.
    if (image.GetKind() != IMAGE_KIND_HDR || !image.IsOk()) return std::nullopt;
    const auto& hdr = static_cast<const ImageHDR&>(image);
    TextureCopy copy;
    copy.cubeMap = cubeMap;
    if (!cubeMap) {
        copy.width = hdr.GetWidth();
        copy.height = hdr.GetHeight();
        copy.rgb.assign(hdr.GetPixels().begin(), hdr.GetPixels().end());
    } else {
        if (!hdr.IsCubeMap()) return std::nullopt;
        copy.width = hdr.GetFaceWidth();
        copy.height = hdr.GetFaceHeight();
        for (int face = 0; face < IMAGE_SIDE_COUNT; ++face) {
            const std::vector<float> floats = hdr.CopyFace(face);
            // Faces are appended in index order, which puts face k where SampleCube looks for it.
            copy.rgb.insert(copy.rgb.end(), floats.begin(), floats.end());
        }
    }
    // Catches a float count that does not match the dimensions, so callers never receive a copy
    // that cannot be indexed.
    if (!copy.IsValid()) return std::nullopt;
    return copy;
}

Vector4 TextureMap::SampleCube(const Vector3& d, const TextureCopy& cube, bool bilinear)
{
    if (!cube.cubeMap || !cube.IsValid()) return {0, 0, 0, 1};
    const float ax = std::fabs(d.x);
    const float ay = std::fabs(d.y);
    const float az = std::fabs(d.z);
    // With these directions excluded, the largest component is finite and above zero, so the
    // divisions below are defined.
    if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(az) || (ax == 0 && ay == 0 && az == 0))
        return {0, 0, 0, 1};
    int face;
    float s;
    float t;
    // Strict comparisons settle ties: Y wins over X, and Z wins over both. (1, 1, 0) takes face 3
    // and (1, 1, 1) takes face 4.
    if (ax > ay && ax > az) {
        if (d.x > 0) {
            face = 0;
            s = -d.z / d.x;
            t = d.y / d.x;
        } else {
            face = 1;
            s = d.z / ax;
            t = d.y / ax;
        }
    } else if (ay > az) {
        if (d.y < 0) {
            face = 2;
            s = d.x / ay;
            t = d.z / ay;
        } else {
            face = 3;
            s = d.x / ay;
            t = -d.z / ay;
        }
    } else if (d.z > 0) {
        face = 4;
        s = d.x / d.z;
        t = d.y / d.z;
    } else {
        face = 5;
        s = -d.x / az;
        t = d.y / az;
    }
    const int w = cube.width;
    const int h = cube.height;
    // s and t lie in [-1, 1] for the major axis, so column and row stay within the face; the clamps
    // only guard the last bit of rounding.
    const float column = std::min(std::fabs((s + 1) / 2) * float(w - 1), float(w - 1));
    // Scaling by size - 1 puts -1 on the first texel and 1 on the last. Direction (2, 1, -1) takes
    // face 0 with s = t = 0.5, which on a 5 x 5 face is column 3, row 3.
    const float row = std::min(std::fabs((t + 1) / 2) * float(h - 1), float(h - 1));
    // Faces lie one after another: in a 2 x 2 cube map, face 4 starts at float 48.
    const std::size_t faceStart = std::size_t(face) * 3 * std::size_t(w) * std::size_t(h);
    const auto texel = [&](int c, int r) {
        const float* p = cube.rgb.data() + faceStart + (std::size_t(w) * std::size_t(r) + std::size_t(c)) * 3;
        return Vector4{p[0], p[1], p[2], 1};
    };
    const int c0 = int(column);
    const int r0 = int(row);
    // The fractions were cut off, so this is the texel at or before the point, not the nearest
    // one.
    if (!bilinear) return texel(c0, r0);
    // A neighbour past the last column or row is reached only when the point lies exactly on that edge,
    // where its weight is zero: the edge texel stands in for it.
    const int c1 = std::min(c0 + 1, w - 1);
    const int r1 = std::min(r0 + 1, h - 1);
    const float fx = column - float(c0);
    const float fy = row - float(r0);
    const Vector4 a = texel(c0, r0), b = texel(c1, r0), c = texel(c0, r1), e = texel(c1, r1);
    const auto mix = [&](float pa, float pb, float pc, float pe) {
        return (pa * (1 - fx) + pb * fx) * (1 - fy) + (pc * (1 - fx) + pe * fx) * fy;
    };
    return {mix(a.x, b.x, c.x, e.x), mix(a.y, b.y, c.y, e.y), mix(a.z, b.z, c.z, e.z), 1};
}

}  // namespace KELO
