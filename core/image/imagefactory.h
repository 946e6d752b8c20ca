#pragma once
// Chooses the image class for a file by its extension: "dds" is a DDS texture, "hdr" a Radiance image
// (compared without regard to case), and every other file goes to the fallback class, which reads the
// formats of the GUI toolkit's image handlers. The scene model cannot read those formats itself; the GUI
// library installs its class as the fallback at start-up, and until then such files have no class.

#include "base/countedptr.h"
#include "image/image.h"

#include <wx/string.h>

namespace KELO {

class ImageFactory {
public:
    // Makes a new, empty image.
    using Creator = CountedPtr<Image> (*)();

    // An empty image of the class that reads path (then Image::Load it). Null when path needs the
    // fallback and none is installed.
    static CountedPtr<Image> CreateForFile(const wxString& path);
    // An empty image of the class that made images of this kind: DDS, Radiance, or the fallback for
    // IMAGE_KIND_COMMON. Null for IMAGE_KIND_OTHER and when the fallback is needed but not installed.
    static CountedPtr<Image> CreateOfKind(ImageKind kind);
    // The extension of path: the text after the last point of its file name, empty when there is none.
    static wxString Extension(const wxString& path);

    // Installs the class for files that are neither DDS nor Radiance; returns the one it replaces.
    static Creator SetFallback(Creator creator);
    static Creator GetFallback();
};

}  // namespace KELO
