#include "gui/graphics/fontglyphstexture.h"

#include "base/loghelper.h"

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/image.h>
#include <wx/thread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace KELO {

namespace {

// Bounds that keep a mistaken request from allocating without end: the kernel's atlas holds 1 Mi values
// on 64-pixel bitmaps.
constexpr std::uint64_t MAX_COVERAGE_VALUES = std::uint64_t{1} << 26;   // 256 MiB of floats
constexpr std::uint64_t MAX_BITMAP_SIDE = 4096;
constexpr float CELL_SCALE = 2.0f;
constexpr std::uint64_t SUPERSAMPLING = 2;
// How long a thread other than the GUI's waits for the GUI thread to draw an atlas.
constexpr std::chrono::seconds HANDOFF_TIMEOUT{10};

void Reset(GlyphAtlas& atlas)
{
    atlas.glyphCount = 0;
    atlas.metrics.clear();
    atlas.maxHeight = 0;
    atlas.maxDescent = 0;
    std::vector<float>().swap(atlas.coverage);
}

// The one-character string of a code. Codes that are no character (0, surrogates, beyond Unicode) give
// the empty string, and so do the characters that the GUI library's text layout takes as the end of a
// paragraph: measured, they would count as two lines and double the atlas' maximum height and descent,
// while text layout never draws them.
wxString Character(std::uint64_t code)
{
    if (code == 0 || code == 0x0A || code == 0x0D || code == 0x2029 || (code >= 0xD800 && code <= 0xDFFF) ||
        code > 0x10FFFF)
        return wxString();
    return wxString(wxUniChar(static_cast<wxUint32>(code)));
}

// Counts, for each texel of glyph's block, the pixels of its supersampling x supersampling square whose
// red channel is lit at all, and stores the share bottom-up.
void StoreCoverage(const wxImage& image, std::uint64_t glyph, std::uint64_t cellSize, std::uint64_t supersampling,
                   std::vector<float>& coverage)
{
    const unsigned char* rgb = image.GetData();
    const std::uint64_t width = static_cast<std::uint64_t>(image.GetWidth());
    const float samples = static_cast<float>(supersampling * supersampling);
    for (std::uint64_t j = 0; j < cellSize; ++j) {
        float* row = coverage.data() + ((glyph + 1) * cellSize - 1 - j) * cellSize;
        for (std::uint64_t k = 0; k < cellSize; ++k) {
            unsigned lit = 0;
            for (std::uint64_t b = 0; b < supersampling; ++b) {
                const unsigned char* pixel = rgb + 3 * ((j * supersampling + b) * width + k * supersampling);
                for (std::uint64_t a = 0; a < supersampling; ++a)
                    if (pixel[3 * a] != 0) ++lit;
            }
            row[k] = static_cast<float>(lit) / samples;
        }
    }
}

void DrawKernelAtlas(const wxString& fontDescription, GlyphAtlas& atlas)
{
    wxFont font;
    if (!font.SetNativeFontInfo(fontDescription) || !font.IsOk()) {
        LogHelper("<FontGlyphsTexture>Font description \"" + fontDescription + "\" not understood, default font is used",
                  LOG_WARNING);
        font = *wxNORMAL_FONT;
    }
    DrawFontGlyphs(atlas, font, GlyphAtlas::KERNEL_GLYPHS, GlyphAtlas::KERNEL_CELL_SIZE);
}

}  // namespace

bool DrawFontGlyphs(GlyphAtlas& atlas, const wxFont& font, std::uint64_t count, std::uint64_t cells)
{
    return RasterizeFontGlyphs(atlas, font, count, cells, CELL_SCALE, SUPERSAMPLING);
}

