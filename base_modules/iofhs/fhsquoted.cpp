/*
 * Turns text into the bytes between the double quotes of a FHS file and back. FhsUnquote undoes
 * what FhsQuote writes, and FhsClosingQuote steps over the same escaped quotes and backslashes, so
 * the three have to agree. ReadName undoes the escapes at once, while ReadQuotedText leaves them
 * for a later parser.
 */
#include "iofhs/fhsquoted.h"

#include <cstdio>

namespace KELO {

std::string FhsQuote(const wxString& text)
{
    std::string bytes;
    bytes.reserve(text.length());
    for (const wxUniChar c : text) {
        const std::uint32_t code = c.GetValue();
        if (code == '"' || code == '\\') {
            bytes.push_back('\\');
            bytes.push_back(static_cast<char>(code));
        } else if (code < 256) {
            bytes.push_back(static_cast<char>(code));
        } else {
            char escape[16];
            std::snprintf(escape, sizeof escape, "\\u{%X}", static_cast<unsigned>(code));
            bytes += escape;
        }
    }
    return bytes;
}

namespace {

// The code point of a "\u{hex}" escape at bytes[at] and its length; 0 when there is none there (up to
// six hex digits naming a Unicode scalar value beyond ISO 8859-1).
std::size_t CodePointEscape(std::string_view bytes, std::size_t at, std::uint32_t& code)
{
    if (bytes.substr(at, 3) != "\\u{") return 0;
    code = 0;
    std::size_t i = at + 3, digits = 0;
    // Goes on to a seventh digit so that a number too long is noticed and refused below.
    for (; i < bytes.size() && digits < 7; ++i, ++digits) {
        const char c = bytes[i];
        int value;
        if (c >= '0' && c <= '9') value = c - '0';
        else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
        else break;
        code = code * 16 + static_cast<std::uint32_t>(value);
    }
    if (digits == 0 || digits > 6 || i >= bytes.size() || bytes[i] != '}') return 0;
    // Values below 256 are refused because FhsQuote writes those as plain bytes.
    if (code < 256 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return i + 1 - at;
}

}  // namespace

wxString FhsUnquote(std::string_view bytes)
{
    wxString text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\\' && i + 1 < bytes.size()) {
            if (bytes[i + 1] == '"' || bytes[i + 1] == '\\') {
                text += wxUniChar(static_cast<unsigned char>(bytes[++i]));
                continue;
            }
            std::uint32_t code;
            if (const std::size_t length = CodePointEscape(bytes, i, code)) {
                text += wxUniChar(code);
                i += length - 1;
                continue;
            }
        }
        text += wxUniChar(static_cast<unsigned>(c));
    }
    return text;
}

std::size_t FhsClosingQuote(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Skipping the pair as a whole lets the quote after an escaped backslash still close the
        // text. In a\"b" the closing quote is at index 4.
        if (bytes[i] == '\\' && i + 1 < bytes.size() && (bytes[i + 1] == '"' || bytes[i + 1] == '\\')) {
            ++i;
            continue;
        }
        if (bytes[i] == '"') return i;
    }
    return std::string_view::npos;
}

wxString ReadName(TextParser& parser) { return FhsUnquote(parser.ReadWordEscaped()); }

std::string ReadQuotedText(TextParser& parser) { return parser.ReadWordEscaped(); }

}  // namespace KELO
