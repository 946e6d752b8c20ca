// The block writer at the byte level: what each block holds, the widths it chooses, what it refuses, the
// compressed sections, and that the reader takes back what it wrote.
#include "base_modules/iokelo/kelostreamtesting.h"

#include "base/loghelper.h"
#include "core/image/imagefiles.h"
#include "image/imagedds.h"
#include "image/imagehdr.h"
#include "iokelo/keloserializer.h"
#include "scene/nodes/geometrynode.h"
#include "scene/geometry/geometrytext.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/materials/light.h"
#include "scene/materials/material.h"
#include "scene/scenemanager.h"
#include "scene/nodes/soundsourcenode.h"
#include "scene/variants/variantcamera.h"
#include "scene/variants/variantgeometry.h"
#include "scene/variants/variantset.h"
#include "support/assertioncounter.h"
#include "support/logcapture.h"
#include "support/memorystream.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

using namespace Testing;

// A writer over memory, with its own ID maps and an image cache of its own.
struct MemoryWriter {
    // Without images the writer gets a null image cache, which is enough for the tests that write
    // no image blocks.
    explicit MemoryWriter(bool withImages = false) : images(nullptr), writer(out, geometries, nodes, variants, withImages ? &images : nullptr) {}
    std::string Finish()
    {
        // Finish has to run before the buffer is read, because it also closes a compressed section
        // that is still open. Reading the contents first would miss those blocks.
        EXPECT_TRUE(writer.Finish());
        return Contents(out);
    }

    // The writer is built from the buffer, the maps and the cache, and members are constructed in
    // declaration order and destroyed in reverse. It therefore has to stay last.
    wxMemoryOutputStream out;
    OutputIdMap geometries, nodes, variants;
    SceneManager images;
    KELOSerializer writer;
};

CountedPtr<Material> PlainMaterial(const wxString& name)
{
    CountedPtr<Material> material(new Material(name));
    material->diffuse = {0.5f, 0.5f, 0.5f, 1};
    return material;
}

class KELOSerializerTest : public testing::Test {
protected:
    // The fixture is built anew for each test, so a message logged by one test cannot satisfy a
    // check in another.
    LogCapture log;
    TempDir dir;
};

// File IDs are handed out from 0 at the first mention, separately for each map. Node 12 becomes 0
// and node 40 becomes 1, while geometry 9 becomes 0 in the geometry map. Later blocks reuse these
// numbers, so reordering the calls changes the expected bytes.
TEST_F(KELOSerializerTest, NodeBlocksHoldFileIDsInTheOrderTheyAreMet)
{
    MemoryWriter w;
    SceneNode node("wheel", SceneNode::GEOMETRY);
    node.SetID(12);
    node.SetActive(0);
    w.writer.SCENE_NODE_ADD(node, 40);
    w.writer.SCENE_NODE_MATRIX_SET(40, Matrix4::Identity);
    w.writer.SCENE_NODE_GEOMETRY_SET(12, 9);
    w.writer.SCENE_NODE_MATERIAL_SET(12, wxString::FromUTF8("Stahl \xC3\xBC"));
    // The child value is no node ID and passes by the ID map. It is written as a signed 32-bit
    // number, so -2 appears as 0xFFFFFFFE.
    w.writer.SCENE_NODE_SWITCH_CHILD_SET(40, -2);
    w.writer.SCENE_NODE_LOD_RANGE_SET(40, 12, 2.5f);
    const std::string expected = StreamBytes()
                                     .U8(SDT_SCENE_NODE_ADD).U8(0).U8(3).U32(0).U32(1).U8(0).Text("wheel")
                                     .U8(SDT_SCENE_NODE_MATRIX_SET).U8(0).U32(1).Identity()
                                     .U8(SDT_SCENE_NODE_GEOMETRY_SET).U8(0).U32(0).U32(0)
                                     .U8(SDT_SCENE_NODE_MATERIAL_SET).U8(0).U32(0).Text("Stahl \xC3\xBC")
                                     .U8(SDT_SCENE_NODE_SWITCH_CHILD_SET).U8(0).U32(1).U32(0xFFFFFFFE)
                                     .U8(SDT_SCENE_NODE_LOD_RANGE_SET).U8(0).U32(1).U32(0).F32(2.5f)
                                     .Bytes();
    EXPECT_EQ(w.Finish(), expected);
}

