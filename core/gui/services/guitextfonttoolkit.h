#pragma once
// The GUI library's side of text fonts: it tells whether the system offers a face name and describes the
// font that a text geometry's settings make, in the library's native form (the key of the kernel's glyph
// atlas cache). Installed at start-up, on the GUI thread.

#include "scene/geometry/textfont.h"

#include <wx/font.h>

namespace KELO {

class GuiTextFontToolkit : public TextFontToolkit {
public:
    // Takes the default font and the system's face names while on the GUI thread, so that the two calls
    // below can then be made from any thread.
    GuiTextFontToolkit();

    bool HasFaceName(const wxString& faceName) override;
    wxString Describe(const TextFont& font) override;

    // The library's font for the settings of font, made from the default font.
    wxFont MakeFont(const TextFont& font) const;

private:
    wxFont DefaultFont() const;

    wxString defaultDescription;
};

}  // namespace KELO
