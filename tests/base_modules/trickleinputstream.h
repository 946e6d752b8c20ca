#pragma once
// An input stream over bytes that hides its length, cannot seek and hands out a few bytes per system
// read: a file read out of a compressed container, at its least helpful.

#include <wx/stream.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace KELO::Testing {

class TrickleInputStream : public wxInputStream {
public:
    TrickleInputStream(std::string bytes, std::size_t chunkSize) : data(std::move(bytes)), chunk(chunkSize) {}
    wxFileOffset GetLength() const override { return wxInvalidOffset; }
    std::size_t GetSize() const override { return 0; }
    bool IsSeekable() const override { return false; }

protected:
    std::size_t OnSysRead(void* out, std::size_t size) override
    {
        const std::size_t n = std::min({size, chunk, data.size() - pos});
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
    std::size_t pos = 0;
};

}  // namespace KELO::Testing
