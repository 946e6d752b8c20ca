// Drives the MTL parser, and the texture-name reading of its map statements, over hostile bytes.
#include "ioobj/mtlparser.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KELO::MtlLibrary library;
    KELO::MTLParser("/models/fuzz.mtl").Parse({reinterpret_cast<const std::byte*>(data), size}, library);
    for (const KELO::MtlMaterial& material : library.materials)
        if (!material.imageName.empty() && !material.imageName.StartsWith("/")) std::abort();
    // The option reader on its own, over the whole input as one line.
    KELO::MTLParser::TextureFileName(wxString(reinterpret_cast<const char*>(data), wxConvISO8859_1, size));
    return 0;
}
