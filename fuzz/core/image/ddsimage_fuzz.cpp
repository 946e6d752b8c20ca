// Drives the DDS reader over hostile bytes: the first 128 bytes are the header block, the rest the data,
// as the scene files embed them. Every range an upload would hand the graphics library is read through,
// so a range outside the data shows up as a sanitizer report.
#include "image/imagedds.h"

#include <cstdint>
#include <cstring>

namespace {

volatile std::uint8_t sink;

void Touch(const KELO::TextureUpload& upload)
{
    std::uint8_t sum = 0;
    for (const KELO::TextureImageUpload& image : upload.images)
        for (std::uint8_t b : image.data) sum = static_cast<std::uint8_t>(sum + b);
    sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < KELO::ImageDDS::HEADER_BYTES) return 0;
    std::span<const std::uint8_t, KELO::ImageDDS::HEADER_BYTES> header(data, KELO::ImageDDS::HEADER_BYTES);
    KELO::CountedPtr<KELO::ImageDDS> image(
        new KELO::ImageDDS(header, std::span(data + KELO::ImageDDS::HEADER_BYTES, size - KELO::ImageDDS::HEADER_BYTES),
                           (data[0] & 1) != 0));
    if (!image->IsOk()) return 0;
    image->HasAlpha(true);
    if (image->GetWidth() <= 0 || image->GetHeight() <= 0) __builtin_trap();
    for (int cube : {0, 1})
        if (const std::optional<KELO::TextureUpload> upload = image->PlanUpload(cube)) Touch(*upload);
    return 0;
}
