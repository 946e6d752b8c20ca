#pragma once
// An input stream over bytes that hands out at most a few bytes per system read and cannot seek: a file
// read out of a compressed container, at its least helpful. It hides its length unless it is told to
// claim one (which may be a lie), and it may fail for good once a given number of bytes were read.

#include <wx/stream.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace KELO::Testing {

class TrickleInputStream : public wxInputStream {
public:
    static constexpr std::size_t NEVER = std::numeric_limits<std::size_t>::max();

    // claimedSize: the size the stream states, 0 for none; failAtByte: the read error comes once that
    // many bytes were handed out.
    TrickleInputStream(std::string bytes, std::size_t chunkSize, std::size_t claimedSize = 0, std::size_t failAtByte = NEVER)
        : data(std::move(bytes)), chunk(chunkSize), claimed(claimedSize), failAt(failAtByte)
    {
    }
    wxFileOffset GetLength() const override { return claimed ? wxFileOffset(claimed) : wxInvalidOffset; }
    std::size_t GetSize() const override { return claimed; }
    bool IsSeekable() const override { return false; }

    std::size_t reads = 0;   // system reads asked for, failed ones included

protected:
    std::size_t OnSysRead(void* out, std::size_t size) override
    {
        ++reads;
        if (pos >= failAt) {
            m_lasterror = wxSTREAM_READ_ERROR;
            return 0;
        }
        const std::size_t n = std::min({size, chunk, data.size() - pos, failAt - pos});
        if (n == 0) {
            m_lasterror = wxSTREAM_EOF;
            return 0;
        }
        std::memcpy(out, data.data() + pos, n);
        pos += n;
        return n;
    }

private:
    std::string data;
    std::size_t chunk;
    std::size_t claimed;
    std::size_t failAt;
    std::size_t pos = 0;
};

}  // namespace KELO::Testing
