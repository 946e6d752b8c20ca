// Path tracing against closed forms: scenes whose radiance is known exactly, so that a bounce that
// weights its paths wrongly (a lobe counted twice, a missing division by its probability) shows as a
// plainly wrong mean, not only as noise.
#include "raytracer/core/render/pathrenderer.h"

#include "rendertesting.h"
#include "scene/nodes/backgroundnode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace KELO {
namespace {

using namespace Testing;

constexpr std::uint32_t SIZE = 32;

// The mean radiance over the image: every pixel's sum divided by its sample count.
double MeanRadiance(const FrameBuffers& out, std::uint64_t& samples)
{
    double sum = 0;
    samples = 0;
    for (const Vector4& pixel : out.colour) {
        const std::uint32_t count = FrameBuffers::Count(pixel) & 0xFFFF;
        samples += count;
        if (count > 0) sum += pixel.x / float(count);
    }
    return sum / double(out.colour.size());
}

// A grey diffuse material; the scene replaces a material of the same name, so each gets its own.
std::uint32_t AddMaterial(RenderScene& scene, float albedo, float emission)
{
    const wxString name = wxString::Format("m%u", unsigned(scene.scene->GetMaterialTableSize()));
    CountedPtr<Material> material(new Material(name));
    material->diffuse = {albedo, albedo, albedo, 1};
    material->specular = {0, 0, 0, 1};
    material->emission = {emission, emission, emission, 1};
    return scene.scene->AddMaterial(material);
}

// A black sky: without a background node, rays that leave the scene would see the default grey.
void AddBlackBackground(RenderScene& scene)
{
    CountedPtr<BackgroundNode> node(new BackgroundNode("sky"));
    node->materialID = AddMaterial(scene, 0, 0);
    scene.scene->Insert(node, scene.rootID);
}

// The square [-half, half]^2 in the plane z, as two triangles.
CountedPtr<GeometryTriangles> Square(float half, float z)
{
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(NODE_ID_NONE));
    mesh->vertices = {{-half, -half, z}, {half, -half, z}, {half, half, z}, {-half, half, z}};
    mesh->indices = {0, 1, 2, 0, 2, 3};
    mesh->primitives = {{0, GeometryTriangles::TRI_LIST}};
    mesh->UpdateBoundingBox();
    return mesh;
}

// The closed box [-1, 1]^3, its faces seen from inside.
CountedPtr<GeometryTriangles> Box()
{
    CountedPtr<GeometryTriangles> box(new GeometryTriangles(NODE_ID_NONE));
    for (int corner = 0; corner < 8; ++corner)
        box->vertices.push_back({corner & 1 ? 1.0f : -1.0f, corner & 2 ? 1.0f : -1.0f, corner & 4 ? 1.0f : -1.0f});
    const std::uint32_t faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    for (const auto& face : faces)
        for (std::uint32_t index : {face[0], face[1], face[2], face[0], face[2], face[3]}) box->indices.push_back(index);
    box->primitives = {{0, GeometryTriangles::TRI_LIST}};
    box->UpdateBoundingBox();
    return box;
}

// The form factor from a point to the rectangle [0, a] x [0, b] parallel to its surface at height c,
// with one corner straight above the point.
double CornerFormFactor(double a, double b, double c)
{
    const double A = a / c, B = b / c;
    const double rootA = std::sqrt(1 + A * A), rootB = std::sqrt(1 + B * B);
    return (A / rootA * std::atan(B / rootA) + B / rootB * std::atan(A / rootB)) / (2 * std::numbers::pi);
}

class PathRendererTest : public ::testing::Test {
protected:
    void SetUp() override { KELO_REQUIRE_RAYTRACER_KERNELS(); }

    // The mean radiance of the scene seen through the camera, by a renderer of its own (a renderer keeps
    // the material records of the scene it rendered); enough samples for a mean within 1 %.
    double Render(RenderScene& scene, const RayTracerCamera& camera)
    {
        auto renderer = MakeRenderer<PathRenderer>(host, 3);
        renderer->SetPathTracing(true);
        renderer->SetSamplingStrategy(3);   // a sample at every pixel corner, then within the pixels
        renderer->SetSamplesPerPixel(64);
        renderer->SetMaxRecursionDepth(MAX_DEPTH);
        renderer->SetRRStartDepth(0);
        FrameBuffers out(SIZE, SIZE);
        RenderFrame(*renderer, scene, camera, out);
        std::uint64_t samples = 0;
        const double mean = MeanRadiance(out, samples);
        EXPECT_GE(samples, std::uint64_t(SIZE) * SIZE * 32);
        return mean;
    }

    static constexpr std::int32_t MAX_DEPTH = 8;
    RecordingHost host;
};

// A white furnace: inside a closed box whose walls emit E and reflect a diffusely, every path sees
// E + a E + a^2 E + ..., which converges to E / (1 - a). Paths end at the recursion limit, after the
// hit of bounce MAX_DEPTH, so the exact value is the sum up to that term.
TEST_F(PathRendererTest, AClosedDiffuseEmitterConvergesToTheWhiteFurnaceRadiance)
{
    for (const float albedo : {0.2f, 0.5f, 0.8f}) {
        RenderScene scene;
        const float E = 0.75f;
        scene.AddInstance(scene.AddGeometry(Box()), Matrix4(), AddMaterial(scene, albedo, E));
        const RayTracerCamera camera = RayTracerCamera::LookAt({0.1f, -0.2f, 0.3f}, {0.4f, 0.1f, -1}, {0, 1, 0}, 70, 1);
        double expected = 0, term = E;
        for (int bounce = 0; bounce <= MAX_DEPTH; ++bounce, term *= albedo) expected += term;
        EXPECT_NEAR(Render(scene, camera), expected, 0.02 * expected) << "albedo " << albedo;
    }
}

// One bounce between two parallel plates: a diffuse plate of albedo a under an emitting plate that
// reflects nothing, in a black sky. Its centre shows a E F, with F the form factor from the centre to
// the emitter.
TEST_F(PathRendererTest, OneBounceBetweenParallelPlatesMatchesTheFormFactor)
{
    struct Case {
        float albedo, emission, height, half;
    };
    for (const Case& c : {Case{0.5f, 2, 1, 1}, Case{0.8f, 1, 2, 1.5f}, Case{0.3f, 3, 0.5f, 2}}) {
        RenderScene scene;
        AddBlackBackground(scene);
        scene.AddInstance(scene.AddGeometry(Square(0.05f, 0)), Matrix4(), AddMaterial(scene, c.albedo, 0));
        scene.AddInstance(scene.AddGeometry(Square(c.half, c.height)), Matrix4(), AddMaterial(scene, 0, c.emission));
        // Looking straight down from half-way at a spot of the lower plate 2 % of the height across.
        const float eye = c.height / 2;
        const RayTracerCamera camera = RayTracerCamera::LookAt({0, 0, eye}, {0, 0, 0}, {0, 1, 0}, 2, 1);
        const double F = 4 * CornerFormFactor(c.half, c.half, c.height);
        const double expected = c.albedo * c.emission * F;
        EXPECT_NEAR(Render(scene, camera), expected, 0.03 * expected)
            << "albedo " << c.albedo << " height " << c.height << " form factor " << F;
    }
}

}  // namespace
}  // namespace KELO
