/*
 * Checks TextParser, which reads words, lines, numbers, keywords and raw bytes from a text in
 * memory or from a stream through a window that it refills. Many tests are tables of ReadCase
 * rows: small factory functions wrap a parser method as a Reader that prints its result, and
 * CheckCases runs each row over texts, whole streams, windows and a stream that gives few bytes at
 * a time. Other tests look at window sizes, position and line counts, and failing streams. The
 * last two compare whole transcripts, with the parser over a text as the model for the one over a
 * stream.
 */
#include "base/text/textparser.h"

#include "support/logcapture.h"
#include "support/trickleinputstream.h"

#include <gtest/gtest.h>
#include <wx/mstream.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace KELO {
namespace {

using Testing::LogCapture;
using Testing::TrickleInputStream;

std::string Utf8(const wxString& text) { return text.utf8_string(); }

// Nine significant digits name a float exactly, so a result that is one unit off prints
// differently: 0.1 gives 0.100000001. The sign of a zero shows as well, which comparing the
// numbers would not tell.
std::string Show(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

std::string Escape(const std::string& bytes)
{
    std::string out;
    for (char c : bytes) {
        if (c == '\0') out += "\\0";
        else out += c;
    }
    return out;
}

// Everything the parser has not read yet, read through its own raw reader.
std::string Rest(TextParser& parser)
{
    // One byte at a time, because a ReadBytes that asks for more than is left fails after it has
    // taken the remainder, and that tail would be missing here. The loop drains the parser, so it
    // has to come after the read under test.
    std::string rest;
    char c;
    while (parser.ReadBytes(&c, 1)) rest += c;
    return rest;
}

using Reader = std::function<std::string(TextParser&)>;

// One row of a table. The input is a std::string so that it can hold zero bytes, and an empty log
// means that the read has to stay silent, not that messages are ignored.
struct ReadCase {
    std::string input;
    Reader read;
    std::string want;          // what the read gives, as its reader below prints it
    std::string rest;          // what is left unread after it
    std::string log = {};      // the one message logged, if any
};

// The windows every case is also read through: the first two ask for less than the smallest window and
// margin a parser accepts (10 margins of at least 10 bytes), the others are real sizes.
struct Window {
    std::uint64_t bufferSize, margin;
};
// A window has at least ten margins, so {100, 25} opens 250 bytes; the four run at 100, 100, 250
// and 150 bytes when the stream is long enough. One byte of each is kept for the closing zero.
const Window WINDOWS[] = {{8, 1}, {32, 4}, {100, 25}, {150, 10}};

// Runs one read and checks its three effects: the printed result, what is left unread, and the
// log. The records are fetched after Rest has drained the parser, so a message logged during that
// draining counts too. A failed ASSERT ends just this function; the caller goes on.
void ExpectRead(TextParser& parser, const ReadCase& c, LogCapture& capture, const std::string& how)
{
    capture.Clear();
    EXPECT_EQ(c.read(parser), c.want) << how;
    EXPECT_EQ(Rest(parser), c.rest) << how;
    const auto records = capture.Records();
    if (c.log.empty()) {
        EXPECT_TRUE(records.empty()) << how << ": " << (records.empty() ? "" : records[0].text);
    } else {
        ASSERT_EQ(records.size(), 1u) << how;
        EXPECT_EQ(records[0].text, c.log) << how;
        EXPECT_EQ(records[0].level, 1) << how;
    }
}

// Reads each case over a text (when it has no zero byte), and over streams: whole, and through every
// window with 0..119 bytes skipped first, so that the token crosses the window's end at every place.
void CheckCases(const std::vector<ReadCase>& cases)
{
    LogCapture capture;
    for (const ReadCase& c : cases) {
        const std::string name = "input \"" + Escape(c.input) + "\"";
        // A text ends at its first zero byte, so rows with a zero inside are checked through
        // streams alone.
        if (c.input.find('\0') == std::string::npos) {
            TextParser text(c.input.c_str());
            ExpectRead(text, c, capture, name + " over a text");
        }
        {
            wxMemoryInputStream whole(c.input.data(), c.input.size());
            // A buffer size of 0 asks for the whole stream at once. A memory stream knows its
            // length, so zero bytes stay in; a stream of unknown size is cut at them, see
            // WholeStreamOfUnknownSizeStopsAtZeroBytes.
            TextParser parser(&whole, 0, 0);
            ExpectRead(parser, c, capture, name + " over a whole stream");
        }
        for (const Window& w : WINDOWS) {
            // A 100-byte window first holds 99 bytes of the stream. A token of 10 bytes is then
            // cut by that end for pads 90 to 98, while pads from 99 put it behind the first fill.
            for (std::size_t pad = 0; pad < 120; ++pad) {
                const std::string bytes = std::string(pad, 'p') + c.input;
                const std::string how = name + " window " + std::to_string(w.bufferSize) + "/" +
                                        std::to_string(w.margin) + " after " + std::to_string(pad);
                wxMemoryInputStream memory(bytes.data(), bytes.size());
                TextParser parser(&memory, w.bufferSize, w.margin);
                parser.Skip(pad);
                ExpectRead(parser, c, capture, how);
                // HasFailure looks at the whole test, so a mismatch found earlier over the text or
                // the whole stream also stops here, after the first window read.
                if (testing::Test::HasFailure()) return;   // one window's report is enough
            }
        }
        // The stream gives 3 bytes per read and reports no size. After 97 padding bytes two bytes
        // of the row still fit into the first 99, so a longer token is put together from several
        // short reads and a refill.
        TrickleInputStream trickle(std::string(97, 'p') + c.input, 3, 0);
        TextParser parser(&trickle, 100, 10);
        parser.Skip(97);
        ExpectRead(parser, c, capture, name + " over a trickling stream");
    }
}

// Readers that print what they read.
Reader SkipSpace(const char* set = nullptr)
{
    // A skip has no result to print; its effect shows in the rest. The capture copies the pointer
    // and not the characters, so sets, delimiters and keywords given to these factories must
    // outlive the reader, as string literals do.
    return [=](TextParser& p) {
        p.SkipSpace(set);
        return std::string();
    };
}
Reader SkipChars(const char* set)
{
    return [=](TextParser& p) {
        p.SkipChars(set);
        return std::string();
    };
}
Reader Word(const char* delims = nullptr, bool skip = true)
{
    return [=](TextParser& p) { return "[" + Escape(p.ReadWord(delims, skip)) + "]"; };
}
Reader EscapedWord()
{
    return [=](TextParser& p) { return "[" + Escape(p.ReadWordEscaped()) + "]"; };
}
Reader Line(int times = 1)
{
    return [=](TextParser& p) {
        std::string out;
        for (int i = 0; i < times; ++i) out += "[" + Utf8(p.ReadLine()) + "]";
        return out;
    };
}
Reader Char(const char* delims = nullptr, bool skip = true)
{
    return [=](TextParser& p) { return std::to_string(p.ReadChar(delims, skip)); };
}
Reader Unsigned(const char* delims = nullptr, bool skip = true)
{
    return [=](TextParser& p) {
        // The 99 is a marker: a refused read that prints 0 has cleared its output, one that prints
        // 99 has left it alone.
        std::uint32_t value = 99;
        const bool ok = p.ReadUnsigned(value, delims, skip);
        return (ok ? "true " : "false ") + std::to_string(value);
    };
}
Reader Int(const char* delims = nullptr, bool skip = true)
{
    return [=](TextParser& p) {
        std::int32_t value = 99;
        const bool ok = p.ReadInt(value, delims, skip);
        return (ok ? "true " : "false ") + std::to_string(value);
    };
}
Reader Float()
{
    return [](TextParser& p) {
        // ReadFloat without a delimiter argument starts right at the cursor, so " 1" is refused.
        // FloatAfter passes the argument, and even a null one turns on the skipping of space and
        // comments.
        float value = 99.0f;
        const bool ok = p.ReadFloat(value);
        return (ok ? "true " : "false ") + Show(value);
    };
}
Reader FloatAfter(const char* delims)
{
    return [=](TextParser& p) {
        float value = 99.0f;
        const bool ok = p.ReadFloat(value, delims);
        return (ok ? "true " : "false ") + Show(value);
    };
}
Reader Floats(std::size_t room, std::size_t count, const char* brackets = nullptr, const char* delims = nullptr,
              bool skip = true)
{
    return [=](TextParser& p) {
        // The values start at -1, so the print shows which elements were written. The guard lies
        // outside the span handed over, and a last number other than -1 means that the reader
        // wrote past its room. A count of 0 sets no limit of its own; the list then ends at the
        // room, at a bracket or at something that is no number.
        std::vector<float> values(room + 1, -1.0f);   // one guard element past the room given
        const std::size_t n = p.ReadFloats(std::span<float>(values.data(), room), count, brackets, delims, skip);
        std::string out = std::to_string(n) + ":";
        for (float v : values) out += " " + Show(v);
        return out;
    };
}
// ReadFloats3, printed as Floats prints a room of three.
Reader Floats3()
{
    return [](TextParser& p) {
        std::array<float, 4> values{-1.0f, -1.0f, -1.0f, -1.0f};   // one guard element past the three
        const std::size_t n = p.ReadFloats3(std::span<float, 3>(values.data(), 3));
        std::string out = std::to_string(n) + ":";
        for (float v : values) out += " " + Show(v);
        return out;
    };
}
Reader Keyword(std::vector<const char*> keywords, const char* delims = nullptr, const char* terminators = nullptr)
{
    return [=](TextParser& p) { return std::to_string(p.ReadKeyword(keywords, delims, terminators)); };
}
Reader Match(const char* keyword, const char* delims = nullptr, const char* terminators = nullptr)
{
    return [=](TextParser& p) { return p.MatchKeyword(keyword, delims, terminators) ? "true" : "false"; };
}

TEST(TextParser, SkipsSpaceAndComments)
{
    CheckCases({
        {"  # note\n  42", SkipSpace(), "", "42"},
        {"/* a */ 7", SkipSpace(), "", "7"},
        {"/* abc", SkipSpace(), "", "c"},   // unterminated: the last byte stays
        {"/* ab ", SkipSpace(), "", ""},     // ... and is skipped when it is space
        {"/*", SkipSpace(), "", ""},
        {"/*/ x", SkipSpace(), "", "x"},     // "/*/" does not close
        {"/**/x", SkipSpace(), "", "x"},
        {"/* a **/ x", SkipSpace(), "", "x"},
        {"/* a * / b */c", SkipSpace(), "", "c"},
        {"# only a comment", SkipSpace(), "", ""},
        {"#a\r\n#b\n  z", SkipSpace(), "", "z"},
        {"  /* c1 */ # c2\n /* c3 */\ttok", SkipSpace(), "", "tok"},
        {"\t\r\n ", SkipSpace(), "", ""},
        {"a /* b */", SkipSpace(), "", "a /* b */"},
        {"/ x", SkipSpace(), "", "/ x"},
        {",,, x", SkipSpace(","), "", " x"},
        {",#c\n, x", SkipSpace(","), "", "\n, x"},   // the line end is not in the set
        {"  # x", SkipChars(" "), "", "# x"},       // SkipChars knows no comments
        {"abba!", SkipChars("ab"), "", "!"},
        {std::string("  \0  x", 6), SkipSpace(), "", std::string("\0  x", 4)},   // a zero byte is no space
    });
}

TEST(TextParser, ReadsWords)
{
    // A quote opens a quoted word just at the start of a token; inside a word it is an ordinary
    // character. Without skipping, a leading space gives an empty word and the cursor stays. The
    // word with 300 letters is longer than any window in WINDOWS, so it has to be collected over
    // several refills.
    CheckCases({
        {"\"two words\" x", Word(), "[two words]", " x"},
        {"Navigation.speed", Word(". \t"), "[Navigation]", ".speed"},
        {"  abc def", Word(), "[abc]", " def"},
        {"", Word(), "[]", ""},
        {"   ", Word(), "[]", ""},
        {" \"open quote", Word(), "[open quote]", ""},
        {"\"\" x", Word(), "[]", " x"},
        {" abc", Word(nullptr, false), "[]", " abc"},
        {"\"q r\"s", Word(nullptr, false), "[q r]", "s"},
        {"a#b/*c*/ d", Word(), "[a#b/*c*/]", " d"},   // comments only start tokens
        {"# c\nword", Word(), "[word]", ""},
        {"word\n", Word(), "[word]", "\n"},
        {"a\"b\" c", Word(), "[a\"b\"]", " c"},
        {std::string("ab\0cd e", 7), Word(), "[ab\\0cd]", " e"},
        {"x" + std::string(300, 'w') + " y", Word(), "[x" + std::string(300, 'w') + "]", " y"},
        {"\"" + std::string(250, 'q') + " q\"", Word(), "[" + std::string(250, 'q') + " q]", ""},
    });
}

// A backslash takes the byte after it along. In the row with an a and two backslashes the second
// is the byte taken, so the quote behind them closes the word; behind a single backslash the quote
// itself is taken and the word runs on.
TEST(TextParser, ReadsQuotedWordsWithEscapedQuotes)
{
    // The escapes stay in the word for the caller to decode; only they keep a quote from ending it.
    CheckCases({
        {"\"say \\\"hi\\\"\" x", EscapedWord(), "[say \\\"hi\\\"]", " x"},
        {"\"a\\\\\" x", EscapedWord(), "[a\\\\]", " x"},
        {"\"C:\\dir\\f\" x", EscapedWord(), "[C:\\dir\\f]", " x"},
        {"\"end\\", EscapedWord(), "[end\\]", ""},
        {"\"open \\\"", EscapedWord(), "[open \\\"]", ""},
        {"plain word", EscapedWord(), "[plain]", " word"},
        {"\"" + std::string(250, 'q') + "\\\"q\"", EscapedWord(), "[" + std::string(250, 'q') + "\\\"q]", ""},
    });
}

TEST(TextParser, DecodesWords)
{
    // Bytes that are no UTF-8 give an empty text, yet the word is consumed: the rest begins at the
    // space behind it. By the text alone a caller cannot tell this from an empty word. Latin-1 has
    // a character for each byte, so there 0xE9 decodes without a partner.
    CheckCases({
        {"  h\xc3\xa9llo x", [](TextParser& p) { return Utf8(p.ReadWordUTF8()); }, "h\xc3\xa9llo", " x"},
        {"\xff\xfe x", [](TextParser& p) { return Utf8(p.ReadWordUTF8()); }, "", " x"},   // not UTF-8
        {"\xe9t\xe9 x", [](TextParser& p) { return Utf8(p.ReadWordLatin1()); }, "\xc3\xa9t\xc3\xa9", " x"},
        {"\"caf\xe9 au lait\"", [](TextParser& p) { return Utf8(p.ReadWordLatin1()); }, "caf\xc3\xa9 au lait", ""},
    });
}

TEST(TextParser, ReadsLines)
{
    // A carriage return and a line feed each end a line, so "a\r\nb" reads as three lines with an
    // empty one between. One read takes the text and one end byte, which leaves the \n in the
    // first row. At the end of the input a read gives an empty line as well.
    CheckCases({
        {"a\r\nb", Line(), "[a]", "\nb"},
        {"a\r\nb", Line(3), "[a][][b]", ""},
        {"line one\nline two", Line(), "[line one]", "line two"},
        {"", Line(), "[]", ""},
        {"no newline", Line(2), "[no newline][]", ""},
        {"\n", Line(), "[]", ""},
        {"caf\xe9\n", Line(), "[caf\xc3\xa9]", ""},
        {"  # not a comment\n", Line(), "[  # not a comment]", ""},
        {std::string(180, 'l') + "\rz", Line(), "[" + std::string(180, 'l') + "]", "z"},
    });
}

TEST(TextParser, ReadsChars)
{
    // ReadChar gives the byte as a signed char: 0xE9 is 233 - 256 = -23, and 0xFF comes out as -1,
    // the value for the end. The position tells those two apart, since the 0xFF has been consumed.
    CheckCases({
        {"  x", Char(), "120", ""},
        {"  x", Char(nullptr, false), "32", " x"},
        {"", Char(), "-1", ""},
        {"   ", Char(), "-1", ""},
        {"\xff" "a", Char(), "-1", "a"},   // 0xFF reads as the end does
        {"\xe9", Char(), "-23", ""},
        {"# c\n y", Char(), "121", ""},
        {";;z", Char(";"), "122", ""},
    });
}

TEST(TextParser, ReadsUnsignedNumbers)
{
    // A refused number puts 0 into the output and leaves the cursor at its first byte, sign
    // included, so another reader can try it. The limit is about the value and not the length:
    // 2^32 - 1 = 4294967295 passes and 2^32 does not, while a long run of leading zeros before 42
    // does no harm.
    CheckCases({
        {"  # note\n  42", Unsigned(), "true 42", ""},
        {"+7 x", Unsigned(), "true 7", " x"},
        {"4294967295", Unsigned(), "true 4294967295", ""},
        {"4294967296", Unsigned(), "false 0", "4294967296"},   // too large: refused, never wrapped
        {"4294967297", Unsigned(), "false 0", "4294967297"},
        {"99999999999999999999999", Unsigned(), "false 0", "99999999999999999999999"},
        {"-1", Unsigned(), "false 0", "-1"},
        {"+x", Unsigned(), "false 0", "+x"},
        {"", Unsigned(), "false 0", ""},
        {"007", Unsigned(), "true 7", ""},
        {"00000000000000000000042", Unsigned(), "true 42", ""},
        {"12abc", Unsigned(), "true 12", "abc"},
        {" 5", Unsigned(nullptr, false), "false 0", " 5"},
        {"::5:", Unsigned(":"), "true 5", ":"},
    });
}

TEST(TextParser, ReadsSignedNumbers)
{
    // The range is not symmetric: 2147483648 is refused, and the same digits behind a minus sign
    // pass. In the last row the two spaces stay skipped although no number follows, so the next
    // reader starts at Hide.
    CheckCases({
        {"/* a */ 7", Int(), "true 7", ""},
        {"-2147483648", Int(), "true -2147483648", ""},
        {"2147483647", Int(), "true 2147483647", ""},
        {"+2147483647", Int(), "true 2147483647", ""},
        {"2147483648", Int(), "false 0", "2147483648"},   // too large: refused, never wrapped
        {"-2147483649", Int(), "false 0", "-2147483649"},
        {"-", Int(), "false 0", "-"},
        {"+-3", Int(), "false 0", "+-3"},
        {"-12,3", Int(), "true -12", ",3"},
        {"-0", Int(), "true 0", ""},
        {"  Hide all", Int(), "false 0", "Hide all"},
    });
}

TEST(TextParser, ReadsFloats)
{
    // The largest float is about 3.40282347e38 and half its spacing about 1.01e31, so
    // 3.40282357e38 lies just past the border to infinity. At the other end half the smallest
    // subnormal is about 7.006e-46, so 7e-46 gives 0 and 8e-46 rounds up. A refused "-" still
    // writes its sign, as -0. The rows on halfway doubles catch a reader that rounds to double and
    // then to float: the second rounding no longer sees on which side of the middle the text was.
    CheckCases({
        {"12", Float(), "true 12", ""},
        {"-0.5", Float(), "true -0.5", ""},
        {".25", Float(), "true 0.25", ""},
        {"3.", Float(), "true 3", ""},
        {"3.x", Float(), "true 3", "x"},
        {"1e3", Float(), "true 1000", ""},
        {"2.5E-2", Float(), "true 0.0250000004", ""},
        {"+5", Float(), "true 5", ""},
        {"-0", Float(), "true -0", ""},
        {"7x", Float(), "true 7", "x"},
        {"7e", Float(), "true 7", ""},       // the exponent mark is consumed without digits
        {"7e+x", Float(), "true 7", "x"},
        {"e5", Float(), "false 0", "e5"},    // an exponent without a mantissa is no number
        {"-e5", Float(), "false -0", "-e5"},
        {"+.e1", Float(), "false 0", "+.e1"},
        {"-", Float(), "false -0", "-"},
        {".", Float(), "false 0", "."},
        {".e5", Float(), "false 0", ".e5"},
        {"-e", Float(), "false -0", "-e"},
        {"", Float(), "false 99", ""},       // at the end out is left alone
        {" 1", Float(), "false 0", " 1"},    // no skipping at the cursor
        {"1.#INF000", Float(), "true inf", ""},
        {"-1.#INF000", Float(), "true -inf", ""},   // what we write for negative infinity
        {"1.#IND000", Float(), "true nan", ""},     // and for NaN
        {"-1.#IND", Float(), "true -nan", ""},
        {"1.#QNAN", Float(), "true nan", ""},
        {"1.#qnan0 x", Float(), "true nan", " x"},
        {"1.#QO", Float(), "true nan", ""},
        {".#INF", Float(), "true inf", ""},
        {"1.#XYZ", Float(), "true inf", "XYZ"},
        {"123456789", Float(), "true 123456792", ""},
        {"0.1", Float(), "true 0.100000001", ""},
        {" , 5", FloatAfter(" ,"), "true 5", ""},
        {"# c\n-4.5e1", FloatAfter(nullptr), "true -45", ""},
        // Values past what the integers of the reader hold saturate or scale; they never wrap.
        {"18446744073709551616", Float(), "true 1.84467441e+19", ""},
        {"100000000000000000000000000000", Float(), "true 1.00000002e+29", ""},
        {"1" + std::string(60, '0'), Float(), "true inf", ""},
        {"-1" + std::string(60, '0'), Float(), "true -inf", ""},
        {"0." + std::string(70, '0') + "1", Float(), "true 0", ""},
        {"0.00000000000000000000000000001234", Float(), "true 1.23399996e-29", ""},
        {"0.1111111111111111111111111111", Float(), "true 0.111111112", ""},
        {"0e50", Float(), "true 0", ""},     // 0 × 10^50 is 0, not 0 × infinity
        {"1e39", Float(), "true inf", ""},
        {"1e-40", Float(), "true 9.9999461e-41", ""},
        {"1e99999999999", Float(), "true inf", ""},
        {"-1e99999999999", Float(), "true -inf", ""},
        {"1e-99999999999", Float(), "true 0", ""},
        {"-1e-99999999999", Float(), "true -0", ""},
        {"0.000000000000000000000000000000000000000000000000000000001e50", Float(), "true 1.00000001e-07", ""},
        {"1000000000000000000000000000000000000000000000000000000000000e-50", Float(), "true 1e+10", ""},
        {"3.40282357e38", Float(), "true inf", ""},            // just past the largest float's half ulp
        {"3.40282346e38", Float(), "true 3.40282347e+38", ""},
        {"7e-46", Float(), "true 0", ""},                      // below half the smallest subnormal
        {"8e-46", Float(), "true 1.40129846e-45", ""},
        // Correctly rounded, where a fraction and a power of ten rounded apart used to miss by one unit.
        {"-3.781860", Float(), "true -3.78186011", ""},
        {"6.882798e+02", Float(), "true 688.279785", ""},
        {"-0.692749023", Float(), "true -0.692749023", ""},   // nine digits name a float exactly
        // Their nearest doubles lie exactly halfway between two floats, the text below or above that.
        {"3.52192485332489", Float(), "true 3.52192473", ""},
        {"0.2434312179684639", Float(), "true 0.243431225", ""},
        {"-0.003629821236245334", Float(), "true -0.00362982112", ""},
        {"123456789012345678", Float(), "true 1.23456791e+17", ""},       // past 2^53
        {"1234567890123456789012", Float(), "true 1.23456783e+21", ""},   // past 19 digits
    });
}

TEST(TextParser, ReadsFloatLists)
{
    // A wrong opening bracket costs the rest of the line, which goes into the message: "[1 2]"
    // logs 1 2] and leaves nothing. A wrong closing one costs a single byte: in "(1 2 3 4 5)" the
    // room ends after 4, the 5 is taken as the bracket, and ) stays. Once the count or the room is
    // reached, separators behind the last number are left unread.
    CheckCases({
        {"(1, 2 3)", Floats(4, 0, "()"), "3: 1 2 3 -1 -1", ""},
        {"[1 2]", Floats(4, 0, "()"), "0: -1 -1 -1 -1 -1", "", "EXPECTED parenthesis\t1 2]"},
        {"", Floats(4, 0, "()"), "0: -1 -1 -1 -1 -1", "", "EXPECTED parenthesis\t"},
        {"(1 2", Floats(4, 0, "()"), "2: 1 2 -1 -1 -1", "", "EXPECTED parenthesis\t"},
        {"(1 2 x)", Floats(4, 0, "()"), "2: 1 2 -1 -1 -1", ")", "EXPECTED parenthesis\t"},
        {"()", Floats(4, 0, "()"), "0: -1 -1 -1 -1 -1", ""},
        {"= (4 5)", Floats(4, 0, "()", "= "), "2: 4 5 -1 -1 -1", ""},
        {"(4 5)", Floats(4, 0, "()", nullptr, false), "2: 4 5 -1 -1 -1", ""},
        {" (4 5)", Floats(4, 0, "()", nullptr, false), "0: -1 -1 -1 -1 -1", "", "EXPECTED parenthesis\t(4 5)"},
        // Never past the room given, whatever the count: the fifth number is left for the closing bracket.
        {"(1 2 3 4 5)", Floats(4, 0, "()"), "4: 1 2 3 4 -1", ")", "EXPECTED parenthesis\t"},
        {"1 2 3 4 5", Floats(2, 9), "2: 1 2 -1", " 3 4 5"},
        {"1,2,,3 x", Floats(4, 0), "3: 1 2 3 -1 -1", "x"},
        {"1 2 3", Floats(4, 2), "2: 1 2 -1 -1 -1", " 3"},
        {"1 2 ) 3", Floats(4, 0), "2: 1 2 -1 -1 -1", ") 3"},
        {"1 # c\n 2 /* d */ 3", Floats(4, 3), "3: 1 2 3 -1 -1", ""},
        {"1 2", Floats(0, 0), "0: -1", "1 2"},
    });
}

// Three numbers read at once, as ReadFloats reads them: each case also runs through windows that cut it
// at every place, where the fast reading must hand over to the refilling one.
TEST(TextParser, ReadsThreeFloatsAtOnce)
{
    // Line ends count as separators, so a missing third number makes the search run on into the
    // next line: "1 2\nvertex 4 5 6" gives 2 with the cursor on vertex, and a caller has to check
    // the count. In "0x10 1 2" the 0 is a whole number and x ends the list; hexadecimal is not
    // read.
    CheckCases({
        {" -9.231400e-02 1.323640e-01 1.822200e-02\n", Floats3(), "3: -0.0923139974 0.132364005 0.0182220004 -1", "\n"},
        {"1 2 3 4", Floats3(), "3: 1 2 3 -1", " 4"},
        {"\t+1.5E+2,-0.25e-1\r\n 7.", Floats3(), "3: 150 -0.0250000004 7 -1", ""},
        {"1,,2 ,\t3\r\nx", Floats3(), "3: 1 2 3 -1", "\r\nx"},
        {"1 # note\n 2 /* c */ 3", Floats3(), "3: 1 2 3 -1", ""},
        {"1 2 /x 3", Floats3(), "2: 1 2 -1 -1", "/x 3"},
        {"1 2", Floats3(), "2: 1 2 -1 -1", ""},                          // the file ends after two numbers
        {"1 2\nvertex 4 5 6", Floats3(), "2: 1 2 -1 -1", "vertex 4 5 6"},   // a missing number
        {"1 2 3.5e", Floats3(), "3: 1 2 3.5 -1", ""},                    // the file ends inside the exponent
        {"1 2 -", Floats3(), "2: 1 2 -1 -1", "-"},                       // ... or after a sign
        {"1 2 ) 3", Floats3(), "2: 1 2 -1 -1", ") 3"},
        {"1 -1.#INF000 1.#IND000 x", Floats3(), "3: 1 -inf nan -1", " x"},
        {"1.#QNAN -1.#QO 2", Floats3(), "3: nan -nan 2 -1", ""},
        {"3.52192485332489 0.2434312179684639 1234567890123456789012", Floats3(),
         "3: 3.52192473 0.243431225 1.23456783e+21 -1", ""},
        {"1e39 -1e-99999999999 0e50", Floats3(), "3: inf -0 0 -1", ""},
        {"0x10 1 2", Floats3(), "1: 0 -1 -1 -1", "x10 1 2"},
        {"", Floats3(), "0: -1 -1 -1 -1", ""},
        {std::string("1 \0 2", 5), Floats3(), "1: 1 -1 -1 -1", std::string("\0 2", 3)},
    });
}

// Number texts of every shape, three at a time, against strtof, which rounds correctly: lengths across
// the 19 digits kept in one integer, mantissas across 2^24 and 2^53, powers of ten across 10^±10 and
// 10^±22, and beyond the float range.
TEST(TextParser, ThreeFloatsRoundAsStrtofDoes)
{
    // A fixed start value makes the sequence, and with it a failure, the same on each run. It must
    // not be 0, as this shift-and-xor step would then give 0 for ever.
    std::uint64_t state = 88172645463325252ull;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::string text;
    std::vector<float> expected;
    for (int k = 0; k < 30'000; ++k) {
        std::string number = next() % 3 == 0 ? "-" : next() % 5 == 0 ? "+" : "";
        const std::size_t digits = 1 + next() % 21;
        // For 3 digits the point takes a value from 0 to 4: 0 puts it before the first digit, 2
        // before the last, and 3 or 4 leave it out. A point thus has a digit behind it whenever it
        // is written.
        const std::size_t point = next() % (digits + 2);   // past the digits: no point
        for (std::size_t d = 0; d < digits; ++d) {
            if (d == point) number += '.';
            // Runs of nines and zeros reach the edges of rounding.
            const std::uint64_t r = next() % 12;
            number += static_cast<char>(r < 10 ? '0' + r : r == 10 ? '9' : '0');
        }
        if (next() % 2) number += (next() % 2 ? "e" : "E") + std::to_string(static_cast<int>(next() % 101) - 50);
        expected.push_back(std::strtof(number.c_str(), nullptr));
        text += number + (k % 3 == 2 ? "\n" : " ");
    }
    TextParser parser(text.c_str());
    // The 30000 numbers divide evenly by three, so k + i stays inside expected.
    for (std::size_t k = 0; k < expected.size(); k += 3) {
        float got[3] = {};
        ASSERT_EQ(parser.ReadFloats3(got), 3u) << k;
        for (std::size_t i = 0; i < 3; ++i) {
            // Comparing bits also tells -0 from 0, which are equal as floats, and allows no error
            // of even one unit.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(expected[k + i]))
                << "number " << k + i << ": " << Show(got[i]) << " for " << Show(expected[k + i]);
        }
    }
}

TEST(TextParser, MatchesKeywords)
{
    // A keyword has to end where the token ends: "offset" does not match off, and "def,x" matches
    // def just when the comma is among the terminators. Case does not count. Without a match the
    // cursor stays at the token, so the same word can be tried against another list.
    CheckCases({
        {"off,", Keyword({"on", "off", nullptr}, nullptr, ","), "1", ","},
        {"offset", Keyword({"on", "off", nullptr}), "-1", "offset"},
        {"  OFF", Keyword({"on", "off", nullptr}), "1", ""},
        {"on\tx", Keyword({"on", "off"}), "0", "\tx"},
        {"# c\n  On", Keyword({"on", "off"}), "0", ""},
        {"b", Keyword({"a", nullptr, "b"}), "-1", "b"},   // the list ends at its null entry
        {"  o", Keyword({"on", "off"}), "-1", "o"},
        {"FOV: 45", Keyword({"PO:", "FLY:", "FOV:", "CID:"}), "2", " 45"},
        {"def x", Match("DEF"), "true", " x"},
        {"define", Match("DEF"), "false", "define"},
        {"de", Match("DEF"), "false", "de"},
        {"def,x", Match("def", nullptr, " \t\n\r,{}[]"), "true", ",x"},
        {"def,x", Match("def"), "false", "def,x"},
    });
}

TEST(TextParser, ReadsRawBytes)
{
    const auto bytes = [](std::uint64_t n) {
        return [=](TextParser& p) {
            std::string out(n + 1, '#');   // one guard byte
            const bool ok = p.ReadBytes(out.data(), n);
            return (ok ? "true " : "false ") + Escape(out);
        };
    };
    const auto ints = [](std::size_t n) {
        return [=](TextParser& p) {
            // The expected numbers are those of a little-endian machine: abcd is 0x64636261 =
            // 1684234849. Seven bytes hold one whole value, and efg stays unread.
            std::vector<std::int32_t> values(n + 1, -1);
            const bool ok = p.ReadRawInts(values.data(), n);
            std::string out = ok ? "true" : "false";
            for (std::int32_t v : values) out += " " + std::to_string(v);
            return out;
        };
    };
    const auto skip = [](std::uint64_t n) {
        return [=](TextParser& p) {
            p.Skip(n);
            return std::string();
        };
    };
    const auto peek = [](std::uint64_t n) {
        return [=](TextParser& p) {
            // GetBuffer looks ahead without consuming, so the rest still begins with the bytes
            // shown. They have to lie in one piece in the window, hence the longest peek below is
            // 90 bytes, within the 99 of the smallest window, while ReadBytes copies 150 across
            // refills.
            const char* at = p.GetBuffer(n);
            return at ? std::string(at, n) : std::string("null");
        };
    };
    // Short input is handled in different ways: ReadRawString fills up with zero bytes to the
    // length asked for, ReadText gives just what there is, and Skip stops at the end.
    // ReadStringUTF8 ends at a zero byte and takes it along.
    CheckCases({
        {"abcdef", bytes(3), "true abc#", "def"},
        {"abc", bytes(5), "false abc###", ""},
        {"", bytes(0), "true #", ""},
        {"  # x", bytes(2), "true   #", "# x"},
        {std::string(150, 'b') + "!", bytes(150), "true " + std::string(150, 'b') + "#", "!"},
        {"ab", [](TextParser& p) { return Escape(p.ReadRawString(5)); }, "ab\\0\\0\\0", ""},
        {"abcdef", [](TextParser& p) { return Escape(p.ReadRawString(4)); }, "abcd", "ef"},
        {"\xe9xyz", [](TextParser& p) { return Utf8(p.ReadText(3)); }, "\xc3\xa9xy", "z"},
        {"ab", [](TextParser& p) { return Utf8(p.ReadText(10)); }, "ab", ""},
        {std::string("h\xc3\xa9\0rest", 8), [](TextParser& p) { return Utf8(p.ReadStringUTF8()); }, "h\xc3\xa9",
         "rest"},
        {"no zero", [](TextParser& p) { return Utf8(p.ReadStringUTF8()); }, "no zero", ""},
        {std::string("\x01\0\0\0\x02\0\0\0x", 9), ints(2), "true 1 2 -1", "x"},
        {"abcdefg", ints(2), "false 1684234849 -1 -1", "efg"},   // the incomplete value stays unread
        {"abc", ints(0), "true -1", "abc"},
        {"abcdef", skip(3), "", "def"},
        {"abc", skip(10), "", ""},
        {"abcdef", peek(3), "abc", "abcdef"},
        {"abc", peek(4), "null", "abc"},
        {std::string(90, 'g'), peek(90), std::string(90, 'g'), std::string(90, 'g')},
    });
}

TEST(TextParser, EmptyInputEndsEveryReader)
{
    // A null text reads like an empty one. The number readers differ in what they leave behind:
    // ReadFloat keeps the 5 in its output, ReadUnsigned sets it to 0. The capacity of 1 is the
    // closing zero byte.
    for (const char* text : {"", static_cast<const char*>(nullptr)}) {
        TextParser parser(text);
        float f = 5.0f;
        std::uint32_t u = 5;
        std::int32_t i = 5;
        char byte = 'x';
        EXPECT_EQ(parser.ReadChar(), -1);
        EXPECT_EQ(parser.ReadWord(), "");
        EXPECT_FALSE(parser.ReadFloat(f));
        EXPECT_EQ(f, 5.0f);
        EXPECT_FALSE(parser.ReadUnsigned(u));
        EXPECT_EQ(u, 0u);
        EXPECT_FALSE(parser.ReadInt(i));
        EXPECT_EQ(parser.ReadLine(), "");
        EXPECT_FALSE(parser.ReadBytes(&byte, 1));
        EXPECT_EQ(parser.GetBuffer(1), nullptr);
        EXPECT_FALSE(parser.FillBuffer(true));
        EXPECT_EQ(parser.Cursor(), parser.End());
        EXPECT_EQ(parser.Capacity(), 1u);
    }
}

// The arguments asked for and the window that results. The capacity counts the zero byte behind
// the data, so a window of 100 holds 99 bytes of the stream.
struct WindowCase {
    std::uint64_t bufferSize, margin;
    std::size_t streamLength;
    std::uint64_t wantCapacity, wantMargin;
};

TEST(TextParser, SizesItsWindow)
{
    const WindowCase cases[] = {
        {8, 1, 1000, 100, 10},       // margin raised to 10, window to ten margins
        {32, 4, 1000, 100, 10},
        {100, 25, 1000, 250, 25},
        {1000, 10, 5000, 1000, 10},
        {100000, 100, 50, 51, 100},  // a shorter stream is read whole and the window shrinks to it
        {100, 10, 0, 1, 10},
        {0, 77, 5000, 5001, 0},      // whole-stream mode
    };
    for (const WindowCase& c : cases) {
        const std::string bytes(c.streamLength, 'z');
        wxMemoryInputStream memory(bytes.data(), bytes.size());
        TextParser parser(&memory, c.bufferSize, c.margin);
        SCOPED_TRACE(testing::Message() << c.bufferSize << "/" << c.margin << " over " << c.streamLength);
        EXPECT_EQ(parser.Capacity(), c.wantCapacity);
        EXPECT_EQ(parser.Margin(), c.wantMargin);
        EXPECT_EQ(std::uint64_t(parser.End() - parser.Cursor()),
                  std::min<std::uint64_t>(c.streamLength, c.wantCapacity - 1));
        EXPECT_EQ(*parser.End(), '\0');
    }
}

TEST(TextParser, ShortStreamIsReadAtConstruction)
{
    const std::string bytes = "alpha beta gamma";
    wxMemoryInputStream memory(bytes.data(), bytes.size());
    // The whole stream fits the first fill, so later refills have nothing to bring. False from
    // FillBuffer means that no new bytes came, not that the window is empty, and reading goes on
    // after it.
    TextParser parser(&memory, 100000, 100);
    EXPECT_EQ(parser.Capacity(), bytes.size() + 1);
    EXPECT_FALSE(parser.FillBuffer(true));   // nothing consumed yet
    EXPECT_EQ(parser.ReadWord(), "alpha");
    EXPECT_FALSE(parser.FillBuffer(true));   // the stream is at its end
    EXPECT_FALSE(parser.FillBuffer(false));
    EXPECT_EQ(parser.ReadWord(), "beta");
    EXPECT_EQ(parser.ReadWord(), "gamma");
    EXPECT_EQ(parser.Position(), bytes.size());
}

TEST(TextParser, CountsEveryByteAcrossRefills)
{
    // Words of varying length over a 100-byte window with a margin of 10: words straddle refills.
    std::string bytes;
    std::vector<std::pair<std::string, std::size_t>> words;   // word and the position after it
    for (int i = 0; bytes.size() < 3000; ++i) {
        bytes += std::string(1 + i % 3, ' ');
        // A word has up to 20 bytes, twice the margin, so the margin alone does not keep it in one
        // piece and ReadWord may have to refill in the middle of it.
        const std::string word = "w" + std::to_string(i) + std::string(i % 17, 'x');
        bytes += word;
        words.emplace_back(word, bytes.size());
    }
    wxMemoryInputStream memory(bytes.data(), bytes.size());
    TextParser parser(&memory, 100, 10);
    for (const auto& [word, after] : words) {
        ASSERT_EQ(parser.ReadWord(), word);
        ASSERT_EQ(parser.Position(), after);
        ASSERT_LE(parser.Offset(), after);
    }
    EXPECT_EQ(parser.ReadWord(), "");
    EXPECT_EQ(parser.Position(), bytes.size());
    // The document has at least 3000 bytes and the window holds 99, so by the end the window must
    // have moved past 2800.
    EXPECT_GT(parser.Offset(), 2800u);
}

TEST(TextParser, CountsLinesAcrossRefills)
{
    // Words on lines of varying length, some ended by "\r\n", some lines holding two words.
    std::string bytes;
    std::vector<std::pair<std::string, std::uint64_t>> words;   // word and its line
    std::uint64_t line = 1;
    for (int i = 0; bytes.size() < 3000; ++i) {
        const std::string word = "w" + std::to_string(i) + std::string(i % 13, 'x');
        bytes += std::string(i % 3, ' ') + word;
        words.emplace_back(word, line);
        // A space after this word puts the next one on the same line. The \r\n written after other
        // words counts as one line end here, although ReadLine would make two lines of it.
        if (i % 4 == 1) {
            bytes += ' ';
        } else {
            bytes += i % 4 == 0 ? "\r\n" : "\n";
            ++line;
        }
    }
    // The line count must not depend on where a refill falls, so bytes that a refill carries over
    // may not be counted again. The 0 reads the whole stream, and the last window is larger than
    // the document.
    for (const std::uint64_t window : {100u, 333u, 0u, 1u << 20}) {
        wxMemoryInputStream memory(bytes.data(), bytes.size());
        TextParser parser(&memory, window, 10);
        parser.CountLines();
        EXPECT_EQ(parser.Line(), 1u);
        for (const auto& [word, at] : words) {
            ASSERT_EQ(parser.ReadWord(), word) << window;
            ASSERT_EQ(parser.Line(), at) << word << " window " << window;
        }
        // Takes in the line end that the final ReadWord left unread; without it Line would be one
        // short when the document ends in a line break.
        parser.SkipSpace();
        EXPECT_EQ(parser.Line(), line) << window;
    }
    TextParser text(bytes.c_str());
    text.CountLines();
    for (const auto& [word, at] : words) {
        ASSERT_EQ(text.ReadWord(), word);
        ASSERT_EQ(text.Line(), at) << word;
    }
}

TEST(TextParser, GetBufferRefillsOrRefuses)
{
    LogCapture capture;
    const std::string bytes(500, 'q');
    wxMemoryInputStream memory(bytes.data(), bytes.size());
    TextParser parser(&memory, 100, 10);
    parser.Skip(95);
    const char* at = parser.GetBuffer(50);   // only 4 unread in the window: a forced refill brings them
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at, parser.Cursor());
    EXPECT_EQ(parser.Position(), 95u);
    EXPECT_EQ(capture.Count(), 0u);
    // More than the capacity of 100 cannot lie in one piece, and asking for it is logged at level
    // 3. Asking for more than is left, as with the 6 below, gives null without a message.
    EXPECT_EQ(parser.GetBuffer(101), nullptr);
    EXPECT_TRUE(capture.Has("<TextParser>GetBuffer: size bigger than buffSize", 3));
    EXPECT_EQ(capture.Count(), 1u);
    parser.Skip(400);
    EXPECT_EQ(parser.GetBuffer(6), nullptr);   // five bytes are left
    EXPECT_NE(parser.GetBuffer(5), nullptr);

    TextParser text("abc");
    capture.Clear();
    // The capacity of "abc" is 4 with its zero byte: a size of 4 is within it and fails quietly, 5
    // is beyond it and is logged.
    EXPECT_EQ(text.GetBuffer(4), nullptr);
    EXPECT_EQ(capture.Count(), 0u);
    EXPECT_EQ(text.GetBuffer(5), nullptr);
    EXPECT_TRUE(capture.Has("<TextParser>GetBuffer: size bigger than buffSize", 3));
}

TEST(TextParser, ReadsWholeStreams)
{
    const std::string bytes = "first \"second word\" 3.5";
    const auto check = [&](TextParser& parser) {
        EXPECT_EQ(parser.Margin(), 0u);
        EXPECT_EQ(parser.Capacity(), bytes.size() + 1);
        EXPECT_EQ(parser.ReadWord(), "first");
        EXPECT_EQ(parser.ReadWord(), "second word");
        float value = 0;
        EXPECT_TRUE(parser.ReadFloat(value, nullptr));
        EXPECT_EQ(value, 3.5f);
        EXPECT_FALSE(parser.FillBuffer(true));
    };
    // The last argument is the size the stream reports, 0 for none. Known, unknown or far too
    // large, it must lead to the same capacity: the bytes that arrived plus one.
    TrickleInputStream known(bytes, 5, bytes.size());
    TextParser fromKnown(&known, 0, 10);
    check(fromKnown);
    TrickleInputStream unknown(bytes, 5, 0);
    TextParser fromUnknown(&unknown, 0, 10);
    check(fromUnknown);
    // A stream may claim any size (an archive entry states its own): only what arrives is kept.
    TrickleInputStream liar(bytes, 5, std::size_t(1) << 60);
    TextParser fromLiar(&liar, 0, 0);
    check(fromLiar);
}

TEST(TextParser, WholeStreamOfUnknownSizeStopsAtZeroBytes)
{
    const std::string bytes("ab\0cd", 5);
    TrickleInputStream unknown(bytes, 100, 0);
    TextParser parser(&unknown, 0, 0);
    EXPECT_EQ(parser.Capacity(), 3u);
    EXPECT_EQ(parser.ReadWord(), "ab");

    // The stream is taken in pieces of 9,999,999 bytes: a zero byte ends only its own piece.
    const std::size_t piece = 9'999'999;
    // The first piece is 5 + 1 + (piece - 6) bytes, the second 3 + 1 + (piece - 4), the third is
    // ee. Up to their zero bytes they give aaaaa, ccc and ee: 10 bytes and a capacity of 11.
    std::string big = "aaaaa" + std::string(1, '\0') + std::string(piece - 6, 'b') + "ccc";
    big += '\0' + std::string(piece - 4, 'd') + "ee";
    TrickleInputStream bigStream(big, 1 << 20, 0);
    TextParser bigParser(&bigStream, 0, 0);
    EXPECT_EQ(bigParser.Capacity(), 11u);
    EXPECT_EQ(bigParser.ReadWord(), "aaaaacccee");
}

TEST(TextParser, FailingStreamEndsTheInput)
{
    const std::string bytes = std::string(250, 'a') + " tail";
    for (std::uint64_t bufferSize : {std::uint64_t(0), std::uint64_t(100)}) {
        // The stream breaks off after 120 of its 255 bytes. What arrived before is still read as a
        // word, then the input counts as ended. At 7 bytes a read those 120 take 18 reads, so the
        // bound of 50 below leaves some room but not enough for a retry loop.
        TrickleInputStream failing(bytes, 7, 0, 120);
        TextParser parser(&failing, bufferSize, 10);
        EXPECT_EQ(parser.ReadWord(), std::string(120, 'a')) << bufferSize;
        EXPECT_EQ(parser.ReadWord(), "") << bufferSize;
        EXPECT_EQ(parser.ReadChar(), -1) << bufferSize;
        EXPECT_LT(failing.reads, 50u) << bufferSize;   // no retrying a broken stream
    }
}

TEST(TextParser, WindowThatCannotBeAllocatedReadsAsEmpty)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reports an impossible allocation instead of failing it";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer reports an impossible allocation instead of failing it";
#endif
#endif
    LogCapture capture;
    const std::string bytes = "word";
    wxMemoryInputStream memory(bytes.data(), bytes.size());
    // Ten margins of 2^62 are more than 64 bits hold. Multiplying would wrap to 2^63; the size is
    // held at 2^64 - 1 = 18446744073709551615 instead, and that allocation fails.
    TextParser parser(&memory, 1, std::uint64_t(1) << 62);
    EXPECT_TRUE(capture.Has("<TextParser>Cannot allocate a buffer of 18446744073709551615 bytes", 1));
    EXPECT_EQ(parser.ReadWord(), "");
    EXPECT_EQ(parser.ReadChar(), -1);
    EXPECT_FALSE(parser.FillBuffer(true));
}

