#pragma once
// The glyph atlas of a font, from which 3D text is drawn as one textured quad per character: a plain block
// of coverage values made on the CPU with the GUI library's drawing contexts, so that the CPU ray tracer
// can read it as well as the GL renderers upload it. The kernel keeps one per font and shares it; a
// finished atlas is only read, by any thread.
//
// Glyph i is the character with code i. The coverage is one tall single-channel image, cellSize texels
// wide and cellSize x glyphCount high, row by row from row 0; glyph i has the rows i x cellSize to
// (i + 1) x cellSize - 1, stored bottom-up (its block's last row holds the top of the glyph), so a block
// uploads as a texture in the usual bottom-to-top row order.

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <vector>

class wxFont;
class wxImage;

namespace KELO {

class FontGlyphsTexture {
public:
    // Per glyph, in cell units (1.0 is the edge of a cell).
    struct GlyphMetrics {
        float originX = 0;    // where the glyph was drawn from the cell's left edge
        float baseline = 0;   // height of the baseline above the cell's bottom edge
        float advance = 0;    // width of the single character
    };

    static constexpr std::uint64_t KERNEL_GLYPHS = 1024;
    static constexpr std::uint64_t KERNEL_CELL_SIZE = 32;

    // Fills the atlas with count glyphs in cells of cellSize texels, drawn at twice the cell's nominal
    // font size and counted in 2 x 2 pixel blocks. False when not every glyph could be drawn.
    bool Create(const wxFont& font, std::uint64_t count, std::uint64_t cellSize);

    std::uint64_t glyphCount = 0;
    std::vector<GlyphMetrics> metrics;
    float maxHeight = 0;    // largest text height of any glyph, in cell units
    float maxDescent = 0;   // largest descent of any glyph, in cell units
    std::uint64_t cellSize = 0;
    float cellScale = 0;   // cell size over the nominal font size; users scale cell units by it too
    std::vector<float> coverage;   // 0 to 1 per texel
};

// Draws count glyphs of font into the atlas: the font at supersampling x (cellSize / cellScale) points,
// each glyph on its own square bitmap of cellSize x supersampling pixels, and a texel's coverage the share
// of its supersampling x supersampling pixels that the glyph lights at all. False, with a message, when
// the sizes make no atlas (a cell or nominal size of 0, or more than the atlas may hold) or the bitmap
// cannot be made, leaving an empty atlas; false when a drawing context fails, leaving the glyphs drawn
// before it. Runs on the GUI thread.
bool RasterizeFontGlyphs(FontGlyphsTexture& atlas, const wxFont& font, std::uint64_t count, std::uint64_t cellSize,
                         float cellScale, std::uint64_t supersampling);

// The kernel's atlas of the font with this native description: 1024 glyphs in 32-texel cells. It is
// returned whatever became of the drawing (the kernel keeps it either way). The GUI library draws only on
// its own thread, so a call from another thread hands the drawing to the GUI thread and waits for it; if
// the GUI thread does not get to it in time, the atlas comes back empty, with a message.
std::shared_ptr<FontGlyphsTexture> MakeFontGlyphsTexture(const wxString& fontDescription);

}  // namespace KELO
