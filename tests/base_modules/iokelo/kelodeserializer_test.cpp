// The block reader at the byte level: every block kind it takes from a scene file, the requests it makes
// of them, and the streams it must refuse cleanly.
#include "base_modules/iokelo/kelostreamtesting.h"
#include "core/image/imagefiles.h"

#include "base/loghelper.h"
#include "image/imagedds.h"
#include "image/imagehdr.h"
#include "iokelo/textparserdeserializer.h"
#include "kernel/io/inflationlimitstream.h"
#include "scene/nodes/backgroundnode.h"
#include "scene/nodes/camera.h"
#include "scene/nodes/geometrynode.h"
#include "scene/geometry/geometrytext.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/nodes/lightnode.h"
#include "scene/nodes/lodnode.h"
#include "scene/materials/material.h"
#include "scene/nodes/soundsourcenode.h"
#include "scene/nodes/switchnode.h"
#include "scene/variants/variantcamera.h"
#include "scene/variants/variantgeometry.h"
#include "scene/variants/variantmaterial.h"
#include "scene/variants/variantset.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace KELO {
namespace {

using namespace Testing;

// Appends one node block to a stream taken by value and returns the longer copy; the caller's own
// stream stays as it was, so the result has to be nested into the next call or assigned back. The
// fixed part is 12 bytes: block type, scene byte, node type, node ID, parent ID and active flag;
// the name and its closing zero follow. Tests chain such builders after a header, run the bytes
// through ReadStream, then compare the recorded requests and log lines.
StreamBytes NodeBlock(StreamBytes stream, unsigned type, std::uint32_t node, std::uint32_t parent, const char* name,
                      unsigned active = 1)
{
    return stream.U8(SDT_SCENE_NODE_ADD).U8(0).U8(type).U32(node).U32(parent).U8(active).Text(name);
}

// Returns the payload of the n-th posted request of one type, counted from 0 among requests of
// that type. With too few requests it records a non-fatal failure and hands back a default
// payload, so the test goes on to its other checks. Keep read alive while the returned reference
// is in use.
template <std::int32_t Type>
const EventPayload<Type>& Nth(const ReadResult& read, std::size_t n = 0)
{
    const auto records = read.sink.OfType(Type);
    EXPECT_GT(records.size(), n) << Event::TypeName(Type);
    // Static because it is returned by reference: a plain local would be gone when the caller
    // looks at it.
    static const EventPayload<Type> none{};
    return records.size() > n ? PayloadOf<Type>(*records[n]) : none;
}

// Shared by the tests that check messages. GoogleTest makes a new fixture for each test, so log
// starts afresh there; tests that loop over cases must call log.Clear() themselves, or a line from
// one case would satisfy the check of the next.
class KELODeSerializerTest : public testing::Test {
protected:
    LogCapture log;
};

// The end of the input where a block would begin is a normal end, not a fault: the read succeeds,
// posts no request and logs nothing.
TEST_F(KELODeSerializerTest, TheSixHeaderBytesAreAnEmptyScene)
{
    ReadResult read;
    ReadStream(read, StreamBytes().Header().Bytes());
    EXPECT_TRUE(read.ok);
    EXPECT_TRUE(read.sink.posted.empty());
    EXPECT_EQ(log.Count(), 0u);
}

TEST_F(KELODeSerializerTest, TheHeaderIsCheckedBeforeAnyBlock)
{
    // Literals with an explicit length keep their zero bytes, which a conversion from a plain
    // literal would drop from the first zero on. KEL needs the node block behind it: with three
    // bytes in all the reader would report a file that is cut short instead of a bad format. The
    // fifth byte must be 0, while a sixth byte that is too high is reported as an error and the
    // blocks are read all the same.
    const struct {
        std::string bytes;
        bool nodeAfter;   // a node block after the header shows whether blocks were read
        bool ok;
        const char* message;
    } cases[] = {
        {"KELP\0\0", true, false, "<IOKelo>Bad file format"},
        {std::string("KELO\1\0", 6), true, false, "<IOKelo>Bad file format"},
        {"KEL", true, false, "<IOKelo>Bad file format"},
        {std::string("KELO\0", 5), false, false,
         "<IOKelo>The file is cut short (truncated): it ends after 5 bytes, inside its 6-byte header"},
        {std::string("KELO\0\x80", 6), true, true, "<IOKelo>File version higher than this module supports"},
    };
    for (const auto& c : cases) {
        log.Clear();
        ReadResult read;
        ReadStream(read, c.nodeAfter ? NodeBlock(StreamBytes().Raw(c.bytes), 0, 1, 0, "a").Bytes() : c.bytes);
        EXPECT_EQ(read.ok, c.ok) << c.message;
        EXPECT_TRUE(log.Has(c.message, LOG_ERROR)) << c.message;
        // A refused header must not let the node block through. The higher version is the one case
        // with both ok and nodeAfter set, so it alone expects a node.
        EXPECT_EQ(read.sink.OfType(Event::SCENE_NODE_ADD).size(), c.ok && c.nodeAfter ? 1u : 0u) << c.message;
    }
}

TEST_F(KELODeSerializerTest, NodesOfEveryKindGoUnderTheImportRootWithMappedIDs)
{
    StreamBytes stream = StreamBytes().Header();
    // File IDs start at 1 because file node 0 stands for the import's root, here scene node 7.
    // Type 4 thus becomes file node 5, and as the fifth node read it gets scene ID 8 + 4 = 12.
    for (unsigned type = 0; type <= 8; ++type) stream = NodeBlock(stream, type, type + 1, 0, "node", type == 4 ? 2 : 1);
    ReadResult read;
    ReadStream(read, stream.Bytes());
    ASSERT_TRUE(read.ok);
    const auto added = read.sink.OfType(Event::SCENE_NODE_ADD);
    ASSERT_EQ(added.size(), 9u);
    for (unsigned type = 0; type <= 8; ++type) {
        const auto& request = PayloadOf<Event::SCENE_NODE_ADD>(*added[type]);
        EXPECT_EQ(request.sceneID, 3u);
        EXPECT_EQ(request.parentID, 7u) << "file node 0 is the import's root";
        EXPECT_EQ(request.node->id.load(), 8u + type) << "scene IDs come from the scene's counter";
        EXPECT_EQ(request.node->type, SceneNode::SCENENODE_TYPE(type));
        EXPECT_EQ(request.node->name, "node");
        // Any active byte but 1 is inactive.
        EXPECT_EQ(request.node->active.load(), type == 4 ? 0 : 1);
    }
    // The type field alone would not show that the right class was built, so the casts check the
    // object made for each type byte from 2 to 8.
    EXPECT_TRUE(dynamic_cast<Camera*>(PayloadOf<Event::SCENE_NODE_ADD>(*added[2]).node.Get()));
    EXPECT_TRUE(dynamic_cast<GeometryNode*>(PayloadOf<Event::SCENE_NODE_ADD>(*added[3]).node.Get()));
    EXPECT_TRUE(dynamic_cast<LightNode*>(PayloadOf<Event::SCENE_NODE_ADD>(*added[4]).node.Get()));
    EXPECT_TRUE(dynamic_cast<LODNode*>(PayloadOf<Event::SCENE_NODE_ADD>(*added[5]).node.Get()));
    EXPECT_TRUE(dynamic_cast<SwitchNode*>(PayloadOf<Event::SCENE_NODE_ADD>(*added[6]).node.Get()));
    EXPECT_TRUE(dynamic_cast<BackgroundNode*>(PayloadOf<Event::SCENE_NODE_ADD>(*added[7]).node.Get()));
    EXPECT_TRUE(dynamic_cast<SoundSourceNode*>(PayloadOf<Event::SCENE_NODE_ADD>(*added[8]).node.Get()));
}

// Names are Unicode text when read: bytes that wxWidgets would decode beyond U+10FFFF or to a surrogate
// half (which no writer can encode again) become U+FFFD; other bytes that are no UTF-8 read as ISO 8859-1.
TEST_F(KELODeSerializerTest, NamesAreValidUnicodeWhateverTheirBytes)
{
    // F4 90 80 80 decodes to U+110000, one past the end of Unicode, and ED A0 80 to the surrogate
    // U+D800, so each whole sequence gives a single U+FFFD. F4 8F BF BF is U+10FFFF, the last
    // valid code point, and is kept. F7 BF BF BF would be 0x1FFFFF, yet it reads as four ISO
    // 8859-1 characters, not as one replacement.
    const struct {
        const char* bytes;
        const wchar_t* name;
    } cases[] = {
        {"a\xF4\x90\x80\x80z", L"a\uFFFDz"},
        {"a\xED\xA0\x80z", L"a\uFFFDz"},
        {"\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
        {"Stahl \xC3\xBC", L"Stahl \u00FC"},
        {"\xE9t\xE9", L"\u00E9t\u00E9"},
        {"\xF7\xBF\xBF\xBF", L"\u00F7\u00BF\u00BF\u00BF"},
    };
    StreamBytes stream = StreamBytes().Header();
    std::uint32_t node = 1;
    // One node per name, in table order, so that added[i] below belongs to cases[i].
    for (const auto& c : cases) stream = NodeBlock(stream, 0, node++, 0, c.bytes);
    ReadResult read;
    ReadStream(read, stream.Bytes());
    ASSERT_TRUE(read.ok);
    const auto added = read.sink.OfType(Event::SCENE_NODE_ADD);
    ASSERT_EQ(added.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(PayloadOf<Event::SCENE_NODE_ADD>(*added[i]).node->name, wxString(cases[i].name)) << cases[i].bytes;
}

// Type 9 is one past the last known type. The reader still has to take the whole block, name
// included, before it drops the node; otherwise the next block would start in the middle of this
// one.
TEST_F(KELODeSerializerTest, AnUnknownNodeTypeIsReportedAndTheNextBlockRead)
{
    ReadResult read;
    ReadStream(read, NodeBlock(NodeBlock(StreamBytes().Header(), 9, 1, 0, "odd"), 0, 2, 0, "next").Bytes());
    EXPECT_TRUE(read.ok);
    EXPECT_TRUE(log.Has("<KELODeSerializer>Parse unknown node type 9", LOG_ERROR));
    ASSERT_EQ(read.sink.OfType(Event::SCENE_NODE_ADD).size(), 1u);
    EXPECT_EQ(Nth<Event::SCENE_NODE_ADD>(read).node->name, "next");
}

TEST_F(KELODeSerializerTest, AReferenceBeforeItsNodeReservesTheNodesID)
{
    // The matrix block names file node 5 before any block has added it. That first mention takes
    // scene ID 8; the later node block must find the same ID again instead of taking a new one, or
    // the matrix would go to a node that does not exist.
    StreamBytes stream = StreamBytes().Header().U8(SDT_SCENE_NODE_MATRIX_SET).U8(0).U32(5);
    // Every element gets its own index as value, so m[13] == 13 shows that the order of the
    // elements is kept.
    for (int k = 0; k < 16; ++k) stream.F32(float(k));
    stream = NodeBlock(stream, 0, 5, 0, "late");
    stream = NodeBlock(stream, 0, 6, 5, "child");
    ReadResult read;
    ReadStream(read, stream.Bytes());
    ASSERT_TRUE(read.ok);
    const auto& matrix = Nth<Event::SCENE_NODE_MATRIX_SET>(read);
    EXPECT_EQ(matrix.nodeID, 8u);
    EXPECT_EQ(matrix.matrix.m[13], 13.0f);
    EXPECT_EQ(Nth<Event::SCENE_NODE_ADD>(read, 0).node->id.load(), 8u);
    // The child's parent is file node 5, already mapped to 8; the child itself is the second file
    // ID met and gets 9.
    EXPECT_EQ(Nth<Event::SCENE_NODE_ADD>(read, 1).parentID, 8u);
    EXPECT_EQ(Nth<Event::SCENE_NODE_ADD>(read, 1).node->id.load(), 9u);
}

TEST_F(KELODeSerializerTest, HugeFileIDsCostOneEntryEach)
{
    // A table indexed by these would need billions of slots.
    StreamBytes stream = NodeBlock(StreamBytes().Header(), 0, 0xFFFFFFFFu, 0xFFFFFFF0u, "far");
    stream.U8(SDT_SCENE_NODE_GEOMETRY_SET).U8(0).U32(0xFFFFFFFFu).U32(0xFFFFFFFEu);
    ReadResult read;
    ReadStream(read, stream.Bytes());
    ASSERT_TRUE(read.ok);
    // IDs are handed out in the order of first use: the node takes 8, then its parent 9, although
    // no block ever adds that parent. The geometry block finds the node as 8 again, and its
    // geometry gets 0 because geometries are numbered apart from nodes. Two node IDs used leave
    // the scene's counter at 10.
    EXPECT_EQ(Nth<Event::SCENE_NODE_ADD>(read).node->id.load(), 8u);
    EXPECT_EQ(Nth<Event::SCENE_NODE_ADD>(read).parentID, 9u);
    EXPECT_EQ(Nth<Event::SCENE_NODE_GEOMETRY_SET>(read).nodeID, 8u);
    EXPECT_EQ(Nth<Event::SCENE_NODE_GEOMETRY_SET>(read).objectID, 0u);
    EXPECT_EQ(read.scene->GetNextNodeID(), 10u);
}

// A triangle block with the given counts: vertices on a line, indices cycling over them.
StreamBytes TrianglesBlock(StreamBytes stream, std::uint32_t vertices, std::uint32_t indices, std::uint32_t primitives)
{
    // The geometry ID is fixed at 4, which ContentStream relies on when it attaches the geometry
    // to its node.
    stream.U8(SDT_SCENE_GEOMETRY_TRIANGLES_ADD).U8(0).U32(4).U32(vertices);
    for (std::uint32_t v = 0; v < vertices; ++v) stream.Floats({float(v), 0, 0});
    // One normal and two texture coordinates, whatever the vertex count: the arrays carry their
    // own counts and need not match.
    stream.U32(1).Floats({0, 0, 1}).U32(2).Floats({0.5f, 0.25f, 1, 1});
    stream.U32(indices);
    // The vertex count chooses how many bytes an index takes: 1 up to 256 vertices, 2 from 257, 3
    // for 70000. Bytes go low first, so index 256 among 257 vertices is written as 00 01.
    const unsigned width = IndexWidth(vertices);
    for (std::uint32_t i = 0; i < indices; ++i)
        for (unsigned b = 0; b < width; ++b) stream.U8((i % vertices) >> (8 * b));
    stream.U32(primitives);
    // A primitive's start points into the index array, so its width follows the number of indices,
    // not of vertices. Mixing up the two counts would shift every byte after the first record.
    const unsigned startWidth = IndexWidth(indices);
    for (std::uint32_t p = 0; p < primitives; ++p) {
        const std::uint32_t start = p * 3;
        for (unsigned b = 0; b < startWidth; ++b) stream.U8(start >> (8 * b));
        // The mode byte follows each start and is kept within 0 to 7.
        stream.U8(p % 8);
    }
    return stream;
}

TEST_F(KELODeSerializerTest, TriangleIndicesAndPrimitiveStartsUseTheWidthsTheirCountsChoose)
{
    // The counts lie on both sides of the width limits. With 256 vertices the highest index, 255,
    // fits one byte; vertex 257 brings index 256 and a second byte. A primitive record is its
    // start plus a mode byte: 256 indices give 1 + 1 = 2 bytes, 257 give 2 + 1 = 3, and 65537 give
    // 3 + 1 = 4.
    const struct {
        std::uint32_t vertices, indices;
        std::size_t indexBytes, recordBytes;
    } cases[] = {{256, 300, 1, 3}, {257, 300, 2, 3}, {70000, 65537, 3, 4}, {3, 256, 1, 2}, {3, 257, 1, 3}};
    for (const auto& c : cases) {
        const std::size_t before = StreamBytes().Header().Size();
        const std::string bytes = TrianglesBlock(StreamBytes().Header(), c.vertices, c.indices, 4).Bytes();
        // type, scene byte, ID, counts and arrays
        const std::size_t expected = before + 2 + 4 + 4 + 12 * c.vertices + 4 + 12 + 4 + 16 + 4 + c.indexBytes * c.indices + 4 +
                                     c.recordBytes * 4;
        // Checks the builder before the reader, against the widths in the table instead of those
        // from IndexWidth. For 3 vertices and 256 indices: 6 header bytes, 2 + 4 + 4, 36 for the
        // vertices, 4 + 12, 4 + 16, 4 + 256 and 4 + 8 make 360.
        ASSERT_EQ(bytes.size(), expected) << c.vertices << " vertices";
        ReadResult read;
        ReadStream(read, bytes);
        ASSERT_TRUE(read.ok) << c.vertices << " vertices";
        const auto& request = Nth<Event::SCENE_GEOMETRY_ADD>(read);
        const auto* mesh = dynamic_cast<const GeometryTriangles*>(request.geometry.Get());
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->id, 0u);
        ASSERT_EQ(mesh->vertices.size(), c.vertices);
        EXPECT_EQ(mesh->vertices.back(), (Vector3{float(c.vertices - 1), 0, 0}));
        EXPECT_EQ(mesh->normals, std::vector<Vector3>({{0, 0, 1}}));
        EXPECT_EQ(mesh->texCoords, std::vector<Vector2>({{0.5f, 0.25f}, {1, 1}}));
        ASSERT_EQ(mesh->indices.size(), c.indices);
        // With 70000 vertices the last index is 65536, the first value that needs a third byte;
        // with 256 vertices and 300 indices it is 299 % 256 = 43.
        EXPECT_EQ(mesh->indices.back(), (c.indices - 1) % c.vertices);
        // The builder starts primitive p at index 3 * p and writes p as its mode, so the four
        // records also show which shape the mode bytes 0 to 3 stand for.
        const std::vector<GeometryTriangles::Primitive> primitives{{0, GeometryTriangles::TRI_LIST},
                                                                   {3, GeometryTriangles::TRI_FAN},
                                                                   {6, GeometryTriangles::TRI_STRIP},
                                                                   {9, GeometryTriangles::POLYGON}};
        EXPECT_EQ(mesh->primitives, primitives);
    }
}

TEST_F(KELODeSerializerTest, AMaterialTakesEveryFieldAndResolvesItsFiles)
{
    StreamBytes stream = StreamBytes().Header();
    // The first eight of the sixteen floats are the ambient and diffuse colours, checked below.
    stream.U8(SDT_SCENE_MATERIAL_ADD).U8(0).Text("steel").Floats({0.1f, 0.2f, 0.3f, 1, 0.4f, 0.5f, 0.6f, 0.5f, 1, 1, 1, 1, 0, 0, 0, 1});
    stream.F32(32).F32(0.25f).U32(0x201).F32(0.75f).U32(0x9).U32(0x1AD5).Text("wood.png").U32(0x302).U32(0x303);
    // A GLSL shader has the fragment part first, then the vertex part, each as a text and a file
    // name. The reader stores them as texts[1], texts[4], texts[0] and texts[3], so the order in
    // the stream is not the order of the array.
    stream.U8(Shader::KIND_GLSL).Text("void main() {}").Text("frag.glsl").Text("vertex text").Text("vert.glsl");
    // The ninth parameter has a type the reader does not know. No value follows such a type byte,
    // so the next byte already belongs to the second material; reading a value here would misplace
    // the blocks behind it.
    stream.U8(9)
        .Text("flag").U8(ShaderParam::BOOL).U8(0xFF)
        .Text("count").U8(ShaderParam::INT).U32(0xFFFFFFFE)
        .Text("scale").U8(ShaderParam::FLOAT).F32(2)
        .Text("offset").U8(ShaderParam::FLOAT2).Floats({1, 2})
        .Text("axis").U8(ShaderParam::FLOAT3).Floats({1, 2, 3})
        .Text("tint").U8(ShaderParam::COLOR).Floats({1, 2, 3, 4})
        .Text("bumpTexture").U8(ShaderParam::SAMPLER2D).Text("bump.png")
        .Text("sky").U8(ShaderParam::SAMPLERCUBE).Text("wood.png")
        .Text("odd").U8(42);
    stream.U8(SDT_SCENE_MATERIAL_ADD).U8(0).Text("plain");
    for (int k = 0; k < 16; ++k) stream.F32(1);
    // 0xFFFFFFFF in both blend fields means no blending. The closing bytes are shader kind 3 and a
    // parameter count of 0, which together give a material without a shader.
    stream.F32(0).F32(0).U32(0x203).F32(1).U32(0).U32(0xAD5).Text("").U32(0xFFFFFFFF).U32(0xFFFFFFFF).U8(3).U8(0);
    ReadResult read;
    ReadStream(read, stream.Bytes());
    ASSERT_TRUE(read.ok);

    const Material& steel = *Nth<Event::SCENE_MATERIAL_ADD>(read, 0).material;
    EXPECT_EQ(steel.name, "steel");
    EXPECT_EQ(steel.ambient, (Vector4{0.1f, 0.2f, 0.3f, 1}));
    EXPECT_EQ(steel.diffuse, (Vector4{0.4f, 0.5f, 0.6f, 0.5f}));
    EXPECT_EQ(steel.shininess, 32);
    EXPECT_EQ(steel.reflectivity, 0.25f);
    EXPECT_EQ(steel.depthFunc, 0x201);
    EXPECT_EQ(steel.textureMix, 0.75f);
    EXPECT_EQ(steel.renderStateFlags, 0x9u);
    EXPECT_EQ(steel.textureFlags, 0x1AD5u);
    // A bare file name is completed with the folder of the file being read. The same happens below
    // to the shader's file names and to sampler parameters, while shader texts stay untouched.
    EXPECT_EQ(steel.imageName, "/models/wood.png");
    EXPECT_EQ(steel.blendSource, 0x302);
    EXPECT_EQ(steel.blendDestination, 0x303);
    ASSERT_TRUE(steel.shader);
    const Shader& shader = *steel.shader;
    EXPECT_EQ(shader.kind, Shader::KIND_GLSL);
    EXPECT_EQ(shader.texts[1], "void main() {}");
    EXPECT_EQ(shader.texts[4], "/models/frag.glsl");
    EXPECT_EQ(shader.texts[0], "vertex text");
    EXPECT_EQ(shader.texts[3], "/models/vert.glsl");
    // The description's default parameter, then the file's in their order.
    ASSERT_EQ(shader.params.size(), 10u);
    EXPECT_EQ(shader.params[0].name, "enabledLightCount");
    EXPECT_EQ(shader.params[1].integer, -1) << "a BOOL byte is widened with its sign";
    EXPECT_EQ(shader.params[2].integer, -2);
    EXPECT_EQ(shader.params[3].values[0], 2);
    // The parameter added by default takes index 0, so the file's parameters sit one place later:
    // "scale", third in the file, is params[3]. A three-component value leaves the fourth
    // component at 0, as params[5] shows.
    EXPECT_EQ(shader.params[5].values, (std::array<float, 4>{1, 2, 3, 0}));
    EXPECT_EQ(shader.params[6].values, (std::array<float, 4>{1, 2, 3, 4}));
    EXPECT_EQ(shader.params[7].text, "/models/bump.png");
    // A parameter of unknown type is kept, with its type byte as it came and no value read for it.
    EXPECT_EQ(shader.params[9].type, ShaderParam::PARAM_TYPE(42));
    // The texture, the bump map and the cube map: each path loads once.
    EXPECT_EQ(read.sink.textures, std::vector<wxString>({"/models/wood.png", "/models/bump.png"}));

    const Material& plain = *Nth<Event::SCENE_MATERIAL_ADD>(read, 1).material;
    EXPECT_FALSE(plain.shader) << "kind 3 without parameters";
    EXPECT_TRUE(plain.imageName.empty());
    EXPECT_EQ(plain.blendSource, Material::BLEND_NONE);
}

TEST_F(KELODeSerializerTest, ParameterCountsAbove127AreRead)
{
    // Their bytes follow the count in any case: skipping them would read them as blocks.
    StreamBytes stream = StreamBytes().Header();
    stream.U8(SDT_SCENE_MATERIAL_ADD).U8(0).Text("many");
    for (int k = 0; k < 16; ++k) stream.F32(1);
    // The last byte is the parameter count. It has to be taken as unsigned: as a signed byte 200
    // would be -56, no parameter would be read, and the name of the first would be treated as a
    // block type.
    stream.F32(0).F32(0).U32(0x203).F32(1).U32(0).U32(0xAD5).Text("").U32(0xFFFFFFFF).U32(0xFFFFFFFF).U8(1).U8(200);
    for (int k = 0; k < 200; ++k) stream.Text("p" + std::to_string(k)).U8(ShaderParam::FLOAT).F32(float(k));
    stream = NodeBlock(stream, 0, 1, 0, "after");
    ReadResult read;
    ReadStream(read, stream.Bytes());
    ASSERT_TRUE(read.ok);
    const Material& many = *Nth<Event::SCENE_MATERIAL_ADD>(read).material;
    ASSERT_TRUE(many.shader);
    EXPECT_EQ(many.shader->kind, Shader::KIND_OPENRT);
    // The 200 parameters of the file follow the default one, so the last, with value 199, is at
    // index 200.
    ASSERT_EQ(many.shader->params.size(), 201u);
    EXPECT_EQ(many.shader->params[200].values[0], 199.0f);
    EXPECT_EQ(read.sink.OfType(Event::SCENE_NODE_ADD).size(), 1u);
}

TEST_F(KELODeSerializerTest, NodeSettingsAreMappedAndWidened)
{
    StreamBytes stream = StreamBytes().Header();
    stream.U8(SDT_SCENE_NODE_MATERIAL_SET).U8(0).U32(1).Text("steel");
    // Two values at the top of the 32-bit range are markers: 0xFFFFFFFF is "none" and 0xFFFFFFFE
    // is "all". Anything below is a child index, and 0x80000000 must come out as 2147483648, which
    // a signed 32-bit field would turn negative.
    stream.U8(SDT_SCENE_NODE_SWITCH_CHILD_SET).U8(0).U32(1).U32(0xFFFFFFFF);
    stream.U8(SDT_SCENE_NODE_SWITCH_CHILD_SET).U8(0).U32(1).U32(0xFFFFFFFE);
    stream.U8(SDT_SCENE_NODE_SWITCH_CHILD_SET).U8(0).U32(1).U32(0x80000000u);
    // The type byte 0xFE is signed and reads as -2. The 9 at the end of the colour is overwritten
    // by the 4 that comes after the attenuation.
    stream.U8(SDT_SCENE_NODE_LIGHT_SET).U8(0).U32(2).U8(0xFE).F32(30).F32(2).Floats({1, 0.5f, 0.25f, 9}).Floats({1, 0.1f, 0.01f});
    stream.F32(4).Text("profile.ies");
    stream.U8(SDT_SCENE_NODE_LOD_RANGE_SET).U8(0).U32(3).U32(4).F32(12.5f);
    // The two bytes are read differently: any non-zero looping byte becomes 1, as 7 does here,
    // while the state byte keeps its sign, so 0xFF becomes -1.
    stream.U8(SDT_SCENE_NODE_SOUND_SOURCE_SET).U8(0).U32(5).F32(0.5f).U8(7).U8(0xFF);
    stream.Floats({0.1f, 0.9f, 2, 3, 400, 1.5f}).Floats({0, 1, 0}).Floats({90, 180, 0.25f, 1.75f}).Text("engine.wav");
    ReadResult read;
    ReadStream(read, stream.Bytes());
    ASSERT_TRUE(read.ok);
    // No block adds these nodes, so each gets its scene ID at its first mention: file nodes 1 to 5
    // become 8 to 12 in that order. Moving a block above would change the numbers expected here.
    EXPECT_EQ(Nth<Event::SCENE_NODE_MATERIAL_SET>(read).nodeID, 8u);
    EXPECT_EQ(Nth<Event::SCENE_NODE_MATERIAL_SET>(read).text, "steel");
    EXPECT_EQ(Nth<Event::SCENE_NODE_SWITCH_CHILD_SET>(read, 0).activeChild, SwitchNode::ACTIVE_CHILD_NONE);
    EXPECT_EQ(Nth<Event::SCENE_NODE_SWITCH_CHILD_SET>(read, 1).activeChild, SwitchNode::ACTIVE_CHILD_ALL);
    EXPECT_EQ(Nth<Event::SCENE_NODE_SWITCH_CHILD_SET>(read, 2).activeChild, 0x80000000ll);
    const auto& light = Nth<Event::SCENE_NODE_LIGHT_SET>(read);
    EXPECT_EQ(light.nodeID, 9u);
    EXPECT_EQ(light.light.type, Light::LIGHT_TYPE(-2));
    EXPECT_EQ(light.light.angle, 30);
    EXPECT_EQ(light.light.exponent, 2);
    EXPECT_EQ(light.light.diffuse, (Vector4{1, 0.5f, 0.25f, 4})) << "the second intensity replaces the first";
    EXPECT_EQ(light.light.attenuation, (Vector3{1, 0.1f, 0.01f}));
    EXPECT_EQ(light.light.name, "profile.ies");
    const auto& lod = Nth<Event::SCENE_NODE_LOD_RANGE_SET>(read);
    EXPECT_EQ(lod.nodeID, 10u);
    EXPECT_EQ(lod.childIndex, 11u) << "the child is a node, mapped";
    EXPECT_EQ(lod.distance, 12.5f);
    const auto& sound = Nth<Event::SCENE_NODE_SOUND_SOURCE_SET>(read);
    EXPECT_EQ(sound.nodeID, 12u);
    EXPECT_EQ(sound.gain, 0.5f);
    EXPECT_EQ(sound.looping, 1);
    EXPECT_EQ(sound.state, -1);
    EXPECT_EQ(sound.maxDistance, 400);
    EXPECT_EQ(sound.pitch, 1.5f);
    EXPECT_EQ(sound.direction, (Vector3{0, 1, 0}));
    EXPECT_EQ(sound.coneOuterGain, 0.25f);
    EXPECT_EQ(sound.offsetSeconds, 1.75f);
    EXPECT_EQ(sound.dataSource, "engine.wav");
}

TEST_F(KELODeSerializerTest, TextGeometryIsReadAndOtherKindsEndTheirBlock)
{
    StreamBytes stream = StreamBytes().Header();
    // Kind 3 selects text. Its fields are the text, size, spacing, major and minor justification,
    // font family, font name and font style; the line break inside the text must survive.
    stream.U8(SDT_SCENE_GEOMETRY_ADD).U8(0).U32(2).U8(3).Text("Hello\nworld").F32(2).F32(1.5f).U8(2).U8(3).U8(7);
    stream.Text("DejaVu Sans").U8(0x21);
    stream.U8(SDT_SCENE_GEOMETRY_ADD).U8(0).U32(3).U8(1);   // no fields follow other kinds
    stream = NodeBlock(stream, 0, 1, 0, "after");
    ReadResult read;
    ReadStream(read, stream.Bytes());
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.sink.OfType(Event::SCENE_GEOMETRY_ADD).size(), 1u);
    const auto* text = dynamic_cast<const GeometryText*>(Nth<Event::SCENE_GEOMETRY_ADD>(read).geometry.Get());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, "Hello\nworld");
    EXPECT_EQ(text->size, 2);
    EXPECT_EQ(text->spacing, 1.5f);
    EXPECT_EQ(text->majorJustify, GeometryText::MIDDLE);
    EXPECT_EQ(text->minorJustify, GeometryText::END);
    EXPECT_EQ(text->fontFamily, 7);
    EXPECT_EQ(text->fontName, "DejaVu Sans");
    EXPECT_EQ(text->fontStyle, 0x21);
    // An unsupported kind ends its block right after the kind byte and posts nothing. The read
    // succeeds, and the node behind it shows that the reader stood at the right byte.
    EXPECT_TRUE(log.Has("<KELOSerializer>SDT_SCENE_GEOMETRY_ADD: unsupported geometry type 1", LOG_ERROR));
    EXPECT_EQ(read.sink.OfType(Event::SCENE_NODE_ADD).size(), 1u);
}

