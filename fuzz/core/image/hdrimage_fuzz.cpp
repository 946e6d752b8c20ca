// Drives the Radiance reader over hostile bytes through the text parser's window (its size chosen by the
// first byte), then cuts the faces and plans both uploads of whatever it accepted.
#include "base/text/textparser.h"
#include "image/imagehdr.h"

#include <wx/mstream.h>

#include <cstdint>

namespace {

// Large enough for any shape of face, small enough that a run of fuzz inputs stays quick.
constexpr std::uint64_t MAX_PIXELS = std::uint64_t(1) << 20;

volatile float sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const std::uint64_t window = 64 + 16 * std::uint64_t(data[0]);
    wxMemoryInputStream stream(data + 1, size - 1);
    KELO::TextParser parser(&stream, window, 16);
    KELO::CountedPtr<KELO::ImageHDR> image(new KELO::ImageHDR);
    if (!image->Read(parser, MAX_PIXELS)) {
        if (image->IsOk()) __builtin_trap();   // a refused file leaves no pixels behind
        return 0;
    }
    const std::size_t want = 3 * std::size_t(image->GetWidth()) * std::size_t(image->GetHeight());
    if (image->GetPixels().size() != want) __builtin_trap();
    float sum = 0;
    for (float v : image->GetPixels()) {
        if (!(v >= 0 && v <= 1)) __builtin_trap();   // tone-mapped values only
        sum += v;
    }
    const bool cross = image->DetectCubeCross();
    for (int face = 0; face < 6; ++face)
        for (float v : image->CopyFace(face)) sum += v;
    sum += image->GetPixel(image->GetWidth() - 1, image->GetHeight() - 1).x;
    for (int cube : {0, 1})
        if (const std::optional<KELO::TextureUpload> upload = image->PlanUpload(cube, false))
            for (const KELO::TextureImageUpload& i : upload->images)
                if (!i.data.empty()) sum += static_cast<float>(i.data.back());
    sink = sum + (cross ? 1.0f : 0.0f);
    return 0;
}
