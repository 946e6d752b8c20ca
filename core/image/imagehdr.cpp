#include "image/imagehdr.h"

#include "base/loghelper.h"
#include "base/text/textparser.h"
#include "image/glenums.h"

#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>

namespace KELO {
namespace {

// Radiance headers are a few short lines; VIEW lines are the longest. A line beyond this is no header.
constexpr std::size_t MAX_HEADER_LINE = 65536;
constexpr std::uint64_t PARSER_BUFFER_BYTES = 100000;
constexpr std::uint64_t PARSER_MARGIN = 100;

// Cells of the vertical cross (column, row from the top), in face order +X, -X, +Y, -Y, +Z, -Z.
constexpr int FACE_CELLS[6][2] = {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {1, 3}};

enum class LineRead { LINE, END, TOO_LONG };

// A header line without its line feed (and without a carriage return before it).
LineRead ReadHeaderLine(TextParser& parser, std::string& line)
{
    line.clear();
    bool any = false;
    char c;
    while (parser.ReadBytes(&c, 1)) {
        any = true;
        if (c == '\n') break;
        if (line.size() >= MAX_HEADER_LINE) return LineRead::TOO_LONG;
        line.push_back(c);
    }
    if (!any) return LineRead::END;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return LineRead::LINE;
}

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// A positive finite number, or none. Read without the locale, which may use a decimal comma.
std::optional<float> PositiveNumber(const std::string& text)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    float value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop == begin || !std::isfinite(value) || value <= 0) return std::nullopt;
    return value;
}

std::optional<int> Integer(const std::string& text)
{
    int value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

struct Resolution {
    int width = 0;
    int height = 0;
    bool xPositive = false;
    bool yPositive = false;
    bool xFirst = false;
};

// "-Y 512 +X 1024" and its other orientations: one Y and one X key, each with its size.
std::optional<Resolution> ParseResolution(const std::string& line)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while ((at = line.find_first_not_of(" \t", at)) != std::string::npos) {
        const std::size_t stop = std::min(line.find_first_of(" \t", at), line.size());
        words.push_back(line.substr(at, stop - at));
        at = stop;
    }
    if (words.size() != 4) return std::nullopt;
    Resolution r;
    bool seenX = false, seenY = false;
    for (int i = 0; i < 2; ++i) {
        const std::string key = Upper(words[2 * i]);
        const std::optional<int> size = Integer(words[2 * i + 1]);
        if (key.size() != 2 || (key[0] != '+' && key[0] != '-') || !size) return std::nullopt;
        if (key[1] == 'Y' && !seenY) {
            seenY = true;
            r.yPositive = key[0] == '+';
            r.xFirst = seenX;
            r.height = *size;
        } else if (key[1] == 'X' && !seenX) {
            seenX = true;
            r.xPositive = key[0] == '+';
            r.width = *size;
        } else {
            return std::nullopt;
        }
    }
    return r;
}

bool EndOfData()
{
    LogHelper("ImageHDR::ParseNewRLE unexpected end of data", LOG_ERROR);
    return false;
}

// The channels of one new-style run-length scanline (its 4-byte head already read), channel by channel
// into scratch (4 x w bytes), then pixel by pixel into out.
bool ReadRunLengthScanline(TextParser& parser, std::size_t w, std::vector<std::uint8_t>& scratch, std::uint8_t* out)
{
    for (std::size_t channel = 0; channel < 4; ++channel) {
        std::uint8_t* values = scratch.data() + channel * w;
        std::size_t filled = 0;
        while (filled < w) {
            std::uint8_t code[2];
            if (!parser.ReadBytes(code, 1)) return EndOfData();
            const bool run = code[0] > 128;
            const std::size_t count = run ? code[0] - 128u : code[0];
            // Every channel must fill its scanline exactly: a run past its end, or an empty one that
            // would never end, makes the file unreadable.
            if (count == 0 || count > w - filled) {
                LogHelper("ImageHDR::ParseNewRLE bad scanline data", LOG_ERROR);
                return false;
            }
            if (run ? !parser.ReadBytes(code + 1, 1) : !parser.ReadBytes(values + filled, count)) return EndOfData();
            if (run) std::memset(values + filled, code[1], count);
            filled += count;
        }
    }
    for (std::size_t x = 0; x < w; ++x)
        for (std::size_t c = 0; c < 4; ++c) out[4 * x + c] = scratch[c * w + x];
    return true;
}