TEST_F(KELODeSerializerTest, AnUndefinedTypeByteIsReportedAndTheNextByteStartsABlock)
{
    // Nothing tells how long a block of undefined type is, so the reader consumes the type byte
    // alone and tries the next byte as a type. The message gives the byte as number and character:
    // 70 is F in ASCII.
    StreamBytes stream = NodeBlock(StreamBytes().Header(), 0, 1, 0, "before").U8(70);
    stream = NodeBlock(stream, 0, 2, 0, "after");
    ReadResult read;
    ReadStream(read, stream.Bytes());
    // The report is an error line, yet the read as a whole still counts as successful.
    EXPECT_TRUE(read.ok);
    EXPECT_TRUE(log.Has("<KELODeSerializer> Unexpected data block type: 70 (F)", LOG_ERROR));
    EXPECT_EQ(read.sink.OfType(Event::SCENE_NODE_ADD).size(), 2u);
}

// A stream that repeats one fault, or one report, thousands of times names the first few and counts the
// rest in one line at the end; the blocks around them are still read.
TEST_F(KELODeSerializerTest, RepeatedFaultsGiveAFewLinesAndOneSummary)
{
    constexpr int REPEATS = 20000;
    // The summary gives what the first lines left out: 20000 - 5 = 19995 for most kinds and 20000
    // - 15 = 19985 for connection requests, which have a larger allowance. Undefined block types
    // and unknown node types use the same summary text. Its level need not be that of the lines it
    // sums up.
    const struct {
        const char* what;
        std::function<void(StreamBytes&)> repeat;   // appends the faulty part once
        const char* line;                           // each of the first lines
        std::size_t shown;
        const char* summary;
        int level;
    } cases[] = {
        {"undefined type byte", [](StreamBytes& s) { s.U8(70); }, "<KELODeSerializer> Unexpected data block type: 70 (F)", 5,
         "<KELODeSerializer>19995 more blocks, nodes or members of unknown types not shown", LOG_ERROR},
        {"unknown node type", [](StreamBytes& s) { s.U8(SDT_SCENE_NODE_ADD).U8(0).U8(9).U32(1).U32(0).U8(1).Text("odd"); },
         "<KELODeSerializer>Parse unknown node type 9", 5,
         "<KELODeSerializer>19995 more blocks, nodes or members of unknown types not shown", LOG_ERROR},
        {"compression level", [](StreamBytes& s) { s.U8(SDT_COMPRESSION_LEVEL_SET).U8(0); },
         "KELODeSerializer::ReadItem() ... SDT_COMPRESSION_LEVEL_SET from 0 to 0", 5,
         "<KELODeSerializer>19995 more compression level changes not shown", LOG_MESSAGE_LEVEL},
        {"empty connection request", [](StreamBytes& s) { s.U8(STD_ESTABLISH_CONNECTION).U32(0); },
         "KELODeSerializer::ReadItem() case STD_ESTABLISH_CONNECTION : size <= 0", 15,
         "<KELODeSerializer>19985 more lines about connection requests not shown", LOG_MESSAGE_LEVEL},
    };
    for (const auto& c : cases) {
        log.Clear();
        StreamBytes stream = NodeBlock(StreamBytes().Header(), 0, 1, 0, "before");
        for (int k = 0; k < REPEATS; ++k) c.repeat(stream);
        stream = NodeBlock(stream, 0, 2, 0, "after");
        {
            // The inner scope destroys the result before the log is counted, so a line written
            // that late would be counted too.
            ReadResult read;
            ReadStream(read, stream.Bytes());
            EXPECT_TRUE(read.ok) << c.what;
            const auto added = read.sink.OfType(Event::SCENE_NODE_ADD);
            ASSERT_EQ(added.size(), 2u) << c.what;
            EXPECT_EQ(PayloadOf<Event::SCENE_NODE_ADD>(*added[1]).node->name, "after") << c.what;
        }
        const auto records = log.Records();
        // The exact number of records matters: the two good nodes add no lines, and nothing but
        // the summary may follow the shown ones.
        ASSERT_EQ(records.size(), c.shown + 1) << c.what;
        for (std::size_t i = 0; i < c.shown; ++i) EXPECT_EQ(records[i].text, c.line) << c.what;
        EXPECT_EQ(records[c.shown].text, c.summary) << c.what;
        EXPECT_EQ(records[c.shown].level, c.level) << c.what;
    }

    // One request that lists many addresses is cut the same way.
    log.Clear();
    StreamBytes stream = StreamBytes().Header().U8(STD_ESTABLISH_CONNECTION).U32(REPEATS);
    for (int k = 0; k < REPEATS; ++k) stream.U32(7000).Text("host");
    ReadResult read;
    ReadStream(read, stream.Bytes());
    EXPECT_TRUE(read.ok);
    // Fifteen lines and the summary. With the 19987 left out that makes 20002 lines, two more than
    // the request has entries, so the limit counts lines and not addresses.
    EXPECT_EQ(log.Count(), 16u);
    EXPECT_TRUE(log.Has("<KELODeSerializer>19987 more lines about connection requests not shown", LOG_MESSAGE_LEVEL));
}

