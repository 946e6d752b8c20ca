#pragma once
// The compressed sections of a scene stream, read: each section's two size words and its raw deflate
// data come straight from the input; one inflater runs on from section to section, because all sections
// of a run are pieces of one deflate stream, and hands out the section's uncompressed bytes on demand.
//
// Blocks never span sections, so a read that asks for more than the section still holds is a damaged
// stream, not a reason to read on. Large reads inflate straight into their target; small ones are served
// from a staging buffer.
//
// What all sections of a stream inflate to together is bounded as a compressed file is (InflationLimit):
// by the stream's size (or, when that is unknown, the bytes read up to the section's end) and absolutely.
// A section's size words are checked against it before any of its data is read, so a few kilobytes
// that would inflate to gigabytes are refused before they size anything.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <wx/string.h>

struct z_stream_s;

namespace KELO {

class TextParser;

// Whether the parser's input is used up (it refills its window to find out).
bool ParserAtEnd(TextParser& parser);

class KELODeCompressor {
public:
    enum class Section {
        READ,           // a section was read (it may hold no bytes)
        END_OF_INPUT,   // the input ended where a section would start
        DAMAGED,        // a header or data cut short, or sizes that cannot be (logged)
    };

    // The parser outlives the decompressor. streamLength: the input's size when known; fileName names the
    // input in the messages.
    KELODeCompressor(TextParser& parser, std::optional<std::uint64_t> streamLength, const wxString& fileName);
    ~KELODeCompressor();
    KELODeCompressor(const KELODeCompressor&) = delete;
    KELODeCompressor& operator=(const KELODeCompressor&) = delete;

    // Reads the next section from the parser. The inflater goes on with the stream it read so far,
    // unless the last section left compressed bytes unread: then a fresh one starts.
    Section NextSection();
    // The uncompressed bytes of the section not handed out yet.
    std::uint64_t Remaining() const { return std::uint64_t(stagedEnd - stagedPos) + unInflated; }
    // n bytes of the section; false (logged) when the section holds fewer or its data is damaged.
    bool Read(void* out, std::size_t n);
    // The bytes up to the next zero byte, which is consumed; false (logged) when the section ends first.
    bool ReadText(std::string& out);
    // Drops what is left of the section: the stream went back to plain blocks. A later section starts a
    // fresh inflater when this one had data left.
    void Discard();

private:
    // Inflates exactly n bytes of the section into out; false (logged) when the data gives fewer.
    bool Inflate(std::uint8_t* out, std::size_t n);
    bool Stage();
    // After the section's last byte: the data must be used up too.
    void CheckSectionEnd();
    bool Damaged(const char* what);
    // Whether a section of these sizes keeps the stream within its budget; false (logged) when not.
    bool WithinBudget(std::uint64_t compressed, std::uint64_t uncompressed);
    void ResetInflater();

    TextParser& parser;
    const std::optional<std::uint64_t> streamLength;
    const wxString fileName;
    std::uint64_t inflatedTotal = 0;      // the uncompressed sizes of all sections so far
    z_stream_s* inflater = nullptr;
    bool recreate = false;
    bool damaged = false;
    std::vector<std::uint8_t> section;    // the compressed bytes of the current section
    std::uint64_t unInflated = 0;         // uncompressed bytes of the section still in the inflater
    std::vector<std::uint8_t> staged;
    std::size_t stagedPos = 0;
    std::size_t stagedEnd = 0;
};

}  // namespace KELO