bool RasterizeFontGlyphs(GlyphAtlas& atlas, const wxFont& font, std::uint64_t count, std::uint64_t cellSize,
                         float cellScale, std::uint64_t supersampling)
{
    Reset(atlas);
    const double nominal = cellScale > 0 ? std::trunc(static_cast<double>(cellSize) / cellScale) : 0;
    // Sizes by division, so that no product can wrap before it is checked.
    if (cellSize == 0 || supersampling == 0 || !(nominal >= 1) || cellSize > MAX_BITMAP_SIDE / supersampling ||
        nominal * static_cast<double>(supersampling) > 10000 ||
        (count > 0 && cellSize * cellSize > MAX_COVERAGE_VALUES / count)) {
        LogHelper(wxString::Format("<FontGlyphsTexture>No glyph atlas of %llu glyphs in cells of %llu texels at scale "
                                   "%g and supersampling %llu",
                                   static_cast<unsigned long long>(count), static_cast<unsigned long long>(cellSize),
                                   static_cast<double>(cellScale), static_cast<unsigned long long>(supersampling)),
                  LOG_ERROR);
        return false;
    }
    const std::uint64_t h = static_cast<std::uint64_t>(nominal);
    const int side = static_cast<int>(cellSize * supersampling);

    wxBitmap bitmap(side, side, wxBITMAP_SCREEN_DEPTH);
    if (!bitmap.IsOk()) {
        LogHelper(wxString::Format("<FontGlyphsTexture>Cannot create a glyph bitmap of %i x %i pixels", side, side),
                  LOG_ERROR);
        return false;
    }
    wxFont drawFont = font.IsOk() ? font : *wxNORMAL_FONT;
    drawFont.SetPointSize(static_cast<int>(supersampling * h));

    atlas.glyphCount = count;
    atlas.metrics.assign(count, {});
    atlas.cellSize = cellSize;
    atlas.cellScale = cellScale;
    atlas.coverage.assign(cellSize * cellSize * count, 0.0f);

    // The glyphs are drawn a little in from the top-left corner, so that overhanging strokes stay on the
    // bitmap; the cell's spare room beyond the nominal size decides how far.
    const int offset = static_cast<int>(0.3 * static_cast<double>(supersampling) *
                                        (static_cast<double>(cellSize) - static_cast<double>(h)));
    const float s = static_cast<float>(side);
    for (std::uint64_t i = 0; i < count; ++i) {
        const wxString character = Character(i);
        wxMemoryDC dc(bitmap);
        if (!dc.IsOk()) {
            LogHelper(wxString::Format("<FontGlyphsTexture>Cannot draw glyph %llu", static_cast<unsigned long long>(i)),
                      LOG_ERROR);
            return false;
        }
        dc.SetFont(drawFont);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.SetTextBackground(*wxBLACK);
        dc.SetTextForeground(*wxWHITE);

        wxCoord width = 0;
        wxCoord height = 0;
        wxCoord descent = 0;
        dc.GetTextExtent(character, &width, &height, &descent, nullptr);
        GlyphAtlas::GlyphMetrics& m = atlas.metrics[i];
        m.originX = static_cast<float>(offset) / s;
        m.baseline = (s + static_cast<float>(descent) - static_cast<float>(height) - static_cast<float>(offset)) / s;
        m.advance = static_cast<float>(width) / s;
        atlas.maxHeight = std::max(atlas.maxHeight, static_cast<float>(height) / s);
        atlas.maxDescent = std::max(atlas.maxDescent, static_cast<float>(descent) / s);

        dc.Clear();
        dc.DrawText(character, offset, offset);
        dc.SelectObject(wxNullBitmap);
        const wxImage image = bitmap.ConvertToImage();
        if (!image.IsOk() || image.GetWidth() != side || image.GetHeight() != side) {
            LogHelper(wxString::Format("<FontGlyphsTexture>Cannot read glyph %llu back", static_cast<unsigned long long>(i)),
                      LOG_ERROR);
            return false;
        }
        StoreCoverage(image, i, cellSize, supersampling, atlas.coverage);
    }
    return true;
}

std::shared_ptr<GlyphAtlas> MakeFontGlyphsTexture(const wxString& fontDescription)
{
    if (wxThread::IsMain()) {
        auto atlas = std::make_shared<GlyphAtlas>();
        DrawKernelAtlas(fontDescription, *atlas);
        return atlas;
    }

    // The waiting side may give up; the GUI side then leaves the result alone, so the caller never sees
    // an atlas change after it got it.
    struct Handoff {
        std::mutex lock;
        std::condition_variable finished;
        bool done = false;
        bool abandoned = false;
        std::shared_ptr<GlyphAtlas> atlas = std::make_shared<GlyphAtlas>();
    };
    auto handoff = std::make_shared<Handoff>();
    if (wxTheApp) {
        wxTheApp->CallAfter([handoff, fontDescription] {
            {
                std::lock_guard<std::mutex> guard(handoff->lock);
                if (handoff->abandoned) return;
            }
            GlyphAtlas drawn;
            DrawKernelAtlas(fontDescription, drawn);
            std::lock_guard<std::mutex> guard(handoff->lock);
            if (handoff->abandoned) return;
            *handoff->atlas = std::move(drawn);
            handoff->done = true;
            handoff->finished.notify_all();
        });
        std::unique_lock<std::mutex> guard(handoff->lock);
        if (handoff->finished.wait_for(guard, HANDOFF_TIMEOUT, [&] { return handoff->done; })) return handoff->atlas;
        handoff->abandoned = true;
    }
    LogHelper("<FontGlyphsTexture>The GUI thread did not draw the glyphs of \"" + fontDescription +
                  "\" in time, the text stays empty",
              LOG_ERROR);
    return std::make_shared<GlyphAtlas>();
}

}  // namespace KELO
