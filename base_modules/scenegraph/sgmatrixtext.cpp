/*
 * Turns typed or pasted text into finite floats for a single cell or a whole matrix. Both entry
 * points convert the text to UTF-8, cut out tokens and give each to ParseNumber, so they accept
 * the same number forms.
 */
#include "scenegraph/sgmatrixtext.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace KELO::SceneGraphEditing {
namespace {

constexpr const char* SEPARATORS = " ,\t\n\r";

std::optional<float> ParseNumber(std::string_view token)
{
    // from_chars takes no '+'; one may lead a positive number.
    const bool plus = !token.empty() && token.front() == '+';
    if (plus) token.remove_prefix(1);
    if (token.empty() || (plus && token.front() == '-')) return std::nullopt;
    float value = 0;
    // The whole token must be consumed, which rejects "1x"; "1e99" fails as out of range and "nan"
    // in the finite test.
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value, std::chars_format::general);
    if (error != std::errc() || end != token.data() + token.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::optional<float> ParseCellNumber(const wxString& text)
{
    const std::string bytes = text.ToStdString(wxConvUTF8);
    const std::size_t first = bytes.find_first_not_of(" \t\n\r");
    if (first == std::string::npos) return std::nullopt;
    const std::size_t last = bytes.find_last_not_of(" \t\n\r");
    return ParseNumber(std::string_view(bytes).substr(first, last - first + 1));
}

std::optional<Matrix4> ParseMatrixText(const wxString& text)
{
    const std::string bytes = text.ToStdString(wxConvUTF8);
    Matrix4 matrix;
    int count = 0;
    std::size_t at = 0;
    while (count < 16) {
        at = bytes.find_first_not_of(SEPARATORS, at);
        // Runs of separators count as one, so "1,,2" gives two numbers. "1 2 3) x" stops at the
        // bracket with three elements set, and the x is not looked at.
        if (at == std::string::npos || bytes[at] == ')') break;
        std::size_t end = bytes.find_first_of(std::string(SEPARATORS) + ")", at);
        if (end == std::string::npos) end = bytes.size();
        const std::optional<float> value = ParseNumber(std::string_view(bytes).substr(at, end - at));
        if (!value) return std::nullopt;
        matrix[count++] = *value;
        at = end;
    }
    if (count == 0) return std::nullopt;
    return matrix;
}

}  // namespace KELO::SceneGraphEditing
