#pragma once
// Reads the blocks of a scene stream and hands each one on as the system's request: scene content to
// the import's target scene (through the context's ID maps), commands, window operations and render
// synchronisation to the kernel's queues, rendered tiles to the render modules. It never changes a scene
// itself; everything leaves through the context's sink.
//
// Trust. The same blocks travel between cluster peers, where a stream may also run console commands,
// quit the program, address any scene by its ID and drive the render windows. A scene file is no such
// peer: read as StreamTrust::SCENE_FILE, those blocks are read over (so the stream stays in step) and
// dropped, with one warning per kind. A later cluster reader opts in with StreamTrust::TRUSTED_PEER.
//
// Every read stops at the end of the input; a count is believed only as far as the bytes behind it go,
// so a cut or lying stream ends the read with one message and allocates no more than it holds.

#include "base/loghelper.h"
#include "base/math/matrix4.h"
#include "base/math/vector3.h"
#include "base/math/vector4.h"
#include "iokelo/kelodecompressor.h"
#include "iokelo/scenestreamsink.h"

#include <wx/string.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace KELO {

class TextParser;
class TextParserDeSerializer;

enum class StreamTrust {
    SCENE_FILE,     // scene content only
    TRUSTED_PEER,   // every block does what it says
};

class KELODeSerializer {
public:
    // parser and context outlive the reader. streamLength: the input's size when known (counts are then
    // checked against it before anything is allocated), else none.
    KELODeSerializer(TextParser& parser, TextParserDeSerializer& context, StreamTrust trust,
                     std::optional<std::uint64_t> streamLength = std::nullopt);
    ~KELODeSerializer();
    KELODeSerializer(const KELODeSerializer&) = delete;
    KELODeSerializer& operator=(const KELODeSerializer&) = delete;

    // Reads one block and hands it on. Returns the block's type, SDT_UNDEFINED for a type byte that
    // names no block (that byte alone is consumed), 0 when a tile of block 41 was taken by a render
    // module, and -1 when no block was there (the input ended, or the stream failed before).
    int ReadItem();
    // Whether another block can start: bytes are left in the open section or in the input.
    bool HasMore();
    // The stream was cut short or damaged (logged); nothing more is read.
    bool Failed() const { return failed; }
    int GetCompressionLevel() const { return level; }

private:
    // ---- primitives: each false once the stream has failed
    bool Bytes(void* out, std::size_t n);
    bool U8(std::uint8_t& out);
    bool I8(std::int32_t& out);   // sign-extended
    bool U16(std::uint16_t& out);
    bool U32(std::uint32_t& out);
    bool I32(std::int32_t& out);
    bool F32(float& out);
    bool Vec3(Vector3& out);
    bool Vec4(Vector4& out);
    bool Mat4(Matrix4& out);
    bool Text(wxString& out);
    bool RawText(std::string& out);
    // count elements of trivially copyable T, read as they lie in the stream.
    template <class T> bool Array(std::vector<T>& out, std::uint64_t count);
    bool Skip(std::uint64_t bytes);
    // Triangle indices or primitive starts stored width bytes each.
    bool Indices(std::vector<std::uint32_t>& out, std::uint64_t count, unsigned width);
    // The bytes the stream can still give when that is known: the open section's, or the input's.
    std::optional<std::uint64_t> Available();
    // A count whose data cannot be there: logged, and the stream fails.
    bool TooLarge(std::uint64_t bytes);
    // Whether the stream can still give this many bytes (when its length is known); else TooLarge.
    bool Holds(std::uint64_t bytes);

    // ---- blocks: false when the stream ended or failed inside the block
    bool NodeAdd();
    bool NodeMatrixSet();
    bool TrianglesAdd();
    bool NodeGeometrySet();
    bool MaterialAdd();
    bool NodeMaterialSet();
    bool NodeSwitchChildSet();
    bool NodeLightSet();
    bool NodeLODRangeSet();
    bool ImageAdd();
    bool TextGeometryAdd();
    bool VariantAdd();
    bool NodeSoundSourceSet();
    bool CompressionLevelSet();
    bool ControlBlock(int type);
    bool TrackingData();
    bool SceneControl(int type);
    bool CameraParametersSet();
    bool ProbeBlock(int type);
    bool ClippingPlaneAdd();
    bool WindowBlock(int type);
    bool TileBlock(int type);
    bool EstablishConnection();

    // Whether a block of this type may act; in a scene file only scene content may (the first refusal
    // of each kind is logged).
    bool Permitted(int type);
    // A block that a peer sends back to its origin is dropped there.
    bool FromThisComputer(const wxString& origin);
    void Post(EventPtr event, SceneStreamSink::Queue queue = SceneStreamSink::Queue::SECOND);

    TextParser& parser;
    TextParserDeSerializer& context;
    const StreamTrust trust;
    const std::optional<std::uint64_t> streamLength;
    KELODeCompressor decompressor;
    int level = 0;
    int currentType = -1;
    bool failed = false;
    bool failureLogged = false;
    bool tileTaken = false;
    std::set<int> refusedKinds;
    // Blocks, nodes, geometries and variant members of types this reader does not know, compression level
    // changes and the lines about connection requests: the first few of a stream are logged, the others
    // counted in one line each when the reader goes.
    RepeatedLog unsupported;
    RepeatedLog levelChanges;
    RepeatedLog connectionReports{3 * RepeatedLog::SHOWN};
};

}  // namespace KELO
