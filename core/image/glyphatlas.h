#pragma once
// The glyph atlas of a font, from which 3D text is drawn as one textured quad per character: a plain block
// of coverage values, so that the CPU ray tracer can read it as well as the GL renderers upload it. The GUI
// draws it (gui/graphics/fontglyphstexture.h); the kernel keeps one per font and shares it; a finished
// atlas is only read, by any thread.
//
// Glyph i is the character with code i. The coverage is one tall single-channel image, cellSize texels
// wide and cellSize x glyphCount high, row by row from row 0; glyph i has the rows i x cellSize to
// (i + 1) x cellSize - 1, stored bottom-up (its block's last row holds the top of the glyph), so a block
// uploads as a texture in the usual bottom-to-top row order.

#include <cstdint>
#include <vector>

namespace KELO {

struct GlyphAtlas {
    // Per glyph, in cell units (1.0 is the edge of a cell).
    struct GlyphMetrics {
        float originX = 0;    // where the glyph was drawn from the cell's left edge
        float baseline = 0;   // height of the baseline above the cell's bottom edge
        float advance = 0;    // width of the single character
    };

    static constexpr std::uint64_t KERNEL_GLYPHS = 1024;
    static constexpr std::uint64_t KERNEL_CELL_SIZE = 32;

    std::uint64_t glyphCount = 0;
    std::vector<GlyphMetrics> metrics;
    float maxHeight = 0;    // largest text height of any glyph, in cell units
    float maxDescent = 0;   // largest descent of any glyph, in cell units
    std::uint64_t cellSize = 0;
    float cellScale = 0;   // cell size over the nominal font size; users scale cell units by it too
    std::vector<float> coverage;   // 0 to 1 per texel
};

}  // namespace KELO
