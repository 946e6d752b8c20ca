#pragma once
// What a compressed file may inflate to. A gzip file or a zip entry of a megabyte can inflate to a
// gigabyte of coordinates, which a reader would hold in full before it found anything wrong; so the bytes
// that come out of the decompression are bounded by the size of the file on disk and absolutely. The
// same budget bounds the compressed sections of the scene stream.

#include <wx/stream.h>
#include <wx/string.h>

#include <cstdint>

namespace KELO {

// Real models compress a few times; the ratio leaves ample room above that.
inline constexpr std::uint64_t INFLATION_RATIO_LIMIT = 64;
// What any file may inflate to, whatever its size.
inline constexpr std::uint64_t INFLATION_ABSOLUTE_LIMIT = std::uint64_t(4) << 30;
// A small file may inflate to this much whatever the ratio says.
inline constexpr std::uint64_t INFLATION_SLACK = 64 * 1024;

// The most bytes that compressedBytes may inflate to.
inline std::uint64_t InflationLimit(std::uint64_t compressedBytes)
{
    if (compressedBytes >= (INFLATION_ABSOLUTE_LIMIT - INFLATION_SLACK) / INFLATION_RATIO_LIMIT) return INFLATION_ABSOLUTE_LIMIT;
    return compressedBytes * INFLATION_RATIO_LIMIT + INFLATION_SLACK;
}

// The decompressed bytes of a file, up to InflationLimit of its size on disk. Past the limit it logs once,
// naming the limit and the file, gives no further byte and reports a read error.
class InflationLimitStream : public wxFilterInputStream {
public:
    // Owns source. fileName and compressedBytes: the file on disk and its size.
    InflationLimitStream(wxInputStream* source, const wxString& fileName, std::uint64_t compressedBytes);

    // The file inflated to more than its limit: what was read of it is incomplete.
    bool Exceeded() const { return exceeded; }
    std::uint64_t Limit() const { return limit; }

    size_t GetSize() const override { return m_parent_i_stream->GetSize(); }

protected:
    size_t OnSysRead(void* buffer, size_t size) override;
    wxFileOffset OnSysTell() const override { return wxFileOffset(delivered); }

private:
    const wxString fileName;
    const std::uint64_t compressedBytes;
    const std::uint64_t limit;
    std::uint64_t delivered = 0;
    bool exceeded = false;
};

}  // namespace KELO
