// Text geometry laid out into glyph entries and glyph quads, and built into a bottom hierarchy.
#include "raytracer/core/bvh/textmesh.h"

#include "image/glyphatlas.h"
#include "raytracer/core/bvh/bvhsahbuilder.h"
#include "scene/geometry/geometrytext.h"
#include "scene/geometry/triangledata.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

// 128 glyphs; glyph c advances 0.5 cells, glyph 'W' 1 cell; origin 0.1, baseline 0.2.
std::shared_ptr<GlyphAtlas> Atlas()
{
    auto atlas = std::make_shared<GlyphAtlas>();
    atlas->glyphCount = 128;
    atlas->metrics.assign(128, GlyphAtlas::GlyphMetrics{0.1f, 0.2f, 0.5f});
    atlas->metrics['W'].advance = 1;
    atlas->maxHeight = 1.25f;
    atlas->maxDescent = 0.25f;
    atlas->cellScale = 2;
    atlas->cellSize = 32;
    return atlas;
}

constexpr float SIZE = 0.5f;      // f = scale x size = 1
constexpr float SPACING = 2.0f;   // line advance a = 1 x 1.25 x 2 = 2.5

TextMesh Mesh(const wxString& text, std::int32_t major = GeometryText::FIRST, std::int32_t minor = GeometryText::FIRST)
{
    return TextMesh(text, Atlas(), SIZE, SPACING, major, minor);
}

TEST(TextMesh, GlyphsFollowThePenAlongTheLine)
{
    const TextMesh mesh = Mesh("AW");
    ASSERT_EQ(mesh.Glyphs().size(), 2u);
    EXPECT_EQ(mesh.LineCount(), 1);
    EXPECT_FLOAT_EQ(mesh.Glyphs()[0].x, -0.1f);
    EXPECT_FLOAT_EQ(mesh.Glyphs()[0].y, -0.2f);
    EXPECT_EQ(mesh.Glyphs()[0].code, std::uint32_t('A'));
    EXPECT_FLOAT_EQ(mesh.Glyphs()[1].x, 0.5f - 0.1f);   // the first glyph's advance
    EXPECT_EQ(mesh.Glyphs()[1].code, std::uint32_t('W'));
}

TEST(TextMesh, LineFeedsCountLinesButATrailingEmptyLineDoesNot)
{
    struct Case {
        const char* text;
        std::int32_t lines;
        std::size_t glyphs;
    };
    const Case cases[] = {{"", 0, 0}, {"A", 1, 1}, {"A\n", 1, 1}, {"A\n\nB", 3, 2}, {"\n", 1, 0}, {"A\r\nB", 2, 3}};
    for (const Case& c : cases) {
        const TextMesh mesh = Mesh(c.text);
        EXPECT_EQ(mesh.LineCount(), c.lines) << c.text;
        EXPECT_EQ(mesh.Glyphs().size(), c.glyphs) << c.text;
    }
    const TextMesh mesh = Mesh("A\n\nB");
    EXPECT_FLOAT_EQ(mesh.Glyphs()[1].y - mesh.Glyphs()[0].y, -2 * 2.5f);
    EXPECT_FLOAT_EQ(mesh.Glyphs()[1].x, mesh.Glyphs()[0].x);
    // A carriage return is drawn.
    EXPECT_EQ(Mesh("A\r\nB").Glyphs()[1].code, 13u);
}

TEST(TextMesh, CharactersBeyondTheAtlasAreDrawnAsTheStandIn)
{
    const TextMesh mesh = Mesh(wxString::FromUTF8("A\xC3\xA9\xF0\x9F\x98\x80"));   // A, e acute, an emoji
    ASSERT_EQ(mesh.Glyphs().size(), 4u);   // the emoji is two 16-bit units
    EXPECT_EQ(mesh.Glyphs()[1].code, TextMesh::MISSING_GLYPH);
    EXPECT_EQ(mesh.Glyphs()[2].code, TextMesh::MISSING_GLYPH);
    EXPECT_EQ(mesh.Glyphs()[3].code, TextMesh::MISSING_GLYPH);
    EXPECT_EQ(Mesh(wxString(wxUniChar(128))).Glyphs()[0].code, TextMesh::MISSING_GLYPH);
    EXPECT_EQ(Mesh(wxString(wxUniChar(127))).Glyphs()[0].code, 127u);
    // Without an atlas there is nothing to lay out.
    EXPECT_TRUE(TextMesh("A", nullptr, 1, 1, 0, 0).Glyphs().empty());
}

