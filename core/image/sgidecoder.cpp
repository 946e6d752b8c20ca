/*
 * Turns the bytes of an SGI RGB file into a top-down picture. CanRead looks at the magic number
 * alone; Decode reads the header, proves that the tables and rows it will use lie inside the file,
 * and only then allocates and fills the picture one image row at a time. Run-length rows go
 * through ExpandRow, verbatim ones are copied. Failures pass through Fail, which logs the reason
 * and returns false.
 */
#include "image/sgidecoder.h"

#include "base/loghelper.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace KELO {
namespace {

constexpr std::uint16_t MAGIC = 474;

// Numbers in the file are big-endian: the bytes 2 and 128 give 2 * 256 + 128 = 640.
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
// The first byte is cast because shifted by 24 it could reach the sign bit of an int; the other
// three stay well inside one.
std::uint32_t U32(const std::uint8_t* p) { return std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

bool Fail(const char* text)
{
    LogHelper(text, LOG_ERROR);
    return false;
}

// Expands one run-length row into x bytes. Each run starts with a byte whose low 7 bits count pixels
// (0 ends the row): with the top bit set that many bytes follow, else one byte repeated.
bool ExpandRow(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t x)
{
    // filled never exceeds x, so x - filled below cannot wrap round. With x = 5 the bytes 0x83 10
    // 20 30 0x02 7 0x00 give the row 10 20 30 7 7.
    std::size_t at = 0, filled = 0;
    while (at < in.size()) {
        const std::uint8_t code = in[at++];
        const std::size_t count = code & 0x7F;
        if (count == 0) break;
        if (count > x - filled) return Fail("RGB: Run-length row is longer than the image width.");
        if (code & 0x80) {
            if (count > in.size() - at) return Fail("RGB: Run-length row runs past its data.");
            std::memcpy(out + filled, in.data() + at, count);
            at += count;
        } else {
            // A repeat code may be the last byte of the row, with no value after it.
            if (at >= in.size()) return Fail("RGB: Run-length row runs past its data.");
            std::memset(out + filled, in[at++], count);
        }
        filled += count;
    }
    // Input that ends without a 0 byte is accepted too, as is a row that fills fewer than x bytes;
    // the caller has zeroed the rest.
    return true;
}

}  // namespace

bool SgiDecoder::CanRead(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 2 && U16(bytes.data()) == MAGIC;
}

bool SgiDecoder::Decode(std::span<const std::uint8_t> bytes, SgiPicture& out, std::uint64_t maxPixels)
{
    // The header fields read below end at byte 11, so 12 bytes are enough until the tables and
    // rows are checked.
    if (bytes.size() < 12) return Fail("RGB: File is too short for its header.");
    const std::uint8_t* head = bytes.data();
    if (U16(head) != MAGIC) return Fail("RGB: Not an SGI image file.");
    const bool runLength = head[2] == 1;
    if (head[3] != 1) return Fail("RGB: Only 8 bits per channel are supported.");
    // Held in 64 bits, so that products such as 3 * x * y cannot overflow: each factor read from
    // the file is at most 65535.
    const std::uint64_t x = U16(head + 6), y = U16(head + 8);
    // No channel count means one channel. The file stores all of its channels; four are read at most.
    const std::uint64_t z = std::max<std::uint16_t>(U16(head + 10), 1);
    if (x == 0 || y == 0) return Fail("RGB: Image has no pixels.");
    if (x * y > maxPixels) return Fail("RGB: Image is too large.");
    const std::uint64_t used = std::min<std::uint64_t>(z, 4);
    const std::uint64_t size = bytes.size();

    // Tables and rows are checked against the file before anything is allocated for the picture.
    const std::uint64_t tableStart = HEADER_BYTES;
    if (runLength) {
        // There are two tables of y * z four-byte entries, hence 8 bytes per entry. With y = 2 and
        // z = 3 the offsets start at byte 512 and the lengths at 536. The size test comes first,
        // as the subtraction would wrap for a shorter file.
        if (size < HEADER_BYTES || (size - HEADER_BYTES) / 8 < y * z)
            return Fail("RGB: Row tables run past the end of the file.");
        for (std::uint64_t entry = 0; entry < y * used; ++entry) {
            const std::uint64_t offset = U32(head + tableStart + 4 * entry);
            const std::uint64_t length = U32(head + tableStart + 4 * (y * z + entry));
            // Testing the offset first keeps size - offset from wrapping; adding offset and length
            // is avoided altogether.
            if (offset > size || length > size - offset) return Fail("RGB: Row data lies outside the file.");
        }
    } else if (size < HEADER_BYTES || (size - HEADER_BYTES) / x / y < used) {
        return Fail("RGB: File is shorter than its rows.");
    }

    std::vector<std::uint8_t> rows;   // one row of each used channel, x bytes each
    // Filled locally and moved to out at the very end, so a failure halfway leaves the caller's
    // picture untouched.
    SgiPicture picture;
    try {
        rows.resize(used * x);
        picture.rgb.resize(3 * x * y);
        if (used == 2 || used == 4) picture.alpha.resize(x * y);
    } catch (const std::bad_alloc&) {
        return Fail("RGB: Out of memory.");
    }
    for (std::uint64_t row = 0; row < y; ++row) {
        for (std::uint64_t channel = 0; channel < used; ++channel) {
            std::uint8_t* dst = rows.data() + channel * x;
            // Channels are stored one after another, each with all its rows: with y = 2, row 1 of
            // channel 2 is entry 5.
            const std::uint64_t entry = row + channel * y;
            if (!runLength) {
                std::memcpy(dst, head + HEADER_BYTES + entry * x, x);
                continue;
            }
            // The buffer still holds the previous image row, which would show through where a
            // run-length row ends early.
            std::memset(dst, 0, x);
            const std::uint64_t offset = U32(head + tableStart + 4 * entry);
            const std::uint64_t length = U32(head + tableStart + 4 * (y * z + entry));
            if (!ExpandRow(bytes.subspan(offset, length), dst, x)) return false;
        }
        // Files store the bottom row first.
        const std::uint64_t target = (y - 1 - row) * x;
        // A channel the file lacks points at the first one, so no pointer leaves the buffer; with
        // one or two channels the grey value goes into red, green and blue.
        const std::uint8_t* c0 = rows.data();
        const std::uint8_t* c1 = rows.data() + (used > 1 ? x : 0);
        const std::uint8_t* c2 = rows.data() + (used > 2 ? 2 * x : 0);
        const std::uint8_t* c3 = rows.data() + (used > 3 ? 3 * x : 0);
        const bool colour = used >= 3;
        for (std::uint64_t i = 0; i < x; ++i) {
            std::uint8_t* rgb = picture.rgb.data() + 3 * (target + i);
            rgb[0] = c0[i];
            rgb[1] = colour ? c1[i] : c0[i];
            rgb[2] = colour ? c2[i] : c0[i];
            if (used == 2) picture.alpha[target + i] = c1[i];
            if (used == 4) picture.alpha[target + i] = c3[i];
        }
    }
    picture.width = static_cast<std::uint32_t>(x);
    picture.height = static_cast<std::uint32_t>(y);
    out = std::move(picture);
    return true;
}

}  // namespace KELO
