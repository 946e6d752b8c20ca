/*
 * Reads the arguments of a command word by word and turns them into range-checked numbers. Text
 * and Latin1 take a word from the parser, ParseDecimal splits it into sign and magnitude, and
 * Number joins these and checks the limits that Int, Unsigned, ID16 and ID32 set before they
 * narrow the value. The parser belongs to the caller and moves on with each word, so arguments
 * must be read in the order of the line, and a refused word is not put back.
 */
#include "kernel/interpreter/commandarguments.h"

#include "base/loghelper.h"
#include "base/text/textparser.h"
#include "kernel/interpreter/interpreter.h"

namespace KELO {

namespace {
constexpr std::uint64_t MAGNITUDE_LIMIT = std::uint64_t(1) << 33;
}

bool ParseDecimal(const wxString& word, bool& negative, std::uint64_t& magnitude)
{
    negative = false;
    magnitude = 0;
    std::size_t i = 0;
    if (i < word.length() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
    // Catches both an empty word and a lone sign.
    if (i == word.length()) return false;
    for (; i < word.length(); ++i) {
        const wxUniChar c = word[i];
        if (c < '0' || c > '9') return false;
        magnitude = magnitude * 10 + std::uint64_t(c.GetValue() - '0');
        // Testing after each digit keeps the sum far from overflow: it is at most 2^33 before the
        // next digit, so at most 10 * 2^33 + 9 after it.
        if (magnitude > MAGNITUDE_LIMIT) return false;
    }
    return true;
}

CommandArguments::CommandArguments(Interpreter& interpreter_, const wxString& line_, const wxString& usage_,
                                   TextParser& parser_)
    : interpreter(interpreter_), line(line_), usage(usage_), parser(parser_)
{
}

Kernel* CommandArguments::GetKernel() const { return interpreter.GetKernel(); }

bool CommandArguments::AtEnd()
{
    parser.SkipSpace();
    return parser.Cursor() >= parser.End();
}

wxString CommandArguments::Text() { return parser.ReadWordUTF8(); }

wxString CommandArguments::Latin1() { return parser.ReadWordLatin1(); }

void CommandArguments::Refuse(const wxString& word) const
{
    LogHelper("<Interpreter>Invalid argument '" + word + "' Usage: " + usage, LOG_ERROR);
}

bool CommandArguments::Number(const wxString& word, std::int64_t min, std::int64_t max, std::int64_t& out) const
{
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (ParseDecimal(word, negative, magnitude)) {
        const std::int64_t value = negative ? -std::int64_t(magnitude) : std::int64_t(magnitude);
        if (value >= min && value <= max) {
            // Written only on success, so the caller's value survives a refused word.
            out = value;
            return true;
        }
    }
    Refuse(word);
    return false;
}

bool CommandArguments::Int(std::int32_t& out, bool latin1)
{
    std::int64_t value = 0;
    // INT32_MIN is reachable because the sign is kept apart: "-2147483648" has the magnitude
    // 2147483648, which is negated in 64 bits.
    if (!Number(latin1 ? Latin1() : Text(), INT32_MIN, INT32_MAX, value)) return false;
    out = std::int32_t(value);
    return true;
}

bool CommandArguments::Unsigned(std::uint32_t& out, bool latin1)
{
    const wxString word = latin1 ? Latin1() : Text();
    std::int64_t value = 0;
    // A minus sign is refused even before zero: these fields have no sign at all.
    if (word.StartsWith("-")) {
        Refuse(word);
        return false;
    }
    if (!Number(word, 0, UINT32_MAX, value)) return false;
    out = std::uint32_t(value);
    return true;
}

bool CommandArguments::ID16(std::uint16_t& out)
{
    std::int64_t value = 0;
    if (!Number(Text(), -1, 0xFFFF, value)) return false;
    // "-1" and "65535" both give 0xFFFF; "-2" has already been refused by the range.
    out = value < 0 ? 0xFFFF : std::uint16_t(value);
    return true;
}

bool CommandArguments::ID32(std::uint32_t& out)
{
    std::int64_t value = 0;
    if (!Number(Text(), -1, UINT32_MAX, value)) return false;
    out = value < 0 ? 0xFFFFFFFFu : std::uint32_t(value);
    return true;
}

}  // namespace KELO
