/*
 * Draws a preview of a material by casting four parallel rays per pixel at a sphere or a cube.
 * Render looks up the texture once and picks the form its pixels can be read in; then each ray
 * that hits goes to Shade, which samples the texture, combines it with the diffuse colour and adds
 * the light. The four results are summed and averaged into bytes. The texture copies and the image
 * table are shared between renders and guarded by one lock, while the tracing works on local data.
 */
#include "materialeditor/materialpreview.h"

#include "base/loghelper.h"
#include "image/image.h"
#include "image/imagehdr.h"
#include "scene/materials/material.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace KELO {

namespace {

const Vector3 LIGHT{2, 2, 2};
// Alpha 0 makes the alpha of an edge pixel the share of its samples that hit: two opaque hits out
// of four sum to 2, which ToByte stores as 127.
const Vector4 BACKGROUND{0.6f, 0.6f, 0.6f, 0.0f};
constexpr float SPHERE_RADIUS = 0.95f;
constexpr float FACE_TOLERANCE = 1e-4f;

Vector3 Normalised(const Vector3& v)
{
    const float length = Length(v);
    return length > 0 ? v * (1.0f / length) : v;
}

Vector4 Add(const Vector4& a, const Vector4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
Vector4 Scale(const Vector4& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
Vector4 Mul(const Vector4& a, const Vector4& b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }
Vector4 ClampTop(const Vector4& a) { return {std::min(a.x, 1.0f), std::min(a.y, 1.0f), std::min(a.z, 1.0f), std::min(a.w, 1.0f)}; }

// The cube is seen from above one corner: the view turns by -45 degrees about z, then tilts by -67.5
// degrees about x. Rows of the product A x B.
struct CubeView {
    float m[3][3];
    CubeView()
    {
        const float theta = -1.1780972f;
        const float phi = -0.7853982f;
        const float a[3][3] = {{1, 0, 0}, {0, std::cos(theta), std::sin(theta)}, {0, -std::sin(theta), std::cos(theta)}};
        const float b[3][3] = {{std::cos(phi), std::sin(phi), 0}, {-std::sin(phi), std::cos(phi), 0}, {0, 0, 1}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    }
    Vector3 Apply(const Vector3& v) const   // v as a row vector times the matrix
    {
        return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
                v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
    }
};

// The texel of the picture at column x, row y (both inside), as RGBA in 0-1.
Vector4 Texel(const PixelView8& picture, int x, int y)
{
    const std::size_t index = std::size_t(y) * std::size_t(picture.width) + std::size_t(x);
    const std::uint8_t* rgb = picture.rgb + index * 3;
    const float alpha = picture.alpha ? picture.alpha[index] / 255.0f : 1.0f;
    return {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, alpha};
}

// The % operator keeps the sign of its left side: for size 64, -1 stays -1 and is then moved to
// 63.
int Wrap(long value, int size)
{
    const long r = value % size;
    return int(r < 0 ? r + size : r);
}

// RGB floats of a picture, rows as uploaded.
struct FloatView {
    const float* rgb = nullptr;
    int width = 0;
    int height = 0;
};

Vector4 Texel(const FloatView& picture, int x, int y)
{
    const float* p = picture.rgb + (std::size_t(y) * std::size_t(picture.width) + std::size_t(x)) * 3;
    return {p[0], p[1], p[2], 1};
}

// The colour at (u, v) of a picture (either view), wrapped and filtered by the material's modes.
template <class Picture>
void SamplePicture(const Material& material, const Picture& picture, float u, float v, Vector4& texel)
{
    const int width = picture.width;
    const int height = picture.height;
    // Turns u and v from fractions of the picture into texel units, in place on the by-value
    // parameters: 0.25 of a width of 64 becomes 16.
    WrapTexCoord(material.textureFlags, width, height, u, v);
    const long tx = long(u);
    const long ty = long(v);
    if ((material.textureFlags & Material::TEXTURE_MAG_FILTER_MASK) == Material::TEXTURE_MAG_LINEAR) {
        // Wrap is still needed after WrapTexCoord: adding the size to a tiny negative coordinate
        // can round to the size itself, one past the last texel.
        const int x0 = Wrap(tx, width);
        const int y0 = Wrap(ty, height);
        const int x1 = (x0 + 1) % width;
        const int y1 = (y0 + 1) % height;
        // The fraction is the weight of the next texel: at u = 10.25, column 10 counts for 0.75
        // and column 11 for 0.25.
        const float fx = u - float(tx);
        const float fy = v - float(ty);
        const Vector4 top = Add(Scale(Texel(picture, x0, y0), 1 - fx), Scale(Texel(picture, x1, y0), fx));
        const Vector4 bottom = Add(Scale(Texel(picture, x0, y1), 1 - fx), Scale(Texel(picture, x1, y1), fx));
        texel = Add(Scale(top, 1 - fy), Scale(bottom, fy));
    } else {
        texel = Texel(picture, Wrap(tx, width), Wrap(ty, height));
    }
}

// The texture's colour at the hit, or false when there is nothing to sample. A cube map is read along the
// reflected ray (reflection generation) or the normal (normal generation), and not at all without either.
bool SampleTexture(const Material& material, const PreviewTexture& texture, const Vector3& direction,
                   const PreviewHit& hit, Vector4& texel)
{
    const PixelView8& picture = texture.picture;
    if (picture.rgb && picture.width > 0 && picture.height > 0) {
        SamplePicture(material, picture, hit.u, hit.v, texel);
        return true;
    }
    const bool linear = (material.textureFlags & Material::TEXTURE_MAG_FILTER_MASK) == Material::TEXTURE_MAG_LINEAR;
    if (texture.copy && texture.copy->cubeMap) {
        Vector3 along;
        if (material.textureFlags & Material::TEXTURE_GEN_REFLECTION_MAP)
            along = Normalised(direction - hit.normal * (2 * Dot(direction, hit.normal)));
        else if (material.textureFlags & Material::TEXTURE_GEN_NORMAL_MAP)
            along = hit.normal;
        if (along.x != 0 || along.y != 0 || along.z != 0) {
            texel = TextureMap::SampleCube(along, *texture.copy, linear);
            return true;
        }
    }
    FloatView floats;
    if (texture.floats && texture.floats->GetKind() == IMAGE_KIND_HDR) {
        const auto& hdr = static_cast<const ImageHDR&>(*texture.floats);
        floats = {hdr.GetPixels().data(), hdr.GetWidth(), hdr.GetHeight()};
        // Drops an HDR image whose pixel data does not match its size, as Texel reads without a
        // bounds check. The max keeps a negative size from turning into a huge unsigned number.
        if (hdr.GetPixels().size() != 3 * std::size_t(std::max(floats.width, 0)) * std::size_t(std::max(floats.height, 0)))
            floats = {};
    } else if (texture.copy && !texture.copy->cubeMap) {
        floats = {texture.copy->rgb.data(), texture.copy->width, texture.copy->height};
    }
    if (!floats.rgb || floats.width <= 0 || floats.height <= 0) return false;
    SamplePicture(material, floats, hit.u, hit.v, texel);
    return true;
}

// Works per channel, alpha included. Interpolating a colour of 0.2 and a texel of 0.8 with a mix
// of 0.25 gives 0.35; a mode not listed multiplies. Replace and decal pass the texel on uncapped,
// and Shade caps the final colour.
Vector4 Combine(const Material& material, const Vector4& colour, const Vector4& texel)
{
    switch (material.textureFlags & Material::TEXTURE_ENV_MASK) {
    case Material::TEXTURE_ENV_INTERPOLATE: {
        const float m = material.textureMix;
        return ClampTop(Add(Scale(colour, 1 - m), Scale(texel, m)));
    }
    case Material::TEXTURE_ENV_REPLACE:
    case Material::TEXTURE_ENV_DECAL:
        return texel;
    case Material::TEXTURE_ENV_ADD:
        return ClampTop(Add(colour, texel));
    default:
        return Mul(colour, texel);
    }
}

// Averages the sum of four samples and truncates: a sum of 2 gives 0.5, times 255 is 127.5, stored
// as 127.
std::uint8_t ToByte(float sum)
{
    const float value = std::clamp(sum * 0.25f, 0.0f, 1.0f);
    return std::uint8_t(value * 255.0f);
}

}  // namespace

// Splits RGBA into separate colour and alpha planes and turns the rows over, because Render puts
// the lowest y in row 0: in a picture 64 high, row 0 goes to row 63.
PixelPicture ToPixelPicture(const PreviewImage& image)
{
    PixelPicture out;
    out.width = image.width;
    out.height = image.height;
    out.rgb.resize(std::size_t(image.width) * std::size_t(image.height) * 3);
    out.alpha.resize(std::size_t(image.width) * std::size_t(image.height));
    for (int row = 0; row < image.height; ++row) {
        const int target = image.height - 1 - row;
        for (int column = 0; column < image.width; ++column) {
            const std::uint8_t* p = image.Pixel(column, row);
            const std::size_t index = std::size_t(target) * std::size_t(image.width) + std::size_t(column);
            std::copy(p, p + 3, out.rgb.begin() + std::ptrdiff_t(index * 3));
            out.alpha[index] = p[3];
        }
    }
    return out;
}

// Solves t*t + 2*b*t + c = 0, which holds only for a direction of length 1. From (0, 0, 2) along
// -z, b is -2, c is 4 - 0.9025 = 3.0975 and the discriminant 0.9025, so t = 2 - 0.95 = 1.05 and
// the hit lies at z = 0.95. PreviewSphereTexCoords must follow to fill u and v.
bool IntersectPreviewSphere(const Vector3& origin, const Vector3& direction, PreviewHit& hit)
{
    const Vector3 offset = origin;   // the centre is the origin of the preview's space
    const float b = Dot(offset, direction);
    const float c = Dot(offset, offset) - SPHERE_RADIUS * SPHERE_RADIUS;
    const float discriminant = b * b - c;
    if (discriminant <= 0) return false;
    const float root = std::sqrt(discriminant);
    float t = -b - root;
    if (t < 0) t = root - b;
    hit.t = t;
    hit.point = origin + direction * t;
    hit.normal = Normalised(hit.point);
    return true;
}

void PreviewSphereTexCoords(PreviewHit& hit)
{
    hit.u = std::atan2(-hit.normal.z, -hit.normal.x) / 6.2831855f + 0.5f;
    // Rounding can leave a component of the normal just outside -1 to 1, where asin returns NaN;
    // the clamp prevents that.
    hit.v = std::asin(std::clamp(-hit.normal.x, -1.0f, 1.0f)) / 3.1415927f + 0.5f;
}

// Cuts the ray against the three pairs of planes in turn: near is the latest entry and far the
// earliest exit so far, and the ray misses once near passes far. near starts at 0, so a box behind
// the origin is a miss.
bool IntersectPreviewBox(const Vector3& origin, const Vector3& direction, PreviewHit& hit)
{
    const float lower[3] = {-0.5f, -0.5f, -0.5f};
    const float upper[3] = {0.5f, 0.5f, 0.5f};
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {direction.x, direction.y, direction.z};
    float near = 0;
    float far = FLT_MAX;
    for (int axis = 0; axis < 3; ++axis) {
        if (d[axis] != 0) {
            const float inverse = 1.0f / d[axis];
            float t0 = (lower[axis] - o[axis]) * inverse;
            float t1 = (upper[axis] - o[axis]) * inverse;
            if (inverse < 0) std::swap(t0, t1);
            near = std::max(near, t0);
            far = std::min(far, t1);
            if (near > far) return false;
        } else if (o[axis] < lower[axis] || o[axis] > upper[axis]) {
            return false;
        }
    }
    hit.t = near;
    hit.point = origin + direction * near;
    hit.normal = {0, 0, 0};
    hit.u = hit.v = 0;
    const Vector3& p = hit.point;
    // The hit point is computed in floats and lies only close to its plane, hence the tolerance. A
    // point on an edge takes the first face that matches, in the order x, y, z.
    const auto onFace = [](float value, float low, float high) {
        return std::fabs(value - low) < FACE_TOLERANCE || std::fabs(value - high) < FACE_TOLERANCE;
    };
    if (onFace(p.x, lower[0], upper[0])) {
        hit.normal = {1, 0, 0};
        hit.u = p.z - lower[2];
        hit.v = p.y - lower[1];
    } else if (onFace(p.y, lower[1], upper[1])) {
        hit.normal = {0, 1, 0};
        hit.u = p.x - lower[0];
        hit.v = p.z - lower[2];
    } else if (onFace(p.z, lower[2], upper[2])) {
        hit.normal = {0, 0, 1};
        hit.u = p.x - lower[0];
        hit.v = p.y - lower[1];
    }
    // The normals set above point along the positive axes. A ray entering at x = -0.5 while moving
    // towards +x gets (-1, 0, 0), so the normal faces against the ray.
    if (Dot(direction, hit.normal) > 0) hit.normal = -hit.normal;
    return true;
}

void WrapTexCoord(std::uint32_t textureFlags, int width, int height, float& u, float& v)
{
    // With size 64, 1.25 gives 80 and loses 80 - 16 = 64, leaving 16; -0.25 gives -16, loses
    // nothing, and adding 64 makes 48. Only whole sizes are moved, so the fraction used for
    // filtering survives. With clamp the two give 63 and 0.
    const auto wrap = [](float coordinate, int size, bool clamp) {
        float x = float(size) * coordinate;
        if (x >= float(size) || x < 0) {
            if (clamp) return x >= float(size) ? float(size - 1) : 0.0f;
            const long whole = long(x);
            x -= float(whole - whole % size);
            if (x < 0) x += float(size);
        }
        return x;
    };
    u = wrap(u, width, (textureFlags & Material::TEXTURE_WRAP_U_MASK) == Material::TEXTURE_WRAP_U_CLAMP);
    v = wrap(v, height, (textureFlags & Material::TEXTURE_WRAP_V_MASK) == Material::TEXTURE_WRAP_V_CLAMP);
}

MaterialPreviewRenderer::MaterialPreviewRenderer(ImageLookup lookup, TextureReadBack* readBack)
    : lookup(std::move(lookup)), readBack(readBack)
{
}

std::shared_ptr<const TextureCopy> MaterialPreviewRenderer::GetTextureCopy(const wxString& name,
                                                                         const CountedPtr<Image>& image)
{
    if (name.empty() || !image) return nullptr;
    // The lock is held across the copying, so a second preview job that needs the same texture
    // waits instead of copying it too. The shared pointer returned keeps the copy alive if a later
    // call removes it.
    std::lock_guard<std::mutex> guard(lock);
    if (textures.Find(name).Get() != image.Get()) {
        // A texture the cache has replaced is copied again.
        textures.Remove(name);
        textures.AddImage(name, image, readBack);
    }
    return textures.FindCopy(name);
}

CountedPtr<Image> MaterialPreviewRenderer::GetTextureImage(std::uint16_t sceneID, std::uint32_t materialID,
                                                           const wxString& name)
{
    // Materials without an id would share one table entry, so they get no image and are previewed
    // untextured.
    if (materialID == Material::ID_NONE || name.empty()) return CountedPtr<Image>();
    CountedPtr<Image> image = lookup ? lookup(name) : CountedPtr<Image>();
    std::lock_guard<std::mutex> guard(lock);
    Entry& entry = table[{sceneID, materialID}];
    // The entry follows the material's texture and the cache: a renamed texture or a reloaded file
    // replaces what an earlier preview used.
    entry.name = name;
    entry.image = image;
    return entry.image;
}

Vector4 MaterialPreviewRenderer::Shade(const Material& material, const Vector3& direction, const PreviewHit& hit,
                                       const PreviewTexture& texture)
{
    const Vector3 l = Normalised(hit.point - LIGHT);
    const float c = Dot(hit.normal, l);
    const Vector3 view = Normalised(hit.point);
    const Vector3 reflected = Normalised(hit.normal * (2 * c) - l);
    // The max keeps the base from going negative, where pow with a fractional exponent gives NaN.
    // A shininess of 0 makes s 1 for each hit and adds the full specular colour.
    const float s = std::pow(std::max(0.0f, Dot(reflected, view)), material.shininess);

    Vector4 colour = material.diffuse;
    Vector4 texel{0, 0, 0, 1};
    const bool textured = SampleTexture(material, texture, direction, hit, texel);
    if (textured) colour = Combine(material, colour, texel);

    Vector4 out = Add(Scale(material.specular, s), Scale(colour, std::fabs(c)));
    out = Add(out, textured ? Mul(material.emission, texel) : material.emission);
    out.x = std::min(out.x, 1.0f);
    out.y = std::min(out.y, 1.0f);
    out.z = std::min(out.z, 1.0f);
    // Opacity comes from the diffuse and texture colour alone; the alpha summed from specular and
    // emission is replaced.
    out.w = std::min(colour.w, 1.0f);
    return out;
}

PreviewImage MaterialPreviewRenderer::Render(const Material* material, std::uint16_t sceneID, int width, int height,
                                             PreviewShape shape)
{
    PreviewImage image;
    if (width <= 0 || height <= 0) return image;
    image.width = width;
    image.height = height;
    image.rgba.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    if (!material) {
        // Top right and bottom left white, the rest black, all opaque.
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column) {
                const bool white = (row < height / 2 && column >= width / 2) || (row >= height / 2 && column < width / 2);
                std::uint8_t* p = &image.rgba[(std::size_t(row) * width + column) * 4];
                p[0] = p[1] = p[2] = white ? 255 : 0;
                p[3] = 255;
            }
        return image;
    }

    // The texture is looked up once per preview, so a missing one is reported once, not per sample.
    CountedPtr<Image> texture = GetTextureImage(sceneID, material->id, material->imageName);
    if (!material->imageName.empty() && !texture)
        LogHelper("<MaterialEditor>Image not loaded: " + material->imageName, LOG_WARNING);
    PreviewTexture picture;
    if (texture) {
        // The 8-bit pixels are read through a bare pointer, so the local texture reference has to
        // last until the loops below are done. Copies and floats are set up only when there are no
        // such pixels.
        picture.picture = texture->GetPixels8();
        if (!picture.picture.rgb) {
            if (texture->IsCubeMap() || texture->GetKind() == IMAGE_KIND_DDS)
                picture.copy = GetTextureCopy(material->imageName, texture);
            if (texture->GetKind() == IMAGE_KIND_HDR) picture.floats = texture;
        }
    }

    static const CubeView cube;
    const float offsets[2] = {0.0f, 0.5f};
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            Vector4 sum{0, 0, 0, 0};
            for (float sy : offsets)
                for (float sx : offsets) {
                    // The rays start at z = 2, in front of both shapes, and run along -z. At width
                    // 64, column 0 samples x at -0.96875 and -0.953125.
                    Vector3 origin{2 * (float(column) + 1 + sx) / float(width) - 1, 2 * (float(row) + 1 + sy) / float(height) - 1, 2};
                    Vector3 direction{0, 0, -1};
                    PreviewHit hit;
                    bool hits;
                    if (shape == PreviewShape::SPHERE) {
                        hits = IntersectPreviewSphere(origin, direction, hit);
                        if (hits) PreviewSphereTexCoords(hit);
                    } else {
                        // Turning the ray instead of the cube keeps the box aligned with the axes,
                        // as IntersectPreviewBox needs. Origin and direction must turn together.
                        origin = cube.Apply(origin);
                        direction = cube.Apply(direction);
                        hits = IntersectPreviewBox(origin, direction, hit);
                    }
                    sum = Add(sum, hits ? Shade(*material, direction, hit, picture) : BACKGROUND);
                }
            std::uint8_t* p = &image.rgba[(std::size_t(row) * width + column) * 4];
            p[0] = ToByte(sum.x);
            p[1] = ToByte(sum.y);
            p[2] = ToByte(sum.z);
            p[3] = ToByte(sum.w);
        }
    return image;
}

}  // namespace KELO
