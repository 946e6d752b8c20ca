#include "kernel/interpreter/tools/cardisplay.h"

#include <climits>

namespace KELO {

namespace {
constexpr std::uint8_t GREY = 127;

// The red byte of the enlarged picture at (x, y); outside it, the grey of the grid.
int RedAt(const RGBImage& image, std::int64_t x, std::int64_t y)
{
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return GREY;
    return image.pixels[image.At(int(x), int(y))];
}

// The shade of a grid pixel from its eight neighbours: a line between two equal cells takes their
// inverse, a corner the inverse of the cells around it.
int GridShade(const RGBImage& image, int x, int y)
{
    const int above = RedAt(image, x, std::int64_t(y) - 1);
    const int below = RedAt(image, x, std::int64_t(y) + 1);
    if (above != GREY) return above == below ? 255 - above : GREY;
    const int left = RedAt(image, std::int64_t(x) - 1, y);
    const int right = RedAt(image, std::int64_t(x) + 1, y);
    if (left != GREY) return left == right ? 255 - left : GREY;
    int sum = 0, count = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0) continue;
            const int red = RedAt(image, std::int64_t(x) + dx, std::int64_t(y) + dy);
            if (red == GREY) continue;
            sum += red;
            ++count;
        }
    return count ? 255 - sum / count : GREY;
}
}  // namespace

std::optional<RGBImage> MakeCarDisplay(const RGBImage& source, std::uint32_t ratioX, std::uint32_t ratioY)
{
    if (source.width < 0 || source.height < 0 ||
        source.pixels.size() != std::uint64_t(source.width) * std::uint64_t(source.height) * 3)
        return std::nullopt;
    // Sizes in 64 bits: a source of INT_MAX pixels times a ratio of 2^32 still fits.
    const std::uint64_t cellX = std::uint64_t(ratioX) + 1, cellY = std::uint64_t(ratioY) + 1;
    const std::uint64_t width = std::uint64_t(source.width) * cellX;
    const std::uint64_t height = std::uint64_t(source.height) * cellY;
    if (width > INT_MAX || height > INT_MAX) return std::nullopt;
    if (height != 0 && width > CAR_DISPLAY_MAX_PIXELS / height) return std::nullopt;

    RGBImage enlarged;
    enlarged.width = int(width);
    enlarged.height = int(height);
    enlarged.pixels.assign(width * height * 3, GREY);
    for (int sy = 0; sy < source.height; ++sy)
        for (int sx = 0; sx < source.width; ++sx) {
            const std::uint8_t* colour = &source.pixels[source.At(sx, sy)];
            const std::uint64_t left = std::uint64_t(sx) * cellX, top = std::uint64_t(sy) * cellY;
            for (std::uint64_t y = top; y < top + ratioY; ++y)
                for (std::uint64_t x = left; x < left + ratioX; ++x) {
                    std::uint8_t* pixel = &enlarged.pixels[enlarged.At(int(x), int(y))];
                    pixel[0] = colour[0];
                    pixel[1] = colour[1];
                    pixel[2] = colour[2];
                }
        }

    // The shading reads only the enlarged picture, so a shade already written never feeds the next.
    RGBImage result = enlarged;
    for (int y = 0; y < enlarged.height; ++y)
        for (int x = 0; x < enlarged.width; ++x) {
            if (enlarged.pixels[enlarged.At(x, y)] != GREY) continue;
            const std::uint8_t v = std::uint8_t(GridShade(enlarged, x, y));
            std::uint8_t* pixel = &result.pixels[result.At(x, y)];
            pixel[0] = pixel[1] = pixel[2] = v;
        }
    return result;
}

}  // namespace KELO
