// Drives the STL parser over hostile bytes: from memory, and from a stream that cannot seek and hides
// its length. Both must agree, and every mesh must keep its arrays parallel.
#include "iostl/stlparser.h"

#include "fuzz_support.h"

#include <cstdint>

using KELO::Fuzz::Check;
using KELO::Fuzz::TrickleStream;

// Every corner of every solid, in order.
std::size_t Corners(const KELO::StlFile& file)
{
    std::size_t corners = 0;
    for (const KELO::StlSolid& solid : file.solids) {
        const std::size_t n = solid.positions.size();
        Check(n % 3 == 0 && solid.normals.size() == n && solid.indices.size() == n);
        for (std::size_t k = 0; k < n; ++k) Check(solid.indices[k] == k);
        corners += n;
    }
    return corners;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (bool recompute : {false, true}) {
        KELO::StlFile fromMemory;
        const bool ok = KELO::STLParser(recompute).Parse({reinterpret_cast<const std::byte*>(data), size}, fromMemory);
        const std::size_t corners = Corners(fromMemory);
        Check(ok || (corners == 0 && fromMemory.solids.size() <= 1));
        Check(!fromMemory.binary || (fromMemory.solids.size() == 1 && corners / 3 <= size / KELO::STLParser::FACET_BYTES));
        TrickleStream stream(data, size, 13);
        KELO::StlFile fromStream;
        Check(KELO::STLParser(recompute).Parse(stream, fromStream) == ok);
        Check(Corners(fromStream) == corners && fromStream.solids.size() == fromMemory.solids.size());
    }
    return 0;
}
