/*
 * Builds parameter names from parts or from one text, and tells whether a name is exact and
 * whether a value text means true. FromText fills the parts in order through pointers into the
 * result, whose members start as "*".
 */
#include "kernel/params/parameterid.h"

#include "base/text/textparser.h"

namespace KELO {

ParameterID::ParameterID(const wxString& pool_, const wxString& name_, const wxString& inst_, const wxString& description_)
    : pool(pool_), name(name_), inst(inst_), description(description_)
{
}

ParameterID::ParameterID(const wxString& pool_, const wxString& name_, std::uint16_t instance, const wxString& description_)
    : pool(pool_), name(name_), inst(wxString::Format("%lu", static_cast<unsigned long>(instance))),
      description(description_)
{
}

ParameterID ParameterID::FromText(const wxString& text)
{
    ParameterID id;
    const wxScopedCharBuffer utf8 = text.utf8_str();
    TextParser parser(utf8.data());
    wxString* parts[] = {&id.pool, &id.name, &id.inst};
    for (int i = 0; i < 3; ++i) {
        parser.SkipSpace(" \t\n\r");
        // Stopping before the read keeps the defaults: "kernel" alone leaves name and instance as
        // wildcards.
        if (parser.Cursor() >= parser.End()) break;   // the rest keeps "*"
        // Pool and name end at a point only; the instance also at white space.
        *parts[i] = parser.ReadWordUTF8(i < 2 ? "." : ". \t\n\r", true);
    }
    return id;
}

bool ParameterID::IsExact() const
{
    // The tests for empty are needed because IsExactPart accepts an empty text.
    return !pool.empty() && !name.empty() && IsExactPart(pool) && IsExactPart(name);
}

bool ParseBoolParam(const wxString& text)
{
    // The whole text must match, so surrounding blanks make it false.
    for (const char* word : {"true", "enable", "enabled", "on", "yes", "1"})
        if (text.CmpNoCase(word) == 0) return true;
    return false;
}

}  // namespace KELO