// ---- variants -------------------------------------------------------------------------------------

TEST_F(KELODeSerializerTest, AGeometryVariantNamingANodeTwiceKeepsItsFirstFlags)
{
    StreamBytes stream = StreamBytes().Header();
    // The fields shared by the variant kinds come first: scene byte, ID, name, kind, the number of
    // states and their names. The active state follows, then the data of the kind.
    stream.U8(SDT_SCENE_VARIANT_ADD).U8(0).U32(0).Text("doors").U8(Variant::VARIANT_GEOMETRY).U32(2).Text("open").Text("shut");
    stream.U32(0xFFFFFFFE);   // "Show all"
    stream.U32(3).U32(1).U32(2).U32(1);
    // The flags stand per state in the order of the list 1, 2, 1, so the repeated node has a flag
    // of its own that must be read even though it is dropped. For "open" they are 1, 0, 0 and for
    // "shut" 0, 1, 1. Taking the last flag for node 1 instead of the first would reverse both of
    // its states.
    stream.U8(1).U8(0).U8(0).U8(0).U8(1).U8(1);   // per state, one byte per listed node
    ReadResult read;
    ReadStream(read, stream.Bytes());
    ASSERT_TRUE(read.ok);
    const auto* variant = dynamic_cast<const VariantGeometry*>(Nth<Event::SCENE_VARIANT_ADD>(read).variant.Get());
    ASSERT_TRUE(variant);
    EXPECT_EQ(variant->name, "doors");
    EXPECT_EQ(variant->stateNames, std::vector<wxString>({"open", "shut"}));
    EXPECT_EQ(variant->activeState, Variant::STATE_SHOW_ALL);
    // Nodes 1 and 2 become 8 and 9, and the second mention of node 1 adds no entry.
    EXPECT_EQ(variant->nodeIDs, std::vector<std::uint32_t>({8, 9}));
    const std::vector<std::vector<bool>> states{{true, false}, {false, true}};
    EXPECT_EQ(variant->nodeStates, states);
}

