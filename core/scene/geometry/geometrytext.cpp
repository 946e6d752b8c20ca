/*
 * Text geometry whose extents are estimated from character counts rather than from font metrics.
 * UpdateBoundingBox counts lines and columns, scales them by size and spacing and shifts them by
 * the alignments. Both ray tests then build a temporary box mesh from the stored bounds, so they
 * depend on that update having run after an edit. GetFont separately turns the family and style
 * bits into a font and lets the toolkit, if there is one, check and describe it.
 */
#include "scene/geometry/geometrytext.h"

#include "base/loghelper.h"
#include "scene/geometry/geometrytriangles.h"

#include <optional>
#include <utility>

namespace KELO {

GeometryText::GeometryText(std::uint32_t geometryID) : Geometry(geometryID, GEOMETRY_TEXT) {}

void GeometryText::Clear()
{
    text.clear();
    boundingBox = BoundingBox();
}

bool GeometryText::Equals(const Geometry* other) const
{
    // The type field rejects other kinds cheaply before the cast confirms the class.
    if (!other || other->type != GEOMETRY_TEXT) return false;
    const auto* textGeometry = dynamic_cast<const GeometryText*>(other);
    return textGeometry && text == textGeometry->text;
}

CountedPtr<Geometry> GeometryText::Clone() const { return MakeCounted<GeometryText>(*this); }

namespace {

// Lines and the longest line's length, in UTF-16 code units as the text's users measure it: a character
// beyond the basic plane counts twice.
void CountLinesAndColumns(const wxString& text, std::size_t& lines, std::size_t& columns)
{
    lines = 0;
    columns = 0;
    if (text.empty()) return;
    lines = 1;
    std::size_t column = 0;
    for (const wxUniChar c : text) {
        const wxUint32 code = c.GetValue();
        if (code == 10) {
            // A trailing line feed still opens a line: "A" followed by a line feed counts as two
            // lines.
            ++lines;
            column = 0;
            continue;
        }
        // "A" followed by one character above 0xFFFF makes three columns.
        column += code > 0xFFFF ? 2 : 1;
        if (column > columns) columns = column;
    }
}

// The box of the text's bounds as a temporary mesh with the text's ID; none while the bounds are empty.
std::optional<GeometryTriangles> PickBox(const GeometryText& text)
{
    const BoundingBox& box = text.boundingBox;
    // Written as a negated test so that NaN bounds, for which every comparison is false, also
    // count as empty.
    if (!(box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z)) return std::nullopt;
    std::optional<GeometryTriangles> mesh(std::in_place, text.id);
    // AddBox takes a corner and a size, hence the subtraction.
    mesh->AddBox(box.min, box.max - box.min);
    return mesh;
}

}  // namespace

void GeometryText::UpdateBoundingBox()
{
    std::size_t lines = 0;
    std::size_t columns = 0;
    CountLinesAndColumns(text, lines, columns);
    // With size and spacing 1 and the default alignments, lines "AB" and "C" give width 2 and
    // height 3. X then runs from -0.5 to 2.5 and Y from -2.5 to 1.5, margins included.
    const float width = static_cast<float>(columns) * size;
    const float height = static_cast<float>(lines) * size * spacing * 1.5f;

    float minX = 0;
    if (majorJustify == MIDDLE)
        minX = -width / 2;
    else if (majorJustify == END)
        minX = -width;

    float minY = 0;
    switch (minorJustify) {
    case BEGIN: minY = -height; break;
    case MIDDLE: minY = -height / 2; break;
    case END: minY = 0; break;
    // The block's top lies one line step above zero and the further lines extend downwards.
    default: minY = size * spacing - height; break;   // FIRST: the first line's baseline at 0
    }

    const float margin = size / 2;
    boundingBox.min = {minX - margin, minY - margin, -0.01f * size};
    boundingBox.max = {minX + width + margin, minY + height + margin, 0.01f * size};
}

bool GeometryText::RayIntersect(const Ray& ray, float* distance) const
{
    const std::optional<GeometryTriangles> box = PickBox(*this);
    return box && box->RayIntersect(ray, distance);
}

bool GeometryText::RayIntersectHit(const Ray& ray, RayHit* hit) const
{
    const std::optional<GeometryTriangles> box = PickBox(*this);
    return box && box->RayIntersectHit(ray, hit);
}

wxString GeometryText::ToString() const
{
    wxString dump = Geometry::ToString();
    dump << wxString::Format("Font: size=%f, spacing=%f, majorJustify=%i, minorJustify=%i, fontFamily=%i, "
                             "fontStyle=%i, fontName=<",
                             static_cast<double>(size), static_cast<double>(spacing), static_cast<int>(majorJustify),
                             static_cast<int>(minorJustify), static_cast<int>(fontFamily), static_cast<int>(fontStyle));
    // The name and the text are appended outside Format, so percent signs in them are not read as
    // format codes.
    dump << fontName << ">\nText :" << text;
    return dump;
}

TextFont GeometryText::GetFont() const
{
    TextFont font;
    if (fontFamily <= 6) {
        font.family = TextFont::FAMILY_DEFAULT + fontFamily;
    } else if (fontFamily == 7) {
        font.faceName = fontName;
    } else {
        LogHelper(wxString::Format("GeometryText::GetFont unsupported fontFamily (%i), default font is used",
                                   static_cast<int>(fontFamily)),
                  LOG_ERROR);
    }

    // Weight 93 and slant 95 have no name; they are kept as the values that the style bits give.
    static constexpr std::int32_t WEIGHTS[4] = {90, 91, 92, 93};
    static constexpr std::int32_t STYLES[4] = {90, 93, 94, 95};
    // A fontStyle of 0x26 gives weight 92 from its low two bits, slant 93 from the next two, and
    // underlining without strike-through.
    font.weight = WEIGHTS[fontStyle & 0x3];
    font.style = STYLES[(fontStyle >> 2) & 0x3];
    font.underlined = (fontStyle & 0x20) != 0;
    font.strikethrough = (fontStyle & 0x40) != 0;

    TextFontToolkit* toolkit = TextFontToolkit::Get();
    // Without a toolkit the face name stays unchecked and no description is filled in.
    if (!toolkit) return font;
    if (fontFamily == 7 && !toolkit->HasFaceName(fontName)) {
        LogHelper("GeometryText::GetFont unable to initialize font with name " + fontName + ", default font is used",
                  LOG_ERROR);
        // The fallback must come before Describe, so that the description matches the font
        // actually returned.
        font.faceName.clear();
        font.family = TextFont::FAMILY_DEFAULT;
    }
    font.description = toolkit->Describe(font);
    return font;
}

}  // namespace KELO