// Text that no UTF-8 can hold (a character beyond U+10FFFF, which wxWidgets' decoder lets through from
// malformed bytes) is written as U+FFFD, without the toolkit's assertion, which opens a dialog that blocks
// the program.
TEST_F(KELOSerializerTest, TextBeyondUnicodeIsWrittenAsTheReplacementCharacter)
{
    // The counter has to exist before the malformed name is built, so that assertions are counted
    // from the first use of the character onwards.
    Testing::AssertionCounter assertions;
    wxString name("a");
    // 0x110000 is the first value past the last Unicode code point, U+10FFFF. The letters on both
    // sides show that only this one character is replaced and that the text after it survives.
    name += wxUniChar(0x110000);
    name += "z";
    MemoryWriter w;
    SceneNode node(name, SceneNode::GEOMETRY);
    node.SetID(12);
    w.writer.SCENE_NODE_ADD(node, 40);
    w.writer.SCENE_NODE_MATERIAL_SET(12, name);
    // U+FFFD is EF BF BD in UTF-8. The name takes two routes, as a node name and as a material
    // name, and both have to replace the character. The active byte is 1 here because the node
    // keeps its default state.
    const std::string expected = StreamBytes()
                                     .U8(SDT_SCENE_NODE_ADD).U8(0).U8(3).U32(0).U32(1).U8(1).Text("a\xEF\xBF\xBDz")
                                     .U8(SDT_SCENE_NODE_MATERIAL_SET).U8(0).U32(0).Text("a\xEF\xBF\xBDz")
                                     .Bytes();
    EXPECT_EQ(w.Finish(), expected);
    EXPECT_EQ(assertions.Failures(), 0);
}

TEST_F(KELOSerializerTest, LightsAndSoundSourcesWriteEveryValue)
{
    // The expected bytes also pin default values. Only maxDistance (50) is set among the first six
    // floats after the sound's state, and only offsetSeconds (2) among the last four, so a changed
    // default in SoundSourceNode fails this test too.
    MemoryWriter w;
    Light light;
    light.type = Light::SPOT;
    light.diffuse = {1, 0.5f, 0.25f, 3};
    light.angle = 20;
    light.exponent = 4;
    light.attenuation = {1, 0.5f, 0.25f};
    light.name = "spot.ies";
    // Lights and sounds are addressed through the same node map, so node 5 gets file ID 0 and node
    // 6 gets file ID 1.
    w.writer.SCENE_NODE_LIGHT_SET(5, light);
    SoundSourceNode sound("horn");
    sound.gain = 0.8f;
    sound.looping = 1;
    sound.state = static_cast<std::int32_t>(SoundState::STOP);
    sound.maxDistance = 50;
    sound.direction = {0, 0, -1};
    sound.offsetSeconds = 2;
    sound.dataSource = "horn.wav";
    w.writer.SCENE_NODE_SOUND_SOURCE_SET(6, sound);
    const std::string expected = StreamBytes()
                                     .U8(SDT_SCENE_NODE_LIGHT_SET).U8(0).U32(0).U8(2).F32(20).F32(4).Floats({1, 0.5f, 0.25f, 3})
                                     .Floats({1, 0.5f, 0.25f}).F32(3).Text("spot.ies")
                                     .U8(SDT_SCENE_NODE_SOUND_SOURCE_SET).U8(0).U32(1).F32(0.8f).U8(1).U8(3)
                                     .Floats({0, 1, 1, 1, 50, 1}).Floats({0, 0, -1}).Floats({360, 360, 0, 2}).Text("horn.wav")
                                     .Bytes();
    EXPECT_EQ(w.Finish(), expected);
}

// A mesh of vertexCount vertices on a line, indexCount indices over them and a triangle list every three.
CountedPtr<GeometryTriangles> LineMesh(std::uint32_t id, std::uint32_t vertexCount, std::uint32_t indexCount)
{
    CountedPtr<GeometryTriangles> mesh(new GeometryTriangles(id));
    for (std::uint32_t v = 0; v < vertexCount; ++v) mesh->vertices.push_back({float(v), 1, 2});
    // The modulo keeps each index below vertexCount, which must not be 0 when there are indices.
    // With 3 vertices the indices run 0, 1, 2, 0, 1, 2 and so on, so a mesh can have many indices
    // and still need only one byte for each.
    for (std::uint32_t i = 0; i < indexCount; ++i) mesh->indices.push_back(i % vertexCount);
    // There are two records whatever the mesh size. The size formula in the width test counts on
    // that with its 2 * recordBytes.
    mesh->primitives = {{0, GeometryTriangles::TRI_LIST}, {3, GeometryTriangles::QUADS}};
    return mesh;
}

