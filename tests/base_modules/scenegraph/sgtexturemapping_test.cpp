/*
 * Checks how texture mapping matrices are built and how they reach the geometries. One group
 * computes a matrix, either fitting a bounding box to the unit cube or scaling by the printed size
 * of an image, which can also be looked up through a material. The last test applies a planar
 * mapping to meshes in a scene and reads the resulting texture coordinates back. Elements 0, 5 and
 * 10 of a matrix hold the scale and 12 to 14 the translation.
 */
#include "scenegraph/sgtexturemapping.h"

#include "core/scene/scenetesting.h"
#include "image/image.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

using namespace SceneGraphTextureMapping;

BoundingBox Box(Vector3 min, Vector3 max)
{
    BoundingBox box;
    box.min = min;
    box.max = max;
    return box;
}

struct FitCase {
    const char* what;
    BoundingBox bounds;
    float scale[3];
    float translation[3];
};

// Each scale is one over the box's extent, and the translation moves the minimum to 0. For the box
// from 5 to 15 that is 1 / 10 = 0.1 and -5 * 0.1 = -0.5. An axis without extent gets scale 0
// instead of a division by zero.
const FitCase FIT_CASES[] = {
    {"a flat box: the flat axis collapses", Box({0, 0, 0}, {10, 20, 0}), {0.1f, 0.05f, 0}, {0, 0, 0}},
    {"a box off the origin", Box({5, 5, 5}, {15, 15, 15}), {0.1f, 0.1f, 0.1f}, {-0.5f, -0.5f, -0.5f}},
    {"nothing to fit", BoundingBox{}, {0, 0, 0}, {0, 0, 0}},
};

TEST(SceneGraphTextureMapping, FitMapsTheBoxOntoTheUnitCube)
{
    for (const FitCase& c : FIT_CASES) {
        const Matrix4 m = FitMatrix(c.bounds);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(m[5 * axis], c.scale[axis], 1e-7f) << c.what << ", axis " << axis;
            EXPECT_NEAR(m[12 + axis], c.translation[axis], 1e-6f) << c.what << ", axis " << axis;
        }
    }
}

struct PhysicalCase {
    int width, height, dpi;
    bool refused;
    float scale[3];
};

// A scale is one over the printed size in millimetres. 600 pixels at 600 dpi are one inch, so 1 /
// 25.4 = 0.0393701; 300 pixels are half of that and give 0.0787402. The third axis has no pixels
// of its own and uses the mean, 450 pixels or 19.05 mm, which gives 0.0524934.
const PhysicalCase PHYSICAL_CASES[] = {
    {600, 300, 600, false, {0.0393701f, 0.0787402f, 0.0524934f}},
    {1, 1, 1, false, {0.03937008f, 0.03937008f, 0.03937008f}},
    // An image without pixels has no printed size: dividing by its width or the mean would give infinity.
    {0, 300, 600, true, {}},
    {600, 0, 600, true, {}},
    {0, 0, 600, true, {}},
    {-5, 300, 600, true, {}},
};

TEST(SceneGraphTextureMapping, PhysicalSizeScalesByPixelsPerMillimetreAndRefusesEmptyImages)
{
    const BoundingBox bounds = Box({1, 2, 3}, {4, 5, 6});
    for (const PhysicalCase& c : PHYSICAL_CASES) {
        Testing::LogCapture log;
        const std::optional<Matrix4> m = PhysicalSizeMatrix(bounds, c.width, c.height, c.dpi);
        // This has to be an ASSERT: the checks below dereference the optional.
        ASSERT_EQ(!m, c.refused) << c.width << " x " << c.height;
        if (!m) {
            // A refusal is reported once, not once per bad dimension.
            EXPECT_EQ(log.Count(), 1u);
            continue;
        }
        // The box's minimum lands on texture coordinate 0, so the translation is the minimum times
        // the negated scale: for the first image on Y, -2 * 0.0787402 = -0.1574804.
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR((*m)[5 * axis], c.scale[axis], 1e-7f) << c.width << " x " << c.height;
            EXPECT_NEAR((*m)[12 + axis], -(&bounds.min.x)[axis] * c.scale[axis], 1e-6f);
        }
    }
}

// An image the cache holds, of a given size.
class SizedImage : public Image {
public:
    SizedImage(int width, int height) : width(width), height(height) {}
    // Reports a usable image even at 0 x 0, so a refusal of the blank one must come from its size.
    bool IsOk() const override { return true; }
    int GetWidth() const override { return width; }
    int GetHeight() const override { return height; }

private:
    int width;
    int height;
};

