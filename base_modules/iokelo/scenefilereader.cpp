/*
 * Reads a scene file by checking its six header bytes and then letting the deserializer take one
 * block after another until the input ends. Parser, context and deserializer are set up once in
 * the constructor and share one position in the stream, so an object is good for a single read.
 * The root node is set in the context before any block is read.
 */
#include "iokelo/scenefilereader.h"

#include "base/loghelper.h"
#include "iokelo/kelostreamformat.h"

#include <algorithm>
#include <cstring>

namespace KELO {

namespace {

// With 1,000 bytes in all and the stream standing at 200, the answer is 800. A stream that cannot
// tell its length or position gives no value, which leaves the length unknown rather than zero.
std::optional<std::uint64_t> KnownLength(wxInputStream& stream)
{
    const wxFileOffset length = stream.GetLength();
    if (length == wxInvalidOffset || length < 0) return std::nullopt;
    // Counted from where the parser starts reading.
    const wxFileOffset at = stream.TellI();
    if (at == wxInvalidOffset || at < 0 || at > length) return std::nullopt;
    return std::uint64_t(length - at);
}

}  // namespace

// Members are initialised in the order the class declares them, not the order of this list. The
// length has to be measured before the parser moves the stream, and the deserializer comes last
// because it takes the other three.
SceneFileReader::SceneFileReader(wxInputStream& stream, CountedPtr<Scene> scene, const wxString& fileName,
                                 SceneStreamSink& sink, StreamTrust trust)
    : length(KnownLength(stream)), parser(&stream, BUFFER_BYTES, BUFFER_MARGIN), context(std::move(scene), fileName, sink),
      reader(std::make_unique<KELODeSerializer>(parser, context, trust, length))
{
}

SceneFileReader::~SceneFileReader() = default;

bool SceneFileReader::Read(std::uint32_t rootNodeID)
{
    context.SetRootNode(rootNodeID);
    // The magic, its zero byte and the version. A file that ends inside them is told apart from one that
    // is no scene stream: as far as it goes, it must be the header.
    const char expected[KELO_HEADER_BYTES - 1] = {KELO_MAGIC[0], KELO_MAGIC[1], KELO_MAGIC[2], KELO_MAGIC[3], 0};
    char header[KELO_HEADER_BYTES] = {};
    const std::uint64_t start = parser.Position();
    const bool whole = parser.ReadBytes(header, sizeof header);
    // Capped at five so that the version byte stays out of the comparison. A file holding just
    // "KE" gives 2, matches that far and is reported as cut short; one holding "PN" is a bad
    // format.
    const std::uint64_t got = std::min<std::uint64_t>(parser.Position() - start, sizeof expected);
    if (std::memcmp(header, expected, got) != 0) {
        LogHelper("<IOKelo>Bad file format", LOG_ERROR);
        return false;
    }
    // With nothing read, the comparison above covered zero bytes and counted as equal, so an empty
    // file gets this far and its own message.
    if (!whole && got == 0) {
        LogHelper("<IOKelo>The file is empty", LOG_ERROR);
        return false;
    }
    if (!whole) {
        LogHelper(wxString::Format("<IOKelo>The file is cut short (truncated): it ends after %llu bytes, inside its "
                                   "%u-byte header",
                                   static_cast<unsigned long long>(parser.Position() - start), unsigned(KELO_HEADER_BYTES)),
                  LOG_ERROR);
        return false;
    }
    if ((static_cast<std::uint8_t>(header[KELO_HEADER_BYTES - 1]) & 0x80) != 0)
        LogHelper("<IOKelo>File version higher than this module supports", LOG_ERROR);
    while (reader->HasMore()) reader->ReadItem();
    // What ReadItem returns is not looked at in the loop; the outcome is asked for once, after the
    // last block.
    return !reader->Failed();
}

}  // namespace KELO
