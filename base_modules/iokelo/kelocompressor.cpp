/*
 * Compresses the bytes of a scene stream into one growing buffer and hands them out section by
 * section. Deflate feeds input and CloseSection flushes; both leave the loop over zlib to Run,
 * which appends at compressedSize.
 */
#include "iokelo/kelocompressor.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace KELO {

KELOCompressor::KELOCompressor(int level_) : level(level_), deflater(new z_stream{})
{
    // Raw deflate: no zlib or gzip wrapper around the sections.
    if (deflateInit2(deflater, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        // A constructor that throws gets no destructor call, so the z_stream must be freed here.
        delete deflater;
        throw std::bad_alloc();
    }
    // Run grows the buffer by doubling, so it must not start out empty.
    compressed.resize(64 * 1024);
}

KELOCompressor::~KELOCompressor()
{
    deflateEnd(deflater);
    delete deflater;
}

void KELOCompressor::Run(int flush)
{
    for (;;) {
        if (compressedSize == compressed.size()) compressed.resize(compressed.size() * 2);
        deflater->next_out = compressed.data() + compressedSize;
        // zlib counts in 32-bit uInt, so each call is offered at most 1 GiB of room.
        deflater->avail_out = static_cast<uInt>(std::min<std::size_t>(compressed.size() - compressedSize, 1u << 30));
        const uInt room = deflater->avail_out;
        deflate(deflater, flush);
        compressedSize += room - deflater->avail_out;
        // Done when the input is taken and, for a flush, the output had room to spare.
        if (deflater->avail_in == 0 && deflater->avail_out != 0) return;
    }
}

void KELOCompressor::Deflate(const void* data, std::size_t n)
{
    auto* bytes = static_cast<const std::uint8_t*>(data);
    sectionBytes += n;
    while (n > 0) {
        const std::size_t step = std::min<std::size_t>(n, 1u << 30);
        deflater->next_in = const_cast<Bytef*>(bytes);
        deflater->avail_in = static_cast<uInt>(step);
        Run(Z_NO_FLUSH);
        bytes += step;
        n -= step;
    }
}

std::span<const std::uint8_t> KELOCompressor::CloseSection()
{
    deflater->next_in = nullptr;
    deflater->avail_in = 0;
    Run(Z_FULL_FLUSH);
    const std::span<const std::uint8_t> section(compressed.data(), compressedSize);
    // Only the count is reset. The bytes stay in the buffer, which keeps the returned span
    // readable until new output overwrites them.
    compressedSize = 0;
    sectionBytes = 0;
    return section;
}

}  // namespace KELO