TEST(SceneGraphTextureMapping, PhysicalSizeReadsTheMaterialsTexture)
{
    SceneManager images(nullptr);
    images.AddImage("wood.png", CountedPtr<Image>(new SizedImage(600, 300)), -1, wxString());
    images.AddImage("blank.png", CountedPtr<Image>(new SizedImage(0, 0)), -1, wxString());
    CountedPtr<Scene> scene = Testing::NewScene();
    CountedPtr<GeometryTriangles> mesh = Testing::Cube();
    const std::uint32_t geometryID = scene->AddGeometry(mesh);
    // Adds a material that refers to its image by name only. The pixels are found through the
    // image cache, under the same name.
    auto material = [&](const char* name, const char* image) {
        CountedPtr<Material> m(new Material(name));
        m->imageName = image;
        return scene->AddMaterial(m);
    };
    const std::uint32_t wood = material("wood", "wood.png");
    const std::uint32_t blank = material("blank", "blank.png");

    // 999 is no geometry of the scene. It is passed over, and the bounds come from the cube alone.
    const std::optional<Matrix4> m = PhysicalSizeMatrix(*scene, images, wood, {geometryID, 999}, 600);
    ASSERT_TRUE(m);
    EXPECT_NEAR((*m)[0], 0.0393701f, 1e-7f);
    EXPECT_NEAR((*m)[12], 0.0393701f, 1e-7f);   // the cube's minimum is -1
    Testing::LogCapture log;
    // Three ways to have no printed size: a texture without pixels, no material at all, and a
    // material ID the scene does not know.
    EXPECT_FALSE(PhysicalSizeMatrix(*scene, images, blank, {geometryID}, 600));
    EXPECT_FALSE(PhysicalSizeMatrix(*scene, images, NODE_ID_NONE, {geometryID}, 600));
    EXPECT_FALSE(PhysicalSizeMatrix(*scene, images, 77, {geometryID}, 600));
}

struct MappingCase {
    std::int32_t kind;
    std::int32_t plane;
    Vector2 want;   // the coordinates of the vertex (3, 4, 5)
};

// A planar mapping projects along the chosen axis; the other kinds ignore the plane.
const MappingCase MAPPING_CASES[] = {
    {MAPPING_PLANAR, PLANE_Z, {3, 4}},
    {MAPPING_PLANAR, PLANE_X, {-5, 4}},
    {MAPPING_PLANAR, PLANE_Y, {3, 5}},
};

TEST(SceneGraphTextureMapping, AppliesThePlanarMappingAlongTheChosenAxisToEachListedGeometry)
{
    for (const MappingCase& c : MAPPING_CASES) {
        CountedPtr<Scene> scene = Testing::NewScene();
        CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
        mesh->vertices = {{3, 4, 5}, {0, 0, 0}, {1, 0, 0}};
        mesh->indices = {0, 1, 2};
        mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
        const std::uint32_t geometryID = scene->AddGeometry(mesh);

        // The return value counts list entries that were mapped, not distinct geometries: the ID
        // listed twice counts twice and the unknown 12345 not at all, which makes 2.
        EXPECT_EQ(ApplyMapping(*scene, {geometryID, 12345, geometryID}, c.kind, c.plane, Matrix4::Identity), 2u);

        // Read back from the scene by ID, because the mapped geometry need not be the object that
        // was added.
        const auto& mapped = static_cast<const GeometryTriangles&>(*scene->GetGeometry(geometryID));
        ASSERT_EQ(mapped.texCoords.size(), 3u);
        EXPECT_NEAR(mapped.texCoords[0].u, c.want.u, 1e-5f) << "plane " << c.plane;
        EXPECT_NEAR(mapped.texCoords[0].v, c.want.v, 1e-5f) << "plane " << c.plane;
    }
    // The plane is given as X, which would turn a planar mapping, yet the matrix has to come back
    // unchanged. The same holds for 42, which is not a known kind.
    for (const std::int32_t kind : {std::int32_t(MAPPING_TRIPLANAR), std::int32_t(MAPPING_SPHERICAL), 42})
        EXPECT_EQ(MappingMatrix(Testing::Translation(1, 2, 3), kind, PLANE_X), Testing::Translation(1, 2, 3)) << kind;
}

}  // namespace
}  // namespace KELO
