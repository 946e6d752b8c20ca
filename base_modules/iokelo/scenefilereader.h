#pragma once
// One import of a scene stream: the header check and the block loop over an opened input, through a
// TextParser window (100,000 bytes, refilled when fewer than 100 remain), into the requests that the
// sink hands on.

#include "base/countedptr.h"
#include "base/text/textparser.h"
#include "iokelo/kelodeserializer.h"
#include "iokelo/textparserdeserializer.h"

#include <wx/stream.h>
#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace KELO {

class Scene;
class SceneStreamSink;

class SceneFileReader {
public:
    static constexpr std::uint64_t BUFFER_BYTES = 100000;
    static constexpr std::uint64_t BUFFER_MARGIN = 100;

    // The stream, the scene and the sink outlive the reader. fileName's folder resolves the stream's
    // relative names.
    SceneFileReader(wxInputStream& stream, CountedPtr<Scene> scene, const wxString& fileName, SceneStreamSink& sink,
                    StreamTrust trust = StreamTrust::SCENE_FILE);
    ~SceneFileReader();

    // Reads every block under rootNodeID (file node 0). False (logged) for input that is no scene stream
    // ("<IOKelo>Bad file format") and for a stream cut short or damaged; what came before stays posted.
    bool Read(std::uint32_t rootNodeID);

private:
    std::optional<std::uint64_t> length;   // the input's bytes, when the stream knows them
    TextParser parser;
    TextParserDeSerializer context;
    std::unique_ptr<KELODeSerializer> reader;
};

}  // namespace KELO
