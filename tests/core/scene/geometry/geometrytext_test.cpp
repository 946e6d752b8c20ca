/*
 * Checks a geometry that holds a string with its layout and font but no mesh. The fields are plain
 * data that the setters change without touching the bounding box; UpdateBoundingBox computes the
 * box from text, size, spacing and justification, and ray tests use the box as it stands. The mesh
 * operations of the common interface only log a message and leave the text alone. The remaining
 * tests cover clearing, comparing, cloning, printing and the translation of family and style bytes
 * into a font.
 */
#include "scene/geometry/geometrytext.h"
#include "scene/geometry/geometrytriangles.h"

#include "base/loghelper.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace KELO {
namespace {

// Sets each field to something other than its default, so a field that is lost in a copy or
// wrongly cleared shows up. The box is set by hand and does not depend on the text, which is why
// Styled("") can supply the expected box elsewhere.
GeometryText Styled(const char* text)
{
    GeometryText geometry(8);
    geometry.text = text;
    geometry.size = 2;
    geometry.spacing = 1.5f;
    geometry.majorJustify = GeometryText::END;
    geometry.minorJustify = GeometryText::MIDDLE;
    geometry.fontFamily = 7;
    geometry.fontName = "Serif";
    geometry.fontStyle = 0x23;
    geometry.boundingBox = {{-1, -1, -1}, {1, 1, 1}};
    return geometry;
}

TEST(GeometryText, StartsWithTheDefaultLayout)
{
    const GeometryText text(4);
    EXPECT_EQ(text.GetReferenceCount(), 0);
    EXPECT_EQ(text.id, 4u);
    EXPECT_EQ(text.type, Geometry::GEOMETRY_TEXT);
    // The number is fixed as well as the name because it appears in the output of ToString.
    EXPECT_EQ(text.type, 3);
    EXPECT_EQ(text.boundingBox, BoundingBox());
    EXPECT_TRUE(text.text.empty());
    EXPECT_EQ(text.size, 1.0f);
    EXPECT_EQ(text.spacing, 1.0f);
    EXPECT_EQ(text.majorJustify, GeometryText::BEGIN);
    EXPECT_EQ(text.minorJustify, GeometryText::FIRST);
    EXPECT_EQ(text.fontFamily, 0);
    EXPECT_TRUE(text.fontName.empty());
    EXPECT_EQ(text.fontStyle, 0);
    EXPECT_EQ(Styled("x").GetFontName(), "Serif");
}

// One operation with the message and level it must log; the call also checks the operation's own
// return value or output.
struct MissingCase {
    const char* message;
    int level;
    std::function<void(GeometryText&)> call;
};

TEST(GeometryText, MeshOperationsOnlyReportThatTextHasNone)
{
    const Matrix4 m;
    const MissingCase cases[] = {
        {"GeometryText::Triangulate not implemented", LOG_WARNING,
         [](GeometryText& t) { EXPECT_TRUE(t.Triangulate().empty()); }},
        {"GeometryText::TriangulateData not implemented", LOG_WARNING,
         [](GeometryText& t) { EXPECT_TRUE(t.TriangulateData().empty()); }},
        {"GeometryText::AddBox not implemented", LOG_WARNING, [](GeometryText& t) { t.AddBox({0, 0, 0}, {1, 1, 1}); }},
        {"GeometryText::AddGeometry not implemented", LOG_WARNING,
         [](GeometryText& t) {
             // A real mesh is needed to get the warning; a null pointer counts as nothing to add
             // and succeeds quietly.
             const GeometryTriangles mesh(1);
             EXPECT_FALSE(t.AddGeometry(&mesh));
         }},
        {"GeometryText::AddGeometries is not implemented", LOG_ERROR,
         [](GeometryText& t) { EXPECT_FALSE(t.AddGeometries({})); }},
        {"GeometryText::Divide not implemented", LOG_WARNING,
         [](GeometryText& t) {
             // The list starts with one entry, so both emptying it and adding to it would be
             // noticed.
             std::vector<CountedPtr<GeometryTriangles>> out{CountedPtr<GeometryTriangles>(new GeometryTriangles(2))};
             t.Divide(out);
             EXPECT_EQ(out.size(), 1u);
         }},
        {"GeometryText::DivideToPrimitives not implemented", LOG_WARNING,
         [](GeometryText& t) {
             std::vector<CountedPtr<GeometryTriangles>> out{CountedPtr<GeometryTriangles>(new GeometryTriangles(2))};
             t.DivideToPrimitives(out);
             EXPECT_EQ(out.size(), 1u);
         }},
        {"GeometryText::FlipNormals not implemented", LOG_WARNING, [](GeometryText& t) { t.FlipNormals(); }},
        {"GeometryText::TextureMappingPlanar not implemented", LOG_WARNING,
         [m](GeometryText& t) { t.TextureMappingPlanar(m); }},
        {"GeometryText::TextureMappingTriplanar not implemented", LOG_WARNING,
         [m](GeometryText& t) { t.TextureMappingTriplanar(m); }},
        {"GeometryText::TextureMappingSpherical not implemented", LOG_WARNING,
         [m](GeometryText& t) { t.TextureMappingSpherical(m); }},
    };
    // Each case gets a fresh capture and a fresh text, so the count of one message belongs to this
    // call alone.
    for (const MissingCase& c : cases) {
        Testing::LogCapture capture;
        GeometryText text = Styled("Hello");
        c.call(text);
        ASSERT_EQ(capture.Count(), 1u) << c.message;
        EXPECT_EQ(capture.Records()[0].text, c.message);
        EXPECT_EQ(capture.Records()[0].level, c.level) << c.message;
        EXPECT_TRUE(text.Equals(&text)) << c.message;
        EXPECT_EQ(text.text, "Hello") << c.message;
        EXPECT_EQ(text.boundingBox, Styled("").boundingBox) << c.message;
    }
}

// Transform differs from the mesh operations above: it returns false and keeps the bounds, but
// logs nothing.
TEST(GeometryText, NothingToAddAndTransformAreQuiet)
{
    Testing::LogCapture capture;
    GeometryText text = Styled("Hello");
    EXPECT_TRUE(text.AddGeometry(nullptr));
    Matrix4 move;
    move[12] = 3;
    EXPECT_FALSE(text.Transform(move));
    EXPECT_EQ(text.boundingBox, Styled("").boundingBox);
    EXPECT_EQ(capture.Count(), 0u);
}

// Text and bounds go together, since a box left from the old text could still be hit by rays. ID,
// layout and font survive.
TEST(GeometryText, ClearEmptiesTextAndBoundsButKeepsTheFont)
{
    GeometryText text = Styled("Hello");
    text.Clear();
    EXPECT_TRUE(text.text.empty());
    EXPECT_EQ(text.boundingBox, BoundingBox());
    EXPECT_EQ(text.size, 2.0f);
    EXPECT_EQ(text.majorJustify, GeometryText::END);
    EXPECT_EQ(text.fontName, "Serif");
    EXPECT_EQ(text.fontStyle, 0x23);
    EXPECT_EQ(text.id, 8u);
}

// ID, size, font and bounds differ between the two objects and do not count. Case and a trailing
// space do.
TEST(GeometryText, EqualsComparesTheTextOnly)
{
    const GeometryText styled = Styled("Hello\nWorld");
    GeometryText plain(1);
    plain.text = "Hello\nWorld";
    EXPECT_TRUE(styled.Equals(&plain));
    EXPECT_TRUE(plain.Equals(&styled));
    plain.text = "hello\nWorld";
    EXPECT_FALSE(styled.Equals(&plain));
    plain.text = "Hello\nWorld ";
    EXPECT_FALSE(styled.Equals(&plain));
    EXPECT_FALSE(styled.Equals(nullptr));
    const GeometryTriangles mesh(8);
    // Both sides have ID 8 and the mesh is still not equal, so a matching ID is not enough.
    EXPECT_FALSE(GeometryText(8).Equals(&mesh));
}

TEST(GeometryText, CloneCopiesEveryField)
{
    const GeometryText source = Styled("Hello");
    CountedPtr<Geometry> copy = source.Clone();
    ASSERT_TRUE(copy);
    // The returned pointer holds the only reference, so the copy goes when that pointer does.
    EXPECT_EQ(copy->GetReferenceCount(), 1);
    const auto* clone = dynamic_cast<const GeometryText*>(copy.Get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->id, 8u);
    EXPECT_EQ(clone->boundingBox, source.boundingBox);
    EXPECT_EQ(clone->text, "Hello");
    EXPECT_EQ(clone->size, 2.0f);
    EXPECT_EQ(clone->spacing, 1.5f);
    EXPECT_EQ(clone->majorJustify, GeometryText::END);
    EXPECT_EQ(clone->minorJustify, GeometryText::MIDDLE);
    EXPECT_EQ(clone->fontFamily, 7);
    EXPECT_EQ(clone->GetFontName(), "Serif");
    EXPECT_EQ(clone->fontStyle, 0x23);
}


struct BoundsCase {
    const char* text;
    float size;
    float spacing;
    GeometryText::Justify major;
    GeometryText::Justify minor;
    BoundingBox want;
};

TEST(GeometryText, BoundsAreTheLaidOutExtents)
{
    using J = GeometryText::Justify;
    // With n lines, the text block is columns * size wide and n * 1.5 * size * spacing high, and
    // the box adds half a size on each side and 0.01 * size in depth. "abcd" at size 1 and spacing
    // 2 is 4 by 3; centred across and starting at the top, it gives x -2.5 to 2.5 and y -3.5 to
    // 0.5. FIRST sets the block's top at one size above the origin: "ab\nc" at size 2 is 6 high,
    // so y runs from 2 - 6 - 1 = -5 to 2 + 1 = 3. An empty text has no lines.
    const BoundsCase cases[] = {
        {"", 1, 1, J::BEGIN, J::FIRST, {{-0.5f, 0.5f, -0.01f}, {0.5f, 1.5f, 0.01f}}},
        {"ab\nc", 2, 1, J::BEGIN, J::FIRST, {{-1, -5, -0.02f}, {5, 3, 0.02f}}},
        // A closing line feed is one more (empty) line.
        {"ab\nc\n", 2, 1, J::BEGIN, J::FIRST, {{-1, -8, -0.02f}, {5, 3, 0.02f}}},
        {"abcd", 1, 2, J::MIDDLE, J::BEGIN, {{-2.5f, -3.5f, -0.01f}, {2.5f, 0.5f, 0.01f}}},
        {"abcd", 1, 2, J::END, J::MIDDLE, {{-4.5f, -2, -0.01f}, {0.5f, 2, 0.01f}}},
        {"abcd", 1, 2, J::FIRST, J::END, {{-0.5f, -0.5f, -0.01f}, {4.5f, 3.5f, 0.01f}}},
        // A character beyond the basic plane takes two columns, as in UTF-16.
        {"x\xF0\x9F\x98\x80", 1, 1, J::BEGIN, J::BEGIN, {{-0.5f, -2, -0.01f}, {3.5f, 0.5f, 0.01f}}},
    };
    for (const BoundsCase& c : cases) {
        GeometryText text(1);
        text.SetText(wxString::FromUTF8(c.text));
        text.SetSize(c.size);
        text.SetSpacing(c.spacing);
        text.SetMajorJustify(c.major);
        text.SetMinorJustify(c.minor);
        EXPECT_EQ(text.boundingBox, BoundingBox()) << c.text;   // setters leave the bounds alone
        text.UpdateBoundingBox();
        for (int axis = 0; axis < 3; ++axis) {
            const float got[2] = {(&text.boundingBox.min.x)[axis], (&text.boundingBox.max.x)[axis]};
            const float want[2] = {(&c.want.min.x)[axis], (&c.want.max.x)[axis]};
            EXPECT_FLOAT_EQ(got[0], want[0]) << c.text << " axis " << axis;
            EXPECT_FLOAT_EQ(got[1], want[1]) << c.text << " axis " << axis;
        }
    }
}

TEST(GeometryText, RaysHitTheBoxOfTheBoundsAsTheyStand)
{
    GeometryText text(12);
    // Points down the z axis at y = -2, which is below a single line of size 1 but within three
    // lines.
    const Ray low{{1, -2, 5}, 0, {0, 0, -1}};
    EXPECT_FALSE(text.RayIntersect(low, nullptr));   // no bounds yet: nothing to hit
    text.SetText("ab");
    text.UpdateBoundingBox();   // x -0.5 .. 2.5, y -1 .. 1.5, z -0.01 .. 0.01
    const Ray inside{{2, -0.5f, 5}, 0, {0, 0, -1}};
    float distance = 0;
    ASSERT_TRUE(text.RayIntersect(inside, &distance));
    // The ray starts at z = 5 and meets the front face at z = 0.01, hence 4.99.
    EXPECT_FLOAT_EQ(distance, 4.99f);
    RayHit hit;
    ASSERT_TRUE(text.RayIntersectHit(inside, &hit));
    EXPECT_FLOAT_EQ(hit.distance, 4.99f);
    EXPECT_EQ(hit.geometryID, 12u);
    EXPECT_EQ(hit.primitiveIndex, 0u);
    EXPECT_EQ(hit.triangleIndex, 0u);   // the first triangle of the box's front face
    EXPECT_FLOAT_EQ(std::fabs(hit.normal.z), 1.0f);
    EXPECT_FALSE(text.RayIntersect(low, nullptr));   // below the line

    // A new text is picked by the old bounds until they are updated.
    text.SetText("ab\nc\nd");
    EXPECT_FALSE(text.RayIntersect(low, nullptr));
    text.UpdateBoundingBox();   // y -4 .. 1.5
    EXPECT_TRUE(text.RayIntersect(low, nullptr));
}

TEST(GeometryText, DumpsFontAndText)
{
    // The text contains %s to show that it is printed as it stands and not taken as a format. The
    // style 0x23 appears in decimal as 35.
    const GeometryText text = Styled("Hi\n%s");
    EXPECT_EQ(text.ToString(), "Geometry ID:8, type: 3\nFont: size=2.000000, spacing=1.500000, majorJustify=3, "
                               "minorJustify=2, fontFamily=7, fontStyle=35, fontName=<Serif>\nText :Hi\n%s");
}

struct FontCase {
    std::uint8_t family;
    std::uint8_t style;
    TextFont want;
    const char* message;
};

TEST(GeometryText, FontFromFamilyAndStyleBits)
{
    // Without the GUI the face name cannot be checked and is taken as it is.
    ASSERT_EQ(TextFontToolkit::Get(), nullptr);
    // The expected numbers follow from the bytes. Families 0 to 6 give 70 plus the family. The
    // lowest two style bits are added to 90 for the second number and the next two to 90 for the
    // third; 0x20 sets the first flag and 0x40 the second. So 0x4C gives 90, 95 and the second
    // flag. Family 8 falls back to 70 with an error, yet its style bits still apply.
    const FontCase cases[] = {
        {0, 0, {70, 90, 90, false, false, "", ""}, nullptr},
        {4, 0x01, {74, 91, 90, false, false, "", ""}, nullptr},
        {6, 0x06, {76, 92, 93, false, false, "", ""}, nullptr},
        {1, 0x08, {71, 90, 94, false, false, "", ""}, nullptr},
        {2, 0x4C, {72, 90, 95, false, true, "", ""}, nullptr},
        {3, 0x23, {73, 93, 90, true, false, "", ""}, nullptr},
        {7, 0x60, {70, 90, 90, true, true, "Serif", ""}, nullptr},
        {8, 0x02, {70, 92, 90, false, false, "", ""},
         "GeometryText::GetFont unsupported fontFamily (8), default font is used"},
    };
    for (const FontCase& c : cases) {
        Testing::LogCapture capture;
        GeometryText text(1);
        text.fontFamily = c.family;
        text.fontStyle = c.style;
        // Every case sets a face name, but only family 7 may use it; the others must return an
        // empty one.
        text.fontName = "Serif";
        EXPECT_EQ(text.GetFont(), c.want) << int(c.family) << " " << int(c.style);
        if (c.message) {
            EXPECT_TRUE(capture.Has(c.message, LOG_ERROR));
            EXPECT_EQ(capture.Count(), 1u);
        } else {
            EXPECT_EQ(capture.Count(), 0u) << int(c.family);
        }
    }
}

}  // namespace
}  // namespace KELO
