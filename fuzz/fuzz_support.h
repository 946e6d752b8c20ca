#pragma once
// What the readers' fuzz targets share: the check that turns a broken promise into a finding, and the
// least helpful stream a reader may be handed, so that every target reads its input both ways.

#include <wx/stream.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace KELO::Fuzz {

// The fuzzer reports an abort as a crash, with the input that caused it.
inline void Check(bool condition)
{
    if (!condition) std::abort();
}

// A stream over the fuzzer's bytes that hides its length, cannot seek and hands out at most chunk
// bytes per system read: a file read out of a compressed container.
class TrickleStream : public wxInputStream {
public:
    TrickleStream(const std::uint8_t* bytes, std::size_t length, std::size_t chunk)
        : data(bytes), size(length), chunk(chunk)
    {
    }
    wxFileOffset GetLength() const override { return wxInvalidOffset; }
    std::size_t GetSize() const override { return 0; }
    bool IsSeekable() const override { return false; }

protected:
    std::size_t OnSysRead(void* out, std::size_t wanted) override
    {
        const std::size_t n = std::min({wanted, chunk, size - pos});
        if (n == 0) {
            m_lasterror = wxSTREAM_EOF;
            return 0;
        }
        std::memcpy(out, data + pos, n);
        pos += n;
        return n;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t chunk;
    std::size_t pos = 0;
};

}  // namespace KELO::Fuzz