TEST_F(KELOSerializerTest, IndexAndStartWidthsShrinkWithTheirCountsAndReadBack)
{
    // The cases sit on both sides of each limit. The index width follows the vertex count: 256
    // vertices have 255 as highest index and need one byte, 257 need two and 65537 need three. The
    // record size follows the index count: it grows from 3 to 4 bytes between 65536 and 65537
    // indices, although the starts in the mesh are just 0 and 3.
    const struct {
        std::uint32_t vertices, indices;
        std::size_t indexBytes, recordBytes;
    } cases[] = {{256, 300, 1, 3}, {257, 300, 2, 3}, {3, 65536, 1, 3}, {3, 65537, 1, 4}, {65537, 65537, 3, 4}};
    for (const auto& c : cases) {
        MemoryWriter w;
        const CountedPtr<GeometryTriangles> mesh = LineMesh(4, c.vertices, c.indices);
        ASSERT_TRUE(w.writer.SCENE_GEOMETRY_ADD(*mesh));
        const std::string bytes = w.Finish();
        // Each vertex takes 12 bytes, three floats of 4. For 256 vertices and 300 indices the sum
        // is 22 fixed bytes, 3072 for the vertices, 300 for the indices, 4 more and 6 for the two
        // records: 3404. One more vertex gives 3716, because each index then takes two bytes.
        EXPECT_EQ(bytes.size(), 2 + 4 + 4 + 12 * c.vertices + 4 + 4 + 4 + c.indexBytes * c.indices + 4 + 2 * c.recordBytes)
            << c.vertices << " vertices, " << c.indices << " indices";
        ReadResult read;
        // This writer was never asked for a header, so the test puts one in front of the block
        // before handing it to the reader.
        ReadStream(read, StreamBytes().Header().Raw(bytes).Bytes());
        ASSERT_TRUE(read.ok);
        // The pointer looks into the event that the sink in read holds, so it is valid only as
        // long as read is. If nothing was posted, at(0) throws instead of reading past the end.
        const auto* back = dynamic_cast<const GeometryTriangles*>(PayloadOf<Event::SCENE_GEOMETRY_ADD>(*read.sink.posted.at(0).event).geometry.Get());
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->Equals(mesh.Get()));
        // The indices are compared directly as well, since they are the values that a width chosen
        // too small would cut off.
        EXPECT_EQ(back->indices, mesh->indices);
    }
}

TEST_F(KELOSerializerTest, TextGeometryIsWrittenAndOtherKindsAreRefused)
{
    MemoryWriter w;
    GeometryText text(3);
    text.text = "Label";
    text.size = 2;
    text.majorJustify = GeometryText::END;
    text.fontFamily = 7;
    text.fontName = "Serif";
    text.fontStyle = 0x41;
    EXPECT_TRUE(w.writer.SCENE_GEOMETRY_ADD(text));
    CountedPtr<GeometryTriangles> odd = LineMesh(5, 3, 3);
    // The object is still a GeometryTriangles, only its type field is changed. The refusal shows
    // that the writer goes by that field and not by the C++ class.
    odd->type = Geometry::GEOMETRY_TYPE(2);
    EXPECT_FALSE(w.writer.SCENE_GEOMETRY_ADD(*odd));
    EXPECT_TRUE(log.Has("<KELOSerializer>SCENE_GEOMETRY_ADD: unsupported geometry type 2", LOG_WARNING));
    // The stream holds the text block alone, so the refusal must not leave the beginning of a
    // block behind. Values not set above, such as the 1.0 after the size, are the defaults of
    // GeometryText.
    EXPECT_EQ(w.Finish(), StreamBytes().U8(SDT_SCENE_GEOMETRY_ADD).U8(0).U32(0).U8(3).Text("Label").F32(2).F32(1).U8(3).U8(0)
                              .U8(7).Text("Serif").U8(0x41).Bytes());
    // An ID given to a refused geometry would let later blocks refer to something the stream does
    // not contain.
    EXPECT_FALSE(w.geometries.Find(5)) << "a refused geometry gets no file ID";
}

TEST_F(KELOSerializerTest, AMaterialWithoutShaderEndsWithThreeAndZero)
{
    MemoryWriter w;
    CountedPtr<Material> material = PlainMaterial("grey");
    material->imageName = "/home/user/maps/grey.png";
    material->blendSource = Material::BLEND_SRC_ALPHA;
    material->blendDestination = Material::BLEND_ONE_MINUS_SRC_ALPHA;
    // With true as second argument the folder is dropped from the file name:
    // "/home/user/maps/grey.png" is written as "grey.png".
    ASSERT_TRUE(w.writer.SCENE_MATERIAL_ADD(*material, true));
    const std::string bytes = w.Finish();
    // Where a material with a shader has its kind, its texts and its parameter count, this one has
    // only the bytes 3 and 0.
    const std::string tail = StreamBytes().Text("grey.png").U32(0x302).U32(0x303).U8(3).U8(0).Bytes();
    // The sizes are unsigned. If the stream were shorter than the tail, the subtraction below
    // would wrap to a huge offset and substr would throw, so the test stops here first.
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
}

