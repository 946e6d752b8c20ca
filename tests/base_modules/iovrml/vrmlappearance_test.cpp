// What a VRML file's looks become: pictures the file holds itself, backgrounds, texture transforms and
// the colours that the visualization toolkits write in place of texture coordinates.
#include "iovrml/vrmlparser.h"

#include "base_modules/iovrml/vrmltesting.h"
#include "image/imagepixellimit.h"
#include "kernel/events/event.h"
#include "scene/materials/material.h"
#include "scene/nodes/scenenode.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace KELO {
namespace {

using Testing::LogCapture;
using Testing::ParseVrml;
using Testing::RecordingVrmlSink;

// The bare header, without a line naming the program that wrote the file. Colours in files that
// begin like this do not turn into texture coordinates; tests that want that use other headers.
const std::string HEADER = "#VRML V2.0 utf8\n";

// The materials posted, in order.
std::vector<const Material*> Materials(const RecordingVrmlSink& sink)
{
    std::vector<const Material*> out;
    // The pointers lead to materials held by the sink's events, so the sink has to outlive the
    // returned list.
    for (const Event* e : sink.OfType(Event::SCENE_MATERIAL_ADD)) out.push_back(PayloadOf<Event::SCENE_MATERIAL_ADD>(*e).material.Get());
    return out;
}

TEST(VRMLAppearance, PixelTexturesBecomePicturesWhenTheirSizesHoldTheirData)
{
    // The expected picture has three rgb bytes per pixel, for grey images too, and one alpha byte
    // per pixel if the image has alpha. A null warning means that the log is not checked.
    struct Case {
        const char* name;
        std::string image;
        int width, height;
        std::vector<std::uint8_t> rgb, alpha;   // empty rgb: no picture
        const char* warning;
    };
    // An image is its width, height and number of components, then one number per pixel with the
    // components packed from the highest byte down. 0xFF000080 with four components gives the
    // colour (255, 0, 0) and alpha 0x80 = 128; 0x40C0 with two gives grey 0x40 and alpha 0xC0.
    // "short data" would need 3 * 3 = 9 values and has 3. The empty image is valid: it gives no
    // picture and names no warning.
    const Case cases[] = {
        {"rgb", "2 1 3 0xFF0000 0x00FF00", 2, 1, {255, 0, 0, 0, 255, 0}, {}, nullptr},
        {"rgba", "1 1 4 0xFF000080", 1, 1, {255, 0, 0}, {128}, nullptr},
        {"grey", "2 1 1 7 200", 2, 1, {7, 7, 7, 200, 200, 200}, {}, nullptr},
        {"grey and alpha", "1 1 2 0x40C0", 1, 1, {0x40, 0x40, 0x40}, {0xC0}, nullptr},
        {"short data", "3 3 3 1 2 3", 0, 0, {}, {}, "holds only 3 values"},
        {"huge size", "1000000 1000000 3 1 2 3", 0, 0, {}, {}, "larger than the image limit"},
        {"negative size", "-5 4 3 1 2", 0, 0, {}, {}, "larger than the image limit or malformed"},
        {"bad components", "1 1 9 5", 0, 0, {}, {}, "with 9 components"},
        {"empty", "0 0 0", 0, 0, {}, {}, nullptr},
    };
    for (const Case& c : cases) {
        LogCapture log;
        RecordingVrmlSink sink;
        // repeatS directly after the image and a second shape after the first show where parsing
        // resumes. If a rejected image left values unread or took too many, the clamp flag or the
        // second geometry would be missing.
        ASSERT_TRUE(ParseVrml(HEADER + "Shape { appearance Appearance { texture DEF Pix PixelTexture { image " + c.image +
                                  " repeatS FALSE } }\n geometry Box { } }\nShape { geometry Sphere { } }\n",
                              sink))
            << c.name;
        // The file goes on past the image, whatever it held.
        EXPECT_EQ(sink.Geometries().size(), 2u) << c.name;
        const std::vector<const Material*> materials = Materials(sink);
        ASSERT_FALSE(materials.empty()) << c.name;
        const wxString& texture = materials[0]->imageName;
        // The material names the texture even when the image was refused; only the picture itself
        // is then missing.
        EXPECT_TRUE(texture.EndsWith("#Pix")) << c.name << ": " << texture;
        EXPECT_EQ(materials[0]->textureFlags & Material::TEXTURE_WRAP_U_MASK, Material::TEXTURE_WRAP_U_CLAMP) << c.name;
        if (c.rgb.empty()) {
            EXPECT_TRUE(sink.pictures.empty()) << c.name;
        } else {
            ASSERT_EQ(sink.pictures.size(), 1u) << c.name;
            // The picture must be posted under exactly the name the material uses, since that name
            // is what links the two.
            EXPECT_EQ(sink.pictures[0].first, texture) << c.name;
            const PixelPicture& p = sink.pictures[0].second;
            EXPECT_EQ(p.width, c.width) << c.name;
            EXPECT_EQ(p.height, c.height) << c.name;
            EXPECT_EQ(p.rgb, c.rgb) << c.name;
            EXPECT_EQ(p.alpha, c.alpha) << c.name;
        }
        if (c.warning) EXPECT_TRUE(log.Contains(c.warning)) << c.name;
    }
}

TEST(VRMLAppearance, PixelTexturesOfTwoFilesKeepApartAndAreBoundedByTheImageLimit)
{
    // The texture has no DEF name, so both files would give it the same one if the path of the
    // file were not part of it. The text is passed in directly, and the paths need not exist.
    const std::string text = HEADER + "Shape { appearance Appearance { texture PixelTexture { image 2 2 1 1 2 3 4 } } }\n";
    RecordingVrmlSink a, b;
    ASSERT_TRUE(ParseVrml(text, a, "/nonexistent/a.wrl"));
    ASSERT_TRUE(ParseVrml(text, b, "/nonexistent/b.wrl"));
    ASSERT_EQ(a.pictures.size(), 1u);
    ASSERT_EQ(b.pictures.size(), 1u);
    EXPECT_NE(a.pictures[0].first, b.pictures[0].first);

    // The setting that bounds decoded files bounds these pictures too.
    const std::uint64_t before = ImagePixelLimit();
    // The picture has 2 * 2 = 4 pixels, one more than allowed here. The limit is shared by the
    // whole process, so the old value is put back right after parsing and before the checks.
    SetImagePixelLimit(3);
    LogCapture log;
    RecordingVrmlSink limited;
    ASSERT_TRUE(ParseVrml(text, limited));
    SetImagePixelLimit(before);
    EXPECT_TRUE(limited.pictures.empty());
    EXPECT_TRUE(log.Contains("larger than the image limit"));
}

TEST(VRMLAppearance, BackgroundsBecomeBackgroundNodesWithTheirMaterial)
{
    // loads counts textures requested as a single file, and sides counts images posted one by one
    // as sides of a cube.
    struct Case {
        const char* name;
        std::string fields;
        Vector4 diffuse, emission;
        std::string texture;   // after the folder; empty: none
        bool cube;
        std::size_t loads, sides;
    };
    const Vector4 white{1, 1, 1, 1}, black{0, 0, 0, 1};
    // frontUrl is a list and the others are single strings, so both spellings are covered.
    const std::string six = "rightUrl \"r.png\" leftUrl \"l.png\" topUrl \"t.png\" bottomUrl \"b.png\" backUrl \"k.png\" frontUrl [\"f.png\"]";
    // Of several sky colours the first is used; without fields the sky is white and the ground
    // black. A single picture file stays a flat texture, while the single .dds file is taken as a
    // whole cube map. In the last case the path climbing out of the folder is dropped, and the one
    // side left is treated like a single picture.
    const Case cases[] = {
        {"colours", "skyColor [0 0 1, 1 1 1] skyAngle [1.5] groundColor 0 1 0 groundAngle 1.5", {0, 0, 1, 1}, {0, 1, 0, 1}, "", false, 0, 0},
        {"none", "", white, black, "", false, 0, 0},
        {"front only", "frontUrl \"sky.png\"", white, black, "sky.png", false, 1, 0},
        {"one file for all sides", "backUrl \"env.dds\"", white, black, "env.dds", true, 1, 0},
        {"six sides", six, white, black, "r.png", true, 0, 6},
        {"a side outside the folder", "rightUrl \"../../x.png\" topUrl \"t.png\"", white, black, "t.png", false, 1, 0},
    };
    for (const Case& c : cases) {
        LogCapture log;
        RecordingVrmlSink sink;
        // The second, unnamed background is there to show that each gets a node and a material of
        // its own. The path given for the file supplies the folder that the picture names are
        // joined to.
        ASSERT_TRUE(ParseVrml(HEADER + "DEF Sky Background { " + c.fields + " }\nBackground { }\n", sink, "/models/world/test.wrl")) << c.name;
        const std::vector<const Event*> adds = sink.OfType(Event::SCENE_NODE_ADD);
        ASSERT_EQ(adds.size(), 2u) << c.name;
        const SceneNode& node = *PayloadOf<Event::SCENE_NODE_ADD>(*adds[0]).node;
        EXPECT_EQ(node.type, SceneNode::BACKGROUND) << c.name;
        EXPECT_EQ(node.name, "Sky") << c.name;
        const std::vector<const Material*> materials = Materials(sink);
        ASSERT_EQ(materials.size(), 2u) << c.name;
        const Material& m = *materials[0];
        EXPECT_EQ(m.diffuse, c.diffuse) << c.name;
        EXPECT_EQ(m.emission, c.emission) << c.name;
        // Each background names its own material.
        const std::vector<const Event*> sets = sink.OfType(Event::SCENE_NODE_MATERIAL_SET);
        ASSERT_EQ(sets.size(), 2u) << c.name;
        EXPECT_EQ(PayloadOf<Event::SCENE_NODE_MATERIAL_SET>(*sets[0]).nodeID, node.id.load()) << c.name;
        // Nodes refer to materials by name, so the text of the request has to equal the name of
        // the posted material, and two backgrounds must not share one.
        EXPECT_EQ(PayloadOf<Event::SCENE_NODE_MATERIAL_SET>(*sets[0]).text, m.name) << c.name;
        EXPECT_NE(m.name, materials[1]->name) << c.name;
        if (c.texture.empty()) {
            EXPECT_TRUE(m.imageName.empty()) << c.name;
        } else {
            // With six sides the material takes the name of the right side's file, and the six
            // images are posted under that same name with their index.
            EXPECT_EQ(m.imageName, wxString::FromUTF8("/models/world/" + c.texture)) << c.name;
            // A textured background must show its picture as it is, without lighting, and clamping
            // keeps the opposite edge from bleeding in at the borders.
            EXPECT_TRUE(m.renderStateFlags & Material::RENDER_UNLIT) << c.name;
            EXPECT_EQ(m.textureFlags & (Material::TEXTURE_WRAP_U_MASK | Material::TEXTURE_WRAP_V_MASK),
                      Material::TEXTURE_WRAP_U_CLAMP | Material::TEXTURE_WRAP_V_CLAMP)
                << c.name;
            EXPECT_EQ((m.textureFlags & Material::TEXTURE_CUBE_MAP) != 0, c.cube) << c.name;
        }
        // The two ways exclude each other in these cases: six sides are posted as images with no
        // texture load, a single file is one load with no images.
        EXPECT_EQ(sink.textures.size(), c.loads) << c.name;
        ASSERT_EQ(sink.images.size(), c.sides) << c.name;
        for (std::size_t k = 0; k < c.sides; ++k) {
            const auto& image = PayloadOf<Event::SCENE_IMAGE_ADD>(*sink.images[k]);
            EXPECT_EQ(image.index, int(k)) << c.name;
            EXPECT_EQ(image.name, m.imageName) << c.name;
            // The sides around the horizon are mirrored both ways; top and bottom are not.
            EXPECT_EQ(image.value, (k == 2 || k == 3) ? 0 : 3) << c.name;
        }
    }
}

TEST(VRMLAppearance, TextureTransformMovesTheShapesTextureCoordinates)
{
    struct Case {
        const char* name;
        std::string transform;
        Vector2 from, to;
    };
    // The move comes first, then rotation and scale about the centre. Quarter turn: (1, 0.5) less
    // the centre is (0.5, 0), turned (0, 0.5), and with the centre added again (0.5, 1). Second
    // case: (0, 0) moves to (1, 0), less the centre (0, -1), scaled (0, -3), plus the centre (1,
    // -2). Every case is parsed as a file of its own, so "USE TT" finds no TT defined there and
    // leaves the coordinates alone.
    const Case cases[] = {
        {"quarter turn about the middle", "TextureTransform { rotation 1.5707963 center 0.5 0.5 }", {1, 0.5f}, {0.5f, 1}},
        {"moved, then scaled about the centre", "DEF TT TextureTransform { translation 1 0 scale 2 3 center 1 1 }", {0, 0}, {1, -2}},
        {"none", "NULL", {1, 0.5f}, {1, 0.5f}},
        {"a use", "USE TT", {1, 0.5f}, {1, 0.5f}},
    };
    for (const Case& c : cases) {
        // The transform applies whether the appearance comes before the geometry or after it.
        for (const bool appearanceFirst : {true, false}) {
            const std::string appearance = "appearance Appearance { textureTransform " + c.transform + " }\n";
            // Only the first corner carries the coordinate under test; the other two are there to
            // complete the face.
            const std::string geometry = "geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 1 1 0] } coordIndex [0 1 2]\n"
                                         "  texCoord TextureCoordinate { point [" +
                                         std::to_string(c.from.u) + " " + std::to_string(c.from.v) + ", 0 0, 0 0] } }\n";
            RecordingVrmlSink sink;
            ASSERT_TRUE(ParseVrml(HEADER + "Shape { " + (appearanceFirst ? appearance + geometry : geometry + appearance) + "}\n", sink))
                << c.name;
            ASSERT_EQ(sink.Geometries().size(), 1u) << c.name;
            const GeometryTriangles& g = *sink.Geometries()[0];
            ASSERT_EQ(g.texCoords.size(), 3u) << c.name;
            EXPECT_NEAR(g.texCoords[0].u, c.to.u, 1e-5) << c.name << (appearanceFirst ? "" : ", geometry first");
            EXPECT_NEAR(g.texCoords[0].v, c.to.v, 1e-5) << c.name << (appearanceFirst ? "" : ", geometry first");
        }
    }
    // The geometry is posted before the node that shows it.
    RecordingVrmlSink sink;
    ASSERT_TRUE(ParseVrml(HEADER + "Shape { geometry Box { } }", sink));
    std::vector<std::int32_t> types;
    for (const EventPtr& r : sink.requests) types.push_back(r->type);
    // Each SET comes after the ADD of both things it connects, so a receiver working through the
    // requests in order already has them. The shape has no appearance and is still given a
    // material.
    EXPECT_EQ(types, (std::vector<std::int32_t>{Event::SCENE_NODE_ADD, Event::SCENE_GEOMETRY_ADD, Event::SCENE_NODE_GEOMETRY_SET,
                                                Event::SCENE_MATERIAL_ADD, Event::SCENE_NODE_MATERIAL_SET}));
}

TEST(VRMLAppearance, VisualizationToolkitColoursBecomeTextureCoordinates)
{
    // The comment line after the header tells the parser which program wrote the file, and so
    // which colour channels hold the coordinates: red and green for this one, red and blue for the
    // #META_post form. The colour (0.25, 0.5, 0.75) becomes (0.25, 0.5) or (0.25, 0.75).
    const std::string toolkit = "#VRML V2.0 utf8\n# VRML file written by the visualization toolkit\n";
    const std::string meta = "#VRML V2.0 utf8\n#META_post 4.2\n";
    // Four points and two triangles that share the edge from point 0 to point 2. Whether those two
    // points can stay shared is what the number of expected coordinates shows.
    const std::string coords = "coord Coordinate { point [0 0 0, 1 0 0, 1 1 0, 0 1 0] } coordIndex [0 1 2 -1 0 2 3 -1]\n";
    const std::string colours = "color Color { color [0.25 0.5 0.75, 0.1 0.2 0.3, 0.4 0.5 0.6, 0.7 0.8 0.9] }\n";
    struct Case {
        const char* name;
        std::string header, fields;
        bool customized;
        std::vector<Vector2> texCoords;   // of the vertices in order; empty: none
    };
    // With a colour per point the faces share vertices and four coordinates are enough. With
    // colorIndex or a colour per face, points 0 and 2 have a different coordinate in each face and
    // must be split, which makes six. In "indexed" the first face uses colour 3 throughout and the
    // second colour 0. The last two cases lack either the marking header or the import option, and
    // get no coordinates at all.
    const Case cases[] = {
        {"toolkit, per vertex", toolkit, colours, true, {{0.25f, 0.5f}, {0.1f, 0.2f}, {0.4f, 0.5f}, {0.7f, 0.8f}}},
        {"post-processor, per vertex", meta, colours, true, {{0.25f, 0.75f}, {0.1f, 0.3f}, {0.4f, 0.6f}, {0.7f, 0.9f}}},
        {"indexed", toolkit, colours + "colorIndex [3 3 3 -1 0 0 0 -1]", true,
         {{0.7f, 0.8f}, {0.7f, 0.8f}, {0.7f, 0.8f}, {0.25f, 0.5f}, {0.25f, 0.5f}, {0.25f, 0.5f}}},
        {"per face", toolkit, colours + "colorPerVertex FALSE", true,
         {{0.25f, 0.5f}, {0.25f, 0.5f}, {0.25f, 0.5f}, {0.1f, 0.2f}, {0.1f, 0.2f}, {0.1f, 0.2f}}},
        {"colours win over texture coordinates", toolkit, colours + "texCoord TextureCoordinate { point [9 9, 9 9, 9 9, 9 9] }", true,
         {{0.25f, 0.5f}, {0.1f, 0.2f}, {0.4f, 0.5f}, {0.7f, 0.8f}}},
        {"other files", HEADER, colours, true, {}},
        {"customized import off", toolkit, colours, false, {}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        RecordingVrmlSink sink;
        ASSERT_TRUE(ParseVrml(c.header + "Shape { geometry IndexedFaceSet { " + coords + c.fields + " } }\n", sink, "/nonexistent/test.wrl",
                              c.customized))
            << c.name;
        ASSERT_EQ(sink.Geometries().size(), 1u) << c.name;
        const GeometryTriangles& g = *sink.Geometries()[0];
        // The sizes must agree before the loop below indexes both lists.
        ASSERT_EQ(g.texCoords.size(), c.texCoords.size()) << c.name;
        // Corners in the order the faces give them.
        for (std::size_t k = 0; k < c.texCoords.size(); ++k) {
            EXPECT_NEAR(g.texCoords[k].u, c.texCoords[k].u, 1e-6) << c.name << " vertex " << k;
            EXPECT_NEAR(g.texCoords[k].v, c.texCoords[k].v, 1e-6) << c.name << " vertex " << k;
        }
    }
    // A colour index beyond the colours drops its face, as any bad index does.
    LogCapture log;
    RecordingVrmlSink sink;
    // There are four colours, so index 9 is out of range. The second face is dropped and the first
    // keeps its three indices.
    ASSERT_TRUE(ParseVrml(toolkit + "Shape { geometry IndexedFaceSet { " + coords + colours + "colorIndex [0 1 2 -1 0 1 9 -1] } }\n", sink));
    ASSERT_EQ(sink.Geometries().size(), 1u);
    EXPECT_EQ(sink.Geometries()[0]->indices.size(), 3u);
    // The vertices left must still match the coordinates: an index past texCoords would mean that
    // dropping the face left the two lists out of step.
    for (std::uint32_t i : sink.Geometries()[0]->indices) EXPECT_LT(i, sink.Geometries()[0]->texCoords.size());
}

}  // namespace
}  // namespace KELO
