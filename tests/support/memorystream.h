#pragma once
// The bytes a writer left in a memory stream, for comparing with expected file contents.

#include <wx/mstream.h>

#include <string>

namespace KELO::Testing {

inline std::string Contents(wxMemoryOutputStream& stream)
{
    std::string bytes(stream.GetLength(), '\0');
    stream.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

}  // namespace KELO::Testing