TEST_F(KELOSerializerTest, TheDefaultLightCountParameterIsNotWritten)
{
    MemoryWriter w;
    CountedPtr<Material> material = PlainMaterial("shaded");
    material->shader = std::make_unique<Shader>();   // "enabledLightCount" only
    material->shader->kind = Shader::KIND_CGFX;
    // Slots 0 to 2 hold program texts and slots 3 to 5 the matching file names. For this kind one
    // text and one name are written, which is why the tail has two strings.
    material->shader->texts[0] = "program";
    // The folder has to go from a path with backslashes too, whatever platform the test runs on.
    material->shader->texts[3] = "C:\\shaders\\fx.cgfx";
    ASSERT_TRUE(w.writer.SCENE_MATERIAL_ADD(*material, true));
    const std::string bytes = w.Finish();
    // The closing 0 is the parameter count. The shader does hold "enabledLightCount", so the count
    // has to be taken after leaving that parameter out, or the reader would expect a parameter
    // that never comes.
    const std::string tail = StreamBytes().U8(Shader::KIND_CGFX).Text("program").Text("fx.cgfx").U8(0).Bytes();
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
}

TEST_F(KELOSerializerTest, ShaderParameterCountsRoundTripUpTo255AndAreRefusedAbove)
{
    // The count is stored in one byte. 127 and 128 lie on both sides of the point where a signed
    // byte turns negative, 255 is the largest count that fits, and 256 would wrap to 0.
    for (std::size_t count : {127u, 128u, 255u, 256u}) {
        log.Clear();
        MemoryWriter w;
        CountedPtr<Material> material = PlainMaterial("many");
        // The new shader already contains its default light count parameter. It does not use up
        // room: 255 parameters added to it are still accepted, and the message for the next case
        // says 256, not 257.
        material->shader = std::make_unique<Shader>();
        for (std::size_t k = 0; k < count; ++k) {
            ShaderParam parameter("p" + std::to_string(k), ShaderParam::INT);
            // Each parameter gets a value of its own, so a swapped or skipped one shows up in the
            // comparison.
            parameter.integer = std::int32_t(k);
            material->shader->params.push_back(parameter);
        }
        const bool written = w.writer.SCENE_MATERIAL_ADD(*material, false);
        const std::string bytes = w.Finish();
        EXPECT_EQ(written, count <= 255) << count;
        if (!written) {
            // The count has to be checked before the first byte goes out. A block broken off
            // halfway would make everything after it unreadable.
            EXPECT_TRUE(bytes.empty());
            EXPECT_TRUE(log.Has("<KELOSerializer>SCENE_MATERIAL_ADD: material 'many' has 256 shader parameters, more than a "
                                "scene file can hold (255); the material is not written",
                                LOG_ERROR));
            continue;
        }
        ReadResult read;
        ReadStream(read, StreamBytes().Header().Raw(bytes).Bytes());
        ASSERT_TRUE(read.ok) << count;
        const Material& back = *PayloadOf<Event::SCENE_MATERIAL_ADD>(*read.sink.posted.at(0).event).material;
        ASSERT_TRUE(back.shader);
        EXPECT_TRUE(back.Equals(*material, MATERIAL_COMPARE_ALL, false)) << count;
    }
}