// One pass of every reader over a document, printed with the position after each read.
std::string Transcript(TextParser& parser)
{
    static const char* const KEYWORDS[] = {"on", "off", "PO:", nullptr};
    std::string out;
    // A position that cannot occur, so the first step does not count as idle.
    std::uint64_t lastPosition = ~std::uint64_t(0);
    int idle = 0;
    // Twenty readers take turns, so 40 steps without movement are two full rounds in which none
    // advanced. Since Skip(2) is among them, that means the end of the input. The step limit
    // bounds the loop in other cases.
    for (int step = 0; idle < 40 && step < 100000; ++step) {
        float f = 0;
        std::int32_t i = 0;
        std::uint32_t u = 0;
        float list[3] = {};
        std::int32_t raw[2] = {};
        char bytes[3] = {};
        std::string r;
        switch (step % 20) {
        case 0: parser.SkipSpace(); break;
        case 1: r = parser.ReadWord(); break;
        case 2: r = std::to_string(parser.ReadFloat(f)) + Show(f); break;
        case 3: r = std::to_string(parser.ReadInt(i)) + std::to_string(i); break;
        case 4: r = std::to_string(parser.ReadUnsigned(u)) + std::to_string(u); break;
        case 5:   // lines are long: read one only now and then, so that the other readers see the text
            if (step % 100 == 5) r = Utf8(parser.ReadLine());
            break;
        case 6: r = std::to_string(parser.ReadKeyword(KEYWORDS)); break;
        case 7: r = std::to_string(parser.ReadChar()); break;
        case 8: r = std::to_string(parser.ReadFloats(list, 0, "()")) + Show(list[0]) + Show(list[2]); break;
        case 9: r = parser.ReadWord(" \t\n\r,()", false); break;
        case 10: r = std::to_string(parser.MatchKeyword("off", nullptr, " ,")); break;
        case 11: r = Escape(parser.ReadRawString(3)); break;
        case 12: parser.Skip(2); break;
        case 13: r = Utf8(parser.ReadText(2)); break;
        case 14: r = std::to_string(parser.ReadBytes(bytes, 2)) + bytes; break;
        case 15: r = std::to_string(parser.ReadRawInts(raw, 2)) + std::to_string(raw[0]); break;
        case 16: r = std::to_string(parser.ReadFloat(f, " ,")) + Show(f); break;
        case 17: r = parser.GetBuffer(5) ? std::string(parser.GetBuffer(5), 5) : "null"; break;
        case 18: r = std::to_string(parser.ReadFloats(list, 2)) + Show(list[1]); break;
        case 19: r = Utf8(parser.ReadWordUTF8()); break;
        }
        // The position goes into each line, so two parsers that give the same result but consume
        // different amounts do not pass as equal.
        out += r + "@" + std::to_string(parser.Position()) + "\n";
        idle = parser.Position() == lastPosition ? idle + 1 : 0;
        lastPosition = parser.Position();
    }
    return out;
}

