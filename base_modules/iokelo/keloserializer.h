#pragma once
// Writes the blocks of a scene stream: one operation per block type, taking its fields from the scene's
// objects, numbering nodes, geometries and variants densely for the stream (OutputIdMap), and carrying
// the compression of the format. SceneStreamExporter decides which blocks a file holds and in which
// order.
//
// Bytes gather in a staging buffer and leave in large pieces: straight to the sink at level 0, through
// the deflater of the open section above it. Large arrays (vertices, normals) go out as they are, without
// the staging copy. The blocks of triangles, materials, images, text and variants end a section; node
// blocks wait in the open one.

#include "base/math/matrix4.h"
#include "base/math/vector3.h"
#include "base/math/vector4.h"
#include "iokelo/kelocompressor.h"
#include "iokelo/outputidmap.h"

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <vector>

class wxOutputStream;

namespace KELO {

class Geometry;
class GeometryTriangles;
class GeometryText;
class Material;
class SceneManager;
class SceneNode;
class SoundSourceNode;
class Variant;
struct Light;

class KELOSerializer {
public:
    // A material refuses to go into a file with more shader parameters than its count byte can say.
    static constexpr std::size_t MAX_SHADER_PARAMETERS = 255;
    // The sides of a raw embedded image are 16-bit words.
    static constexpr int MAX_RAW_IMAGE_SIDE = 65535;

    // The sink and the maps outlive the writer. images: the cache that embedded images come from (null:
    // none are written). Starts uncompressed.
    KELOSerializer(wxOutputStream& sink, OutputIdMap& geometries, OutputIdMap& nodes, OutputIdMap& variants,
                   SceneManager* images);
    ~KELOSerializer();
    KELOSerializer(const KELOSerializer&) = delete;
    KELOSerializer& operator=(const KELOSerializer&) = delete;

    // "KELO", 0 and the version, uncompressed.
    void WriteHeader();

    // Node blocks. The node is read as it is: a caller that shares it holds its read lock.
    void SCENE_NODE_ADD(const SceneNode& node, std::uint32_t parentID);
    void SCENE_NODE_MATRIX_SET(std::uint32_t nodeID, const Matrix4& matrix);
    void SCENE_NODE_GEOMETRY_SET(std::uint32_t nodeID, std::uint32_t geometryID);
    void SCENE_NODE_MATERIAL_SET(std::uint32_t nodeID, const wxString& materialName);
    // activeChild: an index, -1 none, -2 all; its low 32 bits are written.
    void SCENE_NODE_SWITCH_CHILD_SET(std::uint32_t nodeID, std::int64_t activeChild);
    void SCENE_NODE_LIGHT_SET(std::uint32_t nodeID, const Light& light);
    void SCENE_NODE_LOD_RANGE_SET(std::uint32_t lodID, std::uint32_t childID, float range);
    void SCENE_NODE_SOUND_SOURCE_SET(std::uint32_t nodeID, const SoundSourceNode& sound);

    // Triangles (block 2) or text (block 11), under the geometry's file ID; false, with a warning and
    // nothing written, for a kind the stream cannot hold.
    bool SCENE_GEOMETRY_ADD(const Geometry& geometry);
    // bareNames: file names (texture, shader files, samplers) without their folders. False, with an
    // error and nothing written, for more than MAX_SHADER_PARAMETERS parameters.
    bool SCENE_MATERIAL_ADD(const Material& material, bool bareNames);
    // The image cached under path, side -1 or a cube side 0-5. False (nothing written) when the cache
    // has no usable image, or (with an error) when it cannot be written: a raw picture larger than the
    // 16-bit sizes, a Radiance file that can no longer be read.
    bool SCENE_IMAGE_ADD(const wxString& path, int side, bool bareNames);
    void SCENE_VARIANT_ADD(const Variant& variant);

    // Writes block 66 with level, which ends the open section, and compresses from then on (0: plain).
    void COMPRESSION_LEVEL_SET(int level);
    // The level that the next block ending a section switches to (0-9; others are ignored).
    void SetPendingLevel(int level);
    int GetLevel() const { return level; }

    // Closes the open section and hands every byte to the sink. False when the sink reported an error
    // at any time.
    bool Finish();

private:
    void TrianglesBlock(const GeometryTriangles& mesh);
    void TextBlock(const GeometryText& text);

    // ---- primitives, in the current mode
    void Put(const void* data, std::size_t n);
    void Byte(std::uint8_t value) { staging.push_back(value); if (staging.size() >= STAGING_BYTES) FlushStaging(); }
    void UInt(std::uint32_t value, unsigned bytes = 4);
    void Float(float value);
    void Vec3(const Vector3& v);
    void Vec4(const Vector4& v);
    void Mat4(const Matrix4& m) { Put(m.m, sizeof m.m); }
    void Text(const wxString& text);
    // The stored form of a file name: its last component when bare is set.
    static wxString FileName(const wxString& path, bool bare);

    // Ends a block that may end a section: switches to a pending level, or closes the open section.
    void EndBlock(bool levelSwitchAllowed = true);
    void MakeLevelCurrent(int newLevel);
    void FlushStaging();
    void Emit(const void* data, std::size_t n);
    void SinkWrite(const void* data, std::size_t n);

    static constexpr std::size_t STAGING_BYTES = 64 * 1024;

    wxOutputStream& sink;
    OutputIdMap& geometries;
    OutputIdMap& nodes;
    OutputIdMap& variants;
    SceneManager* images;
    int level = 0;
    int pendingLevel = 0;
    std::unique_ptr<KELOCompressor> compressor;
    std::vector<std::uint8_t> staging;
    bool sinkFailed = false;
};

}  // namespace KELO
