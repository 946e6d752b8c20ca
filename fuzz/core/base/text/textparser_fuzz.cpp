// Drives the text parser over hostile bytes with every reader, through small windows.
//
// The first four bytes choose the window, the margin, the order of the reads and where the input starts
// in the window; the rest is the input.
// Besides crashes and sanitizer reports it checks that a windowed stream reads exactly as a text does
// (while no number is longer than the smallest window could hold).
#include "base/text/textparser.h"
#include "fuzz_support.h"

#include <wx/mstream.h>
#include <wx/stream.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using KELO::Fuzz::TrickleStream;
using KELO::TextParser;

struct Random {
    std::uint32_t state;
    std::uint32_t Next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

std::string Show(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return std::to_string(bits);
}

// One read chosen by op, printed with the stream position after it.
std::string Step(TextParser& parser, std::uint32_t op, std::uint32_t arg, std::uint64_t lead)
{
    static const char* const KEYWORDS[] = {"on", "off", "PO:", "#", "", nullptr};
    static const char* const SETS[] = {nullptr, " ", ",;", " \t\n\r,()", "#/*"};
    const char* set = SETS[arg % std::size(SETS)];
    const bool skip = (arg >> 4) & 1;
    const std::uint64_t n = (arg >> 8) % 64;
    std::string r;
    float f = 0, list[4] = {};
    std::int32_t i = 0, raw[3] = {};
    std::uint32_t u = 0;
    char bytes[64] = {};
    switch (op % 24) {
    case 0: parser.SkipSpace(set); break;
    case 1: parser.SkipChars(set); break;
    case 2: r = parser.ReadWord(set, skip); break;
    case 3: r = parser.ReadWordUTF8(set, skip).utf8_string(); break;
    case 4: r = parser.ReadWordLatin1(set, skip).utf8_string(); break;
    case 5: r = parser.ReadLine().utf8_string(); break;
    case 6: r = std::to_string(parser.ReadChar(set, skip)); break;
    case 7: r = std::to_string(parser.ReadUnsigned(u, set, skip)) + std::to_string(u); break;
    case 8: r = std::to_string(parser.ReadInt(i, set, skip)) + std::to_string(i); break;
    case 9: r = std::to_string(parser.ReadFloat(f)) + Show(f); break;
    case 10: r = std::to_string(parser.ReadFloat(f, set)) + Show(f); break;
    case 11: {
        const std::size_t count = parser.ReadFloats(list, n % 6, (arg & 32) ? "()" : nullptr, set, skip);
        r = std::to_string(count);
        for (float v : list) r += " " + Show(v);
        break;
    }
    case 12: r = std::to_string(parser.ReadKeyword(KEYWORDS, set, (arg & 32) ? ",;" : nullptr)); break;
    case 13: r = std::to_string(parser.MatchKeyword("off", set, (arg & 32) ? ",;" : nullptr)); break;
    case 14: r = std::to_string(parser.ReadBytes(bytes, n)) + std::string(bytes, n); break;
    case 15: r = parser.ReadRawString(n); break;
    case 16: r = parser.ReadText(n).utf8_string(); break;
    case 17: r = parser.ReadStringUTF8().utf8_string(); break;
    case 18: r = std::to_string(parser.ReadRawInts(raw, n % 4)) + std::to_string(raw[0]) + std::to_string(raw[2]);
             break;
    case 19: parser.Skip(n); break;
    case 20: {
        const char* at = parser.GetBuffer(n);
        r = at ? std::string(at, n) : "null";
        break;
    }
    case 21: parser.FillBuffer(skip); break;   // its result depends on the window, not on the input
    case 22: {
        const std::size_t count = parser.ReadFloats3(std::span<float, 3>(list, 3));
        r = std::to_string(count) + " " + Show(list[0]) + " " + Show(list[1]) + " " + Show(list[2]);
        break;
    }
    default: r = parser.ReadWord(nullptr, true); break;
    }
    return r + "@" + std::to_string(parser.Position() - lead);
}

// Whether some number could be longer than the smallest window: then a windowed read may cut it where
// a text does not, and the two need not agree.
bool HasLongNumberRun(const std::string& text)
{
    std::size_t run = 0;
    for (unsigned char c : text) {
        run = std::isalnum(c) || c == '+' || c == '-' || c == '.' || c == '#' ? run + 1 : 0;
        if (run >= 90) return true;
    }
    return false;
}

// Runs the same reads on first and, when given, on second, whose positions trail first's by lead bytes.
void Run(TextParser& first, TextParser* second, std::uint64_t lead, std::uint32_t seed, std::size_t length)
{
    Random random{seed | 1};
    const std::size_t maxSteps = 4 * length + 64;
    std::uint64_t lastPosition = ~std::uint64_t(0);
    int idle = 0;
    for (std::size_t step = 0; step < maxSteps && idle < 64; ++step) {
        const std::uint32_t op = random.Next();
        const std::uint32_t arg = random.Next();
        const std::string got = Step(first, op, arg, lead);
        if (second) {
            const std::string want = Step(*second, op, arg, 0);
            if (got != want) {
                std::fprintf(stderr, "windowed read differs from the text at step %zu (op %u): \"%s\" vs \"%s\"\n",
                             step, op % 24, got.c_str(), want.c_str());
                std::abort();
            }
        }
        idle = first.Position() == lastPosition ? idle + 1 : 0;
        lastPosition = first.Position();
    }
}

// ReadFloats3 must read as ReadFloats(out, 3) does: the same numbers, bit for bit, and the same cursor.
void CompareThreeFloats(TextParser& fast, TextParser& reference)
{
    for (int idle = 0; idle < 4;) {
        float got[3] = {}, want[3] = {};
        const std::size_t n = fast.ReadFloats3(got);
        if (reference.ReadFloats(want, 3) != n || std::memcmp(got, want, n * sizeof(float)) != 0 ||
            fast.Position() != reference.Position()) {
            std::fprintf(stderr, "ReadFloats3 differs from ReadFloats at %llu\n",
                         static_cast<unsigned long long>(reference.Position()));
            std::abort();
        }
        if (n == 0) {
            // Past what is no number, in both.
            idle = fast.ReadChar(nullptr, false) < 0 ? idle + 1 : 0;
            reference.ReadChar(nullptr, false);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4) return 0;
    const std::uint64_t bufferSize = 8 + data[0];
    const std::uint64_t margin = 1 + data[1] % 64;
    const std::uint32_t seed = data[2] * 2654435761u + static_cast<std::uint32_t>(size);
    const std::uint64_t lead = data[3] % 128;
    const std::string bytes(reinterpret_cast<const char*>(data) + 4, size - 4);

    // A windowed stream against the text of the same bytes (up to their first zero byte). The stream
    // starts with blanks that are skipped raw, so that the tokens of even a short input meet the end of
    // the window at every place.
    const std::string text(bytes.c_str());
    {
        const std::string padded = std::string(lead, ' ') + text;
        wxMemoryInputStream memory(padded.data(), padded.size());
        TextParser windowed(&memory, bufferSize, margin);
        windowed.Skip(lead);
        TextParser whole(text.c_str());
        Run(windowed, HasLongNumberRun(text) ? nullptr : &whole, lead, seed, text.size());
    }
    // All the bytes, zero bytes included, through a window fed a few bytes at a time.
    {
        TrickleStream trickle(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 1 + data[1] % 7);
        TextParser windowed(&trickle, bufferSize, margin);
        Run(windowed, nullptr, 0, seed, bytes.size());
    }
    {
        wxMemoryInputStream memory(bytes.data(), bytes.size());
        TextParser windowed(&memory, bufferSize, margin);
        TextParser whole(text.c_str());
        TextParser reference(text.c_str());
        CompareThreeFloats(whole, reference);
        wxMemoryInputStream again(bytes.data(), bytes.size());
        TextParser windowedReference(&again, bufferSize, margin);
        CompareThreeFloats(windowed, windowedReference);
    }
    // Whole-stream mode, with a known size, and now and then with an unknown one.
    {
        wxMemoryInputStream memory(bytes.data(), bytes.size());
        TextParser whole(&memory, 0, margin);
        Run(whole, nullptr, 0, seed, bytes.size());
    }
    if ((data[2] & 3) == 0) {
        TrickleStream trickle(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 1000);
        TextParser whole(&trickle, 0, 0);
        Run(whole, nullptr, 0, seed, bytes.size());
    }
    return 0;
}
