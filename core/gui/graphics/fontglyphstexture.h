#pragma once
// Drawing the glyph atlas of a font (image/glyphatlas.h) with the GUI library's drawing contexts.

#include "image/glyphatlas.h"

#include <wx/string.h>

#include <cstdint>
#include <memory>

class wxFont;

namespace KELO {

// Fills the atlas with count glyphs in cells of cellSize texels, drawn at twice the cell's nominal font
// size and counted in 2 x 2 pixel blocks. False when not every glyph could be drawn.
bool DrawFontGlyphs(GlyphAtlas& atlas, const wxFont& font, std::uint64_t count, std::uint64_t cellSize);

// Draws count glyphs of font into the atlas: the font at supersampling x (cellSize / cellScale) points,
// each glyph on its own square bitmap of cellSize x supersampling pixels, and a texel's coverage the share
// of its supersampling x supersampling pixels that the glyph lights at all. False, with a message, when
// the sizes make no atlas (a cell or nominal size of 0, or more than the atlas may hold) or the bitmap
// cannot be made, leaving an empty atlas; false when a drawing context fails, leaving the glyphs drawn
// before it. Runs on the GUI thread.
bool RasterizeFontGlyphs(GlyphAtlas& atlas, const wxFont& font, std::uint64_t count, std::uint64_t cellSize,
                         float cellScale, std::uint64_t supersampling);

// The kernel's atlas of the font with this native description: 1024 glyphs in 32-texel cells. It is
// returned whatever became of the drawing (the kernel keeps it either way). The GUI library draws only on
// its own thread, so a call from another thread hands the drawing to the GUI thread and waits for it; if
// the GUI thread does not get to it in time, the atlas comes back empty, with a message.
std::shared_ptr<GlyphAtlas> MakeFontGlyphsTexture(const wxString& fontDescription);

}  // namespace KELO
