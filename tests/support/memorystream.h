#pragma once
// The bytes a writer left in a memory stream, for comparing with expected file contents.

#include <wx/mstream.h>
#include <wx/stream.h>

#include <string>

namespace KELO::Testing {

inline std::string Contents(wxMemoryOutputStream& stream)
{
    std::string bytes(stream.GetLength(), '\0');
    stream.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// A memory stream for whole models. wxMemoryOutputStream grows its buffer to the exact size on every
// write, and where realloc cannot grow in place (AddressSanitizer's never does) writing megabytes copies
// them again and again; a string grows geometrically.
class StringOutputStream : public wxOutputStream {
public:
    const std::string& Text() const { return text; }

protected:
    size_t OnSysWrite(const void* buffer, size_t size) override
    {
        text.append(static_cast<const char*>(buffer), size);
        return size;
    }
    wxFileOffset OnSysTell() const override { return wxFileOffset(text.size()); }

private:
    std::string text;
};

}  // namespace KELO::Testing
