#pragma once
// Scene streams built byte by byte, a sink that records what a reader hands on, and a stand-in for the
// GUI library's pixel images, so the reader and the writer can be checked without a kernel or a display.

#include "image/pixelimagetoolkit.h"
#include "iokelo/kelodeserializer.h"
#include "iokelo/kelostreamformat.h"
#include "iokelo/scenefilereader.h"
#include "iokelo/scenestreamsink.h"
#include "kernel/events/event.h"
#include "scene/scene.h"

#include <wx/mstream.h>
#include <zlib.h>

#include <bit>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace KELO::Testing {

// Little-endian fields appended with chained calls.
class StreamBytes {
public:
    StreamBytes& U8(unsigned value) { bytes.push_back(char(value & 0xFF)); return *this; }
    StreamBytes& U16(unsigned value) { return U8(value).U8(value >> 8); }
    StreamBytes& U32(std::uint32_t value) { return U16(value & 0xFFFF).U16(value >> 16); }
    StreamBytes& F32(float value) { return U32(std::bit_cast<std::uint32_t>(value)); }
    StreamBytes& Floats(std::initializer_list<float> values)
    {
        for (float v : values) F32(v);
        return *this;
    }
    StreamBytes& Text(const std::string& utf8) { bytes += utf8; bytes.push_back('\0'); return *this; }
    StreamBytes& Raw(const std::string& raw) { bytes += raw; return *this; }
    StreamBytes& Identity()
    {
        for (int k = 0; k < 16; ++k) F32(k % 5 == 0 ? 1.0f : 0.0f);
        return *this;
    }
    // "KELO", 0 and version 0.
    StreamBytes& Header() { return Raw(std::string("KELO\0\0", 6)); }

    const std::string& Bytes() const { return bytes; }
    std::size_t Size() const { return bytes.size(); }

private:
    std::string bytes;
};

// Raw deflate of the bytes ended by a full flush (one section's data, a stream of its own), and the
// section with its two sizes in front.
inline std::string DeflateSection(const std::string& plain, int level = 6)
{
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(plain.size() + 1024, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FULL_FLUSH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

inline std::string Section(const std::string& plain, int level = 6)
{
    const std::string data = DeflateSection(plain, level);
    return StreamBytes().U32(std::uint32_t(data.size())).U32(std::uint32_t(plain.size())).Raw(data).Bytes();
}

// What a reader handed on, in order.
class RecordingStreamSink : public SceneStreamSink {
public:
    struct Posted {
        EventPtr event;
        Queue queue;
    };

    void Post(EventPtr event, Queue queue) override { posted.push_back({std::move(event), queue}); }
    int OfferTile(RenderTilePointerPayload& tile) override
    {
        offeredTiles.push_back(tile);
        return tileAnswer;
    }
    void LoadTexture(const wxString& path) override { textures.push_back(path); }
    bool ImageUsedByOtherScene(const wxString& name) override
    {
        for (const wxString& used : imagesInUse)
            if (used == name) return true;
        return false;
    }
    wxString HostName() override { return hostName; }

    // The records of one type, in order.
    std::vector<const Event*> OfType(std::int32_t type) const
    {
        std::vector<const Event*> out;
        for (const Posted& p : posted)
            if (p.event->type == type) out.push_back(p.event.get());
        return out;
    }

    std::vector<Posted> posted;
    std::vector<wxString> textures;
    std::vector<RenderTilePointerPayload> offeredTiles;
    std::vector<wxString> imagesInUse;
    int tileAnswer = 0;
    wxString hostName = "thishost";
};

// A stream read into a fresh scene (ID 3, root node 7 taken from its counter) through the real reader.
struct ReadResult {
    bool ok = false;
    CountedPtr<Scene> scene;
    RecordingStreamSink sink;
};

inline void ReadStream(ReadResult& result, const std::string& bytes, StreamTrust trust = StreamTrust::SCENE_FILE,
                       const wxString& fileName = "/models/scene.kelo")
{
    result.scene = CountedPtr<Scene>(new Scene(3, nullptr));
    for (int k = 0; k < 8; ++k) result.scene->TakeNodeID();   // the import's root is node 7
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    SceneFileReader reader(stream, result.scene, fileName, result.sink, trust);
    result.ok = reader.Read(7);
}

// Pixel images without a GUI library: pictures are kept as they are, and "decoding" a file takes its
// first two bytes as width and height and the rest as RGB rows.
class FakeImage : public Image {
public:
    explicit FakeImage(bool cubeMap) : Image(IMAGE_KIND_COMMON, cubeMap) {}
    bool IsOk() const override { return picture.width > 0; }
    int GetWidth() const override { return picture.width; }
    int GetHeight() const override { return picture.height; }
    PixelPicture picture;
    int side = -1;
};

class FakePixelToolkit : public PixelImageToolkit {
public:
    FakePixelToolkit() { previous = PixelImageToolkit::Set(this); }
    ~FakePixelToolkit() override { PixelImageToolkit::Set(previous); }

    CountedPtr<Image> FromPixels(const PixelPicture& picture, int side, bool cubeMap) override
    {
        if (picture.width <= 0 || picture.rgb.size() != std::size_t(picture.width) * std::size_t(picture.height) * 3)
            return CountedPtr<Image>();
        CountedPtr<FakeImage> image(new FakeImage(cubeMap));
        image->picture = picture;
        image->side = side;
        return CountedPtr<Image>(image.Get());
    }
    CountedPtr<Image> Decode(std::span<const std::uint8_t> file, int side) override
    {
        ++asked;
        if (file.size() < 2 || file.size() != 2 + std::size_t(file[0]) * file[1] * 3) return CountedPtr<Image>();
        PixelPicture picture;
        picture.width = file[0];
        picture.height = file[1];
        picture.rgb.assign(file.begin() + 2, file.end());
        CountedPtr<FakeImage> image(new FakeImage(false));
        image->picture = picture;
        image->side = side;
        ++decoded;
        return CountedPtr<Image>(image.Get());
    }
    bool Pixels(const Image& image, int, PixelPicture& out) override
    {
        const auto* fake = dynamic_cast<const FakeImage*>(&image);
        if (!fake) return false;
        out = fake->picture;
        return true;
    }

    int asked = 0;     // files handed to Decode
    int decoded = 0;   // files it decoded

private:
    PixelImageToolkit* previous = nullptr;
};

}  // namespace KELO::Testing