TEST(TextMesh, JustificationMovesLinesAndTheBlock)
{
    // Widths: "AW" 1.5, "A" 0.5.
    const TextMesh middle = Mesh("AW\nA", GeometryText::MIDDLE);
    EXPECT_FLOAT_EQ(middle.Glyphs()[0].x, -0.1f - 0.75f);
    EXPECT_FLOAT_EQ(middle.Glyphs()[2].x, -0.1f - 0.25f);
    const TextMesh end = Mesh("AW\nA", GeometryText::END);
    EXPECT_FLOAT_EQ(end.Glyphs()[2].x, -0.1f - 0.5f);
    EXPECT_FLOAT_EQ(Mesh("AW", GeometryText::BEGIN).Glyphs()[0].x, -0.1f);

    // Vertical: END raises the first of three lines by two line advances; BEGIN lowers by height less
    // descent (1 x f); MIDDLE centres the block.
    EXPECT_FLOAT_EQ(Mesh("A\nB\nC", GeometryText::FIRST, GeometryText::END).Glyphs()[0].y, -0.2f + 2 * 2.5f);
    EXPECT_FLOAT_EQ(Mesh("A", GeometryText::FIRST, GeometryText::BEGIN).Glyphs()[0].y, -0.2f - 1.0f);
    EXPECT_FLOAT_EQ(Mesh("A\nB", GeometryText::FIRST, GeometryText::MIDDLE).Glyphs()[0].y,
                    -0.2f + 2 * 2.5f / 2 - 1.0f);
}

TEST(TextMesh, EachGlyphBecomesTwoFlatTrianglesIntoItsAtlasCell)
{
    GeometryText text(1);
    text.SetText("Aa");
    text.SetSize(SIZE);
    text.SetSpacing(SPACING);
    text.SetMajorJustify(GeometryText::FIRST);
    text.SetMinorJustify(GeometryText::FIRST);
    std::vector<TriangleData> triangles;
    CollectTextTriangles(text, Atlas(), triangles);
    ASSERT_EQ(triangles.size(), 4u);
    // 'A' = 65: column 1, row 2. right = x + 2 w s, top = y + 0.85 k s.
    const float x = -0.1f, y = -0.2f, right = x + 2 * 0.5f * SIZE, top = y + 0.85f * 2 * SIZE;
    const float uLeft = 1.15f / 32, uRight = 1.65f / 32, vLow = 2.0f / 32, vHigh = 2.85f / 32;
    const TriangleData& first = triangles[0];
    const TriangleData& second = triangles[1];
    EXPECT_EQ(first.corners[0], (Vector3{x, y, 0}));
    EXPECT_EQ(first.corners[1], (Vector3{right, y, 0}));
    EXPECT_EQ(first.corners[2], (Vector3{x, top, 0}));
    EXPECT_EQ(second.corners[0], (Vector3{right, y, 0}));
    EXPECT_EQ(second.corners[1], (Vector3{right, top, 0}));
    EXPECT_EQ(second.corners[2], (Vector3{x, top, 0}));
    EXPECT_FLOAT_EQ(first.texCoords[0].u, uLeft);
    EXPECT_FLOAT_EQ(first.texCoords[1].u, uRight);
    EXPECT_FLOAT_EQ(first.texCoords[0].v, vLow);
    EXPECT_FLOAT_EQ(first.texCoords[2].v, vHigh);
    EXPECT_FLOAT_EQ(second.texCoords[1].u, uRight);
    EXPECT_FLOAT_EQ(second.texCoords[1].v, vHigh);
    for (const TriangleData& t : triangles) {
        EXPECT_TRUE(t.hasNormals);
        for (const Vector3& n : t.normals) EXPECT_EQ(n, (Vector3{0, 0, 1}));
    }
    // 'a' = 97: column 1, row 3.
    EXPECT_FLOAT_EQ(triangles[2].texCoords[0].v, 3.0f / 32);
}

TEST(TextMesh, TheBottomBuilderTakesTextThroughItsAtlasSource)
{
    CountedPtr<Geometry> text(new GeometryText(3));
    static_cast<GeometryText&>(*text).SetText("AW");
    BVHSAHBuilder builder;
    wxString asked = "unset";
    builder.SetTextAtlasSource([&](const wxString& description) {
        asked = description;
        return Atlas();
    });
    std::unique_ptr<BVHBottom> bottom = builder.Build(text);
    EXPECT_EQ(bottom->GetTriangleCount(), 4);
    EXPECT_EQ(asked, wxString());   // no font toolkit in tests: an empty description

    static_cast<GeometryText&>(*text).SetText("");
    BVHSAHBuilder empty;
    empty.SetTextAtlasSource([](const wxString&) { return Atlas(); });
    std::unique_ptr<BVHBottom> none = empty.Build(text);
    EXPECT_EQ(none->GetTriangleCount(), 0);
    EXPECT_EQ(none->GetNodeCount(), 1);
    // Without a source text has no triangles either.
    static_cast<GeometryText&>(*text).SetText("AW");
    EXPECT_EQ(BVHSAHBuilder().Build(text)->GetTriangleCount(), 0);
}

}  // namespace
}  // namespace KELO
