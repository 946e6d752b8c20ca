/*
 * Turns parameter texts into numbers and writes the result only once the whole reading has
 * succeeded. The whole-number readers share ReadInteger, which gives sign and magnitude apart, and
 * then apply the limits of their own target; floats and vectors are read by TextParser. The Parse
 * functions log a failure through Refuse, while ReadULongText and ReadIDText just return false.
 */
#include "kernel/params/paramparse.h"

#include "base/loghelper.h"
#include "base/text/textparser.h"

#include <limits>
#include <span>
#include <vector>

namespace KELO {

namespace {
const char* const WHITE = " \t\n\r";

// The sign (if any) and the unsigned magnitude of a leading decimal integer, ignoring what follows.
// False when there is no digit or the magnitude does not fit 64 bits.
bool ReadInteger(const wxString& text, bool& negative, std::uint64_t& magnitude)
{
    // The buffer needs a name, because the parser and p read its bytes until the return.
    const wxScopedCharBuffer utf8 = text.utf8_str();
    TextParser parser(utf8.data());
    parser.SkipSpace(WHITE);
    const char* p = parser.Cursor();
    const char* end = parser.End();
    negative = false;
    // Steps over either sign. A digit must follow at once, so "- 5" is refused.
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p >= end || *p < '0' || *p > '9') return false;
    magnitude = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        const std::uint64_t digit = std::uint64_t(*p - '0');
        // Tested before multiplying, since unsigned overflow would wrap unnoticed. After
        // 1844674407370955161 a digit 5 still gives the 64-bit maximum and passes; a digit 6
        // lowers the right side to 1844674407370955160 and is refused.
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    return true;
}

// The constant false lets a caller log and fail in one return statement.
bool Refuse(const char* prefix, const ParameterID& id, const wxString* value = nullptr)
{
    wxString message = wxString(prefix) + id.ToString();
    if (value) message += " " + *value;
    LogHelper(message, LOG_ERROR);
    return false;
}
}  // namespace

bool ParseIntParam(const wxString& text, const ParameterID& id, std::int32_t& field)
{
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!ReadInteger(text, negative, magnitude)) return Refuse("<Param>Invalid parameter type (INT)", id);
    // The negative range reaches one further: "-2147483648" is accepted, "2147483648" is refused.
    const std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    if (magnitude > limit) return Refuse("<Param>Invalid parameter type (INT)", id);
    // Negated in 64 bits, because the magnitude 2147483648 does not fit a signed 32-bit integer.
    field = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude)) : static_cast<std::int32_t>(magnitude);
    return true;
}

bool ReadULongText(const wxString& text, std::uint32_t& value)
{
    bool negative = false;
    std::uint64_t magnitude = 0;
    // A minus sign is refused whatever follows it, even in "-0".
    if (!ReadInteger(text, negative, magnitude) || negative || magnitude > 0xFFFFFFFFull) return false;
    value = static_cast<std::uint32_t>(magnitude);
    return true;
}

bool ParseULongParam(const wxString& text, const ParameterID& id, std::uint32_t& field)
{
    std::uint32_t value = 0;
    if (!ReadULongText(text, value)) return Refuse("<Param>Invalid parameter type (ULONG)", id);
    field = value;
    return true;
}

namespace {
template <class T> bool ParseID(const wxString& text, const ParameterID& id, T& field)
{
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!ReadInteger(text, negative, magnitude)) return Refuse("<Param>Invalid parameter type (ID)", id);
    if (negative) {
        if (magnitude != 1) return Refuse("<Param>Invalid parameter type (ID)", id);   // only -1, the "none" value, is negative
        // For a 16-bit field "-1" gives 65535, the same value as the text "65535".
        field = std::numeric_limits<T>::max();
        return true;
    }
    if (magnitude > std::numeric_limits<T>::max()) return Refuse("<Param>Invalid parameter type (ID)", id);
    field = static_cast<T>(magnitude);
    return true;
}
}  // namespace

bool ParseIDParam(const wxString& text, const ParameterID& id, std::uint32_t& field) { return ParseID(text, id, field); }

// maxValue is both the upper limit and the result of "-1", so with 65535 a 16-bit ID can be read
// into a 32-bit variable.
bool ReadIDText(const wxString& text, std::uint32_t maxValue, std::uint32_t& value)
{
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!ReadInteger(text, negative, magnitude)) return false;
    if (negative) {
        if (magnitude != 1) return false;
        value = maxValue;
        return true;
    }
    if (magnitude > maxValue) return false;
    value = static_cast<std::uint32_t>(magnitude);
    return true;
}
bool ParseIDParam(const wxString& text, const ParameterID& id, std::uint16_t& field) { return ParseID(text, id, field); }

bool ParseFloatParam(const wxString& text, const ParameterID& id, float& field)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    TextParser parser(utf8.data());
    float value = 0.0f;
    if (!parser.ReadFloat(value, WHITE)) return Refuse("<Param>Invalid parameter type (FLOAT) ", id, &text);
    field = value;
    return true;
}

bool ParseVectorParam(const wxString& text, const ParameterID& id, float* fields, std::size_t count)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    TextParser parser(utf8.data());
    // Read aside first: if count is 3 and only two numbers can be read, the call fails and fields
    // keeps all its old values.
    std::vector<float> values(count);
    const std::size_t read = parser.ReadFloats(std::span<float>(values), count, nullptr, WHITE, true);
    if (read != count) return Refuse("<Param>Invalid parameter type (VECTOR)", id, &text);
    for (std::size_t i = 0; i < count; ++i) fields[i] = values[i];
    return true;
}

}  // namespace KELO
