/*
 * Maps a file extension or a stored image kind to a new, empty image object. DDS and Radiance
 * classes are built in; the rest goes through one shared creator function that can be replaced at
 * run time.
 */
#include "image/imagefactory.h"

#include "image/imagedds.h"
#include "image/imagehdr.h"

#include <atomic>

namespace KELO {
namespace {
std::atomic<ImageFactory::Creator> fallback{nullptr};
}  // namespace

wxString ImageFactory::Extension(const wxString& path)
{
    // Either separator ends a folder name: paths from models written on Windows keep their backslashes.
    const wxString name = path.AfterLast('/').AfterLast('\\');
    // Searches from the end, so "a.b.dds" gives "dds"; a name ending in a point gives an empty
    // extension.
    const int point = name.Find('.', true);
    return point == wxNOT_FOUND ? wxString() : name.Mid(static_cast<std::size_t>(point) + 1);
}

CountedPtr<Image> ImageFactory::CreateForFile(const wxString& path)
{
    const wxString extension = Extension(path);
    if (extension.IsSameAs("dds", false)) return MakeCounted<ImageDDS>();
    if (extension.IsSameAs("hdr", false)) return MakeCounted<ImageHDR>();
    // Loaded once, so the pointer tested is the one called even if SetFallback replaces it
    // meanwhile.
    const Creator creator = fallback.load();
    return creator ? creator() : CountedPtr<Image>();
}

CountedPtr<Image> ImageFactory::CreateOfKind(ImageKind kind)
{
    switch (kind) {
    case IMAGE_KIND_DDS: return MakeCounted<ImageDDS>();
    case IMAGE_KIND_HDR: return MakeCounted<ImageHDR>();
    case IMAGE_KIND_COMMON: {
        const Creator creator = fallback.load();
        return creator ? creator() : CountedPtr<Image>();
    }
    case IMAGE_KIND_OTHER: break;
    }
    return CountedPtr<Image>();
}

ImageFactory::Creator ImageFactory::SetFallback(Creator creator) { return fallback.exchange(creator); }

ImageFactory::Creator ImageFactory::GetFallback() { return fallback.load(); }

}  // namespace KELO