// One scanline of width pixels, appended to all (r, g, b, e per pixel). A scanline is either new-style
// run-length data, which starts with 2, 2 and its width, or flat: 4 bytes per pixel. Writers store the
// scanlines that run-length data cannot describe (narrower than 8 or wider than 32767 pixels) flat, and
// some store every scanline flat. The old run-length scheme, a pixel 1, 1, 1 that repeats the one
// before it, is not read.
bool ReadScanline(TextParser& parser, int width, std::vector<std::uint8_t>& scratch, std::vector<std::uint8_t>& all)
{
    const std::size_t w = static_cast<std::size_t>(width);
    const bool runLengthPossible = width >= 8 && width <= 0x7FFF;
    std::uint8_t head[4];
    if (!parser.ReadBytes(head, 4)) return EndOfData();
    const std::size_t start = all.size();
    if (runLengthPossible && head[0] == 2 && head[1] == 2 && !(head[2] & 0x80)) {
        if ((head[2] << 8 | head[3]) != width) {
            LogHelper("ImageHDR::ParseNewRLE width verification fail", LOG_ERROR);
            return false;
        }
        scratch.resize(4 * w);
        all.resize(start + 4 * w);
        return ReadRunLengthScanline(parser, w, scratch, all.data() + start);
    }
    auto oldRunLength = [](const std::uint8_t* pixel) { return pixel[0] == 1 && pixel[1] == 1 && pixel[2] == 1; };
    if (oldRunLength(head)) {
        LogHelper("ImageHDR::ParseNewRLE OLD RLE DATA not supported", LOG_ERROR);
        return false;
    }
    all.insert(all.end(), head, head + 4);
    // In pieces, so that a width the data does not back up costs no more memory than the data itself.
    constexpr std::size_t PIECE = 65536;
    for (std::size_t left = 4 * (w - 1); left > 0;) {
        const std::size_t piece = std::min(left, PIECE);
        const std::size_t at = all.size();
        all.resize(at + piece);
        if (!parser.ReadBytes(all.data() + at, piece)) return EndOfData();
        left -= piece;
    }
    for (std::size_t x = start + 4; x < all.size(); x += 4)
        if (oldRunLength(all.data() + x)) {
            LogHelper("ImageHDR::ParseNewRLE OLD RLE DATA not supported", LOG_ERROR);
            return false;
        }
    return true;
}

}  // namespace

ImageHDR::ImageHDR() : Image(IMAGE_KIND_HDR, false) {}

ImageHDR::ImageHDR(std::span<const std::uint8_t> bytes) : Image(IMAGE_KIND_HDR, false)
{
    // Through a stream, not a zero-terminated text: the pixel data holds zero bytes.
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    TextParser parser(&stream, PARSER_BUFFER_BYTES, PARSER_MARGIN);
    if (Read(parser)) SetCubeMap(DetectCubeCross());
}

bool ImageHDR::Load(const wxString& path, int side, std::uint32_t flags)
{
    if (side > 0) LogHelper("ImageHDR::Load load into cubeSide not implemented", LOG_ERROR);
    if (flags != 0) LogHelper("ImageHDR::Load flipping image not implemented", LOG_ERROR);
    if (!wxFileName::FileExists(path)) return false;
    std::unique_ptr<wxFileInputStream> stream;
    {
        wxLogNull quiet;   // a file we cannot open is reported by the caller
        stream = std::make_unique<wxFileInputStream>(path);
        if (!stream->IsOk()) return false;
    }
    TextParser parser(stream.get(), PARSER_BUFFER_BYTES, PARSER_MARGIN);
    if (!Read(parser)) return false;
    Image::Load(path, 0, 0);
    SetCubeMap(DetectCubeCross());
    return true;
}

