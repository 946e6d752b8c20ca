/*
 * Checks a text geometry's defaults, its answers to mesh operations, and how it is cleared,
 * compared and cloned. The tests share one styled geometry whose layout fields differ from their
 * defaults, so that a lost or wrongly reset field shows up. The mesh operations run from a table:
 * an entry makes one call and checks its result, and the loop then checks the captured log message
 * and that text and bounds stayed as they were. Capture starts before the geometry is built, so
 * construction has to be silent too.
 */
#include "scene/geometrytext.h"
#include "scene/geometrytriangles.h"

#include "kernel/loghelper.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace KELO {
namespace {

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
    // Pins the number behind the enumerator: renumbering the enum would get past the line above
    // but fails here.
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
    // The default font name is empty, so the getter is tried on a styled geometry, where returning
    // nothing would fail.
    EXPECT_EQ(Styled("x").GetFontName(), "Serif");
}

// One mesh operation with the exact message and level it has to log. The call checks its own
// return value; the loop checks what is the same for all entries.
struct MissingCase {
    const char* message;
    int level;
    std::function<void(GeometryText&)> call;
};

TEST(GeometryText, MeshOperationsOnlyReportThatTextHasNone)
{
    const Matrix4 m;
    // The messages are written out in full because they don't follow one pattern: AddGeometries
    // says "is not implemented" and logs an error, while the others log warnings.
    const MissingCase cases[] = {
        {"GeometryText::Triangulate not implemented", LOG_WARNING,
         [](GeometryText& t) { EXPECT_TRUE(t.Triangulate().empty()); }},
        {"GeometryText::TriangulateData not implemented", LOG_WARNING,
         [](GeometryText& t) { EXPECT_TRUE(t.TriangulateData().empty()); }},
        {"GeometryText::AddBox not implemented", LOG_WARNING, [](GeometryText& t) { t.AddBox({0, 0, 0}, {1, 1, 1}); }},
        {"GeometryText::AddGeometry not implemented", LOG_WARNING,
         [](GeometryText& t) {
             // A real mesh is needed to reach the warning; a null pointer returns true and logs
             // nothing, as the next test shows.
             const GeometryTriangles mesh(1);
             EXPECT_FALSE(t.AddGeometry(&mesh));
         }},
        {"GeometryText::AddGeometries is not implemented", LOG_ERROR,
         [](GeometryText& t) { EXPECT_FALSE(t.AddGeometries({})); }},
        {"GeometryText::Divide not implemented", LOG_WARNING,
         [](GeometryText& t) {
             // Starting with one mesh, both a cleared list (size 0) and an appended one (size 2)
             // would fail the size check.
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
    for (const MissingCase& c : cases) {
        // A new capture for each case keeps the expected count at 1; a shared one would add up
        // over the loop.
        Testing::LogCapture capture;
        GeometryText text = Styled("Hello");
        c.call(text);
        // This has to stop the test on failure, because Records()[0] below does not exist when
        // nothing was logged.
        ASSERT_EQ(capture.Count(), 1u) << c.message;
        EXPECT_EQ(capture.Records()[0].text, c.message);
        EXPECT_EQ(capture.Records()[0].level, c.level) << c.message;
        EXPECT_TRUE(text.Equals(&text)) << c.message;
        EXPECT_EQ(text.text, "Hello") << c.message;
        // Bounds are checked apart from the text, since Equals compares the text alone and would
        // miss a changed box.
        EXPECT_EQ(text.boundingBox, Styled("").boundingBox) << c.message;
    }
}

TEST(GeometryText, NothingToAddAndTransformAreQuiet)
{
    Testing::LogCapture capture;
    GeometryText text = Styled("Hello");
    // Null means there is nothing to add and counts as success.
    EXPECT_TRUE(text.AddGeometry(nullptr));
    Matrix4 move;
    // One element moves away from the default matrix, so the call gets a matrix that differs from
    // a new one and the bounds still have to stay.
    move[12] = 3;
    EXPECT_FALSE(text.Transform(move));
    EXPECT_EQ(text.boundingBox, Styled("").boundingBox);
    EXPECT_EQ(capture.Count(), 0u);
}

// Clear resets content, not style: text and bounds go back to their defaults, while the id and the
// layout set by Styled stay, so the geometry can be filled again without styling it.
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

// The two geometries differ in id, layout and bounds and are still equal, in both directions.
// Within the text, case and a trailing space count.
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
    // The mesh has the same id, 8, as the text geometry, so the false result comes from the kind
    // of geometry and not from the id.
    const GeometryTriangles mesh(8);
    EXPECT_FALSE(GeometryText(8).Equals(&mesh));
}

TEST(GeometryText, CloneCopiesEveryField)
{
    const GeometryText source = Styled("Hello");
    CountedPtr<Geometry> copy = source.Clone();
    ASSERT_TRUE(copy);
    // A count of 1 shows that copy is the sole owner of the clone.
    EXPECT_EQ(copy->GetReferenceCount(), 1);
    // Clone returns a base pointer, so the cast proves that the object is still a text geometry.
    // The assertion below it stops the test before a null pointer is used.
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

}  // namespace
}  // namespace KELO
