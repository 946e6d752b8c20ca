#pragma once
// The font of a text geometry, described without the GUI library. The numbers are the GUI library's
// font constants (family 70 default ... 76 teletype, weight 90 normal, 91 light, 92 bold, style 90
// normal, 93 italic, 94 slant), kept as plain integers so that the headless scene model can hold them.
//
// Only the GUI can build a real font and tell whether the system offers a face name. It installs a
// TextFontToolkit at start-up; GeometryText::GetFont asks it and stores the toolkit's native description
// of the font, which the glyph atlas cache takes as its key. Without a toolkit (headless programs and
// tests) a face name is taken as given and the description stays empty.

#include <wx/string.h>

#include <cstdint>

namespace KELO {

struct TextFont {
    static constexpr std::int32_t FAMILY_DEFAULT = 70;
    static constexpr std::int32_t WEIGHT_NORMAL = 90;
    static constexpr std::int32_t STYLE_NORMAL = 90;

    std::int32_t family = FAMILY_DEFAULT;
    std::int32_t weight = WEIGHT_NORMAL;
    std::int32_t style = STYLE_NORMAL;
    bool underlined = false;
    bool strikethrough = false;
    wxString faceName;      // empty: the family decides
    wxString description;   // the toolkit's native description of this font; empty without a toolkit

    bool operator==(const TextFont&) const = default;
};

class TextFontToolkit {
public:
    virtual ~TextFontToolkit() = default;

    // Whether a font can be made with this face name.
    virtual bool HasFaceName(const wxString& faceName) = 0;
    // The native description of the font made from the default font with the settings of font (its
    // description field is not read). May be called from any thread.
    virtual wxString Describe(const TextFont& font) = 0;

    // Installs the toolkit (not owned; it must outlive every caller) and returns the one it replaces.
    static TextFontToolkit* Set(TextFontToolkit* toolkit);
    static TextFontToolkit* Get();
};

}  // namespace KELO
