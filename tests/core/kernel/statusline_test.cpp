#include "kernel/statusline.h"

#include <gtest/gtest.h>

namespace KELO {
namespace {

// A reason as a reader logged it becomes one line of plain words on the status bar: no log tag, no
// escapes for the tabs and control characters a bad file's text brings along, no second line.
TEST(StatusLine, AReasonReadsAsOnePlainLine)
{
    const struct {
        const char* text;
        std::size_t maxChars;
        const char* shown;
    } cases[] = {
        {"<FHSParser>EXPECTED parenthesis\t( 0 0 ", 200, "EXPECTED parenthesis ( 0 0"},
        {"<IOManager> File 'a.wrl' not supported", 200, "File 'a.wrl' not supported"},
        {"Unexpected token: 'x\x01y'\nline 2", 200, "Unexpected token: 'x y'"},
        {"  a  \t\t b  ", 200, "a b"},
        {"VRHeroWrapper::_initializeVRHero Error: no device", 200, "VRHeroWrapper::_initializeVRHero Error: no device"},
        {"abcdefghij", 4, "abcd..."},
        {"", 10, ""},
        {"<tag>", 10, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(StatusLineText(wxString::FromUTF8(c.text), c.maxChars), wxString::FromUTF8(c.shown)) << c.text;
}

}  // namespace
}  // namespace KELO
