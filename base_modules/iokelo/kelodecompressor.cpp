#include "iokelo/kelodecompressor.h"

#include "base/loghelper.h"
#include "base/text/textparser.h"
#include "kernel/io/inflationlimitstream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace KELO {

namespace {

constexpr std::size_t STAGE_BYTES = 64 * 1024;
// Raw deflate cannot expand its input more than about 1032 times (runs of one byte); a section that
// claims more is lying, and must not size anything.
constexpr std::uint64_t MAX_INFLATE_RATIO = 1032;
constexpr std::uint64_t SECTION_SLACK = 1024;
// The compressed bytes of a section are taken in steps of this much at least, so a size word that
// lies costs no more memory than the bytes that are really there.
constexpr std::uint64_t READ_STEP = 1 << 20;

std::uint32_t LE32(const std::uint8_t* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

}  // namespace

bool ParserAtEnd(TextParser& parser)
{
    if (parser.Cursor() < parser.End()) return false;
    parser.FillBuffer(false);
    return parser.Cursor() >= parser.End();
}

KELODeCompressor::KELODeCompressor(TextParser& parser_, std::optional<std::uint64_t> streamLength_, const wxString& fileName_)
    : parser(parser_), streamLength(streamLength_), fileName(fileName_), staged(STAGE_BYTES)
{
    ResetInflater();
}

KELODeCompressor::~KELODeCompressor()
{
    if (inflater) inflateEnd(inflater);
    delete inflater;
}

void KELODeCompressor::ResetInflater()
{
    if (inflater) {
        inflateEnd(inflater);
    } else {
        inflater = new z_stream{};
    }
    *inflater = z_stream{};
    // Raw deflate: the sections carry neither a zlib nor a gzip wrapper.
    if (inflateInit2(inflater, -MAX_WBITS) != Z_OK) damaged = true;
}

bool KELODeCompressor::Damaged(const char* what)
{
    if (!damaged) LogHelper(wxString("<KELODeSerializer>Compressed section damaged: ") + what, LOG_ERROR);
    damaged = true;
    return false;
}

bool KELODeCompressor::WithinBudget(std::uint64_t compressed, std::uint64_t uncompressed)
{
    // Without the stream's size, the bytes it has given up to the end of this section stand in for it.
    const std::uint64_t size = streamLength ? *streamLength : parser.Position() + compressed;
    const std::uint64_t budget = InflationLimit(size);
    inflatedTotal += uncompressed;
    if (inflatedTotal <= budget) return true;
    if (!damaged)
        LogHelper(wxString::Format("<KELODeSerializer>File '%s': its compressed sections inflate to more than %llu bytes, "
                                   "the limit for a stream of %llu bytes (%llu times its size, at most %llu bytes)",
                                   fileName, static_cast<unsigned long long>(budget), static_cast<unsigned long long>(size),
                                   static_cast<unsigned long long>(INFLATION_RATIO_LIMIT),
                                   static_cast<unsigned long long>(INFLATION_ABSOLUTE_LIMIT)),
                  LOG_ERROR);
    damaged = true;
    return false;
}

KELODeCompressor::Section KELODeCompressor::NextSection()
{
    if (damaged) return Section::DAMAGED;
    stagedPos = stagedEnd = 0;
    unInflated = 0;
    std::uint8_t header[8];
    if (ParserAtEnd(parser)) return Section::END_OF_INPUT;
    if (!parser.ReadBytes(header, sizeof header)) {
        Damaged("the input ends inside a section header");
        return Section::DAMAGED;
    }
    const std::uint32_t compressed = LE32(header);
    const std::uint32_t uncompressed = LE32(header + 4);
    if (uncompressed > std::uint64_t(compressed) * MAX_INFLATE_RATIO + SECTION_SLACK) {
        Damaged("its uncompressed size is more than its data can hold");
        return Section::DAMAGED;
    }
    if (!WithinBudget(compressed, uncompressed)) return Section::DAMAGED;
    section.clear();
    // Where the stream's size is known, what is left of it bounds the section: room for all of its bytes
    // at once spares copying them each time the array would grow (a large section was copied about twice
    // over). A section claiming more than is left still grows only as its bytes arrive.
    if (streamLength && parser.Position() <= *streamLength && compressed <= *streamLength - parser.Position())
        section.reserve(compressed);
    while (section.size() < compressed) {
        const std::size_t done = section.size();
        const std::size_t step = std::size_t(std::min<std::uint64_t>(compressed - done, std::max<std::uint64_t>(READ_STEP, done)));
        section.resize(done + step);
        if (!parser.ReadBytes(section.data() + done, step)) {
            Damaged("the input ends inside a section's data");
            return Section::DAMAGED;
        }
    }
    if (recreate) {
        ResetInflater();
        recreate = false;
        if (damaged) return Section::DAMAGED;
    }
    inflater->next_in = section.data();
    inflater->avail_in = static_cast<uInt>(section.size());
    unInflated = uncompressed;
    return Section::READ;
}

bool KELODeCompressor::Inflate(std::uint8_t* out, std::size_t n)
{
    inflater->next_out = out;
    inflater->avail_out = static_cast<uInt>(n);
    int result = Z_OK;
    while (inflater->avail_out > 0) {
        result = inflate(inflater, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            // A final block: whatever follows starts a stream of its own.
            recreate = true;
            break;
        }
        if (result != Z_OK) break;   // Z_BUF_ERROR: the section's data is used up
    }
    const std::size_t produced = n - inflater->avail_out;
    unInflated -= produced;
    if (result == Z_DATA_ERROR || result == Z_NEED_DICT) return Damaged("its data is no valid deflate data");
    if (produced < n) return Damaged("its data ends before its uncompressed size");
    if (unInflated == 0) CheckSectionEnd();
    return true;
}

void KELODeCompressor::CheckSectionEnd()
{
    // A section ends with the empty stored block of a full flush, which the last byte's inflate may
    // not have passed yet: give the inflater the chance to read it, with room for no more than one byte.
    // The inflater may hold bits of the input already, so it is asked even when no byte is left to it.
    bool more = false;
    if (!recreate) {
        std::uint8_t spare;
        inflater->next_out = &spare;
        inflater->avail_out = 1;
        if (inflate(inflater, Z_NO_FLUSH) == Z_STREAM_END) recreate = true;
        more = inflater->avail_out == 0;   // the data holds more than the section's size says
    }
    if (more || inflater->avail_in > 0) {
        const std::uint64_t begin = section.size() - inflater->avail_in;
        LogHelper(wxString::Format("KELODeCompressor::Read(void*, size_t) mis.begin != mis.end : begin = %llu and end = %llu",
                                   static_cast<unsigned long long>(begin), static_cast<unsigned long long>(section.size())),
                  LOG_ERROR);
        recreate = true;
    }
}

void KELODeCompressor::Discard()
{
    if (Remaining() > 0 || inflater->avail_in > 0) recreate = true;
    stagedPos = stagedEnd = 0;
    unInflated = 0;
    inflater->avail_in = 0;
}

bool KELODeCompressor::Stage()
{
    const std::size_t n = std::size_t(std::min<std::uint64_t>(unInflated, STAGE_BYTES));
    stagedPos = 0;
    stagedEnd = 0;
    if (n == 0 || !Inflate(staged.data(), n)) return false;
    stagedEnd = n;
    return true;
}

bool KELODeCompressor::Read(void* out, std::size_t n)
{
    if (damaged) return false;
    if (n > Remaining()) return Damaged("a block runs past the end of its section");
    auto* target = static_cast<std::uint8_t*>(out);
    const std::size_t fromStage = std::min(n, stagedEnd - stagedPos);
    if (fromStage) std::memcpy(target, staged.data() + stagedPos, fromStage);
    stagedPos += fromStage;
    target += fromStage;
    n -= fromStage;
    if (n == 0) return true;
    // What the staging buffer cannot hold goes straight into the target.
    if (n >= STAGE_BYTES) return Inflate(target, n);
    if (!Stage()) return false;
    std::memcpy(target, staged.data(), n);
    stagedPos = n;
    return true;
}

bool KELODeCompressor::ReadText(std::string& out)
{
    out.clear();
    for (;;) {
        if (damaged) return false;
        if (stagedPos == stagedEnd && !Stage()) return unInflated == 0 ? Damaged("a text runs past the end of its section") : false;
        const auto* begin = staged.data() + stagedPos;
        const auto* zero = static_cast<const std::uint8_t*>(std::memchr(begin, 0, stagedEnd - stagedPos));
        if (zero) {
            out.append(reinterpret_cast<const char*>(begin), std::size_t(zero - begin));
            stagedPos += std::size_t(zero - begin) + 1;
            return true;
        }
        out.append(reinterpret_cast<const char*>(begin), stagedEnd - stagedPos);
        stagedPos = stagedEnd;
    }
}

}  // namespace KELO
