#pragma once
// Texture coordinates for a set of geometries, headless: the texture mapping dialog's computations.
// A mapping kind and a 4 x 4 texture matrix give each listed geometry new coordinates (planar,
// spherical or triplanar, as the scene's geometries compute them); the matrix can be fitted to the
// geometries' box, or sized from the texture image's pixels at a given DPI.

#include "base/math/boundingbox.h"
#include "base/math/matrix4.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace KELO {

class Scene;
class SceneManager;

namespace SceneGraphTextureMapping {

// The positions of the dialog's mapping combo box.
enum MAPPING_KIND : std::int32_t { MAPPING_TRIPLANAR = 0, MAPPING_PLANAR = 1, MAPPING_SPHERICAL = 2 };
// The projection planes of a planar mapping: along X into YZ, along Y into XZ, along Z into XY.
enum PROJECTION_PLANE : std::int32_t { PLANE_X = 0, PLANE_Y = 1, PLANE_Z = 2 };

// The matrix a mapping uses: for the planar kind the texture matrix turned a quarter turn so that the
// plane's axis becomes the projection axis (Z unturned); for the others the matrix as it is.
Matrix4 MappingMatrix(const Matrix4& textureMatrix, std::int32_t kind, std::int32_t plane);

// Maps every listed geometry, in order (a missing one is skipped), with MappingMatrix; a kind outside
// the table maps triplanar. Each is stored back under its ID. Returns the number stored.
std::size_t ApplyMapping(Scene& scene, const std::vector<std::uint32_t>& geometryIDs, std::int32_t kind,
                         std::int32_t plane, const Matrix4& textureMatrix);

// The union of the listed geometries' boxes; missing geometries and empty boxes are skipped.
BoundingBox GeometryBounds(const Scene& scene, const std::vector<std::uint32_t>& geometryIDs);

// The matrix that maps the box onto the unit cube: translate by -min, then scale each axis by 1 / its
// extent (0 for an extent below 0.00001, so a flat axis collapses instead of staying unscaled).
Matrix4 FitMatrix(const BoundingBox& bounds);

// The matrix that shows one copy of a width x height pixel image at its printed size at dpi, with
// scene units in millimetres: translate by -min, then scale X by (dpi / 25.4) / width, Y by that over
// height and Z over their mean. None (logged) for an image without pixels or a DPI below 1.
std::optional<Matrix4> PhysicalSizeMatrix(const BoundingBox& bounds, int width, int height, int dpi);

// PhysicalSizeMatrix for the listed geometries and the texture of the material: none when there is
// no such material, or its image does not load (logged) or has no pixels.
std::optional<Matrix4> PhysicalSizeMatrix(const Scene& scene, SceneManager& images, std::uint32_t materialID,
                                          const std::vector<std::uint32_t>& geometryIDs, int dpi);

}  // namespace SceneGraphTextureMapping
}  // namespace KELO
