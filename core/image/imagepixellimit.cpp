/*
 * Keeps one process-wide pixel limit and compares the size stated in an image's header with it, so
 * a caller can ask before decoding. A refusal is logged here.
 */
#include "image/imagepixellimit.h"

#include "base/loghelper.h"
#include "image/imagefilesize.h"

#include <algorithm>
#include <atomic>

namespace KELO {

namespace {
// Relaxed access is enough, as no other data is published through this value.
std::atomic<std::uint64_t> pixelLimit{IMAGE_PIXEL_LIMIT_DEFAULT};
}

std::uint64_t ImagePixelLimit() { return pixelLimit.load(std::memory_order_relaxed); }

// Zero becomes 1, so it does not mean unlimited.
void SetImagePixelLimit(std::uint64_t pixels) { pixelLimit.store(std::max<std::uint64_t>(pixels, 1), std::memory_order_relaxed); }

bool ImageWithinPixelLimit(std::span<const std::uint8_t> file, const wxString& imageName, const wxString& fromFile)
{
    const std::optional<ImageFileSize> size = ReadImageFileSize(file);
    const std::uint64_t limit = ImagePixelLimit();
    // A file without a readable size passes, as does one exactly at the limit.
    if (!size || size->pixels <= limit) return true;
    wxString text = wxString::Format("<Image>Image '%s' of %u x %u pixels not decoded: more than the limit of %llu pixels "
                                     "(kernel.maxImagePixels)",
                                     imageName, unsigned(size->width), unsigned(size->height),
                                     static_cast<unsigned long long>(limit));
    // True for a GIF of several frames: two of 100 x 100 hold 20000 pixels, though the size shown
    // gives 10000.
    if (size->pixels > std::uint64_t(size->width) * size->height)
        text += wxString::Format(" (its pictures hold %llu pixels together)", static_cast<unsigned long long>(size->pixels));
    if (!fromFile.empty() && fromFile != imageName) text += ", in '" + fromFile + "'";
    LogHelper(text, LOG_ERROR);
    return false;
}

}  // namespace KELO
