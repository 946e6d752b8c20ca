#include "iokelo/scenefilereader.h"

#include "base/loghelper.h"
#include "iokelo/kelostreamformat.h"

#include <cstring>

namespace KELO {

namespace {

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
    char magic[5] = {};
    if (!parser.ReadBytes(magic, sizeof magic) || std::memcmp(magic, KELO_MAGIC, 4) != 0 || magic[4] != 0) {
        LogHelper("<IOKelo>Bad file format", LOG_ERROR);
        return false;
    }
    std::uint8_t version = 0;
    if (!parser.ReadBytes(&version, 1) || (version & 0x80) != 0)
        LogHelper("<IOKelo>File version higher than this module supports", LOG_ERROR);
    while (reader->HasMore()) reader->ReadItem();
    return !reader->Failed();
}

}  // namespace KELO
