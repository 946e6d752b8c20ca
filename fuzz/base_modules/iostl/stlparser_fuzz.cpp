// Drives the STL parser over hostile bytes: from memory, and from a stream that cannot seek and hides
// its length. Both must agree, and every mesh must keep its arrays parallel.
#include "iostl/stlparser.h"

#include <wx/stream.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

class TrickleStream : public wxInputStream {
public:
    TrickleStream(const std::uint8_t* bytes, std::size_t length) : data(bytes), size(length) {}
    wxFileOffset GetLength() const override { return wxInvalidOffset; }
    std::size_t GetSize() const override { return 0; }
    bool IsSeekable() const override { return false; }

protected:
    std::size_t OnSysRead(void* out, std::size_t wanted) override
    {
        const std::size_t n = std::min({wanted, std::size_t(13), size - pos});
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
    std::size_t pos = 0;
};

void Check(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (bool recompute : {false, true}) {
        KELO::StlMesh fromMemory;
        const bool ok = KELO::STLParser(recompute).Parse({reinterpret_cast<const std::byte*>(data), size}, fromMemory);
        const std::size_t corners = fromMemory.positions.size();
        Check(corners % 3 == 0 && fromMemory.normals.size() == corners && fromMemory.indices.size() == corners);
        Check(ok || corners == 0);
        Check(!fromMemory.binary || corners / 3 <= size / KELO::STLParser::FACET_BYTES);
        TrickleStream stream(data, size);
        KELO::StlMesh fromStream;
        Check(KELO::STLParser(recompute).Parse(stream, fromStream) == ok);
        Check(fromStream.positions.size() == corners);
    }
    return 0;
}
