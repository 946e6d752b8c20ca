/*
 * Shares one converter between wxWidgets' file functions and FileNameFromBytes, so both decode
 * names alike.
 */
#include "base/text/filenamebytes.h"

#include <wx/strconv.h>

namespace KELO {

namespace {
wxMBConv& ByteExact()
{
    // Static, since wxConvFileName keeps pointing at it.
    static wxMBConvUTF8 conversion(wxMBConvUTF8::MAP_INVALID_UTF8_TO_PUA);
    return conversion;
}
}  // namespace

void UseByteExactFileNames() { wxConvFileName = &ByteExact(); }

wxString FileNameFromBytes(std::string_view bytes) { return wxString(bytes.data(), ByteExact(), bytes.size()); }

}  // namespace KELO
