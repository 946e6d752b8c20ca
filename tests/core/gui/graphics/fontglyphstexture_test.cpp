#include "core/gui/gltestcontext.h"

#include "base/loghelper.h"
#include "gui/graphics/fontglyphstexture.h"
#include "support/logcapture.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>
#include <wx/font.h>

#include <atomic>
#include <set>
#include <thread>

namespace KELO {
namespace {

// Rows of glyph i's block that hold some coverage, as row numbers within the block (0 at its bottom).
std::vector<std::uint64_t> LitRows(const GlyphAtlas& atlas, std::uint64_t glyph)
{
    std::vector<std::uint64_t> rows;
    const std::uint64_t cell = atlas.cellSize;
    for (std::uint64_t r = 0; r < cell; ++r) {
        const float* row = atlas.coverage.data() + (glyph * cell + r) * cell;
        for (std::uint64_t k = 0; k < cell; ++k)
            if (row[k] > 0) {
                rows.push_back(r);
                break;
            }
    }
    return rows;
}

float BlockSum(const GlyphAtlas& atlas, std::uint64_t glyph)
{
    const std::uint64_t cell = atlas.cellSize;
    float sum = 0;
    for (std::uint64_t i = glyph * cell * cell; i < (glyph + 1) * cell * cell; ++i) sum += atlas.coverage[i];
    return sum;
}

TEST(FontGlyphsTexture, KernelAtlasLayoutAndMetrics)
{
    GlyphAtlas atlas;
    ASSERT_TRUE(DrawFontGlyphs(atlas, *wxNORMAL_FONT, 1024, 32));
    EXPECT_EQ(atlas.glyphCount, 1024u);
    EXPECT_EQ(atlas.cellSize, 32u);
    EXPECT_EQ(atlas.cellScale, 2.0f);
    ASSERT_EQ(atlas.coverage.size(), 1048576u);
    ASSERT_EQ(atlas.metrics.size(), 1024u);

    // Glyph 0 is the empty string: nothing drawn, no width.
    EXPECT_EQ(BlockSum(atlas, 0), 0.0f);
    EXPECT_EQ(atlas.metrics[0].advance, 0.0f);
    // Every glyph is drawn at the same place: 9 of 64 pixels in.
    for (const GlyphAtlas::GlyphMetrics& m : atlas.metrics) ASSERT_EQ(m.originX, 9.0f / 64);

    // The letter A (65) lies in rows 2080 to 2111.
    float inRows = 0;
    for (std::size_t i = 2080 * 32; i < 2112 * 32; ++i) inRows += atlas.coverage[i];
    EXPECT_GT(inRows, 10.0f);
    EXPECT_EQ(inRows, BlockSum(atlas, 'A'));
    const std::vector<std::uint64_t> a = LitRows(atlas, 'A');
    EXPECT_EQ(BlockSum(atlas, ' '), 0.0f);
    EXPECT_GT(atlas.metrics[' '].advance, 0.0f);
    EXPECT_LT(atlas.metrics['i'].advance, atlas.metrics['W'].advance);

    // Blocks are stored bottom-up: a glyph drawn high in its cell sits in the block's upper rows, one
    // drawn low in its lower rows.
    const std::vector<std::uint64_t> caret = LitRows(atlas, '^');
    const std::vector<std::uint64_t> underscore = LitRows(atlas, '_');
    ASSERT_FALSE(caret.empty());
    ASSERT_FALSE(underscore.empty());
    EXPECT_GT(caret.front(), underscore.back());

    // A texel counts its 2 x 2 pixels as lit or not, whatever their intensity.
    std::set<float> values(atlas.coverage.begin(), atlas.coverage.end());
    for (const float v : values) EXPECT_TRUE(v == 0 || v == 0.25f || v == 0.5f || v == 0.75f || v == 1) << v;
    EXPECT_TRUE(values.contains(1.0f));
    EXPECT_TRUE(values.contains(0.25f));

    // Line breaks are measured as nothing, like glyph 0: as two lines they would double the maxima.
    for (const int code : {10, 13}) {
        EXPECT_EQ(atlas.metrics[code].advance, 0.0f);
        EXPECT_EQ(atlas.metrics[code].baseline, atlas.metrics[0].baseline);
        EXPECT_EQ(BlockSum(atlas, code), 0.0f);
    }
    EXPECT_LT(atlas.maxDescent, 0.5f);

    // The baseline lies within the cell, and the tallest glyph is at least as tall as the A.
    const GlyphAtlas::GlyphMetrics& m = atlas.metrics['A'];
    EXPECT_GT(m.baseline, 0.0f);
    EXPECT_LT(m.baseline, 1.0f);
    EXPECT_GT(atlas.maxHeight, 0.0f);
    EXPECT_GT(atlas.maxDescent, 0.0f);
    // The A stands on the baseline.
    EXPECT_NEAR(static_cast<float>(a.front()), m.baseline * 32, 1.5f);
}

struct BadSizeCase {
    std::uint64_t count;
    std::uint64_t cellSize;
    float cellScale;
    std::uint64_t supersampling;
};

TEST(FontGlyphsTexture, SizesThatMakeNoAtlasLeaveItEmpty)
{
    const BadSizeCase cases[] = {
        {16, 0, 2, 2},                                   // no cell
        {16, 32, 0, 2},                                  // no scale
        {16, 1, 2, 2},                                   // nominal size 0
        {16, 32, 2, 0},                                  // no supersampling
        {16, 0x100000000ull, 2, 2},                      // bitmap side past any screen
        {0xFFFFFFFFFFFFull, 32, 2, 2},                   // coverage without end
        {0x4000000000000001ull, 0x80000000ull, 2, 1},    // products that wrap
    };
    for (const BadSizeCase& c : cases) {
        Testing::LogCapture capture;
        GlyphAtlas atlas;
        atlas.glyphCount = 3;
        atlas.coverage.assign(10, 1.0f);
        EXPECT_FALSE(RasterizeFontGlyphs(atlas, *wxNORMAL_FONT, c.count, c.cellSize, c.cellScale, c.supersampling))
            << c.count << " " << c.cellSize;
        EXPECT_EQ(atlas.glyphCount, 0u);
        EXPECT_TRUE(atlas.coverage.empty());
        EXPECT_TRUE(atlas.metrics.empty());
        EXPECT_EQ(capture.Count(), 1u);
    }
}

TEST(FontGlyphsTexture, MadeForAFontDescriptionOnAnyThread)
{
    wxFont bold = *wxNORMAL_FONT;
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    // From the GUI thread, at once.
    const std::shared_ptr<GlyphAtlas> here = MakeFontGlyphsTexture(bold.GetNativeFontInfoDesc());
    ASSERT_TRUE(here);
    EXPECT_EQ(here->glyphCount, 1024u);

    // From another thread, the GUI thread draws it while that one waits.
    std::shared_ptr<GlyphAtlas> there;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        there = MakeFontGlyphsTexture(bold.GetNativeFontInfoDesc());
        finished = true;
    });
    EXPECT_TRUE(Testing::WaitUntil(
        [&] {
            Testing::GLTestContext::Pump();
            return finished.load();
        },
        std::chrono::seconds(60)));
    worker.join();
    ASSERT_TRUE(there);
    EXPECT_EQ(there->glyphCount, 1024u);
    EXPECT_EQ(there->coverage, here->coverage);

    // No description: the default font, with a warning.
    Testing::LogCapture capture;
    const std::shared_ptr<GlyphAtlas> fallback = MakeFontGlyphsTexture("");
    EXPECT_EQ(fallback->glyphCount, 1024u);
    EXPECT_TRUE(capture.Has("<FontGlyphsTexture>Font description \"\" not understood, default font is used",
                            LOG_WARNING));
}

}  // namespace
}  // namespace KELO
