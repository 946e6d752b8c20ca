#pragma once
// The rule table of the material assign module: wildcard masks, and the table file's text.
//
// The file holds one rule a line: a double-quoted material mask, a comma and a double-quoted target
// mask, in UTF-8. A double quote inside a text is written twice. Reading skips blanks, line breaks and
// comments ("#" to the end of the line, "/*" to "*/") between the texts; a text may also stand without
// quotes, up to the next blank or line break.

#include <wx/string.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace KELO {

struct MaterialAssignRule {
    wxString mask;     // matched against the names of the scene's materials
    wxString target;   // matched against the names of the library's materials

    bool operator==(const MaterialAssignRule&) const = default;
};

// A mask made ready for matching many names: "*" stands for any run of characters (none included), "?"
// for exactly one; every other character must be equal, case included. There is no escape character;
// an empty mask matches only the empty name.
class WildcardMask {
public:
    WildcardMask() = default;
    explicit WildcardMask(const wxString& mask);
    bool Matches(const std::wstring& name) const;
    bool Matches(const wxString& name) const { return Matches(name.ToStdWstring()); }

private:
    std::wstring mask;
    std::wstring prefix;   // the characters before the first wildcard
    bool literal = true;   // no wildcard at all: the name must equal the mask
};

// The file's text of the rules.
std::string WriteRuleTable(const std::vector<MaterialAssignRule>& rules);

// Reads the rules of a file's text into rules (appended). False when a rule is damaged (no comma after
// its mask): the rules before it are kept, and the rest of the text is not read.
bool ReadRuleTable(std::string_view text, std::vector<MaterialAssignRule>& rules);

}  // namespace KELO