TEST_F(KELOSerializerTest, EveryParameterTypeAndShaderKindReadsBackEqual)
{
    CountedPtr<Material> material = PlainMaterial("glsl");
    material->ambient = {0.1f, 0.2f, 0.3f, 0.4f};
    material->emission = {0.5f, 0.6f, 0.7f, 0.8f};
    material->shininess = 12;
    material->reflectivity = 0.3f;
    material->depthFunc = 0x201;
    material->textureMix = 0.5f;
    material->renderStateFlags = Material::RENDER_DOUBLE_SIDED | Material::RENDER_UNLIT;
    material->textureFlags = 0x2000AD5;
    material->shader = std::make_unique<Shader>();
    material->shader->kind = Shader::KIND_GLSL;
    material->shader->texts = {"vertex", "fragment", "", "vert.glsl", "frag.glsl", ""};
    // The order matters to the loop below, which compares and subtracts the enumerators
    // themselves.
    const ShaderParam::PARAM_TYPE types[] = {ShaderParam::BOOL, ShaderParam::INT, ShaderParam::FLOAT, ShaderParam::FLOAT2,
                                             ShaderParam::FLOAT3, ShaderParam::COLOR, ShaderParam::SAMPLER2D,
                                             ShaderParam::SAMPLERCUBE, ShaderParam::SAMPLER3D};
    // Each with the value its type uses.
    for (ShaderParam::PARAM_TYPE type : types) {
        ShaderParam parameter("p" + std::to_string(int(type)), type);
        if (type == ShaderParam::BOOL) parameter.integer = 1;
        if (type == ShaderParam::INT) parameter.integer = -7;
        // The distance from FLOAT gives the number of components, which relies on FLOAT to COLOR
        // being consecutive. FLOAT gets one value, 0.5, and COLOR gets four, 0.5 to 3.5. The
        // second condition keeps the samplers out, whose larger distance would run on past the
        // four components.
        for (int v = 0; v <= type - ShaderParam::FLOAT && type <= ShaderParam::COLOR; ++v) parameter.values[std::size_t(v)] = float(v) + 0.5f;
        if (type >= ShaderParam::SAMPLER2D) parameter.text = "map" + std::to_string(int(type)) + ".png";
        material->shader->params.push_back(parameter);
    }
    MemoryWriter w;
    ASSERT_TRUE(w.writer.SCENE_MATERIAL_ADD(*material, false));
    ReadResult read;
    // Read beside the names as written: relative names resolve against the stream's folder.
    ReadStream(read, StreamBytes().Header().Raw(w.Finish()).Bytes(), StreamTrust::SCENE_FILE, "scene.kelo");
    ASSERT_TRUE(read.ok);
    const Material& back = *PayloadOf<Event::SCENE_MATERIAL_ADD>(*read.sink.posted.at(0).event).material;
    EXPECT_TRUE(back.Equals(*material, MATERIAL_COMPARE_ALL, false));
    // The texts are compared slot by slot, including the empty ones at 2 and 5, so a text that
    // moved into a neighbouring slot is noticed.
    EXPECT_EQ(back.shader->texts, material->shader->texts);
}

// ---- images -------------------------------------------------------------------------------------

CountedPtr<Image> FakePicture(int width, int height, bool alpha)
{
    CountedPtr<FakeImage> image(new FakeImage(false));
    image->picture.width = width;
    image->picture.height = height;
    // The fill values 7 for colour and 9 for alpha come back in the expected streams as '\7' and
    // '\t'. Changing them here means changing them there.
    image->picture.rgb.assign(std::size_t(width) * height * 3, 7);
    if (alpha) image->picture.alpha.assign(std::size_t(width) * height, 9);
    // A second owner is made from the raw pointer while the first still exists. This relies on the
    // reference count being kept in the image itself.
    return CountedPtr<Image>(image.Get());
}

TEST_F(KELOSerializerTest, AnImageFileSmallerThanItsPixelsIsEmbeddedAsItIs)
{
    // The toolkit installs itself on construction and puts the previous one back on destruction.
    // It has to live while images are written, because the writer gets the pixels of these
    // pictures through it.
    FakePixelToolkit toolkit;
    const std::string small = dir.Write("small.png", std::string(100, 's'));   // 10 x 10 RGB: 300 bytes of pixels
    const std::string large = dir.Write("large.png", std::string(500, 'l'));   // larger than its 400 bytes with alpha
    MemoryWriter w(true);
    w.images.AddImage(wxString::FromUTF8(small), FakePicture(10, 10, false), -1, wxString());
    w.images.AddImage(wxString::FromUTF8(large), FakePicture(10, 10, true), -1, wxString());
    // There is no such file on disk, so the size comparison has nothing to work with and the
    // cached pixels are written instead.
    w.images.AddImage("/nowhere/gone.png", FakePicture(2, 1, false), -1, wxString());
    EXPECT_TRUE(w.writer.SCENE_IMAGE_ADD(wxString::FromUTF8(small), -1, true));
    EXPECT_TRUE(w.writer.SCENE_IMAGE_ADD(wxString::FromUTF8(large), -1, true));
    EXPECT_TRUE(w.writer.SCENE_IMAGE_ADD("/nowhere/gone.png", -1, false));
    // An image that is not in the cache is refused and adds nothing, so the expected stream has
    // three blocks for four calls.
    EXPECT_FALSE(w.writer.SCENE_IMAGE_ADD("/not/cached.png", -1, true));
    StreamBytes expected;
    // The 0xFF is the side -1 as one byte. The 2 after it marks an embedded file, which follows
    // its 32-bit length: 100 bytes of file win over 300 bytes of pixels.
    expected.U8(SDT_SCENE_IMAGE_ADD).Text("small.png").U8(0).U8(0xFF).U8(2).U32(100).Raw(std::string(100, 's'));
    // The 0 after the side marks plain pixels. For this picture the 500-byte file loses against
    // 300 bytes of colour and 100 of alpha.
    expected.U8(SDT_SCENE_IMAGE_ADD).Text("large.png").U8(0).U8(0xFF).U8(0).U16(10).U16(10).Raw(std::string(300, '\7'));
    // A byte of 1 announces the alpha plane. The picture without alpha ends with a 0 in the same
    // place.
    expected.U8(1).Raw(std::string(100, '\t'));
    // Height comes before width: the picture 2 wide and 1 high is written as 1, 2. The other
    // pictures are square and would not show a swap. The path stays whole because the call passed
    // false.
    expected.U8(SDT_SCENE_IMAGE_ADD).Text("/nowhere/gone.png").U8(0).U8(0xFF).U8(0).U16(1).U16(2).Raw(std::string(6, '\7')).U8(0);
    EXPECT_EQ(w.Finish(), expected.Bytes());
}

