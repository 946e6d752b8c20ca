#pragma once
// wxWidgets image handler for SGI RGB files, so that every wxImage load that probes the handlers
// (wxBITMAP_TYPE_ANY) reads them too. It reads only; the decoding itself is SgiDecoder's.

#include <wx/image.h>

namespace KELO {

class wxRGBHandler : public wxImageHandler {
public:
    // Name "RGB file", extension "rgb", type wxBITMAP_TYPE_ANY (50), MIME type "image/rgb".
    wxRGBHandler();

    // Decodes the whole stream into image; false (logged) for a file the decoder refuses, and the image
    // is then empty. verbose and index are not used.
    bool LoadFile(wxImage* image, wxInputStream& stream, bool verbose = true, int index = -1) override;
    // The handler cannot write.
    bool SaveFile(wxImage* image, wxOutputStream& stream, bool verbose = true) override;

protected:
    int DoGetImageCount(wxInputStream& stream) override;
    // The first two bytes are 1 and 218, the magic number 474.
    bool DoCanRead(wxInputStream& stream) override;
};

}  // namespace KELO
