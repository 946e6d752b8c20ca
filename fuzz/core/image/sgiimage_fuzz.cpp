// Drives the SGI RGB decoder over hostile bytes and checks the shape of what it accepts.
#include "image/sgidecoder.h"

#include <cstdint>

namespace {
constexpr std::uint64_t MAX_PIXELS = std::uint64_t(1) << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KELO::SgiPicture picture;
    if (!KELO::SgiDecoder::Decode(std::span(data, size), picture, MAX_PIXELS)) return 0;
    const std::uint64_t pixels = std::uint64_t(picture.width) * picture.height;
    if (pixels == 0 || pixels > MAX_PIXELS || picture.rgb.size() != 3 * pixels ||
        (!picture.alpha.empty() && picture.alpha.size() != pixels))
        __builtin_trap();
    return 0;
}