bool ImageHDR::Read(TextParser& parser, std::uint64_t maxPixels)
{
    float newGamma = DEFAULT_GAMMA;
    float newExposure = DEFAULT_EXPOSURE;
    std::optional<Resolution> resolution;

    // The header: lines up to an empty one, then the resolution line. Every line is read whole, so values
    // of several words (VIEW, PRIMARIES, SOFTWARE) never spill into what follows.
    std::string line;
    bool headerEnded = false;
    while (!resolution) {
        const LineRead read = ReadHeaderLine(parser, line);
        if (read == LineRead::TOO_LONG) {
            LogHelper("ImageHDR::ParseImageHDR header line too long", LOG_ERROR);
            return false;
        }
        if (read == LineRead::END) {
            LogHelper("ImageHDR::ParseImageHDR unexpected end of header", LOG_ERROR);
            return false;
        }
        if (headerEnded) {
            resolution = ParseResolution(line);
            if (!resolution) {
                LogHelper("ImageHDR::ParseImageHDR bad resolution line", LOG_ERROR);
                return false;
            }
            break;
        }
        if (line.empty()) {
            headerEnded = true;
            continue;
        }
        if (line[0] == '#') continue;   // "#?RADIANCE" and comments
        // Some writers leave out the empty line before the resolution line.
        if ((resolution = ParseResolution(line))) break;
        const std::size_t equals = line.find('=');
        const std::string key = Upper(Trim(line.substr(0, equals)));
        const std::string value = equals == std::string::npos ? std::string() : Trim(line.substr(equals + 1));
        if (key == "EXPOSURE") {
            newExposure = PositiveNumber(value).value_or(DEFAULT_EXPOSURE);
        } else if (key == "GAMMA") {
            if (const std::optional<float> g = PositiveNumber(value)) newGamma = *g;
        }
        // FORMAT, SOFTWARE, VIEW, PRIMARIES, COLORCORR, PIXASPECT and any other line change nothing.
    }

    const Resolution& r = *resolution;
    if (r.width <= 0 || r.height <= 0) {
        LogHelper("ImageHDR::ParseImageHDR bad resolution line", LOG_ERROR);
        return false;
    }
    const std::uint64_t pixelCount = std::uint64_t(r.width) * std::uint64_t(r.height);
    if (pixelCount > maxPixels) {
        LogHelper("ImageHDR::ParseImageHDR image too large", LOG_ERROR);
        return false;
    }
    if (r.xFirst || r.yPositive || !r.xPositive)
        LogHelper("ImageHDR::ParseImageHDR texture might be rotated or reversed", LOG_WARNING);

    // Scanlines are gathered as they come, so memory grows only with data the file really holds.
    std::vector<std::uint8_t> all;       // per pixel r, g, b, e
    std::vector<std::uint8_t> scratch;   // one run-length scanline, channel by channel
    std::vector<float> newPixels;
    const std::size_t w = static_cast<std::size_t>(r.width);
    try {
        for (int y = 0; y < r.height; ++y)
            if (!ReadScanline(parser, r.width, scratch, all)) return false;
        newPixels.resize(3 * w * static_cast<std::size_t>(r.height));
    } catch (const std::bad_alloc&) {
        LogHelper("ImageHDR::ParseNewRLE out of memory", LOG_ERROR);
        return false;
    }
    // In double: a tiny exposure would take the largest exponents past the float range, and the
    // normalisation would then turn every pixel into NaN.
    const double scale = 1.0 / (double(newExposure) * 256.0);
    auto linear = [scale](std::uint8_t byte, std::uint8_t e) {
        return (byte + 0.5) * std::ldexp(1.0, e - 128) * scale;
    };
    double brightest = 1.0;
    for (std::size_t i = 0; i < all.size(); i += 4)
        if (all[i + 3] != 0)
            brightest = std::max({brightest, linear(all[i], all[i + 3]), linear(all[i + 1], all[i + 3]),
                                  linear(all[i + 2], all[i + 3])});
    const double power = 1.0 / double(newGamma);
    for (std::size_t i = 0, p = 0; i < all.size(); i += 4, p += 3)
        for (std::size_t c = 0; c < 3; ++c)
            newPixels[p + c] = all[i + 3] == 0
                                   ? 0.0f
                                   : static_cast<float>(std::pow(linear(all[i + c], all[i + 3]) / brightest, power));

    pixels = std::move(newPixels);
    width = r.width;
    height = r.height;
    gamma = newGamma;
    exposure = newExposure;
    xPositive = r.xPositive;
    yPositive = r.yPositive;
    xFirst = r.xFirst;
    return true;
}

bool ImageHDR::HasAlpha(bool) { return false; }

bool ImageHDR::Save(const wxString&)
{
    LogHelper("ImageHDR::Save not implemented.", LOG_ERROR);
    return false;
}

Vector4 ImageHDR::GetPixel(int x, int y) const
{
    if (pixels.empty() || x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 1};
    const float* p = pixels.data() + 3 * (std::size_t(y) * std::size_t(width) + std::size_t(x));
    return {p[0], p[1], p[2], 1};
}

