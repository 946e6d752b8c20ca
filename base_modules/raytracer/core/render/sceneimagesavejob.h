#pragma once
// Saves an off-line image on the thread pool, so that the module's thread renders on meanwhile.

#include "image/pixelimagetoolkit.h"
#include "kernel/threads/threadpool.h"

#include <wx/string.h>

namespace KELO {

class RendererHost;

class SceneImageSaveJob : public ThreadPoolJob {
public:
    // picture: bottom row first. The host stays alive while the pool runs jobs (the module outlives
    // the kernel's pool).
    SceneImageSaveJob(PixelPicture picture, const wxString& fileName, RendererHost& host);

    // Writes the file by its extension and posts IMAGE_SAVED with its name; a file that could not be
    // written is logged as an error instead.
    void Run() override;
    // What Run does, for callers without a pool; true when the file was written.
    bool Save();

private:
    PixelPicture picture;
    wxString fileName;
    RendererHost& host;
};

}  // namespace KELO
