/*
 * Tests how the style, family and face name of a GeometryText become a real wx font. The fixture
 * installs a GuiTextFontToolkit as the current toolkit, GetFont fills a TextFont through it, and
 * the tests rebuild a wxFont from the description string to see what was really asked for. They
 * need a system with fonts installed.
 */
#include "base/loghelper.h"
#include "gui/services/guitextfonttoolkit.h"
#include "scene/geometry/geometrytext.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>
#include <wx/font.h>
#include <wx/fontenum.h>

namespace KELO {
namespace {

class TextFontTest : public ::testing::Test {
protected:
    // Set returns the toolkit installed before. TearDown puts it back, or the global pointer would
    // go on pointing at a member of a destroyed fixture.
    void SetUp() override { previous = TextFontToolkit::Set(&toolkit); }
    void TearDown() override { TextFontToolkit::Set(previous); }

    static wxFont FromDescription(const TextFont& font)
    {
        wxFont made;
        EXPECT_TRUE(made.SetNativeFontInfo(font.description)) << font.description;
        return made;
    }

    GuiTextFontToolkit toolkit;
    TextFontToolkit* previous = nullptr;
};

TEST_F(TextFontTest, FaceNameTheSystemOffers)
{
    const wxArrayString faces = wxFontEnumerator::GetFacenames();
    // Stops here on a system without fonts, since faces[0] is read below.
    ASSERT_FALSE(faces.empty());
    Testing::LogCapture capture;
    GeometryText text(1);
    text.fontFamily = 7;
    text.fontName = faces[0];
    const TextFont font = text.GetFont();
    EXPECT_EQ(font.faceName, faces[0]);
    EXPECT_EQ(FromDescription(font).GetFaceName(), faces[0]);
    EXPECT_EQ(capture.Count(), 0u);
}

TEST_F(TextFontTest, UnknownFaceNameFallsBackToTheDefaultFamily)
{
    Testing::LogCapture capture;
    GeometryText text(1);
    text.fontFamily = 7;
    text.fontName = "No Such Face Here";
    const TextFont font = text.GetFont();
    EXPECT_TRUE(capture.Has("GeometryText::GetFont unable to initialize font with name No Such Face Here, default "
                            "font is used",
                            LOG_ERROR));
    EXPECT_EQ(font.family, TextFont::FAMILY_DEFAULT);
    EXPECT_TRUE(font.faceName.empty());
    EXPECT_TRUE(FromDescription(font).IsOk());
    // With the unknown name dropped, the result is described exactly as a default-constructed
    // TextFont.
    EXPECT_EQ(font.description, toolkit.Describe(TextFont{}));
}

TEST_F(TextFontTest, StyleBitsReachTheFont)
{
    GeometryText text(1);
    // Weight 93 has no name: the font is drawn with normal weight, underlined.
    text.fontStyle = 0x23;
    TextFont font = text.GetFont();
    // The TextFont keeps the raw weight; only MakeFont turns it into one that wx knows.
    EXPECT_EQ(font.weight, 93);
    EXPECT_EQ(font.style, 90);
    EXPECT_TRUE(font.underlined);
    wxFont made = toolkit.MakeFont(font);
    EXPECT_EQ(made.GetWeight(), wxFONTWEIGHT_NORMAL);
    EXPECT_EQ(made.GetStyle(), wxFONTSTYLE_NORMAL);
    EXPECT_TRUE(made.GetUnderlined());
    EXPECT_TRUE(FromDescription(font).GetUnderlined());

    text.fontStyle = 0x46;   // bold, italic, struck through
    font = text.GetFont();
    made = FromDescription(font);
    EXPECT_EQ(made.GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(made.GetStyle(), wxFONTSTYLE_ITALIC);
    EXPECT_TRUE(made.GetStrikethrough());
    EXPECT_FALSE(made.GetUnderlined());

    // Families give different fonts; the point size stays the default font's.
    text.fontStyle = 0;
    text.fontFamily = 6;
    const TextFont teletype = text.GetFont();
    text.fontFamily = 2;
    const TextFont roman = text.GetFont();
    EXPECT_NE(teletype.description, roman.description);
    EXPECT_TRUE(FromDescription(teletype).IsFixedWidth());
    EXPECT_EQ(FromDescription(roman).GetPointSize(), wxNORMAL_FONT->GetPointSize());
}

}  // namespace
}  // namespace KELO