bool ImageHDR::DetectCubeCross() const
{
    const int faceWidth = GetFaceWidth(), faceHeight = GetFaceHeight();
    // Samples keep 2 pixels inside each cell, so a face needs room for at least one.
    if (pixels.empty() || faceWidth != faceHeight || faceWidth < 5) return false;
    // Our own sequence: the same answer every time, and nobody else's random numbers disturbed.
    std::minstd_rand random(1);
    auto inCell = [&](int cell, int edge) { return cell * edge + static_cast<int>(random() % unsigned(edge - 4)) + 2; };
    static constexpr int EMPTY_CELLS[4][2] = {{2, 0}, {0, 2}, {2, 2}, {0, 3}};
    for (int round = 0; round < 20; ++round) {
        const int rx = inCell(0, faceWidth);
        const int ry = inCell(0, faceHeight);
        const Vector4 ref = GetPixel(rx, ry);
        const float want[3] = {std::trunc(ref.x), std::trunc(ref.y), std::trunc(ref.z)};
        for (const auto& cell : EMPTY_CELLS) {
            for (int sample = 0; sample < 20; ++sample) {
                const int x = inCell(cell[0], faceWidth);
                const int y = inCell(cell[1], faceHeight);
                const Vector4 p = GetPixel(x, y);
                if (p.x != want[0] || p.y != want[1] || p.z != want[2]) return false;
            }
        }
    }
    return true;
}

std::vector<float> ImageHDR::CopyFace(int face) const
{
    if (pixels.empty() || face < 0 || face > 5) return {};
    const std::size_t fw = static_cast<std::size_t>(GetFaceWidth()), fh = static_cast<std::size_t>(GetFaceHeight());
    if (fw == 0 || fh == 0) return {};   // narrower than 3 or lower than 4 pixels: no cross at all
    std::vector<float> out(3 * fw * fh);
    const std::size_t x0 = FACE_CELLS[face][0] * fw, y0 = FACE_CELLS[face][1] * fh;
    for (std::size_t y = 0; y < fh; ++y)
        std::memcpy(out.data() + 3 * y * fw, pixels.data() + 3 * ((y0 + y) * std::size_t(width) + x0),
                    3 * fw * sizeof(float));
    if (face == 5) {
        // A turn by 180 degrees is the pixel order reversed, each pixel kept whole.
        const std::size_t n = fw * fh;
        for (std::size_t k = 0; k < n / 2; ++k)
            std::swap_ranges(out.begin() + 3 * k, out.begin() + 3 * k + 3, out.begin() + 3 * (n - 1 - k));
    }
    return out;
}

std::optional<TextureUpload> ImageHDR::PlanUpload(int cubeRequest, bool mipmaps) const
{
    if (!IsOk()) return std::nullopt;
    const bool cube = cubeRequest == 1;
    if (cube && !IsCubeMap()) {
        LogHelper("ImageHDR::BuildOglTexture image is no cube cross, texture not built", LOG_WARNING);
        return std::nullopt;
    }
    TextureUpload upload;
    upload.bindTarget = cube ? GLEnum::TEXTURE_CUBE_MAP : GLEnum::TEXTURE_2D;
    upload.enableTarget = true;
    upload.mipmaps = mipmaps;
    auto add = [&upload](std::uint32_t target, int w, int h, std::span<const std::uint8_t> bytes) {
        TextureImageUpload image;
        image.target = target;
        image.internalFormat = GLEnum::RGB;
        image.width = w;
        image.height = h;
        image.format = GLEnum::RGB;
        image.type = GLEnum::FLOAT;
        image.components = 3;
        image.data = bytes;
        upload.images.push_back(image);
    };
    if (!cube) {
        add(GLEnum::TEXTURE_2D, width, height,
            std::span(reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size() * sizeof(float)));
        return upload;
    }
    for (int face = 0; face < 6; ++face) {
        const std::vector<float> floats = CopyFace(face);
        std::vector<std::uint8_t>& bytes = upload.buffers.emplace_back(floats.size() * sizeof(float));
        std::memcpy(bytes.data(), floats.data(), bytes.size());
        add(GLEnum::TEXTURE_CUBE_MAP_POSITIVE_X + face, GetFaceWidth(), GetFaceHeight(), bytes);
    }
    return upload;
}

void ImageHDR::BuildOglTexture(std::uint32_t textureName, int cubeRequest, bool mipmaps)
{
    if (const std::optional<TextureUpload> upload = PlanUpload(cubeRequest, mipmaps))
        TextureUploader::Run(textureName, *upload);
}

}  // namespace KELO
