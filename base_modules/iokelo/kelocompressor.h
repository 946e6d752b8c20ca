#pragma once
// The compressed sections of a scene stream, written: one raw deflate stream per compression level,
// fed block by block, and cut into sections that each end with a full flush (byte-aligned, the
// compression state reset) and never with a final block, so that a reader can keep one inflater across
// all of them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct z_stream_s;

namespace KELO {

class KELOCompressor {
public:
    // level 1-9.
    explicit KELOCompressor(int level);
    ~KELOCompressor();
    KELOCompressor(const KELOCompressor&) = delete;
    KELOCompressor& operator=(const KELOCompressor&) = delete;

    int Level() const { return level; }
    // Adds bytes to the open section.
    void Deflate(const void* data, std::size_t n);
    // The uncompressed bytes the open section holds.
    std::uint64_t SectionBytes() const { return sectionBytes; }
    // Ends the open section with a full flush and returns its compressed bytes, valid until the next
    // call; the section counts start again at 0.
    std::span<const std::uint8_t> CloseSection();

private:
    void Run(int flush);

    int level;
    z_stream_s* deflater = nullptr;
    std::vector<std::uint8_t> compressed;
    std::size_t compressedSize = 0;
    std::uint64_t sectionBytes = 0;
};

}  // namespace KELO