TEST_F(KELOSerializerTest, APictureBeyondTheSixteenBitSizesIsRefused)
{
    FakePixelToolkit toolkit;
    MemoryWriter w(true);
    // Width and height are 16-bit fields. Without the check, 70000 would be stored as 70000 -
    // 65536 = 4464 and no longer match the pixel data behind it.
    w.images.AddImage("/wide.png", FakePicture(70000, 1, false), -1, wxString());
    EXPECT_FALSE(w.writer.SCENE_IMAGE_ADD("/wide.png", -1, true));
    EXPECT_TRUE(w.Finish().empty());
    EXPECT_TRUE(log.Has("<KELOSerializer>SCENE_IMAGE_ADD: image '/wide.png' of 70000 x 1 pixels is larger than a scene file "
                        "can hold (65535 x 65535); it is not embedded",
                        LOG_ERROR));
}

TEST_F(KELOSerializerTest, DDSImagesKeepTheirBytesAndRadianceImagesTheirFile)
{
    // 4 x 4 pixels of 4 bytes each make the 64 bytes of data that follow the 128-byte header.
    const std::string ddsFile = DdsFile(Bgra32Fields(4, 4), Bytes(64, 0x40));
    const std::string hdrFile = HdrFile(FlatRgbe(2, 2, 100, 50, 25, 130));
    const std::string hdrPath = dir.Write("sky.hdr", hdrFile);
    MemoryWriter w(true);
    CountedPtr<Image> dds(new ImageDDS(std::span<const std::uint8_t, ImageDDS::HEADER_BYTES>(
                                           reinterpret_cast<const std::uint8_t*>(ddsFile.data()), ImageDDS::HEADER_BYTES),
                                       std::span(reinterpret_cast<const std::uint8_t*>(ddsFile.data()) + 128, 64), false));
    ASSERT_TRUE(dds->IsOk());
    w.images.AddImage("/tex/tiles.dds", dds, -1, wxString());
    CountedPtr<Image> hdr(new ImageHDR);
    ASSERT_TRUE(hdr->Load(wxString::FromUTF8(hdrPath), -1, 0));
    w.images.AddImage(wxString::FromUTF8(hdrPath), hdr, -1, wxString());
    EXPECT_TRUE(w.writer.SCENE_IMAGE_ADD("/tex/tiles.dds", -1, true));
    EXPECT_TRUE(w.writer.SCENE_IMAGE_ADD(wxString::FromUTF8(hdrPath), -1, true));
    StreamBytes expected;
    // Kind 1 carries the header without a length, since its size is fixed, and then the data
    // behind its 32-bit length.
    expected.U8(SDT_SCENE_IMAGE_ADD).Text("tiles.dds").U8(0).U8(0xFF).U8(1).Raw(ddsFile.substr(0, 128)).U32(64).Raw(ddsFile.substr(128));
    // Kind 3 carries the Radiance file byte for byte behind its length, not the picture that was
    // loaded from it.
    expected.U8(SDT_SCENE_IMAGE_ADD).Text("sky.hdr").U8(0).U8(0xFF).U8(3).U32(std::uint32_t(hdrFile.size())).Raw(hdrFile);
    EXPECT_EQ(w.Finish(), expected.Bytes());

    // A Radiance file that went away leaves no block behind.
    std::filesystem::remove(hdrPath);
    MemoryWriter again(true);
    // The same loaded image goes into the second cache, so the missing file is the only difference
    // from the call that succeeded above.
    again.images.AddImage(wxString::FromUTF8(hdrPath), hdr, -1, wxString());
    EXPECT_FALSE(again.writer.SCENE_IMAGE_ADD(wxString::FromUTF8(hdrPath), -1, true));
    // The file has to be read before any part of the block is written, or the failure would leave
    // a block without its data in the stream.
    EXPECT_TRUE(again.Finish().empty());
    EXPECT_TRUE(log.Has("<KELOSerializer>SCENE_IMAGE_ADD: the file of image '" + hdrPath + "' cannot be read; it is not embedded",
                        LOG_ERROR));
}

