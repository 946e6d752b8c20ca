// The block writer: its primitives and compression, and the blocks of nodes, geometries, materials and
// variants. Embedded images have a file of their own.
#include "iokelo/keloserializer.h"

#include "base/loghelper.h"
#include "base/text/validunicode.h"
#include "iokelo/kelostreamformat.h"
#include "scene/geometry/geometrytext.h"
#include "scene/geometry/geometrytriangles.h"
#include "scene/materials/light.h"
#include "scene/materials/material.h"
#include "scene/nodes/scenenode.h"
#include "scene/nodes/soundsourcenode.h"
#include "scene/variants/variantcamera.h"
#include "scene/variants/variantgeometry.h"
#include "scene/variants/variantset.h"

#include <wx/stream.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace KELO {

// Writes scene blocks to an output stream, plain at level 0 and deflated above it. Fields gather
// in a staging buffer; once full it is passed on, either straight to the stream or into the
// compressor. EndBlock closes a section, which is when compressed bytes reach the stream, and is
// also where a requested level change takes effect. Geometry, material and variant blocks call it
// themselves, node blocks do not. A failed write is just remembered, so Finish has to be called
// last, both to push out the remaining bytes and to learn the result.
static_assert(std::endian::native == std::endian::little, "arrays are written as they lie in memory");

namespace {

// Arrays at least this large leave without passing through the staging buffer.
constexpr std::size_t DIRECT_BYTES = 16 * 1024;
// Counts indices, not bytes. Even at one byte each a full piece reaches DIRECT_BYTES, so it skips
// the staging buffer.
constexpr std::size_t PACK_CHUNK = 16384;

}  // namespace

KELOSerializer::KELOSerializer(wxOutputStream& sink_, OutputIdMap& geometries_, OutputIdMap& nodes_,
                               OutputIdMap& variants_, SceneManager* images_)
    : sink(sink_), geometries(geometries_), nodes(nodes_), variants(variants_), images(images_)
{
    // The buffer is flushed after bytes are added, so it can run past STAGING_BYTES. The spare 64
    // bytes take the overrun of a small field without reallocation; a longer Put may still make
    // the vector grow.
    staging.reserve(STAGING_BYTES + 64);
}

// Flushes nothing: bytes still staged or in an open section are lost unless Finish ran before.
KELOSerializer::~KELOSerializer() = default;

// ---- primitives and sections -------------------------------------------------------------------------

void KELOSerializer::SinkWrite(const void* data, std::size_t n)
{
    if (n == 0) return;
    sink.Write(data, n);
    // A short write counts as a failure too. The flag is not cleared again, and later blocks are
    // still attempted; the caller learns of it from Finish.
    if (sink.GetLastError() != wxSTREAM_NO_ERROR || sink.LastWrite() != n) sinkFailed = true;
}

void KELOSerializer::Emit(const void* data, std::size_t n)
{
    // Above level 0 nothing reaches the stream here: the compressor collects the bytes until
    // EndBlock closes the section.
    if (level == 0)
        SinkWrite(data, n);
    else
        compressor->Deflate(data, n);
}

void KELOSerializer::FlushStaging()
{
    if (staging.empty()) return;
    Emit(staging.data(), staging.size());
    // Clearing keeps the capacity, so the buffer is filled again without a new allocation.
    staging.clear();
}

