#include "materialassign/materialassignrules.h"

namespace KELO {

// ---- masks -----------------------------------------------------------------------------------------

WildcardMask::WildcardMask(const wxString& text) : mask(text.ToStdWstring())
{
    const std::size_t wild = mask.find_first_of(L"*?");
    literal = wild == std::wstring::npos;
    prefix = mask.substr(0, literal ? mask.size() : wild);
}

bool WildcardMask::Matches(const std::wstring& name) const
{
    if (literal) return name == mask;
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    // Greedy matching that goes back only to the last "*": linear in practice, never worse than
    // mask length times name length.
    std::size_t m = prefix.size(), n = prefix.size();
    std::size_t starMask = std::wstring::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == L'*') {
            starMask = m++;
            starName = n;
        } else if (m < mask.size() && (mask[m] == L'?' || mask[m] == name[n])) {
            ++m;
            ++n;
        } else if (starMask != std::wstring::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == L'*') ++m;
    return m == mask.size();
}

// ---- the file --------------------------------------------------------------------------------------

namespace {

void AppendQuoted(std::string& out, const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    out += '"';
    for (std::size_t i = 0; i < utf8.length(); ++i) {
        if (utf8.data()[i] == '"') out += '"';
        out += utf8.data()[i];
    }
    out += '"';
}

// A text of the file: UTF-8, or, when it is not valid UTF-8, one character per byte (Latin-1), so that
// a file written elsewhere still reads.
wxString Decode(const std::string& bytes)
{
    if (bytes.empty()) return wxString();
    wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    if (!text.empty()) return text;
    text.reserve(bytes.size());
    for (unsigned char c : bytes) text += wchar_t(c);
    return text;
}

class RuleReader {
public:
    explicit RuleReader(std::string_view text) : text(text) {}

    // Skips blanks, line breaks and comments; false at the end of the text.
    bool SkipSpace()
    {
        while (at < text.size()) {
            const char c = text[at];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++at;
            } else if (c == '#') {
                const std::size_t end = text.find('\n', at);
                at = end == std::string_view::npos ? text.size() : end + 1;
            } else if (c == '/' && at + 1 < text.size() && text[at + 1] == '*') {
                const std::size_t end = text.find("*/", at + 2);
                at = end == std::string_view::npos ? text.size() : end + 2;
            } else {
                return true;
            }
        }
        return false;
    }
    // A quoted text (a doubled quote inside stands for one; without a closing quote it runs to the end)
    // or a run of characters up to the next blank or line break.
    wxString Token()
    {
        std::string bytes;
        if (at < text.size() && text[at] == '"') {
            ++at;
            while (at < text.size()) {
                const char c = text[at++];
                if (c != '"') {
                    bytes += c;
                } else if (at < text.size() && text[at] == '"') {
                    bytes += '"';
                    ++at;
                } else {
                    break;
                }
            }
        } else {
            while (at < text.size() && text[at] != ' ' && text[at] != '\t' && text[at] != '\r' && text[at] != '\n')
                bytes += text[at++];
        }
        return Decode(bytes);
    }
    bool Take(char expected)
    {
        if (at >= text.size() || text[at] != expected) return false;
        ++at;
        return true;
    }

private:
    std::string_view text;
    std::size_t at = 0;
};

}  // namespace

std::string WriteRuleTable(const std::vector<MaterialAssignRule>& rules)
{
    std::string out;
    for (const MaterialAssignRule& rule : rules) {
        AppendQuoted(out, rule.mask);
        out += ',';
        AppendQuoted(out, rule.target);
        out += '\n';
    }
    return out;
}

bool ReadRuleTable(std::string_view text, std::vector<MaterialAssignRule>& rules)
{
    RuleReader reader(text);
    while (reader.SkipSpace()) {
        MaterialAssignRule rule;
        rule.mask = reader.Token();
        reader.SkipSpace();
        if (!reader.Take(',')) return false;
        if (reader.SkipSpace()) rule.target = reader.Token();
        rules.push_back(std::move(rule));
    }
    return true;
}

}  // namespace KELO