// Builds a document of exactly the given length from pieces that are awkward to split into tokens,
// the same one for the same seed. No piece holds a zero byte, which a parser over a text would
// take for the end.
std::string Document(int seed, std::size_t length)
{
    static const char* const PIECES[] = {
        "word", "\"quoted text\"", "\"", "-12", "+7", "4294967295", "-2147483648", "3.25", "-0.5e-3", ".5",
        "1e9", "1.#INF000", "-1.#IND000", "(1, 2 3)", "(4 5", "[6]", "on", "OFF", "offset", "PO:", "# note\n",
        "/* block */", "/* a * / b */", "/*", "*/", "\r\n", "\n", "\t", ",", "  ", "x.y", "12abc", "e5",
        "0.30000001192092896", "99999999999999999999", "caf\xe9", "#", "/", ")"};
    std::uint32_t state = 2463534242u + static_cast<std::uint32_t>(seed);
    std::string doc;
    while (doc.size() < length) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        doc += PIECES[state % std::size(PIECES)];
        // About half of the pieces get a space behind them; the others run together, so that -12
        // and x.y can make the token -12x.y.
        if (state & 0x100) doc += ' ';
    }
    // Cuts the last piece where needed, so a document may end inside a comment, a quoted text or a
    // number.
    doc.resize(length);
    return doc;
}