// ---- variants -----------------------------------------------------------------------------------

TEST_F(KELOSerializerTest, VariantsWriteTheirKindsFieldsAndSignedActiveStates)
{
    // Variants and nodes are numbered in separate maps. Variants 7, 9 and 3 become 0, 1 and 2, and
    // nodes 30 and 31 become 0 and 1.
    MemoryWriter w;
    VariantGeometry geometry(7, "doors");
    geometry.AddState("open");
    geometry.AddNode(30);
    geometry.AddNode(31);
    geometry.SetNodeState(0, 31, true);
    // The special states are negative and are written as signed 32-bit numbers: show all appears
    // as 0xFFFFFFFE and hide all as 0xFFFFFFFF.
    geometry.activeState = Variant::STATE_SHOW_ALL;
    w.writer.SCENE_VARIANT_ADD(geometry);
    VariantSet set(9, "trim");
    set.AddState("base");
    // The variant was written above, so the set refers to it by its existing file ID 0. The member
    // after it, node 31, likewise keeps the 1 it got as a node of the geometry variant.
    set.AddVariant(7);
    set.AddSwitchNode(31);
    // A module member has no ID map and keeps its number, 1234, in the stream.
    set.AddModuleMember(1234);
    // The pair goes out with its second value first, so {5, 6} appears as 6, 5. The comparison
    // after reading checks that the reader swaps it back.
    set.statePairs[0] = {5, 6};
    // Only the first member gets a state. The other two are written with what the set gave them
    // when they were added, "Hide all" for the switch node and an empty text for the module.
    set.SetMemberState(0, 0, "open");
    set.activeState = Variant::STATE_HIDE_ALL;
    w.writer.SCENE_VARIANT_ADD(set);
    VariantCamera camera(3, "views");
    w.writer.SCENE_VARIANT_ADD(camera);
    const std::string expected = StreamBytes()
                                     .U8(SDT_SCENE_VARIANT_ADD).U8(0).U32(0).Text("doors").U8(1).U32(1).Text("open").U32(0xFFFFFFFE)
                                     .U32(2).U32(0).U32(1).U8(0).U8(1)
                                     .U8(SDT_SCENE_VARIANT_ADD).U8(0).U32(1).Text("trim").U8(3).U32(1).Text("base").U32(0xFFFFFFFF)
                                     .U32(3).U8(0).U32(0).U8(1).U32(1).U8(2).U32(1234)
                                     .U32(6).U32(5).Text("open").Text("Hide all").Text("")
                                     .U8(SDT_SCENE_VARIANT_ADD).U8(0).U32(2).Text("views").U8(4).U32(0).U32(0xFFFFFFFE)
                                     .Bytes();
    const std::string bytes = w.Finish();
    EXPECT_EQ(bytes, expected);
    ReadResult read;
    ReadStream(read, StreamBytes().Header().Raw(bytes).Bytes());
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.sink.posted.size(), 3u);
    // Index 1 is the set, the second variant written. Only the parts named by the flags are
    // compared; the IDs of its members are pinned by the byte comparison above.
    const auto& back = *PayloadOf<Event::SCENE_VARIANT_ADD>(*read.sink.posted[1].event).variant;
    EXPECT_TRUE(back.Equals(set, Variant::EQUALS_NAME | Variant::EQUALS_TYPE | Variant::EQUALS_STATE_NAMES |
                                     Variant::EQUALS_ACTIVE_STATE | Variant::EQUALS_SET_MEMBER_STATES |
                                     Variant::EQUALS_SET_STATE_PAIRS));
}

// ---- sections -----------------------------------------------------------------------------------

