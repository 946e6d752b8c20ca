/*
 * Writes VRML files to disk, imports them through the module's fixture and looks at the scene that
 * results: geometry nodes, world positions, materials, meshes, backgrounds and log messages. The
 * tests cover plain and gzip-compressed input, damaged input that must still yield a scene, and a
 * file combining prototypes, embedded pictures and texture transforms. Embedded pictures go
 * through a program-wide PixelImageToolkit, which one test replaces for the length of its import.
 * Messages and pictures arrive through queues, so the tests call DrainLog before they check them.
 */
#include "iovrml/iovrml.h"

#include "base_modules/importtesting.h"
#include "image/pixelimagetoolkit.h"
#include "scene/materials/material.h"
#include "scene/nodes/backgroundnode.h"

#include <gtest/gtest.h>

#include <wx/mstream.h>
#include <wx/zstream.h>

#include <atomic>
#include <span>

namespace KELO {
namespace {

// Part is drawn twice: once where it is defined, and once by USE below a Transform that moves it
// by 5 in x. The copy keeps Part's own translation, so the origins end up at (0, 0, 1) and (5, 0,
// 1).
const std::string SCENE = "#VRML V2.0 utf8\n"
                          "DEF Part Transform { translation 0 0 1 children [\n"
                          "  DEF Plate Shape { appearance Appearance { material Material { diffuseColor 0 0 1 } }\n"
                          "    geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 1 1 0, 0 1 0] } coordIndex [0 1 2 3 -1] } }\n"
                          "] }\n"
                          "Transform { translation 5 0 0 children USE Part }\n";

std::string Gzip(const std::string& text)
{
    wxMemoryOutputStream memory;
    {
        // The inner scope is needed: the destructor of the zlib stream flushes the last data and
        // the gzip trailer. Reading the memory stream before that would give a truncated file.
        // Level -1 is zlib's default compression.
        wxZlibOutputStream zip(memory, -1, wxZLIB_GZIP);
        zip.Write(text.data(), text.size());
    }
    std::string out(memory.GetSize(), '\0');
    memory.CopyTo(out.data(), out.size());
    return out;
}

class IOVrmlTest : public Testing::ImportFixture {
protected:
    IOVrmlTest() : ImportFixture("IOVrml", &IOVrml::Create) {}
};

TEST_F(IOVrmlTest, ImportsPlainAndCompressedFilesWhateverTheirNames)
{
    // One packed file has the plain .wrl extension and must import just like the others, so the
    // extension alone can't decide whether to decompress.
    const std::string files[] = {dir.Write("plain.wrl", SCENE), dir.Write("packed.wrl", Gzip(SCENE)),
                                 dir.Write("packed.wrz", Gzip(SCENE)), dir.Write("twice.wrl.gz", Gzip(SCENE))};
    for (const std::string& file : files) {
        CountedPtr<Scene> scene = Import(file);
        ASSERT_TRUE(scene) << file;
        // The DEF'd part and its copy under the second Transform.
        const auto nodes = GeometryNodes(*scene);
        ASSERT_EQ(nodes.size(), 2u) << file;
        EXPECT_EQ(ImportedOf(scene->GetSceneID()).nodesWithGeometry, 2u) << file;
        for (const auto& node : nodes) {
            EXPECT_EQ(node->name, "Plate");
            const CountedPtr<GeometryTriangles> mesh = MeshOf(*scene, *node);
            ASSERT_TRUE(mesh);
            // The four-cornered face stays one run of four indices; split into two triangles it
            // would have six.
            EXPECT_EQ(mesh->indices, (std::vector<std::uint32_t>{0, 1, 2, 3}));
            const CountedPtr<Material> material = MaterialOf(*scene, *node);
            ASSERT_TRUE(material);
            // The file gives three colour components; the fourth, alpha, is 1.
            EXPECT_EQ(material->diffuse, (Vector4{0, 0, 1, 1}));
        }
        // Both share one geometry; the copy sits 5 to the right of the original.
        EXPECT_EQ(nodes[0]->geometryID.load(), nodes[1]->geometryID.load());
        // Transforming the local origin gives the node's position in the world, with the
        // translations of all its parents added up.
        const Vector3 a = scene->GetNodeWorldMatrix(nodes[0]->id.load()).TransformPoint({0, 0, 0});
        const Vector3 b = scene->GetNodeWorldMatrix(nodes[1]->id.load()).TransformPoint({0, 0, 0});
        EXPECT_EQ(a, (Vector3{0, 0, 1})) << file;
        EXPECT_EQ(b, (Vector3{5, 0, 1})) << file;
    }
    DrainLog();
    EXPECT_TRUE(log.Contains("<IOVrml>Scene parsed in "));
}

TEST_F(IOVrmlTest, ABrokenFileKeepsWhatWasReadAndIsStillAnnounced)
{
    // The Box has two numbers where its size needs three. It follows the complete SCENE text, so
    // both Plate nodes are read before the error.
    const std::string broken = dir.Write("broken.wrl", SCENE + "Shape { geometry Box { size 1 2 } }\n");
    // Only the first 60 bytes of the gzip data remain, and no geometry is expected from them.
    const std::string truncated = dir.Write("cut.wrz", Gzip(SCENE).substr(0, 60));
    const std::string empty = dir.Write("empty.wrl", "");
    const std::size_t kept[] = {3, 0, 0};   // the parts read before the bad Box, and its node
    // Runs along with the loop, so the files below must stay in the order of kept.
    std::size_t k = 0;
    for (const std::string& file : {broken, truncated, empty}) {
        CountedPtr<Scene> scene = ImportIntoExistingScene(file);
        ASSERT_TRUE(scene) << file;
        EXPECT_EQ(GeometryNodes(*scene).size(), kept[k++]) << file;
    }
    EXPECT_TRUE(Logged("<VRMLParser>Scene not loaded properly", 1));
}

// Stands in for the program's images: a picture becomes a stand-in image and is counted.
class CountingToolkit : public PixelImageToolkit {
public:
    CountedPtr<Image> FromPixels(const PixelPicture& picture, int, bool) override
    {
        // A picture whose data does not match its size at three bytes a pixel gives a null image
        // and is not counted, so the total at the end of the test also vouches for the data.
        if (picture.rgb.size() != std::size_t(3 * picture.width * picture.height)) return {};
        ++made;
        return Testing::RecordingImage::Create();
    }
    CountedPtr<Image> Decode(std::span<const std::uint8_t>, int) override { return {}; }
    bool Pixels(const Image&, int, PixelPicture&) override { return false; }
    std::atomic<int> made{0};
};

TEST_F(IOVrmlTest, PrototypesPicturesBackgroundsAndTextureTransformsReachTheScene)
{
    CountingToolkit toolkit;
    // Set hands back the toolkit that was in place, which has to be kept for restoring it.
    PixelImageToolkit* before = PixelImageToolkit::Set(&toolkit);
    // The second line of the text matters: it marks the file as one whose vertex colours are read
    // as texture coordinates. The two shapes differ in their position and in where the material
    // comes from, the Red prototype or a plain Material.
    const std::string file = dir.Write("looks.wrl", "#VRML V2.0 utf8\n# VRML file written by the visualization toolkit\n"
        "PROTO Red [ field SFFloat t 0 ] { Material { diffuseColor 1 0 0 } }\n"
        "PROTO Tile [ ] { Group { } }\nTile { }\n"
        "Transform { translation 2 0 0 children Shape {\n"
        "    appearance Appearance { material Red { t 1 }\n"
        "      texture PixelTexture { image 2 1 3 0xFF0000 0x00FF00 }\n"
        "      textureTransform TextureTransform { translation 0.5 0 } }\n"
        "    geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 1 1 0] } coordIndex [0 1 2]\n"
        "      color Color { color [0.25 0.5 0.75, 0 0 0, 0 0 0] } } } }\n"
        "Transform { translation 4 0 0 children Shape {\n"
        "    appearance Appearance { material Material { diffuseColor 0 0 1 }\n"
        "      texture PixelTexture { image 2 1 3 0xFF0000 0x00FF00 }\n"
        "      textureTransform TextureTransform { translation 0.5 0 } }\n"
        "    geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 1 1 0] } coordIndex [0 1 2]\n"
        "      color Color { color [0.25 0.5 0.75, 0 0 0, 0 0 0] } } } }\n"
        "DEF Sky Background { skyColor 0 0 1 groundColor 0 1 0 }\n");
    CountedPtr<Scene> scene = Import(file);
    // The toolkit is a local object, so the global pointer must be put back before the function
    // ends. Doing it ahead of the ASSERT covers the early return too.
    PixelImageToolkit::Set(before);
    ASSERT_TRUE(scene);
    DrainLog();   // the pictures travel through the main queue
    const auto nodes = GeometryNodes(*scene);
    ASSERT_EQ(nodes.size(), 2u);
    const float xs[] = {2, 4};
    // Red comes from the body of the prototype, blue from the second shape's own Material.
    const Vector4 colours[] = {{1, 0, 0, 1}, {0, 0, 1, 1}};
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(scene->GetNodeWorldMatrix(nodes[k]->id.load()).TransformPoint({0, 0, 0}), (Vector3{xs[k], 0, 0}));
        const CountedPtr<Material> material = MaterialOf(*scene, *nodes[k]);
        ASSERT_TRUE(material);
        EXPECT_EQ(material->diffuse, colours[k]);
        // The PROTO's instance names its material; the PROTO node statement made nothing.
        if (k == 0) {
            EXPECT_EQ(material->name, "Red");
        }
        // Each instance's picture is cached under its own name, which the material names.
        EXPECT_TRUE(material->imageName.EndsWith(k == 0 ? "#PixelTexture" : "#PixelTexture_0")) << material->imageName;
        EXPECT_TRUE(kernel->GetSceneManager()->LoadImage(material->imageName, false, -1, material->imageName, false, 0));
        // The colour (0.25, 0.5, 0.75) is the texture coordinate (0.25, 0.5), then moved by 0.5 in s.
        const CountedPtr<GeometryTriangles> mesh = MeshOf(*scene, *nodes[k]);
        ASSERT_TRUE(mesh);
        ASSERT_EQ(mesh->texCoords.size(), 3u);
        EXPECT_NEAR(mesh->texCoords[0].u, 0.75, 1e-6);
        EXPECT_NEAR(mesh->texCoords[0].v, 0.5, 1e-6);
    }
    // The two textures hold the same pixels but are separate nodes, so each makes an image of its
    // own.
    EXPECT_EQ(toolkit.made.load(), 2);
    std::vector<CountedPtr<SceneNode>> backgrounds;
    scene->GetNodesByType(SceneNode::BACKGROUND, backgrounds);
    ASSERT_EQ(backgrounds.size(), 1u);
    EXPECT_EQ(backgrounds[0]->name, "Sky");
    // The cast is sound because the list was filled by asking for nodes of type BACKGROUND.
    const CountedPtr<Material> sky = scene->GetMaterial(static_cast<const BackgroundNode&>(*backgrounds[0]).materialID.load());
    ASSERT_TRUE(sky);
    // A background's two colours share one material: the sky goes into diffuse and the ground into
    // emission.
    EXPECT_EQ(sky->diffuse, (Vector4{0, 0, 1, 1}));
    EXPECT_EQ(sky->emission, (Vector4{0, 1, 0, 1}));
}

}  // namespace
}  // namespace KELO
