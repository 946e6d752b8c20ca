// The block reader: its primitive reads, the dispatch by block type, and the blocks of scene content
// (nodes, geometries, materials and node settings). Images, variants and the control blocks of the
// cluster exchange have files of their own.
#include "iokelo/kelodeserializer.h"

#include "base/loghelper.h"
#include "base/text/textparser.h"
#include "base/text/validunicode.h"
#include "iokelo/kelostreamformat.h"
#include "iokelo/textparserdeserializer.h"
#include "kernel/events/event.h"
#include "kernel/events/scenerequests.h"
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

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

namespace KELO {

// Matrices, vectors and four-byte indices are copied straight into memory, which is right only on
// a little-endian machine. The single numbers below are put together byte by byte and do not
// depend on it.
static_assert(std::endian::native == std::endian::little, "the stream's arrays are read as they lie in memory");
// Padding in one of these types would shift each element after the first when an array is copied
// in whole.
static_assert(sizeof(Vector3) == 12 && sizeof(Vector2) == 8 && sizeof(Matrix4) == 64);

namespace {

// Arrays of a stream whose length is not known grow with the data that really arrives, at least this
// many bytes at a time.
constexpr std::uint64_t ARRAY_STEP_BYTES = 1 << 20;
// Indices unpacks through a stack buffer of this many indices at three bytes each, 49152 bytes.
constexpr std::size_t INDEX_CHUNK = 16384;

}  // namespace

// The decompressor reads from the same parser as this class, so plain blocks and sections share
// one read position.
KELODeSerializer::KELODeSerializer(TextParser& parser_, TextParserDeSerializer& context_, StreamTrust trust_,
                                   std::optional<std::uint64_t> streamLength_)
    : parser(parser_), context(context_), trust(trust_), streamLength(streamLength_),
      decompressor(parser_, streamLength_, context_.GetFileName())
{
}

KELODeSerializer::~KELODeSerializer()
{
    // Messages that the limiters held back during reading are summed up here, once no more blocks
    // can come.
    unsupported.Summarise("<KELODeSerializer>", "more blocks, nodes or members of unknown types not shown", LOG_ERROR);
    levelChanges.Summarise("<KELODeSerializer>", "more compression level changes not shown", LOG_MESSAGE_LEVEL);
    connectionReports.Summarise("<KELODeSerializer>", "more lines about connection requests not shown", LOG_MESSAGE_LEVEL);
}

// ---- primitives ----------------------------------------------------------------------------------

bool KELODeSerializer::Bytes(void* out, std::size_t n)
{
    // A failure is final: once failed is set, each later read returns false without touching the
    // input. This lets the block methods chain their reads with && and check only the end result.
    if (failed) return false;
    if (n == 0) return true;
    bool ok;
    // Any level but 0 means that the bytes come out of the current compressed section; the level's
    // exact value makes no difference to reading.
    if (level != 0) {
        ok = decompressor.Read(out, n);
        if (!ok) failureLogged = true;   // the decompressor said what was wrong
    } else if (std::uint64_t(parser.End() - parser.Cursor()) >= n) {
        std::memcpy(out, parser.Cursor(), n);
        parser.Skip(n);
        ok = true;
    } else {
        // The bytes are not all in the parser's window, so the parser has to refill it while
        // copying.
        ok = parser.ReadBytes(out, n);
    }
    if (!ok) failed = true;
    return ok;
}

bool KELODeSerializer::U8(std::uint8_t& out) { return Bytes(&out, 1); }

// The byte is sign-extended: 0xFF gives -1, not 255.
bool KELODeSerializer::I8(std::int32_t& out)
{
    std::uint8_t byte = 0;
    if (!U8(byte)) return false;
    out = static_cast<std::int8_t>(byte);
    return true;
}

// Low byte first: 0x34 0x12 gives 0x1234.
bool KELODeSerializer::U16(std::uint16_t& out)
{
    std::uint8_t b[2];
    if (!Bytes(b, 2)) return false;
    out = std::uint16_t(b[0] | b[1] << 8);
    return true;
}

// Low byte first: 01 02 00 00 gives 1 + 2 * 256 = 513. I32 and F32 reinterpret the same 32 bits.
bool KELODeSerializer::U32(std::uint32_t& out)
{
    std::uint8_t b[4];
    if (!Bytes(b, 4)) return false;
    out = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
    return true;
}

bool KELODeSerializer::I32(std::int32_t& out)
{
    std::uint32_t value = 0;
    if (!U32(value)) return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

bool KELODeSerializer::F32(float& out)
{
    std::uint32_t bits = 0;
    if (!U32(bits)) return false;
    out = std::bit_cast<float>(bits);
    return true;
}

// The && operators fix the order of the reads as x, y, z; as arguments of one call their order
// would be open.
bool KELODeSerializer::Vec3(Vector3& out) { return F32(out.x) && F32(out.y) && F32(out.z); }

bool KELODeSerializer::Vec4(Vector4& out) { return F32(out.x) && F32(out.y) && F32(out.z) && F32(out.w); }

bool KELODeSerializer::Mat4(Matrix4& out) { return Bytes(out.m, sizeof out.m); }

// Reads up to a zero byte, which is consumed but not stored. A text inside a section must end in
// that section, while a plain one may run over any number of parser windows.
bool KELODeSerializer::RawText(std::string& out)
{
    if (failed) return false;
    if (level != 0) {
        if (decompressor.ReadText(out)) return true;
        failed = failureLogged = true;
        return false;
    }
    out.clear();
    for (;;) {
        const char* cursor = parser.Cursor();
        const std::size_t unread = std::size_t(parser.End() - cursor);
        if (const auto* zero = static_cast<const char*>(std::memchr(cursor, 0, unread))) {
            out.append(cursor, std::size_t(zero - cursor));
            // One more than the text's length, so that the next field starts after the zero byte.
            parser.Skip(std::uint64_t(zero - cursor) + 1);
            return true;
        }
        // No zero byte in this window: its content is kept and skipped, and ParserAtEnd then
        // refills the window for the next round. If nothing more comes, the text was cut short;
        // failureLogged stays unset so that ReadItem reports it.
        out.append(cursor, unread);
        parser.Skip(unread);
        if (ParserAtEnd(parser)) {
            failed = true;
            return false;
        }
    }
}

bool KELODeSerializer::Text(wxString& out)
{
    std::string bytes;
    if (!RawText(bytes)) return false;
    out = wxString::FromUTF8(bytes.data(), bytes.size());
    // Bytes that are no UTF-8 would read as an empty name; as ISO 8859-1 they stay recognisable.
    if (out.empty() && !bytes.empty()) out = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
    out = ValidUnicode(out);
    return true;
}

// An upper bound for what the current block can still read: the rest of the section when
// compressed, the rest of the stream when plain, or nothing when the plain stream's length is
// unknown. A position past the stated length gives 0, since the unsigned subtraction would wrap to
// a huge number.
std::optional<std::uint64_t> KELODeSerializer::Available()
{
    if (level != 0) return decompressor.Remaining();
    if (!streamLength) return std::nullopt;
    const std::uint64_t position = parser.Position();
    return *streamLength > position ? *streamLength - position : 0;
}

// Setting failureLogged along with failed keeps ReadItem from adding its own message about a
// stream that ended. The result is false in each case, so callers can return it directly.
bool KELODeSerializer::TooLarge(std::uint64_t bytes)
{
    if (!failureLogged) {
        const char* name = DataBlockName(currentType);
        LogHelper(wxString::Format("<KELODeSerializer>Block %i (%s) announces %llu bytes, more than the stream holds",
                                   currentType, name ? name : "?", static_cast<unsigned long long>(bytes)),
                  LOG_ERROR);
    }
    failed = failureLogged = true;
    return false;
}

// True also when the length is unknown, so it does not promise that the bytes are there; the reads
// that follow must still be checked.
bool KELODeSerializer::Holds(std::uint64_t bytes)
{
    if (const std::optional<std::uint64_t> available = Available(); available && bytes > *available) return TooLarge(bytes);
    return true;
}

// Reads count elements in one piece if Available can vouch for them, else in steps that at least
// match what has arrived so far. For 600000 floats of unknown length the steps are 262144, 262144
// and 75712, so a false count costs little more memory than the data really sent. After a failure
// out may be partly filled and must not be used.
template <class T>
bool KELODeSerializer::Array(std::vector<T>& out, std::uint64_t count)
{
    static_assert(std::is_trivially_copyable_v<T>);
    out.clear();
    if (failed) return false;
    const std::uint64_t bytes = count * sizeof(T);   // count < 2^32: no overflow
    if (const std::optional<std::uint64_t> available = Available()) {
        if (bytes > *available) return TooLarge(bytes);
        out.resize(std::size_t(count));
        return Bytes(out.data(), std::size_t(bytes));
    }
    std::uint64_t done = 0;
    while (done < count) {
        const std::uint64_t step = std::min(count - done, std::max<std::uint64_t>(ARRAY_STEP_BYTES / sizeof(T), done));
        out.resize(std::size_t(done + step));
        if (!Bytes(out.data() + done, std::size_t(step * sizeof(T)))) return false;
        done += step;
    }
    return true;
}

// The element types the block files read.
template bool KELODeSerializer::Array(std::vector<std::uint8_t>&, std::uint64_t);
// The template's body is visible in this file only. A block file that reads another element type
// needs its own line here, or it will not link.
template bool KELODeSerializer::Array(std::vector<std::uint16_t>&, std::uint64_t);
template bool KELODeSerializer::Array(std::vector<std::uint32_t>&, std::uint64_t);
template bool KELODeSerializer::Array(std::vector<float>&, std::uint64_t);
template bool KELODeSerializer::Array(std::vector<Vector2>&, std::uint64_t);
template bool KELODeSerializer::Array(std::vector<Vector3>&, std::uint64_t);
template bool KELODeSerializer::Array(std::vector<Matrix4>&, std::uint64_t);

// Reads the bytes and drops them, because compressed data can only be passed by inflating it.
// Going through Bytes makes it work at each level; 10000 bytes take steps of 4096, 4096 and 1808.
bool KELODeSerializer::Skip(std::uint64_t bytes)
{
    if (const std::optional<std::uint64_t> available = Available(); available && bytes > *available) return TooLarge(bytes);
    std::uint8_t scratch[4096];
    while (bytes > 0) {
        const std::size_t step = std::size_t(std::min<std::uint64_t>(bytes, sizeof scratch));
        if (!Bytes(scratch, step)) return false;
        bytes -= step;
    }
    return true;
}

// Widens packed indices of one, two or three bytes to 32 bits; four-byte ones need no widening and
// are read as an array. width must be 1 to 4, since the buffer has three bytes per index and the
// default case takes its input as three-byte values.
bool KELODeSerializer::Indices(std::vector<std::uint32_t>& out, std::uint64_t count, unsigned width)
{
    if (width == 4) return Array(out, count);
    out.clear();
    if (const std::optional<std::uint64_t> available = Available()) {
        // The announced size is checked before reserve, so that a false count cannot claim memory.
        // With an unknown length nothing is reserved and the array grows as chunks arrive.
        if (count * width > *available) return TooLarge(count * width);
        out.reserve(std::size_t(count));
    }
    std::uint8_t packed[INDEX_CHUNK * 3];
    for (std::uint64_t done = 0; done < count;) {
        const std::size_t step = std::size_t(std::min<std::uint64_t>(count - done, INDEX_CHUNK));
        if (!Bytes(packed, step * width)) return false;
        const std::uint8_t* at = packed;
        switch (width) {
        case 1:
            for (std::size_t k = 0; k < step; ++k) out.push_back(at[k]);
            break;
        case 2:
            // Low byte first: 0x10 0x27 gives 0x2710, which is 10000.
            for (std::size_t k = 0; k < step; ++k, at += 2) out.push_back(std::uint32_t(at[0] | at[1] << 8));
            break;
        default:
            for (std::size_t k = 0; k < step; ++k, at += 3)
                out.push_back(std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16);
            break;
        }
        done += step;
    }
    return true;
}

// ---- the block loop ------------------------------------------------------------------------------

bool KELODeSerializer::HasMore()
{
    if (failed) return false;
    // This has to come before the look at the parser: a section's data is taken from the parser as
    // a whole, so the input may be used up while blocks still wait in the section. A true answer
    // does not promise a block, since only empty sections may follow.
    if (level != 0 && decompressor.Remaining() > 0) return true;
    return !ParserAtEnd(parser);
}

void KELODeSerializer::Post(EventPtr event, SceneStreamSink::Queue queue)
{
    // A null event is dropped here, which spares the block methods the check.
    if (event) context.Sink().Post(std::move(event), queue);
}

// For input that is no trusted peer this is a list of what is allowed, so a type outside it is
// refused. The two ranges rest on the numeric order of the SDT constants: renumbering them or
// adding one in between changes what a scene file may do.
bool KELODeSerializer::Permitted(int type)
{
    if (trust == StreamTrust::TRUSTED_PEER) return true;
    const bool content = (type >= SDT_SCENE_NODE_ADD && type <= SDT_SCENE_IMAGE_ADD) ||
                         (type >= SDT_SCENE_GEOMETRY_ADD && type <= SDT_RECEIVER_FLAG_SET) ||
                         type == SDT_COMPRESSION_LEVEL_SET || type == STD_ESTABLISH_CONNECTION;
    if (content) return true;
    // insert tells whether the type is new to the set, so each refused type is logged once per
    // stream however often it occurs.
    if (refusedKinds.insert(type).second) {
        const char* name = DataBlockName(type);
        LogHelper(wxString::Format("<KELODeSerializer>Skipped block %i (%s): a scene file may not run commands, quit, "
                                   "change anything outside the imported scene or drive windows",
                                   type, name ? name : "?"),
                  LOG_WARNING);
    }
    return false;
}

// Reads one block and returns its type, 0 if the block set tileTaken, SDT_UNDEFINED for an unknown
// type, and -1 at the end of the input or after a failure. Callers have to tell the last two apart
// by the failed state, because a clean end leaves it unset.
int KELODeSerializer::ReadItem()
{
    if (failed) return -1;
    // A block starts in a section of its own when the last one is used up; empty sections are passed.
    while (level != 0 && decompressor.Remaining() == 0) {
        switch (decompressor.NextSection()) {
        case KELODeCompressor::Section::READ:
            // The continue goes to the while condition: a section with bytes ends the loop, an
            // empty one leads to the next header.
            continue;
        case KELODeCompressor::Section::END_OF_INPUT:
            return -1;
        case KELODeCompressor::Section::DAMAGED:
            failed = failureLogged = true;
            return -1;
        }
    }
    std::uint8_t type = 0;
    // Bytes has set failed, but a stream that ends between two blocks is complete, so the flag is
    // taken back. An error that was already logged stays a failure.
    if (!U8(type)) {
        // Nothing at all was left: the stream simply ended.
        if (!failureLogged) failed = false;
        return -1;
    }
    // Kept for TooLarge, which names the block in its message.
    currentType = type;
    // Cleared for each block, so that a value left from an earlier one cannot turn this block's
    // result into 0.
    tileTaken = false;
    bool ok = true;
    switch (type) {
    case SDT_SCENE_NODE_ADD: ok = NodeAdd(); break;
    case SDT_SCENE_NODE_MATRIX_SET: ok = NodeMatrixSet(); break;
    case SDT_SCENE_GEOMETRY_TRIANGLES_ADD: ok = TrianglesAdd(); break;
    case SDT_SCENE_NODE_GEOMETRY_SET: ok = NodeGeometrySet(); break;
    case SDT_SCENE_MATERIAL_ADD: ok = MaterialAdd(); break;
    case SDT_SCENE_NODE_MATERIAL_SET: ok = NodeMaterialSet(); break;
    case SDT_SCENE_NODE_SWITCH_CHILD_SET: ok = NodeSwitchChildSet(); break;
    case SDT_SCENE_NODE_LIGHT_SET: ok = NodeLightSet(); break;
    case SDT_SCENE_NODE_LOD_RANGE_SET: ok = NodeLODRangeSet(); break;
    case SDT_SCENE_IMAGE_ADD: ok = ImageAdd(); break;
    case SDT_SCENE_GEOMETRY_ADD: ok = TextGeometryAdd(); break;
    case SDT_SCENE_VARIANT_ADD: ok = VariantAdd(); break;
    case SDT_SCENE_NODE_SOUND_SOURCE_SET: ok = NodeSoundSourceSet(); break;
    case SDT_COMPRESSION_LEVEL_SET: ok = CompressionLevelSet(); break;
    default:
        // A type that has a name but no case above belongs to the control blocks, which
        // ControlBlock reads.
        if (DataBlockName(type)) {
            ok = ControlBlock(type);
            break;
        }
        {
            const char shown = type >= 32 && type < 127 ? char(type) : '?';
            if (unsupported.Admit())
                LogHelper(wxString::Format("<KELODeSerializer> Unexpected data block type: %i (%c)", int(type), shown), LOG_ERROR);
        }
        // Only the type byte has been consumed, as an unknown block's length cannot be known. The
        // next call takes the following byte as a type.
        return SDT_UNDEFINED;
    }
    // A block method returns false only when its bytes could not be read. Content it does not
    // support is logged and returns true, so that reading goes on with the next block.
    if (!ok) {
        if (!failureLogged) {
            const char* name = DataBlockName(type);
            LogHelper(wxString::Format("<KELODeSerializer>The stream ends inside block %i (%s)", int(type), name ? name : "?"),
                      LOG_ERROR);
        }
        failed = failureLogged = true;
        return -1;
    }
    return tileTaken ? 0 : type;
}

bool KELODeSerializer::CompressionLevelSet()
{
    std::uint8_t value = 0;
    if (!U8(value)) return false;
    if (levelChanges.Admit())
        LogHelper(wxString::Format("KELODeSerializer::ReadItem() ... SDT_COMPRESSION_LEVEL_SET from %i to %i", level, int(value)),
                  LOG_MESSAGE_LEVEL);
    // A level out of range is ignored and the old one stays in force; the block itself has been
    // read completely.
    if (value > KELO_MAX_LEVEL) return true;
    // The block ends its section; what a section might still hold after it is not part of the stream.
    if (level != 0 && value == 0) decompressor.Discard();
    // This takes effect with the next block. After a change from 0, ReadItem finds nothing
    // remaining and reads a section header first. Between two nonzero levels the current section
    // simply goes on, since inflating does not depend on the level.
    level = value;
    return true;
}

// ---- scene content -------------------------------------------------------------------------------

bool KELODeSerializer::NodeAdd()
{
    // The scene number in the stream is read only to get past it; the events use the scene of the
    // context, here and in the other content blocks.
    std::uint8_t sceneByte = 0, type = 0, active = 0;
    std::uint32_t node = 0, parent = 0;
    wxString name;
    // All fields are read before the type is looked at, so a node of unknown type is skipped whole
    // and the next block starts in the right place.
    if (!(U8(sceneByte) && U8(type) && U32(node) && U32(parent) && U8(active) && Text(name))) return false;
    CountedPtr<SceneNode> made;
    switch (type) {
    case SceneNode::ASSEMBLY:
    case SceneNode::ROOT: made = MakeCounted<SceneNode>(name, SceneNode::SCENENODE_TYPE(type)); break;
    case SceneNode::CAMERA: made = MakeCounted<Camera>(name); break;
    case SceneNode::GEOMETRY: made = MakeCounted<GeometryNode>(name); break;
    case SceneNode::LIGHT: made = MakeCounted<LightNode>(name); break;
    case SceneNode::LOD: made = MakeCounted<LODNode>(name); break;
    case SceneNode::SWITCH: made = MakeCounted<SwitchNode>(name); break;
    case SceneNode::BACKGROUND: made = MakeCounted<BackgroundNode>(name); break;
    case SceneNode::SOUND_SOURCE: made = MakeCounted<SoundSourceNode>(name); break;
    default:
        if (unsupported.Admit())
            LogHelper(wxString::Format("<KELODeSerializer>Parse unknown node type %lu", static_cast<unsigned long>(type)), LOG_ERROR);
        return true;
    }
    // Only 1 counts as active; any other value, such as 2, makes the node inactive.
    made->SetActive(active == 1 ? 1 : 0);
    made->SetID(context.MapNodeID(node));
    // Mapped in a statement of its own after the node's ID, so the order of the two calls is
    // fixed.
    const std::uint32_t parentID = context.MapNodeID(parent);
    Post(NewEvent<Event::SCENE_NODE_ADD>(context.GetSceneID(), made, parentID));
    return true;
}

bool KELODeSerializer::NodeMatrixSet()
{
    std::uint8_t sceneByte = 0;
    std::uint32_t node = 0;
    Matrix4 matrix;
    if (!(U8(sceneByte) && U32(node) && Mat4(matrix))) return false;
    Post(NewEvent<Event::SCENE_NODE_MATRIX_SET>(context.GetSceneID(), context.MapNodeID(node), matrix));
    return true;
}

// Reads the arrays of a triangle geometry, each behind its own count, and posts the geometry once
// everything has arrived. A block cut short posts nothing.
bool KELODeSerializer::TrianglesAdd()
{
    std::uint8_t sceneByte = 0;
    std::uint32_t geometry = 0, vertexCount = 0, normalCount = 0, texCoordCount = 0, indexCount = 0, primitiveCount = 0;
    std::vector<Vector3> vertices, normals;
    std::vector<Vector2> texCoords;
    std::vector<std::uint32_t> indices;
    // The order of the chain is the layout of the block. Each count must be read before its array,
    // and vertexCount also sets the width of the indices, which refer to vertices.
    if (!(U8(sceneByte) && U32(geometry) && U32(vertexCount) && Array(vertices, vertexCount) && U32(normalCount) &&
          Array(normals, normalCount) && U32(texCoordCount) && Array(texCoords, texCoordCount) && U32(indexCount) &&
          Indices(indices, indexCount, IndexWidth(vertexCount)) && U32(primitiveCount)))
        return false;
    // Each primitive is its start in the width the index count chooses, then its type byte.
    const unsigned width = IndexWidth(indexCount);
    std::vector<std::uint8_t> records;
    // The cast makes the product 64 bits wide: at five bytes a record, a large primitiveCount
    // would overflow 32 bits.
    if (!Array(records, std::uint64_t(primitiveCount) * (width + 1))) return false;
    // Sized only now that the records have really been read, so a false primitiveCount has failed
    // before this allocation.
    std::vector<GeometryTriangles::Primitive> primitives(primitiveCount);
    const std::uint8_t* at = records.data();
    for (GeometryTriangles::Primitive& primitive : primitives) {
        std::uint32_t start = 0;
        // With a width of 2 a record has three bytes: 00 01 04 gives start 0 + 1 * 256 = 256 and
        // type 4.
        for (unsigned k = 0; k < width; ++k) start |= std::uint32_t(at[k]) << (8 * k);
        primitive.start = start;
        primitive.type = GeometryTriangles::PRIMITIVE_TYPE(at[width]);
        at += width + 1;
    }
    // The geometry ID is mapped only after the last read has succeeded.
    CountedPtr<GeometryTriangles> made = MakeCounted<GeometryTriangles>(context.MapGeometryID(geometry));
    made->vertices = std::move(vertices);
    made->normals = std::move(normals);
    made->texCoords = std::move(texCoords);
    made->indices = std::move(indices);
    made->primitives = std::move(primitives);
    Post(NewEvent<Event::SCENE_GEOMETRY_ADD>(context.GetSceneID(), CountedPtr<Geometry>(made)));
    return true;
}

bool KELODeSerializer::NodeGeometrySet()
{
    std::uint8_t sceneByte = 0;
    std::uint32_t node = 0, geometry = 0;
    if (!(U8(sceneByte) && U32(node) && U32(geometry))) return false;
    // Mapped before the call below, because C++ leaves the order of argument evaluation open and
    // the node's ID is mapped there.
    const std::uint32_t geometryID = context.MapGeometryID(geometry);
    Post(NewEvent<Event::SCENE_NODE_GEOMETRY_SET>(context.GetSceneID(), context.MapNodeID(node), geometryID));
    return true;
}

// Reads the fixed fields, then the shader's texts as its kind demands, then the counted
// parameters. The material is filled while reading but posted only at the end, so a failure on the
// way simply drops it.
bool KELODeSerializer::MaterialAdd()
{
    std::uint8_t sceneByte = 0, shaderKind = 0, parameterCount = 0;
    wxString name, texture;
    std::uint32_t depthFunc = 0, renderFlags = 0, textureFlags = 0, blendSource = 0, blendDestination = 0;
    if (!(U8(sceneByte) && Text(name))) return false;
    CountedPtr<Material> material = MakeCounted<Material>(name);
    if (!(Vec4(material->ambient) && Vec4(material->diffuse) && Vec4(material->specular) && Vec4(material->emission) &&
          F32(material->shininess) && F32(material->reflectivity) && U32(depthFunc) && F32(material->textureMix) &&
          U32(renderFlags) && U32(textureFlags) && Text(texture) && U32(blendSource) && U32(blendDestination) &&
          U8(shaderKind)))
        return false;
    // These values travel as unsigned words and are stored signed, with the same bits.
    material->depthFunc = std::int32_t(depthFunc);
    material->renderStateFlags = renderFlags;
    material->textureFlags = textureFlags;
    material->blendSource = std::int32_t(blendSource);
    material->blendDestination = std::int32_t(blendDestination);
    // An unnamed texture leaves imageName as the constructor made it, instead of resolving an
    // empty path.
    if (!texture.empty()) material->imageName = context.ResolvePath(texture, true);

    std::unique_ptr<Shader> shader;
    if (shaderKind != Shader::KIND_DEFAULT) {
        shader = std::make_unique<Shader>();
        shader->kind = shaderKind;
        if (shaderKind == Shader::KIND_GLSL) {
            wxString file4, file3;
            // The stream's order differs from the array's: text 1 comes first, then the file for
            // slot 4, then text 0 and the file for slot 3. Reordering the reads would swap the
            // sources. Kinds other than GLSL and CGFX have no texts here.
            if (!(Text(shader->texts[1]) && Text(file4) && Text(shader->texts[0]) && Text(file3))) return false;
            shader->texts[4] = context.ResolvePath(file4, false);
            shader->texts[3] = context.ResolvePath(file3, false);
        } else if (shaderKind == Shader::KIND_CGFX) {
            wxString file3;
            if (!(Text(shader->texts[0]) && Text(file3))) return false;
            shader->texts[3] = context.ResolvePath(file3, false);
        }
    }
    // The count is a plain byte: files written before it was read so carry 128 to 255 parameters just
    // as well, and skipping them would read their bytes as blocks.
    if (!U8(parameterCount)) return false;
    // Parameters are stored in the shader, so a material of the default kind gets one as soon as
    // it has any. Without it the push_back below would go through a null pointer.
    if (parameterCount > 0 && !shader) shader = std::make_unique<Shader>();
    for (unsigned k = 0; k < parameterCount; ++k) {
        ShaderParam parameter;
        std::uint8_t type = 0;
        if (!(Text(parameter.name) && U8(type))) return false;
        parameter.type = ShaderParam::PARAM_TYPE(type);
        bool ok = true;
        switch (type) {
        case ShaderParam::BOOL: ok = I8(parameter.integer); break;
        case ShaderParam::INT: ok = I32(parameter.integer); break;
        case ShaderParam::FLOAT:
        case ShaderParam::FLOAT2:
        case ShaderParam::FLOAT3:
        case ShaderParam::COLOR:
            // The distance from FLOAT gives the number of values: FLOAT reads one, a type one step
            // higher reads two. The enumerators have to keep their order for this, and values
            // needs room for the largest.
            for (int v = 0; ok && v <= type - ShaderParam::FLOAT; ++v) ok = F32(parameter.values[std::size_t(v)]);
            break;
        case ShaderParam::SAMPLER2D:
        case ShaderParam::SAMPLERCUBE:
        case ShaderParam::SAMPLER3D:
            ok = Text(parameter.text);
            if (ok) parameter.text = context.ResolvePath(parameter.text, true);
            break;
        default:
            // A parameter of another type has no value bytes in the stream; it is kept with its
            // name and type alone.
            break;
        }
        if (!ok) return false;
        shader->params.push_back(std::move(parameter));
    }
    // Stays null for a material of the default kind without parameters.
    material->shader = std::move(shader);
    Post(NewEvent<Event::SCENE_MATERIAL_ADD>(context.GetSceneID(), material));
    return true;
}

bool KELODeSerializer::NodeMaterialSet()
{
    std::uint8_t sceneByte = 0;
    std::uint32_t node = 0;
    wxString name;
    if (!(U8(sceneByte) && U32(node) && Text(name))) return false;
    // The material is referred to by name, so unlike the node it needs no ID mapping.
    Post(NewEvent<Event::SCENE_NODE_MATERIAL_SET>(context.GetSceneID(), context.MapNodeID(node), name));
    return true;
}

bool KELODeSerializer::NodeSwitchChildSet()
{
    std::uint8_t sceneByte = 0;
    std::uint32_t node = 0, child = 0;
    if (!(U8(sceneByte) && U32(node) && U32(child))) return false;
    // Widened to 64 bits so that the two special values can be told from real child numbers:
    // 0xFFFFFFFF becomes ACTIVE_CHILD_NONE, 0xFFFFFFFE becomes ACTIVE_CHILD_ALL, and 5 stays 5.
    std::int64_t activeChild = child;
    if (child == 0xFFFFFFFFu) activeChild = SwitchNode::ACTIVE_CHILD_NONE;
    if (child == 0xFFFFFFFEu) activeChild = SwitchNode::ACTIVE_CHILD_ALL;
    Post(Event::CreateSceneNodeSwitchChildSet(context.GetSceneID(), context.MapNodeID(node), activeChild));
    return true;
}

bool KELODeSerializer::NodeLightSet()
{
    std::uint8_t sceneByte = 0;
    std::uint32_t node = 0;
    std::int32_t type = 0;
    Light light;
    float intensity = 0;
    if (!(U8(sceneByte) && U32(node) && I8(type) && F32(light.angle) && F32(light.exponent) && Vec4(light.diffuse) &&
          Vec3(light.attenuation) && F32(intensity) && Text(light.name)))
        return false;
    light.type = Light::LIGHT_TYPE(type);
    // The intensity has a field of its own in the stream and replaces the fourth diffuse component
    // read before it.
    light.diffuse.w = intensity;
    Post(Event::CreateSceneNodeLightSet(context.GetSceneID(), context.MapNodeID(node), light));
    return true;
}

bool KELODeSerializer::NodeLODRangeSet()
{
    std::uint8_t sceneByte = 0;
    std::uint32_t lod = 0, child = 0;
    float distance = 0;
    if (!(U8(sceneByte) && U32(lod) && U32(child) && F32(distance))) return false;
    // Two MapNodeID calls among the arguments of one call could run in either order; this
    // statement makes the LOD node come first.
    const std::uint32_t lodID = context.MapNodeID(lod);
    Post(Event::CreateSceneNodeLODRangeSet(context.GetSceneID(), lodID, context.MapNodeID(child), distance));
    return true;
}

bool KELODeSerializer::TextGeometryAdd()
{
    std::uint8_t sceneByte = 0, kind = 0;
    std::uint32_t geometry = 0;
    if (!(U8(sceneByte) && U32(geometry) && U8(kind))) return false;
    if (kind != Geometry::GEOMETRY_TEXT) {
        // Only text geometry has fields here: the block ends with its kind.
        if (unsupported.Admit())
            LogHelper(wxString::Format("<KELOSerializer>SDT_SCENE_GEOMETRY_ADD: unsupported geometry type %i", int(kind)), LOG_ERROR);
        return true;
    }
    // Created with a placeholder ID so that the fields can be read straight into it; the mapped ID
    // is set below, once the block is complete.
    CountedPtr<GeometryText> text = MakeCounted<GeometryText>(NODE_ID_NONE);
    std::uint8_t major = 0, minor = 0;
    if (!(Text(text->text) && F32(text->size) && F32(text->spacing) && U8(major) && U8(minor) && U8(text->fontFamily) &&
          Text(text->fontName) && U8(text->fontStyle)))
        return false;
    text->majorJustify = GeometryText::Justify(major);
    text->minorJustify = GeometryText::Justify(minor);
    text->id = context.MapGeometryID(geometry);
    Post(NewEvent<Event::SCENE_GEOMETRY_ADD>(context.GetSceneID(), CountedPtr<Geometry>(text)));
    return true;
}

bool KELODeSerializer::NodeSoundSourceSet()
{
    std::uint8_t sceneByte = 0, looping = 0;
    std::uint32_t node = 0;
    std::int32_t state = 0;
    float gain = 0, minGain = 0, maxGain = 0, referenceDistance = 0, rollOff = 0, maxDistance = 0, pitch = 0;
    float coneInner = 0, coneOuter = 0, coneOuterGain = 0, offset = 0;
    Vector3 direction;
    wxString dataSource;
    if (!(U8(sceneByte) && U32(node) && F32(gain) && U8(looping) && I8(state) && F32(minGain) && F32(maxGain) &&
          F32(referenceDistance) && F32(rollOff) && F32(maxDistance) && F32(pitch) && Vec3(direction) && F32(coneInner) &&
          F32(coneOuter) && F32(coneOuterGain) && F32(offset) && Text(dataSource)))
        return false;
    // Any nonzero looping byte counts as 1, unlike the active byte of a node, where only 1 does.
    // The data source is passed on as read, without ResolvePath.
    Post(NewSceneNodeSoundSourceSetEvent(context.GetSceneID(), context.MapNodeID(node), gain, looping != 0 ? 1 : 0, state,
                                         minGain, maxGain, referenceDistance, rollOff, maxDistance, pitch, direction,
                                         coneInner, coneOuter, coneOuterGain, offset, dataSource));
    return true;
}

}  // namespace KELO