TEST_F(KELOSerializerTest, CompressedSectionsCloseAfterTheBlocksThatEndThemAndReadBack)
{
    MemoryWriter w;
    // This stream goes to the reader as it is, so it needs the writer's own header, unlike the
    // tests that put one in front of single blocks.
    w.writer.WriteHeader();
    // The pending level is only noted here. The switch happens after the next block that ends a
    // section, such as a geometry or a material, and not at this call.
    w.writer.SetPendingLevel(6);
    SceneNode node("part", SceneNode::GEOMETRY);
    node.SetID(1);
    w.writer.SCENE_NODE_ADD(node, 0);   // plain: no level switch yet
    const CountedPtr<GeometryTriangles> mesh = LineMesh(2, 300, 3000);
    ASSERT_TRUE(w.writer.SCENE_GEOMETRY_ADD(*mesh));   // plain, then the switch to 6
    EXPECT_EQ(w.writer.GetLevel(), 6);
    // A node block does not end a section. It waits in the open one until the material below
    // closes it.
    w.writer.SCENE_NODE_GEOMETRY_SET(1, 2);
    ASSERT_TRUE(w.writer.SCENE_MATERIAL_ADD(*PlainMaterial("m"), false));   // closes a section
    w.writer.SCENE_NODE_MATERIAL_SET(1, "m");
    w.writer.SetPendingLevel(0);
    ASSERT_TRUE(w.writer.SCENE_GEOMETRY_ADD(*mesh));   // ends with the switch back to plain blocks
    w.writer.SCENE_NODE_MATERIAL_SET(1, "m");
    const std::string bytes = w.Finish();
    EXPECT_TRUE(log.Has("KELOSerializer::COMPRESSION_LEVEL_SET(unsigned char) from 0 to 6", LOG_MESSAGE_LEVEL));
    EXPECT_TRUE(log.Has("KELOSerializer::COMPRESSION_LEVEL_SET(unsigned char) from 6 to 0", LOG_MESSAGE_LEVEL));
    // The stream ends with a plain block, straight from the file.
    const std::string tail = StreamBytes().U8(SDT_SCENE_NODE_MATERIAL_SET).U8(0).U32(0).Text("m").Bytes();
    // The text can be found literally only if the last block was written uncompressed, which shows
    // that the switch back to 0 took effect before it.
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);

    ReadResult read;
    ReadStream(read, bytes);
    ASSERT_TRUE(read.ok);
    std::vector<std::int32_t> types;
    for (const auto& posted : read.sink.posted) types.push_back(posted.event->type);
    // Seven blocks give seven events in the order of writing. The level switches and section
    // borders in between hand nothing on to the sink.
    EXPECT_EQ(types, std::vector<std::int32_t>({Event::SCENE_NODE_ADD, Event::SCENE_GEOMETRY_ADD, Event::SCENE_NODE_GEOMETRY_SET,
                                                Event::SCENE_MATERIAL_ADD, Event::SCENE_NODE_MATERIAL_SET,
                                                Event::SCENE_GEOMETRY_ADD, Event::SCENE_NODE_MATERIAL_SET}));
    // Index 5 is the second copy of the mesh, the one that went through a compressed section.
    const auto* back = dynamic_cast<const GeometryTriangles*>(PayloadOf<Event::SCENE_GEOMETRY_ADD>(*read.sink.posted[5].event).geometry.Get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->indices, mesh->indices);
    EXPECT_FALSE(log.Contains("mis.begin"));
}

TEST_F(KELOSerializerTest, FinishClosesTheOpenSectionOfBlocksThatEndNone)
{
    MemoryWriter w;
    w.writer.WriteHeader();
    // Unlike SetPendingLevel, this call switches at once, so the very next block is already
    // compressed.
    w.writer.COMPRESSION_LEVEL_SET(1);
    SceneNode node("waiting", SceneNode::ASSEMBLY);
    node.SetID(1);
    w.writer.SCENE_NODE_ADD(node, 0);
    // Nothing written so far ends a section, so the node block reaches the buffer only if Finish
    // closes the section itself.
    const std::string bytes = w.Finish();
    ReadResult read;
    ReadStream(read, bytes);
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.sink.posted.size(), 1u);
    EXPECT_EQ(PayloadOf<Event::SCENE_NODE_ADD>(*read.sink.posted[0].event).node->name, "waiting");
}

TEST_F(KELOSerializerTest, ASinkThatFailsIsReported)
{
    class Full : public wxOutputStream {
    protected:
        std::size_t OnSysWrite(const void*, std::size_t) override
        {
            // Reporting 0 bytes together with the error state is how a wxWidgets output stream
            // signals a failed write, for example on a full disk.
            m_lasterror = wxSTREAM_WRITE_ERROR;
            return 0;
        }
    } full;
    OutputIdMap g, n, v;
    KELOSerializer writer(full, g, n, v, nullptr);
    writer.WriteHeader();
    // The calls before this one return nothing that is checked, so Finish is where a caller learns
    // that the output is incomplete. Its result must not be ignored.
    EXPECT_FALSE(writer.Finish());
}

}  // namespace
}  // namespace KELO