TEST_F(KELODeSerializerTest, ASetMapsItsMembersAndDropsWhatItCannotHold)
{
    StreamBytes stream = StreamBytes().Header();
    stream.U8(SDT_SCENE_VARIANT_ADD).U8(0).U32(4).Text("trim").U8(Variant::VARIANT_SET).U32(2).Text("base").Text("sport");
    stream.U32(0xFFFFFFFF);   // "Hide all"
    // Five members, each a type byte and an ID: variant 1, node 2, module 77, one of unknown type
    // 9, and variant 1 again. The fourth is reported and dropped, the fifth is dropped as a
    // repeat, so three remain.
    stream.U32(5).U8(0).U32(1).U8(1).U32(2).U8(2).U32(77).U8(9).U32(3).U8(0).U32(1);
    // In each pair the second value comes first in the stream: 11, 10 is read as the pair (10,
    // 11).
    stream.U32(11).U32(10).U32(21).U32(20);
    // Two states with a text for each of the five listed members make ten. The texts of dropped
    // members are read and thrown away; skipping the read would give "d" the wrong place.
    for (const char* text : {"a", "b", "c", "skipped", "repeat", "d", "e", "f", "skipped", "repeat"}) stream.Text(text);
    stream.U8(SDT_SCENE_VARIANT_ADD).U8(0).U32(1).Text("paint").U8(Variant::VARIANT_MATERIAL).U32(1).Text("red").U32(0);
    ReadResult read;
    ReadStream(read, stream.Bytes());
    ASSERT_TRUE(read.ok);
    EXPECT_TRUE(log.Has("<KELODeSerializer>SCENE_VARIANT_ADD: unsupported VariantSet::VariantSetDetailType 9", LOG_ERROR));
    const auto* set = dynamic_cast<const VariantSet*>(Nth<Event::SCENE_VARIANT_ADD>(read, 0).variant.Get());
    ASSERT_TRUE(set);
    EXPECT_EQ(set->activeState, Variant::STATE_HIDE_ALL);
    // File variants 4 and 1 got the scene's reserved slots 0 and 1; the node member is mapped; the
    // module member keeps its value.
    EXPECT_EQ(set->id, 0u);
    EXPECT_EQ(set->memberIDs, std::vector<std::uint64_t>({1, 8, 77}));
    EXPECT_EQ(set->memberTypes, std::vector<VariantSet::VariantSetDetailType>(
                                    {VariantSet::DETAIL_VARIANT, VariantSet::DETAIL_SWITCH_NODE, VariantSet::DETAIL_MODULE}));
    EXPECT_EQ(set->statePairs, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{10, 11}, {20, 21}}));
    EXPECT_EQ(set->memberStates, (std::vector<std::vector<wxString>>{{"a", "b", "c"}, {"d", "e", "f"}}));
    const auto& material = *Nth<Event::SCENE_VARIANT_ADD>(read, 1).variant;
    // File variant 1 was first met as a member of the set, which reserved slot 1 for it. Its own
    // block, read later, must take that slot so that the set's member ID points to it.
    EXPECT_EQ(material.id, 1u);
    EXPECT_TRUE(dynamic_cast<const VariantMaterial*>(&material));
}

TEST_F(KELODeSerializerTest, CameraVariantsCarryTheirStatesAndUnknownKindsEndTheBlock)
{
    StreamBytes stream = StreamBytes().Header();
    stream.U8(SDT_SCENE_VARIANT_ADD).U8(0).U32(0).Text("views").U8(Variant::VARIANT_CAMERA).U32(2).Text("front").Text("top");
    // State 1 is active. One matrix per state follows, the identity and then one filled with 0 to
    // 15, and after them one field of view per state.
    stream.U32(1).Identity();
    for (int k = 0; k < 16; ++k) stream.F32(float(k));
    stream.F32(30).F32(60);
    // With no states, the active state is the last field: neither matrices nor fields of view
    // follow.
    stream.U8(SDT_SCENE_VARIANT_ADD).U8(0).U32(1).Text("none").U8(Variant::VARIANT_CAMERA).U32(0).U32(0xFFFFFFFE);
    // An unknown kind still carries the shared fields up to the active state. They are read before
    // the block is given up, so that the node behind it is found.
    stream.U8(SDT_SCENE_VARIANT_ADD).U8(0).U32(2).Text("future").U8(9).U32(1).Text("s").U32(0);
    stream = NodeBlock(stream, 0, 1, 0, "after");
    ReadResult read;
    ReadStream(read, stream.Bytes());
    ASSERT_TRUE(read.ok);
    EXPECT_TRUE(log.Has("<KELODeSerializer>SDT_SCENE_VARIANT_ADD: unsupported variant type 9", LOG_ERROR));
    ASSERT_EQ(read.sink.OfType(Event::SCENE_VARIANT_ADD).size(), 2u);
    const auto* views = dynamic_cast<const VariantCamera*>(Nth<Event::SCENE_VARIANT_ADD>(read, 0).variant.Get());
    ASSERT_TRUE(views);
    EXPECT_EQ(views->activeState, 1);
    EXPECT_EQ(views->GetMatrix(0), Matrix4::Identity);
    EXPECT_EQ(views->GetMatrix(1).m[15], 15.0f);
    EXPECT_EQ(views->fovs, std::vector<float>({30, 60}));
    EXPECT_EQ(views->cameraID, -1) << "the camera a variant drives is not in the block";
    const auto* none = dynamic_cast<const VariantCamera*>(Nth<Event::SCENE_VARIANT_ADD>(read, 1).variant.Get());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->matrices.empty());
    EXPECT_EQ(read.sink.OfType(Event::SCENE_NODE_ADD).size(), 1u);
}

// ---- images -------------------------------------------------------------------------------------

StreamBytes ImageHead(StreamBytes stream, const char* path, unsigned side = 0xFF, const char* name = nullptr)
{
    // Unlike the scene blocks above, an image block has its path directly after the type. The side
    // byte 0xFF means that the image is no numbered side and has no name of its own; with any
    // other value a name follows, so the caller must pass one.
    stream.U8(SDT_SCENE_IMAGE_ADD).Text(path).U8(0).U8(side);
    if (side != 0xFF) stream.Text(name);
    return stream;
}