void KELOSerializer::Put(const void* data, std::size_t n)
{
    if (n >= DIRECT_BYTES) {
        // The staged bytes are older than this array and must leave first, or the fields would
        // change order in the stream.
        FlushStaging();
        Emit(data, n);
        return;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    staging.insert(staging.end(), bytes, bytes + n);
    if (staging.size() >= STAGING_BYTES) FlushStaging();
}

void KELOSerializer::UInt(std::uint32_t value, unsigned bytes)
{
    // Lowest byte first: 0x0102 in two bytes becomes 02 01. Bytes above the given width are
    // dropped, so the caller has to choose a width that holds the value.
    for (unsigned k = 0; k < bytes; ++k) staging.push_back(std::uint8_t(value >> (8 * k)));
    if (staging.size() >= STAGING_BYTES) FlushStaging();
}

void KELOSerializer::Float(float value) { UInt(std::bit_cast<std::uint32_t>(value)); }

void KELOSerializer::Vec3(const Vector3& v)
{
    Float(v.x);
    Float(v.y);
    Float(v.z);
}

void KELOSerializer::Vec4(const Vector4& v)
{
    Float(v.x);
    Float(v.y);
    Float(v.z);
    Float(v.w);
}

// An empty text is its zero byte alone. Readers rely on that minimum of one byte per text when
// they check a count against the bytes left.
void KELOSerializer::Text(const wxString& text)
{
    const wxString valid = ValidUnicode(text);   // the buffer lives in the string it converts
    const wxScopedCharBuffer utf8 = valid.utf8_str();
    // A text ends at its first zero byte in the stream, so that is where it ends here too.
    Put(utf8.data(), std::strlen(utf8.data()));
    Byte(0);
}

wxString KELOSerializer::FileName(const wxString& path, bool bare)
{
    if (!bare) return path;
    // Either separator ends a folder: paths from models written on Windows keep their backslashes.
    return path.AfterLast('/').AfterLast('\\');
}

void KELOSerializer::WriteHeader()
{
    const std::uint8_t header[KELO_HEADER_BYTES] = {'K', 'E', 'L', 'O', 0, KELO_VERSION};
    FlushStaging();
    // Goes around the compressor, so the header is readable before any level is known. It belongs
    // ahead of the first block.
    SinkWrite(header, sizeof header);
}

void KELOSerializer::SetPendingLevel(int newLevel)
{
    // Only noted here, since a level can change just between blocks; the next EndBlock that allows
    // a switch carries it out. A level out of range leaves the earlier request standing.
    if (newLevel >= 0 && newLevel <= KELO_MAX_LEVEL) pendingLevel = newLevel;
}

void KELOSerializer::MakeLevelCurrent(int newLevel)
{
    FlushStaging();   // bytes of the old mode leave in the old mode
    // From here on a level other than 0 must come with a compressor, because Emit and EndBlock use
    // it without checking.
    level = newLevel;
    if (level == 0) {
        compressor.reset();
        return;
    }
    // Each run of compressed sections is a deflate stream of its own.
    compressor = std::make_unique<KELOCompressor>(level);
}

void KELOSerializer::EndBlock(bool levelSwitchAllowed)
{
    // The finished block then shares its section with the level block, which COMPRESSION_LEVEL_SET
    // appends before it closes that section.
    if (levelSwitchAllowed && pendingLevel != level) {
        COMPRESSION_LEVEL_SET(pendingLevel);
        return;
    }
    // Plain blocks have no section frame; their bytes may stay staged until the buffer fills or
    // Finish runs.
    if (level == 0) return;
    FlushStaging();
    // An empty section would be a frame without a block. This lets Finish follow a block that has
    // already been closed.
    if (compressor->SectionBytes() == 0) return;
    const std::uint32_t uncompressed = std::uint32_t(compressor->SectionBytes());
    const std::span<const std::uint8_t> section = compressor->CloseSection();
    // Compressed size first, then uncompressed, each lowest byte first: 300 and 1000 become 2C 01
    // 00 00 E8 03 00 00.
    std::uint8_t sizes[8];
    for (int k = 0; k < 4; ++k) {
        sizes[k] = std::uint8_t(section.size() >> (8 * k));
        sizes[4 + k] = std::uint8_t(uncompressed >> (8 * k));
    }
    // Written directly to the stream, since Emit would feed the sizes and the packed bytes back
    // into the compressor.
    SinkWrite(sizes, sizeof sizes);
    SinkWrite(section.data(), section.size());
}

void KELOSerializer::COMPRESSION_LEVEL_SET(int newLevel)
{
    if (newLevel < 0 || newLevel > KELO_MAX_LEVEL) return;
    LogHelper(wxString::Format("KELOSerializer::COMPRESSION_LEVEL_SET(unsigned char) from %i to %i", level, newLevel),
              LOG_MESSAGE_LEVEL);
    // The level block itself still leaves in the old mode, the one a reader is in when it meets
    // it.
    Byte(SDT_COMPRESSION_LEVEL_SET);
    Byte(std::uint8_t(newLevel));
    // Passing false also prevents endless recursion: the pending level still differs from the
    // current one at this point.
    EndBlock(false);   // the level block is the last of its section
    // Without this, a direct call would be undone by the next EndBlock, which would find an older
    // pending level and switch back to it.
    pendingLevel = newLevel;
    MakeLevelCurrent(newLevel);
}

bool KELOSerializer::Finish()
{
    // No level switch at the end, as no block follows that would use it.
    EndBlock(false);
    // Needed at level 0, where EndBlock returns before it flushes.
    FlushStaging();
    return !sinkFailed;
}

// ---- node blocks -------------------------------------------------------------------------------------

void KELOSerializer::SCENE_NODE_ADD(const SceneNode& node, std::uint32_t parentID)
{
    Byte(SDT_SCENE_NODE_ADD);
    // A zero follows the type byte in each scene block written here. The variant reader takes it
    // as the scene byte and does not use its value.
    Byte(0);
    Byte(std::uint8_t(node.type));
    UInt(nodes.Lookup(node.id.load()));
    // The parent goes through the same map as the node itself, so both ids belong to one numbering
    // in the file.
    UInt(nodes.Lookup(parentID));
    Byte(node.active.load() ? 1 : 0);
    Text(node.name);
}

void KELOSerializer::SCENE_NODE_MATRIX_SET(std::uint32_t nodeID, const Matrix4& matrix)
{
    Byte(SDT_SCENE_NODE_MATRIX_SET);
    Byte(0);
    UInt(nodes.Lookup(nodeID));
    Mat4(matrix);
}

void KELOSerializer::SCENE_NODE_GEOMETRY_SET(std::uint32_t nodeID, std::uint32_t geometryID)
{
    Byte(SDT_SCENE_NODE_GEOMETRY_SET);
    Byte(0);
    UInt(nodes.Lookup(nodeID));
    UInt(geometries.Lookup(geometryID));
}

void KELOSerializer::SCENE_NODE_MATERIAL_SET(std::uint32_t nodeID, const wxString& materialName)
{
    Byte(SDT_SCENE_NODE_MATERIAL_SET);
    Byte(0);
    UInt(nodes.Lookup(nodeID));
    Text(materialName);
}

void KELOSerializer::SCENE_NODE_SWITCH_CHILD_SET(std::uint32_t nodeID, std::int64_t activeChild)
{
    Byte(SDT_SCENE_NODE_SWITCH_CHILD_SET);
    Byte(0);
    UInt(nodes.Lookup(nodeID));
    // Keeps the low 32 bits, so -1 is written as FFFFFFFF and comes back as -1 when read as a
    // signed value.
    UInt(std::uint32_t(std::uint64_t(activeChild)));
}

void KELOSerializer::SCENE_NODE_LIGHT_SET(std::uint32_t nodeID, const Light& light)
{
    Byte(SDT_SCENE_NODE_LIGHT_SET);
    Byte(0);
    UInt(nodes.Lookup(nodeID));
    Byte(std::uint8_t(light.type));
    Float(light.angle);
    Float(light.exponent);
    Vec4(light.diffuse);
    Vec3(light.attenuation);
    // The fourth diffuse component goes out a second time as a field of its own. It is part of the
    // layout: leaving it out would shift the name that follows.
    Float(light.diffuse.w);
    Text(light.name);
}

void KELOSerializer::SCENE_NODE_LOD_RANGE_SET(std::uint32_t lodID, std::uint32_t childID, float range)
{
    Byte(SDT_SCENE_NODE_LOD_RANGE_SET);
    Byte(0);
    UInt(nodes.Lookup(lodID));
    UInt(nodes.Lookup(childID));
    Float(range);
}

void KELOSerializer::SCENE_NODE_SOUND_SOURCE_SET(std::uint32_t nodeID, const SoundSourceNode& sound)
{
    Byte(SDT_SCENE_NODE_SOUND_SOURCE_SET);
    Byte(0);
    UInt(nodes.Lookup(nodeID));
    Float(sound.gain);
    Byte(sound.looping != 0 ? 1 : 0);
    Byte(std::uint8_t(sound.state.load()));
    // The order in these lists is the order in the file, whatever the order of the members in the
    // class.
    for (float value : {sound.minGain, sound.maxGain, sound.referenceDistance, sound.rollOffFactor, sound.maxDistance, sound.pitch})
        Float(value);
    Vec3(sound.direction);
    for (float value : {sound.coneInnerAngle, sound.coneOuterAngle, sound.coneOuterGain, sound.offsetSeconds}) Float(value);
    Text(sound.dataSource);
}

// ---- geometries --------------------------------------------------------------------------------------

bool KELOSerializer::SCENE_GEOMETRY_ADD(const Geometry& geometry)
{
    // Both the class and the type value must agree. Otherwise nothing is written and false is
    // returned, so the stream stays whole and the caller can go on.
    if (const auto* mesh = dynamic_cast<const GeometryTriangles*>(&geometry); mesh && geometry.type == Geometry::GEOMETRY_TRIANGLE)
        TrianglesBlock(*mesh);
    else if (const auto* text = dynamic_cast<const GeometryText*>(&geometry); text && geometry.type == Geometry::GEOMETRY_TEXT)
        TextBlock(*text);
    else {
        LogHelper(wxString::Format("<KELOSerializer>SCENE_GEOMETRY_ADD: unsupported geometry type %i", int(geometry.type)),
                  LOG_WARNING);
        return false;
    }
    EndBlock();
    return true;
}

void KELOSerializer::TrianglesBlock(const GeometryTriangles& mesh)
{
    Byte(SDT_SCENE_GEOMETRY_TRIANGLES_ADD);
    Byte(0);
    UInt(geometries.Lookup(mesh.id));
    UInt(std::uint32_t(mesh.vertices.size()));
    // The array is copied as it lies in memory, so the layout of Vector3 is the layout in the
    // file, and changing the type changes the format. The count before it tells a reader where the
    // array ends.
    Put(mesh.vertices.data(), mesh.vertices.size() * sizeof(Vector3));
    UInt(std::uint32_t(mesh.normals.size()));
    Put(mesh.normals.data(), mesh.normals.size() * sizeof(Vector3));
    UInt(std::uint32_t(mesh.texCoords.size()));
    Put(mesh.texCoords.data(), mesh.texCoords.size() * sizeof(Vector2));

    UInt(std::uint32_t(mesh.indices.size()));
    // The width is not stored; it follows from the vertex count written above. Each index has to
    // fit that width, since higher bytes are dropped.
    const unsigned indexWidth = IndexWidth(mesh.vertices.size());
    if (indexWidth == 4) {
        Put(mesh.indices.data(), mesh.indices.size() * sizeof(std::uint32_t));
    } else {
        // Narrowed in pieces, so a large mesh needs no second copy of its indices.
        std::vector<std::uint8_t> packed;
        packed.reserve(PACK_CHUNK * indexWidth);
        for (std::size_t done = 0; done < mesh.indices.size();) {
            // 40000 indices, for example, leave in pieces of 16384, 16384 and 7232.
            const std::size_t step = std::min(PACK_CHUNK, mesh.indices.size() - done);
            packed.clear();
            for (std::size_t k = done; k < done + step; ++k)
                for (unsigned b = 0; b < indexWidth; ++b) packed.push_back(std::uint8_t(mesh.indices[k] >> (8 * b)));
            Put(packed.data(), packed.size());
            done += step;
        }
    }

    UInt(std::uint32_t(mesh.primitives.size()));
    // Starts are positions in the index list, so their width follows from the number of indices,
    // not of vertices.
    const unsigned startWidth = IndexWidth(mesh.indices.size());
    for (const GeometryTriangles::Primitive& primitive : mesh.primitives) {
        UInt(primitive.start, startWidth);
        Byte(std::uint8_t(primitive.type));
    }
}

void KELOSerializer::TextBlock(const GeometryText& text)
{
    // Text uses the general geometry block, which names its type in a byte after the id; triangles
    // have a block type of their own and need none.
    Byte(SDT_SCENE_GEOMETRY_ADD);
    Byte(0);
    UInt(geometries.Lookup(text.id));
    Byte(std::uint8_t(Geometry::GEOMETRY_TEXT));
    Text(text.text);
    Float(text.size);
    Float(text.spacing);
    Byte(std::uint8_t(text.majorJustify));
    Byte(std::uint8_t(text.minorJustify));
    Byte(text.fontFamily);
    Text(text.fontName);
    Byte(text.fontStyle);
}

// ---- materials ---------------------------------------------------------------------------------------

bool KELOSerializer::SCENE_MATERIAL_ADD(const Material& material, bool bareNames)
{
    // The renderers fill "enabledLightCount" in at draw time; it is no part of a file.
    std::vector<const ShaderParam*> parameters;
    // Filtered before the count is checked, so the parameter left out does not use up room. The
    // pointers refer into the material's shader, which must stay unchanged during this call.
    if (material.shader)
        for (const ShaderParam& parameter : material.shader->params)
            if (parameter.name != "enabledLightCount") parameters.push_back(&parameter);
    // The number of parameters is later written as a single byte. Checking before the first byte
    // goes out means that a refused material leaves no half block behind.
    if (parameters.size() > MAX_SHADER_PARAMETERS) {
        LogHelper(wxString::Format("<KELOSerializer>SCENE_MATERIAL_ADD: material '%s' has %zu shader parameters, more than "
                                   "a scene file can hold (%zu); the material is not written",
                                   material.name, parameters.size(), MAX_SHADER_PARAMETERS),
                  LOG_ERROR);
        return false;
    }
    Byte(SDT_SCENE_MATERIAL_ADD);
    Byte(0);
    Text(material.name);
    Vec4(material.ambient);
    Vec4(material.diffuse);
    Vec4(material.specular);
    Vec4(material.emission);
    Float(material.shininess);
    Float(material.reflectivity);
    UInt(std::uint32_t(material.depthFunc));
    Float(material.textureMix);
    UInt(material.renderStateFlags);
    UInt(material.textureFlags);
    Text(FileName(material.imageName, bareNames));
    UInt(std::uint32_t(material.blendSource));
    UInt(std::uint32_t(material.blendDestination));
    if (!material.shader) {
        // Without a shader the block still ends with a kind and a parameter count of zero, the
        // same shape as a default shader without parameters.
        Byte(std::uint8_t(Shader::KIND_DEFAULT));
        Byte(0);
        EndBlock();
        return true;
    }
    const Shader& shader = *material.shader;
    Byte(std::uint8_t(shader.kind));
    // The order of the texts is fixed by the format and differs from their numbering: 1, 4, 0, 3
    // here and 0, 3 below. Texts 3 and 4 are paths, so bareNames shortens them. Other kinds write
    // no texts.
    if (shader.kind == Shader::KIND_GLSL) {
        Text(shader.texts[1]);
        Text(FileName(shader.texts[4], bareNames));
        Text(shader.texts[0]);
        Text(FileName(shader.texts[3], bareNames));
    } else if (shader.kind == Shader::KIND_CGFX) {
        Text(shader.texts[0]);
        Text(FileName(shader.texts[3], bareNames));
    }
    Byte(std::uint8_t(parameters.size()));
    for (const ShaderParam* parameter : parameters) {
        Text(parameter->name);
        Byte(std::uint8_t(parameter->type));
        switch (parameter->type) {
        // One byte for a BOOL but four for an INT, although both come from the same member.
        case ShaderParam::BOOL: Byte(std::uint8_t(parameter->integer)); break;
        case ShaderParam::INT: UInt(std::uint32_t(parameter->integer)); break;
        case ShaderParam::FLOAT:
        case ShaderParam::FLOAT2:
        case ShaderParam::FLOAT3:
        case ShaderParam::COLOR:
            // The number of floats comes from the distance to FLOAT, so these four types must stay
            // consecutive and in this order: FLOAT3 lies 2 further, so v runs from 0 to 2 and
            // three floats are written; COLOR gets four.
            for (int v = 0; v <= parameter->type - ShaderParam::FLOAT; ++v) Float(parameter->values[std::size_t(v)]);
            break;
        case ShaderParam::SAMPLER2D:
        case ShaderParam::SAMPLERCUBE:
        case ShaderParam::SAMPLER3D: Text(FileName(parameter->text, bareNames)); break;
        // Only the name and the type byte are written for such a parameter; no value follows.
        default: break;
        }
    }
    EndBlock();
    return true;
}

// ---- variants ----------------------------------------------------------------------------------------

void KELOSerializer::SCENE_VARIANT_ADD(const Variant& variant)
{
    Byte(SDT_SCENE_VARIANT_ADD);
    Byte(0);
    UInt(variants.Lookup(variant.id));
    Text(variant.name);
    Byte(std::uint8_t(variant.type));
    // This count governs every table per state below. Where a variant's own table is shorter, the
    // gap is filled so that the block keeps the size its counts state.
    const std::size_t states = variant.stateNames.size();
    UInt(std::uint32_t(states));
    for (const wxString& stateName : variant.stateNames) Text(stateName);
    // Signed states ("Hide all" -1, "Show all" -2) keep their low 32 bits, which read back as themselves.
    UInt(std::uint32_t(std::uint64_t(variant.activeState)));

    if (const auto* geometry = dynamic_cast<const VariantGeometry*>(&variant); geometry && variant.type == Variant::VARIANT_GEOMETRY) {
        UInt(std::uint32_t(geometry->nodeIDs.size()));
        for (std::uint32_t nodeID : geometry->nodeIDs) UInt(nodes.Lookup(nodeID));
        // Row by row, one state after another, as the reader finds a flag at s * memberCount + k.
        // GetNodeState is given the member's place here, not its node id.
        for (std::size_t s = 0; s < states; ++s)
            for (std::size_t k = 0; k < geometry->nodeIDs.size(); ++k) Byte(geometry->GetNodeState(std::int64_t(s), k) ? 1 : 0);
    } else if (variant.type == Variant::VARIANT_MATERIAL) {
        // A material variant is its name and its states' names.
    } else if (const auto* set = dynamic_cast<const VariantSet*>(&variant); set && variant.type == Variant::VARIANT_SET) {
        // Both lists are read at the same place, so the shorter one sets the limit: 3 ids with 2
        // types give 2 members.
        const std::size_t members = std::min(set->memberIDs.size(), set->memberTypes.size());
        UInt(std::uint32_t(members));
        for (std::size_t k = 0; k < members; ++k) {
            const VariantSet::VariantSetDetailType kind = set->memberTypes[k];
            const auto id = std::uint32_t(set->memberIDs[k]);
            Byte(std::uint8_t(kind));
            switch (kind) {
            // The kind decides the map: variants and switch nodes are renumbered for the file,
            // module ids are kept. The reader makes the same distinction.
            case VariantSet::DETAIL_VARIANT: UInt(variants.Lookup(id)); break;
            case VariantSet::DETAIL_SWITCH_NODE: UInt(nodes.Lookup(id)); break;
            case VariantSet::DETAIL_MODULE: UInt(id); break;
            default:
                // Written unchanged, so the block keeps its length; a reader skips the member.
                LogHelper(wxString::Format("<KELOSerializer>SCENE_VARIANT_ADD: unsupported VariantSet::VariantSetDetailType %i",
                                           int(kind)),
                          LOG_ERROR);
                UInt(id);
                break;
            }
        }
        for (std::size_t s = 0; s < states; ++s) {
            // A state without a stored pair gets the default, since the reader expects eight bytes
            // for each state.
            const auto pair = s < set->statePairs.size() ? set->statePairs[s] : VariantSet::STATE_PAIR_DEFAULT;
            // The second half goes first; the reader swaps the two words back.
            UInt(pair.second);
            UInt(pair.first);
        }
        for (std::size_t s = 0; s < states; ++s)
            for (std::size_t k = 0; k < members; ++k) {
                // A missing entry is written as HIDE_ALL rather than left out, because the reader
                // expects exactly states * members texts.
                const bool held = s < set->memberStates.size() && k < set->memberStates[s].size();
                Text(held ? set->memberStates[s][k] : wxString(Variant::HIDE_ALL));
            }
    } else if (const auto* camera = dynamic_cast<const VariantCamera*>(&variant); camera && variant.type == Variant::VARIANT_CAMERA) {
        // All matrices, then all fields of view, in two loops: the reader takes them as two whole
        // arrays, not as pairs.
        for (std::size_t s = 0; s < states; ++s) Mat4(camera->GetMatrix(std::int64_t(s)));
        for (std::size_t s = 0; s < states; ++s) Float(camera->GetFov(std::int64_t(s)));
    } else {
        // The common head is already written by now. For a kind the reader does not know either,
        // it ends the block at the same place.
        LogHelper(wxString::Format("<KELOSerializer>SCENE_VARIANT_ADD: unsupported variant type %i", int(variant.type)), LOG_ERROR);
    }
    EndBlock();
}

}  // namespace KELO
