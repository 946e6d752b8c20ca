// Drives the own scene stream's reader over hostile bytes, as a scene file and as a trusted peer, from
// memory (its length known) and from a stream that hides its length and hands out a few bytes at a time.
//
// Besides crashes, hangs and sanitizer reports it checks what a scene file may do: every request it
// makes is scene content for the import's own scene, and every scene ID it takes was paid for by bytes
// of the input. Both ways of reading must agree.
#include "image/pixelimagetoolkit.h"
#include "iokelo/kelodeserializer.h"
#include "iokelo/scenefilereader.h"
#include "iokelo/scenestreamsink.h"
#include "kernel/events/event.h"
#include "scene/scene.h"

#include "fuzz_support.h"

#include <wx/mstream.h>

#include <cstdint>
#include <vector>

namespace {

using namespace KELO;
using Fuzz::Check;
using Fuzz::TrickleStream;

// Takes what the reader hands on, checks it and lets it go.
class CheckingSink : public SceneStreamSink {
public:
    CheckingSink(std::uint16_t sceneID, StreamTrust trust) : sceneID(sceneID), trust(trust) {}

    void Post(EventPtr event, Queue) override
    {
        ++posted;
        if (trust == StreamTrust::TRUSTED_PEER) return;
        switch (event->type) {
        case Event::SCENE_NODE_ADD: Check(PayloadOf<Event::SCENE_NODE_ADD>(*event).sceneID == sceneID); break;
        case Event::SCENE_NODE_MATRIX_SET: Check(PayloadOf<Event::SCENE_NODE_MATRIX_SET>(*event).sceneID == sceneID); break;
        case Event::SCENE_GEOMETRY_ADD: Check(PayloadOf<Event::SCENE_GEOMETRY_ADD>(*event).sceneID == sceneID); break;
        case Event::SCENE_NODE_GEOMETRY_SET: Check(PayloadOf<Event::SCENE_NODE_GEOMETRY_SET>(*event).sceneID == sceneID); break;
        case Event::SCENE_MATERIAL_ADD: Check(PayloadOf<Event::SCENE_MATERIAL_ADD>(*event).sceneID == sceneID); break;
        case Event::SCENE_NODE_MATERIAL_SET: Check(PayloadOf<Event::SCENE_NODE_MATERIAL_SET>(*event).sceneID == sceneID); break;
        case Event::SCENE_NODE_SWITCH_CHILD_SET: Check(PayloadOf<Event::SCENE_NODE_SWITCH_CHILD_SET>(*event).sceneID == sceneID); break;
        case Event::SCENE_NODE_LIGHT_SET: Check(PayloadOf<Event::SCENE_NODE_LIGHT_SET>(*event).sceneID == sceneID); break;
        case Event::SCENE_NODE_LOD_RANGE_SET: Check(PayloadOf<Event::SCENE_NODE_LOD_RANGE_SET>(*event).sceneID == sceneID); break;
        case Event::SCENE_VARIANT_ADD: Check(PayloadOf<Event::SCENE_VARIANT_ADD>(*event).sceneID == sceneID); break;
        case Event::SCENE_NODE_SOUND_SOURCE_SET: Check(PayloadOf<Event::SCENE_NODE_SOUND_SOURCE_SET>(*event).sceneID == sceneID); break;
        case Event::SCENE_IMAGE_ADD: break;   // the image cache, which the checks of the cache guard
        default: Check(false);                // a scene file asked for more than scene content
        }
    }
    int OfferTile(RenderTilePointerPayload& tile) override
    {
        Check(trust == StreamTrust::TRUSTED_PEER);
        Check(!tile.tile->pixels || tile.tile->pixels->size() == std::size_t(tile.tile->pixelCount));
        return 0;
    }
    void LoadTexture(const wxString&) override {}
    bool ImageUsedByOtherScene(const wxString&) override { return false; }
    wxString HostName() override { return "fuzzhost"; }

    std::size_t posted = 0;

private:
    std::uint16_t sceneID;
    StreamTrust trust;
};

// Pictures without a GUI library: kept as plain bytes, never decoded.
class PlainImage : public Image {
public:
    PlainImage() : Image(IMAGE_KIND_COMMON, false) {}
    bool IsOk() const override { return true; }
};

class PlainToolkit : public PixelImageToolkit {
public:
    CountedPtr<Image> FromPixels(const PixelPicture& picture, int, bool) override
    {
        const std::size_t pixels = std::size_t(picture.width) * std::size_t(picture.height);
        Check(picture.rgb.size() == 3 * pixels && (picture.alpha.empty() || picture.alpha.size() == pixels));
        return CountedPtr<Image>(new PlainImage);
    }
    CountedPtr<Image> Decode(std::span<const std::uint8_t>, int) override { return CountedPtr<Image>(); }
    bool Pixels(const Image&, int, PixelPicture&) override { return false; }
};

struct Outcome {
    bool ok = false;
    std::size_t posted = 0;
};

Outcome ReadOnce(wxInputStream& stream, std::size_t size, StreamTrust trust)
{
    CountedPtr<Scene> scene(new Scene(5, nullptr));
    const std::uint32_t root = scene->TakeNodeID();
    CheckingSink sink(5, trust);
    Outcome outcome;
    outcome.ok = SceneFileReader(stream, scene, "/fuzz/scene.kelo", sink, trust).Read(root);
    outcome.posted = sink.posted;
    // Every ID the stream reserved was named by at least four of its bytes.
    Check(scene->GetNextNodeID() <= 1 + size / 4);
    Check(scene->GetNextGeometryID() <= size / 4);
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static PlainToolkit toolkit;
    PixelImageToolkit::Set(&toolkit);
    for (StreamTrust trust : {StreamTrust::SCENE_FILE, StreamTrust::TRUSTED_PEER}) {
        wxMemoryInputStream memory(data, size);
        const Outcome whole = ReadOnce(memory, size, trust);
        TrickleStream trickle(data, size, 13);
        const Outcome pieces = ReadOnce(trickle, size, trust);
        Check(whole.ok == pieces.ok);
        Check(whole.ok ? whole.posted == pieces.posted : true);
    }
    return 0;
}
