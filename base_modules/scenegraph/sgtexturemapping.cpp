/*
 * Builds the matrices that place a texture on geometries and applies them. FitMatrix and
 * PhysicalSizeMatrix each start from a bounding box, such as the union GeometryBounds returns,
 * move its minimum corner to the origin and scale each axis. ApplyMapping takes a texture matrix,
 * has MappingMatrix turn it for the projection plane and writes the coordinates into clones that
 * replace the scene's geometries. No state is kept between calls, so the caller carries the matrix
 * from one step to the next.
 */
#include "scenegraph/sgtexturemapping.h"

#include "base/loghelper.h"
#include "image/image.h"
#include "scene/scene.h"
#include "scene/scenemanager.h"

#include <cmath>

namespace KELO::SceneGraphTextureMapping {

namespace {

// T(-min) x diag(sx, sy, sz, 1): translate, then scale.
Matrix4 TranslateThenScale(const BoundingBox& bounds, float sx, float sy, float sz)
{
    Matrix4 translate;
    translate[12] = -bounds.min.x;
    translate[13] = -bounds.min.y;
    translate[14] = -bounds.min.z;
    Matrix4 scale;
    scale[0] = sx;
    scale[5] = sy;
    scale[10] = sz;
    // The order matters: with min.x = 10 and sx = 0.25, x = 14 becomes (14 - 10) * 0.25 = 1, while
    // scaling first would give 14 * 0.25 - 10 = -6.5.
    return translate * scale;
}

}  // namespace

Matrix4 MappingMatrix(const Matrix4& textureMatrix, std::int32_t kind, std::int32_t plane)
{
    if (kind != MAPPING_PLANAR || (plane != PLANE_X && plane != PLANE_Y)) return textureMatrix;
    const float theta = -1.5707964f;
    const float s = std::sin(theta);
    const float c = std::cos(theta);
    // Here s is -1 and c almost 0, so PLANE_X takes (x, y, z) to (-z, y, x) and PLANE_Y takes it
    // to (x, z, -y): the chosen axis ends up on Z.
    Matrix4 turn;
    if (plane == PLANE_X) {   // about Y
        turn[0] = c;
        turn[2] = -s;
        turn[8] = s;
        turn[10] = c;
    } else {   // about X
        turn[5] = c;
        turn[6] = s;
        turn[9] = -s;
        turn[10] = c;
    }
    // The turn comes after the texture matrix, so a fitted offset and scale still act along the
    // geometry's own axes.
    return textureMatrix * turn;
}

std::size_t ApplyMapping(Scene& scene, const std::vector<std::uint32_t>& geometryIDs, std::int32_t kind,
                         std::int32_t plane, const Matrix4& textureMatrix)
{
    const Matrix4 matrix = MappingMatrix(textureMatrix, kind, plane);
    std::size_t count = 0;
    for (const std::uint32_t geometryID : geometryIDs) {
        const CountedPtr<Geometry> geometry = scene.GetGeometry(geometryID);
        if (!geometry) continue;
        // The mapping goes into a clone, so the object the scene holds is not edited in place. An
        // ID listed twice is mapped twice.
        const CountedPtr<Geometry> copy = geometry->Clone();
        if (kind == MAPPING_PLANAR)
            copy->TextureMappingPlanar(matrix);
        else if (kind == MAPPING_SPHERICAL)
            copy->TextureMappingSpherical(matrix);
        else
            copy->TextureMappingTriplanar(matrix);
        if (scene.AddGeometry(copy) != NODE_ID_NONE) ++count;
    }
    return count;
}

BoundingBox GeometryBounds(const Scene& scene, const std::vector<std::uint32_t>& geometryIDs)
{
    BoundingBox bounds;
    for (const std::uint32_t geometryID : geometryIDs) {
        const CountedPtr<Geometry> geometry = scene.GetGeometry(geometryID);
        if (geometry && !geometry->boundingBox.IsEmpty()) bounds.Extend(geometry->boundingBox);
    }
    return bounds;
}

Matrix4 FitMatrix(const BoundingBox& bounds)
{
    auto factor = [](float low, float high) {
        const float extent = high - low;
        // An extent of 4 gives 0.25; a flat axis gives 0 instead of a division by zero.
        return std::fabs(extent) < 0.00001f ? 0.0f : 1.0f / extent;
    };
    return TranslateThenScale(bounds, factor(bounds.min.x, bounds.max.x), factor(bounds.min.y, bounds.max.y),
                              factor(bounds.min.z, bounds.max.z));
}

std::optional<Matrix4> PhysicalSizeMatrix(const BoundingBox& bounds, int width, int height, int dpi)
{
    if (width <= 0 || height <= 0) {
        LogHelper(wxString::Format("SceneGraphMapTexture::UsePhysicalSize() - the texture has no pixels (%i x %i)",
                                   width, height),
                  LOG_WARNING);
        return std::nullopt;
    }
    if (dpi < 1) return std::nullopt;
    // The sum is taken in 64 bits so that two large sizes cannot overflow. The half is cut down (3
    // and 4 give 3) and is at least 1, as both sizes are.
    const int mean = static_cast<int>((static_cast<std::int64_t>(width) + height) / 2);
    // 254 dpi gives about 10 pixels per millimetre, so a width of 1000 pixels scales X by 0.01 and
    // one copy spans 100 mm.
    const float perMillimetre = static_cast<float>(dpi) * 0.03937008f;
    return TranslateThenScale(bounds, perMillimetre / static_cast<float>(width), perMillimetre / static_cast<float>(height),
                              perMillimetre / static_cast<float>(mean));
}

std::optional<Matrix4> PhysicalSizeMatrix(const Scene& scene, SceneManager& images, std::uint32_t materialID,
                                          const std::vector<std::uint32_t>& geometryIDs, int dpi)
{
    if (materialID == NODE_ID_NONE) return std::nullopt;
    const BoundingBox bounds = GeometryBounds(scene, geometryIDs);
    const CountedPtr<Material> material = scene.GetMaterial(materialID);
    if (!material) return std::nullopt;
    const wxString textureName = material->imageName;
    const CountedPtr<Image> image = images.LoadImage(textureName, true, -1, wxString(), false, 0);
    if (!image) {
        LogHelper("SceneGraphMapTexture::UsePhysicalSize() - can't get texture info - " + textureName, LOG_WARNING);
        return std::nullopt;
    }
    return PhysicalSizeMatrix(bounds, image->GetWidth(), image->GetHeight(), dpi);
}

}  // namespace SceneGraphTextureMapping
