#pragma once
// What a command sees of its line: the parser positioned after the command word, readers for its
// arguments, and its usage text for the messages. Numbers are read whole and strictly: a value outside
// the range its field can hold is refused with the invalid-argument message, never wrapped or cut.

#include <wx/string.h>

#include <cstdint>

namespace KELO {

class Interpreter;
class Kernel;
class TextParser;

// An optional sign and at least one decimal digit, nothing else. False for any other text and for a
// magnitude above 2^33, which is beyond every range the commands read.
bool ParseDecimal(const wxString& word, bool& negative, std::uint64_t& magnitude);

class CommandArguments {
public:
    CommandArguments(Interpreter& interpreter, const wxString& line, const wxString& usage, TextParser& parser);

    Interpreter& GetInterpreter() { return interpreter; }
    // The interpreter's kernel, or null.
    Kernel* GetKernel() const;
    // The checked line, trimmed.
    const wxString& Line() const { return line; }
    const wxString& Usage() const { return usage; }
    TextParser& Parser() { return parser; }

    // Nothing but white space and comments left: an optional argument is absent.
    bool AtEnd();
    // The next word (a text with blanks in double quotes), decoded from UTF-8 or from ISO 8859-1.
    wxString Text();
    wxString Latin1();

    // The next word as a number. Each logs the invalid-argument message and returns false when the
    // word is no number or out of range.
    bool Int(std::int32_t& out, bool latin1 = false);        // 32-bit signed
    bool Unsigned(std::uint32_t& out, bool latin1 = false);  // 32-bit unsigned, no minus sign
    bool ID16(std::uint16_t& out);                           // 0-65535, or -1 for 0xFFFF ("none", "new")
    bool ID32(std::uint32_t& out);                           // 0-4294967295, or -1 for all ones
    // word as a number within [min, max].
    bool Number(const wxString& word, std::int64_t min, std::int64_t max, std::int64_t& out) const;

    // "<Interpreter>Invalid argument '<word>' Usage: <usage>" at level 1.
    void Refuse(const wxString& word) const;

private:
    Interpreter& interpreter;
    wxString line;
    wxString usage;
    TextParser& parser;
};

}  // namespace KELO