TEST_F(KELODeSerializerTest, RawAndEncodedImagesGoToTheCacheOnTheMainThread)
{
    FakePixelToolkit toolkit;
    // Kind 0 is raw pixels: height before width, here 1 and 2, then three colour bytes per pixel,
    // a flag for alpha and one alpha byte per pixel. That makes 2 * 3 = 6 and 2 bytes.
    StreamBytes stream = ImageHead(StreamBytes().Header(), "wood.png").U8(0).U16(1).U16(2).Raw("\1\2\3\4\5\6").U8(1).Raw("\7\x08");
    // Kind 2 is an encoded image with its length in front. Because of that length a picture no
    // handler can read, as in the next block, is dropped without losing the place in the stream.
    stream = ImageHead(stream, "maps/grain.png", 2, "grain side").U8(2).U32(5).Raw("\1\1\x20\x30\x40");
    stream = ImageHead(stream, "bad.png").U8(2).U32(3).Raw("xyz");   // no handler reads it: dropped
    stream = ImageHead(stream, "future.png").U8(7);                  // an unknown kind carries nothing
    stream = NodeBlock(stream, 0, 1, 0, "after");
    ReadResult read;
    ReadStream(read, stream.Bytes());
    ASSERT_TRUE(read.ok);
    const auto images = read.sink.OfType(Event::SCENE_IMAGE_ADD);
    ASSERT_EQ(images.size(), 2u);
    for (const auto& posted : read.sink.posted)
        if (posted.event->type == Event::SCENE_IMAGE_ADD) {
            EXPECT_EQ(posted.queue, SceneStreamSink::Queue::MAIN);
        }

    const auto& raw = PayloadOf<Event::SCENE_IMAGE_ADD>(*images[0]);
    EXPECT_EQ(raw.path, "/models/wood.png") << "a bare name lies beside the file";
    EXPECT_EQ(raw.name, "/models/wood.png");
    // Without a side the index is -1 and the name repeats the resolved path; the second image
    // keeps its index 2 and the name it brought along.
    EXPECT_EQ(raw.index, -1);
    const auto& picture = dynamic_cast<const FakeImage&>(*raw.image).picture;
    EXPECT_EQ(picture.width, 2);
    EXPECT_EQ(picture.height, 1);
    EXPECT_EQ(picture.rgb, std::vector<std::uint8_t>({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(picture.alpha, std::vector<std::uint8_t>({7, 8}));

    const auto& encoded = PayloadOf<Event::SCENE_IMAGE_ADD>(*images[1]);
    EXPECT_EQ(encoded.path, "maps/grain.png") << "a path with folders is taken as it is";
    EXPECT_EQ(encoded.name, "grain side");
    EXPECT_EQ(encoded.index, 2);
    EXPECT_FALSE(encoded.image->IsCubeMap());
    EXPECT_EQ(dynamic_cast<const FakeImage&>(*encoded.image).side, 2);
    EXPECT_EQ(read.sink.OfType(Event::SCENE_NODE_ADD).size(), 1u);
}

TEST_F(KELODeSerializerTest, AnEmbeddedImageNeverReplacesOneAnotherSceneShows)
{
    FakePixelToolkit toolkit;
    StreamBytes stream = ImageHead(StreamBytes().Header(), "wood.png").U8(2).U32(5).Raw("\1\1\x20\x30\x40");
    stream.U8(SDT_SCENE_MATERIAL_ADD).U8(0).Text("m");
    for (int k = 0; k < 16; ++k) stream.F32(1);
    stream.F32(0).F32(0).U32(0x203).F32(1).U32(0).U32(0xAD5).Text("wood.png").U32(0xFFFFFFFF).U32(0xFFFFFFFF).U8(3).U8(0);
    for (bool inUse : {false, true}) {
        log.Clear();
        ReadResult read;
        // Images in use are looked up by their resolved path, not by the bare name that stands in
        // the stream.
        if (inUse) read.sink.imagesInUse.push_back("/models/wood.png");
        ReadStream(read, stream.Bytes());
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(read.sink.OfType(Event::SCENE_IMAGE_ADD).size(), inUse ? 0u : 1u);
        EXPECT_EQ(log.Has("<KELODeSerializer>Embedded image '/models/wood.png' not taken: another scene shows an image of that name",
                          LOG_WARNING),
                  inUse);
        // An embedded image needs no load from its file; the cached one of the other scene neither.
        EXPECT_EQ(read.sink.textures.size(), inUse ? 1u : 0u);
    }
}

TEST_F(KELODeSerializerTest, AnEmbeddedImageOverThePixelLimitIsNotDecoded)
{
    // A PNG header of 20000 x 20000 pixels: 1.2 GB once decoded, from a few bytes.
    const auto png = [](std::uint32_t side) {
        // Sixteen bytes: the PNG signature of 8, the chunk length 13 in 4 bytes, and IHDR. The
        // length has to be given because the literal contains zeros.
        StreamBytes bytes = StreamBytes().Raw(std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16));
        // Width and height are both side, each high byte first as PNG demands, the reverse of the
        // block format's own numbers.
        for (int k = 0; k < 2; ++k) bytes.U8(side >> 24).U8(side >> 16).U8(side >> 8).U8(side);
        return bytes.Raw(std::string("\x08\x02\0\0\0\0\0\0\0", 9)).Bytes();
    };
    // 20000 * 20000 is 400000000 pixels, above the limit of 268435456; 16384 * 16384 is exactly
    // that limit and still goes to the decoder.
    for (const std::uint32_t side : {20000u, 16384u}) {
        log.Clear();
        FakePixelToolkit toolkit;
        const std::string file = png(side);
        StreamBytes stream = ImageHead(StreamBytes().Header(), "huge.png").U8(2).U32(std::uint32_t(file.size())).Raw(file);
        ReadResult read;
        ReadStream(read, NodeBlock(stream, 0, 1, 0, "after").Bytes(), StreamTrust::SCENE_FILE, "/models/big.kelo");
        EXPECT_TRUE(read.ok);
        EXPECT_EQ(read.sink.OfType(Event::SCENE_NODE_ADD).size(), 1u) << "the stream goes on after the image";
        const bool over = side > 16384;   // the default limit is 16384 x 16384 pixels
        // The size is judged from the header alone: above the limit the toolkit is not asked at
        // all, at the limit once. The toolkit is made anew for each size, so its counter starts at
        // 0.
        EXPECT_EQ(toolkit.asked, over ? 0 : 1) << side;
        EXPECT_EQ(log.Has("<Image>Image '/models/huge.png' of 20000 x 20000 pixels not decoded: more than the limit of "
                          "268435456 pixels (kernel.maxImagePixels), in '/models/big.kelo'",
                          LOG_ERROR),
                  over)
            << side;
    }
}

TEST_F(KELODeSerializerTest, DDSAndRadianceImagesAreBuiltFromTheirBytes)
{
    // Four by four pixels of four bytes each make the 64 bytes of data.
    const std::string dds = DdsFile(Bgra32Fields(4, 4), Bytes(64, 0x80));
    const std::string hdr = HdrFile(FlatRgbe(2, 1, 128, 128, 128, 129));
    StreamBytes stream = ImageHead(StreamBytes().Header(), "tiles.dds").U8(1).Raw(dds.substr(0, ImageDDS::HEADER_BYTES));
    // Kind 1 stores the DDS header without a length, as its size is fixed; the length that follows
    // covers just the rest of the file. Kind 3 below has a length for the whole Radiance file.
    stream.U32(std::uint32_t(dds.size() - ImageDDS::HEADER_BYTES)).Raw(dds.substr(ImageDDS::HEADER_BYTES));
    stream = ImageHead(stream, "sky.hdr").U8(3).U32(std::uint32_t(hdr.size())).Raw(hdr);
    stream = ImageHead(stream, "broken.hdr").U8(3).U32(4).Raw("#?RA");   // no image: dropped
    ReadResult read;
    ReadStream(read, stream.Bytes());
    ASSERT_TRUE(read.ok);
    const auto images = read.sink.OfType(Event::SCENE_IMAGE_ADD);
    ASSERT_EQ(images.size(), 2u);
    const auto& ddsImage = *PayloadOf<Event::SCENE_IMAGE_ADD>(*images[0]).image;
    EXPECT_EQ(ddsImage.GetKind(), IMAGE_KIND_DDS);
    EXPECT_EQ(ddsImage.GetWidth(), 4);
    const auto& hdrImage = *PayloadOf<Event::SCENE_IMAGE_ADD>(*images[1]).image;
    EXPECT_EQ(hdrImage.GetKind(), IMAGE_KIND_HDR);
    EXPECT_EQ(hdrImage.GetWidth(), 2);
}

// ---- compression --------------------------------------------------------------------------------

TEST_F(KELODeSerializerTest, CompressedSectionsContinueOneInflaterAndLevelZeroReturnsToPlainBlocks)
{
    // Two sections of one deflate stream, the level switch back to 0 in the second, then a plain block.
    z_stream z{};
    // Negative window bits make zlib write raw deflate data without its header and checksum. The
    // zeroed z_stream selects zlib's default allocators.
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Compresses one part and puts the section header in front: compressed size, then plain size,
    // four bytes each. The full flush ends the part on a byte boundary with its output complete,
    // so that it can be cut off as a section while z goes on to the next. The 256 spare bytes
    // leave room for data that deflate cannot shrink.
    const auto piece = [&z](const std::string& plain) {
        std::string out(plain.size() + 256, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
        z.avail_in = static_cast<uInt>(plain.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FULL_FLUSH);
        out.resize(out.size() - z.avail_out);
        return StreamBytes().U32(std::uint32_t(out.size())).U32(std::uint32_t(plain.size())).Raw(out).Bytes();
    };
    const std::string first = NodeBlock(StreamBytes(), 0, 1, 0, "one").Bytes();
    // The switch back to level 0 is itself inside the compressed section and is its last block.
    // The reader has to act on it when the section ends, since the bytes of node "three" are
    // plain.
    const std::string second = NodeBlock(StreamBytes(), 0, 2, 1, "two").U8(SDT_COMPRESSION_LEVEL_SET).U8(0).Bytes();
    // The block that raises the level is plain; the first section header follows directly behind
    // it.
    StreamBytes stream = StreamBytes().Header().U8(SDT_COMPRESSION_LEVEL_SET).U8(6).Raw(piece(first)).Raw(piece(second));
    deflateEnd(&z);
    stream = NodeBlock(stream, 0, 3, 2, "three");
    ReadResult read;
    ReadStream(read, stream.Bytes());
    EXPECT_TRUE(read.ok);
    const auto added = read.sink.OfType(Event::SCENE_NODE_ADD);
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(PayloadOf<Event::SCENE_NODE_ADD>(*added[2]).node->name, "three");
    EXPECT_TRUE(log.Has("KELODeSerializer::ReadItem() ... SDT_COMPRESSION_LEVEL_SET from 0 to 6", LOG_MESSAGE_LEVEL));
    EXPECT_TRUE(log.Has("KELODeSerializer::ReadItem() ... SDT_COMPRESSION_LEVEL_SET from 6 to 0", LOG_MESSAGE_LEVEL));
}

TEST_F(KELODeSerializerTest, ALevelAboveNineLeavesTheLevel)
{
    ReadResult read;
    // The request for 12 is logged but not obeyed, so the node block is read as plain bytes. Had
    // the level changed, the reader would take the first eight of them for a section header.
    ReadStream(read, NodeBlock(StreamBytes().Header().U8(SDT_COMPRESSION_LEVEL_SET).U8(12), 0, 1, 0, "plain").Bytes());
    EXPECT_TRUE(read.ok);
    EXPECT_TRUE(log.Has("KELODeSerializer::ReadItem() ... SDT_COMPRESSION_LEVEL_SET from 0 to 12", LOG_MESSAGE_LEVEL));
    EXPECT_EQ(read.sink.OfType(Event::SCENE_NODE_ADD).size(), 1u);
}

TEST_F(KELODeSerializerTest, SectionDataLeftUnreadIsReportedAndAFreshInflaterTakesTheNextSection)
{
    const std::string block = NodeBlock(StreamBytes(), 0, 1, 0, "one").Bytes();
    // The section says it holds one byte less than its data gives.
    const std::string data = DeflateSection(block + std::string(1, '\0'), 6);
    StreamBytes stream = StreamBytes().Header().U8(SDT_COMPRESSION_LEVEL_SET).U8(6);
    // The size given is that of the block, while the data inflates to one byte more. The block
    // itself is complete, so its node is kept, the extra byte is reported, and the next section is
    // read as usual.
    stream.U32(std::uint32_t(data.size())).U32(std::uint32_t(block.size())).Raw(data);
    stream.Raw(Section(NodeBlock(StreamBytes(), 0, 2, 0, "two").Bytes()));
    ReadResult read;
    ReadStream(read, stream.Bytes());
    EXPECT_TRUE(read.ok);
    EXPECT_TRUE(log.Contains("KELODeCompressor::Read(void*, size_t) mis.begin != mis.end : begin = "));
    EXPECT_EQ(read.sink.OfType(Event::SCENE_NODE_ADD).size(), 2u);
}

TEST_F(KELODeSerializerTest, DamagedSectionsEndTheReadWithAMessage)
{
    const std::string block = NodeBlock(StreamBytes(), 0, 1, 0, "one").Bytes();
    const std::string data = DeflateSection(block);
    const std::string head = StreamBytes().Header().U8(SDT_COMPRESSION_LEVEL_SET).U8(6).Bytes();
    // Each stream breaks one promise of the section header, in this order: 10 more plain bytes
    // than the data gives, 100 more compressed bytes than follow, a plain size no 4 bytes can
    // hold, a header with 4 of its 8 bytes, bytes that are not deflate data, and a block longer
    // than its section. For the fifth, the first byte 0xFF selects a reserved deflate block type.
    const struct {
        std::string stream;
        const char* message;
    } cases[] = {
        {head + StreamBytes().U32(std::uint32_t(data.size())).U32(std::uint32_t(block.size()) + 10).Raw(data).Bytes(),
         "<KELODeSerializer>Compressed section damaged: its data ends before its uncompressed size"},
        {head + StreamBytes().U32(std::uint32_t(data.size()) + 100).U32(std::uint32_t(block.size())).Raw(data).Bytes(),
         "<KELODeSerializer>Compressed section damaged: the input ends inside a section's data"},
        {head + StreamBytes().U32(4).U32(0xFFFFFFF0u).Raw("abcd").Bytes(),
         "<KELODeSerializer>Compressed section damaged: its uncompressed size is more than its data can hold"},
        {head + StreamBytes().U32(4).Bytes(), "<KELODeSerializer>Compressed section damaged: the input ends inside a section header"},
        {head + StreamBytes().U32(5).U32(40).Raw("\xFF\xFF\xFF\xFF\xFF").Bytes(),
         "<KELODeSerializer>Compressed section damaged: its data is no valid deflate data"},
        // A block that needs more than its section holds: the node's active flag and name are missing.
        {head + Section(block.substr(0, block.size() - 5)),
         "<KELODeSerializer>Compressed section damaged: a block runs past the end of its section"},
    };
    for (const auto& c : cases) {
        log.Clear();
        ReadResult read;
        ReadStream(read, c.stream);
        EXPECT_FALSE(read.ok) << c.message;
        EXPECT_TRUE(log.Has(c.message, LOG_ERROR)) << c.message;
    }
}

// Blocks whose bulk is count zero bytes, which deflate shrinks a thousandfold: empty state names, empty
// connection entries, vertices at the origin.
std::string VariantOfEmptyNames(std::uint32_t count)
{
    // An empty name is a single zero byte, so count zeros are count names. The count itself stands
    // at offset 13 of the block: type, scene byte, four bytes of ID, "paint" with its zero, and
    // the kind. Tests that overwrite it use 13, or 19 behind a stream header; a longer name here
    // would break them.
    StreamBytes block = StreamBytes().U8(SDT_SCENE_VARIANT_ADD).U8(0).U32(1).Text("paint").U8(Variant::VARIANT_MATERIAL).U32(count);
    return block.Raw(std::string(count, '\0')).U32(0).Bytes();
}

std::string EmptyConnections(std::uint32_t count)
{
    // An empty entry is five zero bytes: four for the port and one that ends the address. The cast
    // keeps the product out of 32-bit arithmetic.
    return StreamBytes().U8(STD_ESTABLISH_CONNECTION).U32(count).Raw(std::string(5 * std::size_t(count), '\0')).Bytes();
}

std::string OriginVertices(std::uint32_t count)
{
    StreamBytes block = StreamBytes().U8(SDT_SCENE_GEOMETRY_TRIANGLES_ADD).U8(0).U32(1).U32(count);
    // Twelve zero bytes per vertex, followed by zero counts for the normals, texture coordinates,
    // indices and primitives.
    return block.Raw(std::string(12 * std::size_t(count), '\0')).U32(0).U32(0).U32(0).U32(0).Bytes();
}

TEST_F(KELODeSerializerTest, SectionsThatInflateFarBeyondTheFileAreRefusedBeforeTheyAreRead)
{
    // Each kind comes in a small and a large form that differ in their count alone, so the small
    // one shows that the kind itself is accepted in a section. A record of -1 marks a kind that
    // posts no request, for which there is nothing to count.
    const struct {
        const char* what;
        std::string small, bomb;
        std::int32_t record;
    } cases[] = {
        {"state names", VariantOfEmptyNames(100), VariantOfEmptyNames(2'000'000), Event::SCENE_VARIANT_ADD},
        {"connection entries", EmptyConnections(100), EmptyConnections(400'000), -1},
        {"vertices", OriginVertices(100), OriginVertices(200'000), Event::SCENE_GEOMETRY_ADD},
    };
    const std::string head = StreamBytes().Header().U8(SDT_COMPRESSION_LEVEL_SET).U8(9).Bytes();
    for (const auto& c : cases) {
        log.Clear();
        ReadResult small;
        ReadStream(small, head + Section(c.small, 9));
        EXPECT_TRUE(small.ok) << c.what;
        if (c.record >= 0) {
            EXPECT_EQ(small.sink.OfType(c.record).size(), 1u) << c.what;
        }

        // A couple of kilobytes that inflate to 2 MB: more than 64 times the file and its 64 KB of slack.
        const std::string bomb = head + Section(c.bomb, 9);
        // Makes sure that the data really is over the limit. A stream of 2000 bytes, for example,
        // may inflate to 2000 * 64 + 65536 = 193536 bytes, far below the two million of the state
        // names.
        ASSERT_LT(bomb.size() * INFLATION_RATIO_LIMIT + INFLATION_SLACK, c.bomb.size()) << c.what;
        log.Clear();
        ReadResult read;
        ReadStream(read, bomb, StreamTrust::SCENE_FILE, "/models/bomb.kelo");
        EXPECT_FALSE(read.ok) << c.what;
        // Nothing is posted, not even in part: the section is refused for the size it announces.
        EXPECT_TRUE(read.sink.posted.empty()) << c.what;
        const std::uint64_t budget = bomb.size() * INFLATION_RATIO_LIMIT + INFLATION_SLACK;
        EXPECT_TRUE(log.Has(std::string(wxString::Format("<KELODeSerializer>File '/models/bomb.kelo': its compressed sections inflate "
                                             "to more than %llu bytes, the limit for a stream of %zu bytes (64 times its "
                                             "size, at most 4294967296 bytes)",
                                             static_cast<unsigned long long>(budget), bomb.size())),
                            LOG_ERROR))
            << c.what;
    }
}

TEST_F(KELODeSerializerTest, SectionsCountTowardsOneBudgetForTheWholeStream)
{
    // Each section alone is within the budget of any stream; the four together inflate to more than it.
    const std::string block = VariantOfEmptyNames(30'000);
    // One block is 21 bytes and 30000 names, 30021 in all, which fits into the slack alone. Four
    // come to 120084, beyond the slack plus 64 times the small stream.
    ASSERT_LT(block.size(), INFLATION_SLACK);
    StreamBytes stream = StreamBytes().Header().U8(SDT_COMPRESSION_LEVEL_SET).U8(9);
    for (int k = 0; k < 4; ++k) stream.Raw(Section(block, 9));
    ASSERT_GT(4 * block.size(), stream.Size() * INFLATION_RATIO_LIMIT + INFLATION_SLACK);
    ReadResult read;
    ReadStream(read, stream.Bytes());
    EXPECT_FALSE(read.ok);
    EXPECT_TRUE(log.Contains("<KELODeSerializer>File '/models/scene.kelo': its compressed sections inflate to more than "));
    // The first two sections stay within the budget and their variants are posted; the third takes
    // the sum to 90063 and is refused. Requests posted before the refusal are not taken back.
    EXPECT_EQ(read.sink.OfType(Event::SCENE_VARIANT_ADD).size(), 2u);
}

// ---- what a scene file may not do ---------------------------------------------------------------

// One block of every kind that acts outside the imported scene, each twice.
std::string ControlBlocks()
{
    StreamBytes stream = StreamBytes().Header();
    // Each kind comes twice so that a test can tell one warning per kind from one per block.
    for (int twice = 0; twice < 2; ++twice) {
        stream.U8(SDT_COMMAND_EXECUTE).Text("exit");
        stream.U8(SDT_QUIT);
        stream.U8(SDT_SCENE_CREATE).U8(200).Text("new");
        stream.U8(SDT_SCENE_MATERIAL_REMOVE).U8(0).Text("steel");
        stream.U8(SDT_SCENE_GEOMETRY_REMOVE).U8(0).U32(1);
        stream.U8(SDT_SCENE_NODE_MOVE).U8(0).U32(1).U32(2);
        stream.U8(SDT_SCENE_NODE_CHILD_INDEX_SET).U8(0).U32(1).U32(0);
        // Scene byte 255 is not a scene number: for a trusted peer it turns into scene ID 0xFFFF.
        stream.U8(SDT_SCENE_NODE_REMOVE).U8(255).U32(0);
        stream.U8(SDT_SCENE_NODE_NAME_SET).U8(0).U32(0).Text("x");
        stream.U8(SDT_SCENE_NODE_ACTIVE_SET).U8(0).U32(0).U8(0);
        stream.U8(SDT_SCENE_CAMERA_PARAMETERS_SET).U8(0).U32(1).Floats({1, 100, 45}).U32(640).U32(480).U8(0xFF).U8(1);
        stream.Floats({0, 0, 0}).U8(1).F32(0.06f).Floats({0, 0, 0, -1, -1, -2, 1, -1, -2, -1, 1, -2, 1, 0, 0});
        stream.U8(SDT_SCENE_ENVIRONMENT_PROBE_ADD).U32(0).U32(0).U32(1).Floats({0.1f, 100}).U32(256).U8(1).U8(0);
        stream.U8(SDT_SCENE_ENVIRONMENT_PROBE_ENABLE).U32(0).U32(0).U8(1);
        stream.U8(SDT_SCENE_ENVIRONMENT_PROBE_STATIC_SET).U32(0).U32(0).U8(1);
        stream.U8(SDT_SCENE_CLIPPING_PLANE_ADD).U8(0).U32(0xFFFFFFFF).Floats({0, 0, 1, 0}).U8(1);
        stream.U8(SDT_SCENE_RENDER).U8(0).U32(0xFFFFFFFF).U16(3).U8(1).Text("otherhost");
        stream.U8(SDT_WINDOW_FULLSCREEN_SET).U16(1).U8(1).U32(0).U32(0).U32(800).U32(600).U32(0).Text("otherhost");
        stream.U8(SDT_WINDOW_ACTIVATE).U16(1);
        stream.U8(SDT_RENDER_SERVER_SET).U16(1);
        stream.U8(SDT_RENDER_REQUEST).U16(1).U32(2);
        stream.U8(SDT_RENDER_SYNC_BEGIN).U16(1).U16(2);
        stream.U8(SDT_RENDER_SYNC_END).U16(2);
        stream.U8(SDT_RENDER_FRAME_DONE).U16(2).U32(9);
        stream.U8(SDT_RENDER_FRAME_ACK).U16(2).U32(9);
        stream.U8(SDT_TRACKING_DATA).U32(1).U32(1).F32(0).Identity().U32(3).U32(2).U32(5).U32(6).U8(1).U32(1).Identity();
        stream.Floats({1, 2, 3}).U32(0).U32(0).U32(4);
        // Ten bytes, low byte first: an eight-byte value, 0x0807060504030201, and the two-byte
        // stream number 0x0A09.
        stream.U8(SDT_STREAM_CONTROL).Raw(std::string("\1\2\3\4\5\6\7\x08\x09\x0A", 10));
    }
    // The node at the end is found only if each block before it was consumed to its exact length,
    // whether it was acted on or skipped.
    return NodeBlock(stream, 0, 1, 0, "content").Bytes();
}

TEST_F(KELODeSerializerTest, ASceneFileRunsNoCommandsAndTouchesNothingOutsideItsScene)
{
    ReadResult read;
    ReadStream(read, ControlBlocks());
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.sink.posted.size(), 1u) << "only the node";
    EXPECT_EQ(read.sink.posted[0].event->type, Event::SCENE_NODE_ADD);
    // One warning per kind, however often the kind comes.
    std::size_t warnings = 0;
    // Counts by level and prefix, so that other messages do not matter. The 26 kinds above come
    // twice each, 52 blocks in all, and must give 26 lines.
    for (const LogRecord& record : log.Records())
        if (record.level == LOG_WARNING && record.text.rfind("<KELODeSerializer>Skipped block ", 0) == 0) ++warnings;
    EXPECT_EQ(warnings, 26u);
    EXPECT_TRUE(log.Has("<KELODeSerializer>Skipped block 16 (SDT_QUIT): a scene file may not run commands, quit, change anything "
                        "outside the imported scene or drive windows",
                        LOG_WARNING));
    // The content node took 8, so the counter stands at 9. The skipped blocks name file nodes 0, 1
    // and 2, which must not enter the ID table.
    EXPECT_EQ(read.scene->GetNextNodeID(), 9u) << "skipped blocks reserve no IDs";
}

TEST_F(KELODeSerializerTest, ATrustedPeerGetsEveryBlockActedOn)
{
    ReadResult read;
    ReadStream(read, ControlBlocks(), StreamTrust::TRUSTED_PEER);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.sink.OfType(Event::COMMAND_EXECUTE).size(), 2u);
    EXPECT_EQ(read.sink.OfType(Event::QUIT).size(), 2u);
    // Scene bytes 128-254 name those scenes; 255 asks for the next free one.
    EXPECT_EQ(Nth<Event::SCENE_CREATE>(read).sceneID, 200u);
    EXPECT_EQ(Nth<Event::SCENE_NODE_REMOVE>(read).sceneID, 0xFFFFu);
    // One camera block gives two requests: the generic projection with the eye separation, and the
    // camera parameters, whose upFix byte 0xFF reads as -1.
    EXPECT_EQ(Nth<Event::SCENE_CAMERA_GENERIC_PROJECTION_SET>(read).eyeSeparation, 0.06f);
    EXPECT_EQ(Nth<Event::SCENE_CAMERA_PARAMETERS_SET>(read).upFix, -1);
    EXPECT_EQ(Nth<Event::SCENE_RENDER>(read).windowID, 3u);
    EXPECT_EQ(Nth<Event::TRACKING_DATA>(read).data.buttonList, std::vector<std::uint32_t>({5, 6}));
    EXPECT_EQ(Nth<Event::TRACKING_DATA>(read).data.devices.size(), 1u);
    EXPECT_EQ(Nth<Event::STREAM_CONTROL>(read).value, 0x0807060504030201ull);
    EXPECT_EQ(Nth<Event::STREAM_CONTROL>(read).stream, 0x0A09u);
    // Each request has its queue. Quitting, rendering, the window requests, the render server and
    // the start of a sync go to the main queue; the end of a sync and the frame messages go to the
    // front of the second queue, and the rest is appended to that queue. A request type added to
    // ControlBlocks is expected in the second queue unless it is listed here.
    for (const auto& posted : read.sink.posted) {
        const std::int32_t type = posted.event->type;
        using Q = SceneStreamSink::Queue;
        const Q expected = type == Event::QUIT || type == Event::SCENE_RENDER || type == Event::WINDOW_FULLSCREEN_SET ||
                                   type == Event::WINDOW_ACTIVATE || type == Event::RENDER_SERVER_SET ||
                                   type == Event::RENDER_SYNC_BEGIN
                               ? Q::MAIN
                           : type == Event::RENDER_SYNC_END || type == Event::RENDER_FRAME_DONE || type == Event::RENDER_FRAME_ACK
                               ? Q::SECOND_FRONT
                               : Q::SECOND;
        EXPECT_EQ(posted.queue, expected) << Event::TypeName(type);
    }
    EXPECT_FALSE(log.Contains("Skipped block"));
}

TEST_F(KELODeSerializerTest, APeersOwnRenderRequestsComingBackAreIgnored)
{
    StreamBytes stream = StreamBytes().Header();
    // The two blocks differ in window and host name. The one that names ThisHost is dropped
    // without failing the read, so window 4 is the one that remains.
    stream.U8(SDT_SCENE_RENDER).U8(0).U32(0xFFFFFFFF).U16(3).U8(1).Text("ThisHost");
    stream.U8(SDT_SCENE_RENDER).U8(0).U32(0xFFFFFFFF).U16(4).U8(1).Text("other");
    ReadResult read;
    ReadStream(read, stream.Bytes(), StreamTrust::TRUSTED_PEER);
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.sink.OfType(Event::SCENE_RENDER).size(), 1u);
    EXPECT_EQ(Nth<Event::SCENE_RENDER>(read).windowID, 4u);
}

// ---- tiles and half floats ----------------------------------------------------------------------

TEST(HalfToFloat, FollowsIEEE754)
{
    // The values sit at the borders of the format: 0x7BFF is the largest finite half, 0x0400 the
    // smallest normal one, 2^-14, 0x03FF the largest subnormal and 0x0001 the smallest, 2^-24.
    // Subnormals have no implied leading 1, so they need a conversion of their own.
    const struct {
        std::uint16_t half;
        float value;
    } cases[] = {
        {0x0000, 0.0f}, {0x3C00, 1.0f}, {0xC000, -2.0f}, {0x7BFF, 65504.0f}, {0x0400, 6.103515625e-05f},
        {0x0001, 5.9604644775390625e-08f}, {0x03FF, 6.097555160522461e-05f}, {0x8001, -5.9604644775390625e-08f},
        {0x7C00, std::numeric_limits<float>::infinity()}, {0xFC00, -std::numeric_limits<float>::infinity()},
    };
    for (const auto& c : cases) EXPECT_EQ(HalfToFloat(c.half), c.value) << std::hex << c.half;
    // Minus zero compares equal to zero, so its sign needs a check of its own.
    EXPECT_TRUE(std::signbit(HalfToFloat(0x8000)));
    EXPECT_EQ(HalfToFloat(0x8000), 0.0f);
    // NaN is unequal even to itself and cannot be in the table. 0xFC01 differs from minus infinity
    // in a single mantissa bit, which is enough to make it a NaN.
    EXPECT_TRUE(std::isnan(HalfToFloat(0x7E00)));
    EXPECT_TRUE(std::isnan(HalfToFloat(0xFC01)));
}

// Writes a tile block up to and including its pixel count, but no pixels. The caller appends four
// half floats, 8 bytes, for each pixel announced.
StreamBytes TileBlock(StreamBytes stream, unsigned type, std::int32_t pixels)
{
    stream.U8(type).U8(0).U32(1).U32(5).U32(6).U16(1).U16(2).U32(0).U8(1).U32(0).U32(0).U32(63).U32(65);
    return stream.U16(640).U16(480).U32(3).U32(9).U32(std::uint32_t(pixels));
}

TEST_F(KELODeSerializerTest, TilesCarryUpTo4095PixelsAsHalfFloats)
{
    StreamBytes stream = TileBlock(StreamBytes().Header(), SDT_RENDER_TILE_DATA, 4095);
    // The four halves are 1, 0, -2 and 4, so a swapped channel or a lost sign would show in the
    // last pixel.
    for (int p = 0; p < 4095; ++p) stream.U16(0x3C00).U16(0x0000).U16(0xC000).U16(0x4400);
    stream = TileBlock(stream, SDT_RENDER_TILE_RESULT, 4096);   // refused after its header
    ReadResult read;
    // With 1 the sink reports that a listener took the tile, so no tile request is expected among
    // the posted ones.
    read.sink.tileAnswer = 1;
    ReadStream(read, stream.Bytes(), StreamTrust::TRUSTED_PEER);
    // The tile of 4096 pixels, one above the limit, is refused with a message, not as a failure.
    // The reader takes nothing beyond its header, and here the stream ends there.
    EXPECT_TRUE(read.ok);
    ASSERT_EQ(read.sink.offeredTiles.size(), 1u);
    const RenderTilePointerPayload& offer = read.sink.offeredTiles[0];
    EXPECT_EQ(offer.sceneID, 3u);
    EXPECT_EQ(offer.value, 8u) << "the camera is a file node";
    const RenderTileData& tile = *offer.tile;
    EXPECT_EQ(tile.frame, 5);
    EXPECT_EQ(tile.claimCount, 2);
    EXPECT_EQ(tile.accumulate, 1);
    EXPECT_EQ(tile.imageHeight, 480);
    EXPECT_EQ(tile.rank, 9);
    ASSERT_EQ(tile.pixelCount, 4095);
    ASSERT_EQ(tile.pixels->size(), 4095u);
    EXPECT_EQ(tile.pixels->back(), (Vector4{1, 0, -2, 4}));
    EXPECT_TRUE(read.sink.OfType(Event::RENDER_TILE_RESULT).empty());
    EXPECT_TRUE(log.Has("<Cluster> Wrong number of pixels received! 4096", LOG_MESSAGE_LEVEL));
}

TEST_F(KELODeSerializerTest, ATileReaderReturnsZeroWhenAListenerTookTheTile)
{
    ReadResult read;
    read.scene = CountedPtr<Scene>(new Scene(3, nullptr));
    // There is no stream header here: the test drives the block reader itself, which starts at the
    // first block, and so it also builds the scene, the parser and the context by hand.
    const std::string bytes = TileBlock(StreamBytes(), SDT_RENDER_TILE_DATA, 0).U8(SDT_RENDER_TILE_REQUEST).Bytes();
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    TextParser parser(&stream, 1000, 100);
    TextParserDeSerializer context(read.scene, "tile.kelo", read.sink);
    KELODeSerializer reader(parser, context, StreamTrust::TRUSTED_PEER);
    read.sink.tileAnswer = 1;
    // A block that was read need not end the caller's loop: 0 means that a listener took the tile,
    // while -1 below is the failure. The second call goes on where the first stopped, so their
    // order matters.
    EXPECT_EQ(reader.ReadItem(), 0);
    read.sink.tileAnswer = 0;
    // The last block is cut short after its type byte.
    EXPECT_EQ(reader.ReadItem(), -1);
    EXPECT_TRUE(reader.Failed());
    EXPECT_TRUE(log.Has("<KELODeSerializer>The stream ends inside block 39 (SDT_RENDER_TILE_REQUEST)", LOG_ERROR));
}

TEST_F(KELODeSerializerTest, ConnectionRequestsAreOnlyReported)
{
    // A count of 0 is reported as an error, but the read goes on with the next request.
    StreamBytes stream = StreamBytes().Header().U8(STD_ESTABLISH_CONNECTION).U32(0);
    stream.U8(STD_ESTABLISH_CONNECTION).U32(2).U32(4000).Text("10.0.0.1").U32(4001).Text("10.0.0.2");
    ReadResult read;
    ReadStream(read, stream.Bytes());
    ASSERT_TRUE(read.ok);
    // No request is posted for the listed addresses: the reader logs them and does nothing more
    // with them.
    EXPECT_TRUE(read.sink.posted.empty());
    EXPECT_TRUE(log.Has("KELODeSerializer::ReadItem() case STD_ESTABLISH_CONNECTION : size <= 0", LOG_ERROR));
    EXPECT_TRUE(log.Has("Got request to directly connect to port = 4001, address = 10.0.0.2", LOG_MESSAGE_LEVEL));
    EXPECT_TRUE(log.Has("port = 4000, address = 10.0.0.1", LOG_MESSAGE_LEVEL));
}

// ---- hostile streams ----------------------------------------------------------------------------

// A stream that holds one block of most scene kinds.
std::string ContentStream()
{
    // The node block has to stay first and 17 bytes long or more, because the test for files cut
    // within their first bytes counts on it.
    StreamBytes stream = NodeBlock(StreamBytes().Header(), 3, 1, 0, "part");
    stream = TrianglesBlock(stream, 4, 6, 2);
    // Attaches geometry 4, the ID that TrianglesBlock writes, to node 1 above.
    stream.U8(SDT_SCENE_NODE_GEOMETRY_SET).U8(0).U32(1).U32(4);
    stream.U8(SDT_SCENE_MATERIAL_ADD).U8(0).Text("m");
    for (int k = 0; k < 16; ++k) stream.F32(1);
    stream.F32(0).F32(0).U32(0x203).F32(1).U32(0).U32(0xAD5).Text("t.png").U32(0xFFFFFFFF).U32(0xFFFFFFFF).U8(2).Text("a").Text("b");
    stream.U8(1).Text("p").U8(ShaderParam::FLOAT2).Floats({1, 2});
    stream.U8(SDT_SCENE_VARIANT_ADD).U8(0).U32(0).Text("v").U8(Variant::VARIANT_SET).U32(1).Text("s").U32(0).U32(1).U8(1).U32(1);
    // One pair of state values and one text, as the set has one state and one member.
    stream.U32(0).U32(0).Text("0");
    return stream.Bytes();
}

TEST_F(KELODeSerializerTest, EveryCutOfAStreamFailsCleanlyWithOneMessage)
{
    const std::string whole = ContentStream();
    {
        // The whole stream must read well first; otherwise the failures below would prove nothing
        // about the cuts.
        ReadResult read;
        ReadStream(read, whole);
        ASSERT_TRUE(read.ok);
    }
    // Starts at 7 because 6 bytes are a complete header and a valid empty scene. A cut at 23,
    // right behind the first node block, is one of those that read well.
    for (std::size_t cut = 7; cut < whole.size(); ++cut) {
        log.Clear();
        ReadResult read;
        ReadStream(read, whole.substr(0, cut));
        // A cut between two blocks is a shorter, valid stream.
        if (read.ok) continue;
        // One error, not several: the end of the data must not set off further reports on the way
        // out of nested reads.
        std::size_t errors = 0;
        for (const LogRecord& record : log.Records())
            if (record.level == LOG_ERROR) ++errors;
        EXPECT_EQ(errors, 1u) << "cut at " << cut;
        EXPECT_TRUE(log.Contains("<KELODeSerializer>")) << "cut at " << cut;
    }
}

// A file cut within its first bytes says so in one message: inside the header, and inside the first
// block. Cut right after the header it is an empty scene, as an empty scene is written.
TEST_F(KELODeSerializerTest, AFileCutWithinItsFirstBytesSaysItIsCut)
{
    const std::string whole = ContentStream();
    // 6 header bytes, then 12 fixed bytes of the node block and "part" with its closing zero: 6 +
    // 12 + 5 = 23.
    ASSERT_GE(whole.size(), 23u);   // the header and a node block of 17 bytes come first
    // The last range ends at 16, where the node block has 10 of its 17 bytes and breaks off within
    // the parent ID.
    const struct {
        std::size_t from, to;   // the cuts, both included
        bool ok;
        std::string message;    // each cut's byte count replaces '#'
    } cases[] = {
        {0, 0, false, "<IOKelo>The file is empty"},
        {1, 5, false, "<IOKelo>The file is cut short (truncated): it ends after # bytes, inside its 6-byte header"},
        {6, 6, true, ""},
        {7, 16, false, "<KELODeSerializer>The stream ends inside block 0 (SDT_SCENE_NODE_ADD)"},
    };
    for (const auto& c : cases) {
        for (std::size_t cut = c.from; cut <= c.to; ++cut) {
            log.Clear();
            ReadResult read;
            ReadStream(read, whole.substr(0, cut));
            EXPECT_EQ(read.ok, c.ok) << "cut at " << cut;
            std::string message = c.message;
            // For a cut at 3 the expected text says "after 3 bytes"; messages without the sign
            // stay as they are.
            if (const std::size_t at = message.find('#'); at != std::string::npos) message.replace(at, 1, std::to_string(cut));
            const auto records = log.Records();
            if (c.ok) {
                EXPECT_TRUE(records.empty()) << "cut at " << cut;
                continue;
            }
            ASSERT_EQ(records.size(), 1u) << "cut at " << cut;
            EXPECT_EQ(records[0].text, message) << "cut at " << cut;
            EXPECT_EQ(records[0].level, LOG_ERROR) << "cut at " << cut;
        }
    }
}

TEST_F(KELODeSerializerTest, CountsThatTheDataCannotHoldAllocateNothing)
{
    // The announced size is the count times the least size of an entry: 4294967295 vertices of 12
    // bytes are 51539607540, 65536 states with 16 flags each are 1048576, and 4294967295
    // connection entries of 5 bytes are 21474836475. Two of these do not fit into 32 bits, so the
    // product must be formed in 64 bits before it is compared with what is left.
    const struct {
        std::string stream;
        const char* message;
    } cases[] = {
        {StreamBytes().Header().U8(SDT_SCENE_GEOMETRY_TRIANGLES_ADD).U8(0).U32(0).U32(0xFFFFFFFF).Bytes(),
         "<KELODeSerializer>Block 2 (SDT_SCENE_GEOMETRY_TRIANGLES_ADD) announces 51539607540 bytes, more than the stream holds"},
        {StreamBytes().Header().U8(SDT_SCENE_GEOMETRY_TRIANGLES_ADD).U8(0).U32(0).U32(0).U32(0).U32(0).U32(0x40000000).Bytes(),
         "<KELODeSerializer>Block 2 (SDT_SCENE_GEOMETRY_TRIANGLES_ADD) announces 1073741824 bytes, more than the stream holds"},
        // 65,536 empty state names, 16 nodes, and none of their per-state flags.
        {StreamBytes().Header().U8(SDT_SCENE_VARIANT_ADD).U8(0).U32(0).Text("v").U8(1).U32(0x10000).Bytes() +
             std::string(0x10000, '\0') + StreamBytes().U32(0).U32(16).Raw(std::string(64, '\1')).Bytes(),
         "<KELODeSerializer>Block 12 (SDT_SCENE_VARIANT_ADD) announces 1048576 bytes, more than the stream holds"},
        {ImageHead(StreamBytes().Header(), "x.dds").U8(1).Raw(std::string(128, '\0')).U32(0xFFFFFFF0u).Bytes(),
         "<KELODeSerializer>Block 9 (SDT_SCENE_IMAGE_ADD) announces 4294967280 bytes, more than the stream holds"},
        // Billions of state names or connection entries, each at least one byte, behind a few bytes; in a
        // compressed section the section's size is what is left.
        {std::string(StreamBytes().Header().Raw(VariantOfEmptyNames(16)).Bytes()).replace(19, 4, "\xFF\xFF\xFF\xFF"),
         "<KELODeSerializer>Block 12 (SDT_SCENE_VARIANT_ADD) announces 4294967295 bytes, more than the stream holds"},
        {StreamBytes().Header().U8(SDT_COMPRESSION_LEVEL_SET).U8(6).Raw(Section(VariantOfEmptyNames(16).replace(13, 4, "\xFF\xFF\xFF\xFF"))).Bytes(),
         "<KELODeSerializer>Block 12 (SDT_SCENE_VARIANT_ADD) announces 4294967295 bytes, more than the stream holds"},
        {StreamBytes().Header().U8(STD_ESTABLISH_CONNECTION).U32(0xFFFFFFFFu).Raw(std::string(64, '\0')).Bytes(),
         "<KELODeSerializer>Block 68 (STD_ESTABLISH_CONNECTION) announces 21474836475 bytes, more than the stream holds"},
    };
    for (const auto& c : cases) {
        log.Clear();
        ReadResult read;
        ReadStream(read, c.stream);
        // The check comes before any memory is reserved for the count, so a few bytes of input
        // cannot ask for gigabytes.
        EXPECT_FALSE(read.ok) << c.message;
        EXPECT_TRUE(log.Has(c.message, LOG_ERROR)) << c.message;
    }
}

TEST_F(KELODeSerializerTest, AStreamOfUnknownLengthGrowsItsArraysWithTheData)
{
    // A compressed container hides the length: a lying count then fails when the data runs out.
    const std::string bytes = StreamBytes().Header().U8(SDT_SCENE_GEOMETRY_TRIANGLES_ADD).U8(0).U32(0).U32(0xFFFFFFFF).Bytes() +
                              std::string(1000, '\0');
    // Hides its length from the reader, which then has nothing to compare the announced count
    // with. It has to let the array grow as data arrives: the 1000 bytes hold 83 whole vertices
    // and a part of the next, and there the read fails.
    class Hidden : public wxMemoryInputStream {
    public:
        using wxMemoryInputStream::wxMemoryInputStream;
        wxFileOffset GetLength() const override { return wxInvalidOffset; }
    } stream(bytes.data(), bytes.size());
    CountedPtr<Scene> scene(new Scene(3, nullptr));
    RecordingStreamSink sink;
    // Uses the file reader directly, since the test needs its own stream class and not the one
    // ReadStream would make from bytes.
    EXPECT_FALSE(SceneFileReader(stream, scene, "x.kelo", sink).Read(0));
    EXPECT_TRUE(log.Has("<KELODeSerializer>The stream ends inside block 2 (SDT_SCENE_GEOMETRY_TRIANGLES_ADD)", LOG_ERROR));
    // The vertices read before the data ran out are dropped: a geometry is posted when its block
    // is complete, not earlier.
    EXPECT_TRUE(sink.posted.empty());
}

}  // namespace
}  // namespace KELO
