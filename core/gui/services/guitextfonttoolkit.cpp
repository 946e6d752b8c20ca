#include "gui/services/guitextfonttoolkit.h"

#include <wx/fontenum.h>

namespace KELO {

namespace {

// Weight and slant values without a name of their own are drawn plain: the library refuses them.
wxFontWeight Weight(std::int32_t weight)
{
    switch (weight) {
    case 91: return wxFONTWEIGHT_LIGHT;
    case 92: return wxFONTWEIGHT_BOLD;
    default: return wxFONTWEIGHT_NORMAL;
    }
}

wxFontStyle Style(std::int32_t style)
{
    switch (style) {
    case 93: return wxFONTSTYLE_ITALIC;
    case 94: return wxFONTSTYLE_SLANT;
    default: return wxFONTSTYLE_NORMAL;
    }
}

}  // namespace

GuiTextFontToolkit::GuiTextFontToolkit()
{
    defaultDescription = wxNORMAL_FONT->GetNativeFontInfoDesc();
    // The library lists the system's face names once and keeps them; make it happen here, on the GUI
    // thread, rather than in the first check from a render thread.
    wxFontEnumerator::IsValidFacename(wxNORMAL_FONT->GetFaceName());
}

wxFont GuiTextFontToolkit::DefaultFont() const
{
    // A font of its own, made from text, so that no reference-counted font data is shared with the GUI
    // thread.
    wxFont font;
    if (!font.SetNativeFontInfo(defaultDescription) || !font.IsOk()) font = wxFont(wxFontInfo());
    return font;
}

wxFont GuiTextFontToolkit::MakeFont(const TextFont& font) const
{
    wxFont made = DefaultFont();
    if (font.faceName.empty() || !made.SetFaceName(font.faceName)) {
        if (!made.IsOk()) made = DefaultFont();   // a refused face name leaves the font unusable
        const bool known = font.family >= wxFONTFAMILY_DEFAULT && font.family <= wxFONTFAMILY_TELETYPE;
        made.SetFamily(known ? static_cast<wxFontFamily>(font.family) : wxFONTFAMILY_DEFAULT);
    }
    made.SetWeight(Weight(font.weight));
    made.SetStyle(Style(font.style));
    made.SetUnderlined(font.underlined);
    made.SetStrikethrough(font.strikethrough);
    return made;
}

bool GuiTextFontToolkit::HasFaceName(const wxString& faceName)
{
    wxFont font = DefaultFont();
    return !faceName.empty() && font.SetFaceName(faceName);
}

wxString GuiTextFontToolkit::Describe(const TextFont& font) { return MakeFont(font).GetNativeFontInfoDesc(); }

}  // namespace KELO