TEST(TextParser, StreamReadsAsTheTextDoes)
{
    for (int seed = 0; seed < 6; ++seed) {
        const std::string doc = Document(seed, 2500);
        TextParser text(doc.c_str());
        const std::string want = Transcript(text);
        const auto check = [&](wxInputStream& stream, std::uint64_t bufferSize, std::uint64_t margin) {
            TextParser parser(&stream, bufferSize, margin);
            EXPECT_EQ(Transcript(parser), want) << "seed " << seed << " window " << bufferSize << "/" << margin;
        };
        // These all ask for less than the minimum and so run at 100 bytes with a margin of 10, as
        // SizesItsWindow shows.
        for (std::uint64_t bufferSize = 8; bufferSize <= 32; bufferSize += 8)
            for (std::uint64_t margin = 1; margin <= 4; ++margin) {
                wxMemoryInputStream memory(doc.data(), doc.size());
                check(memory, bufferSize, margin);
            }
        // Different widths put the refills at different places in the same document, so other
        // tokens are cut; the last entry takes the whole stream without refills.
        for (const Window& w : {Window{100, 10}, Window{101, 10}, Window{257, 25}, Window{0, 0}}) {
            wxMemoryInputStream memory(doc.data(), doc.size());
            check(memory, w.bufferSize, w.margin);
        }
        // Three bytes per read: a short read is not the end of the stream, and the parser has to
        // go on asking.
        TrickleInputStream trickle(doc, 3, 0);
        check(trickle, 128, 12);
        if (HasFailure()) return;
    }
}

TEST(TextParser, TruncatedInputReadsAsTheTextDoes)
{
    // Every cut of a document, so that the input ends inside each kind of token.
    const std::string doc = Document(42, 400);
    // The cuts run from the empty text to the whole document. One of up to 99 bytes fits the first
    // fill, longer ones need refills, so the input ends both in a first window and in a later one.
    for (std::size_t length = 0; length <= doc.size(); ++length) {
        const std::string cut = doc.substr(0, length);
        TextParser text(cut.c_str());
        const std::string want = Transcript(text);
        wxMemoryInputStream memory(cut.data(), cut.size());
        TextParser parser(&memory, 8, 1);
        ASSERT_EQ(Transcript(parser), want) << "cut at " << length;
    }
}

}  // namespace
}  // namespace KELO
