/*
 * Keeps the installed uploader in an atomic and passes uploads on to it; the caller of Set keeps
 * ownership.
 */
#include "image/textureupload.h"

#include "base/loghelper.h"

#include <atomic>

namespace KELO {
namespace {
std::atomic<TextureUploader*> installedUploader{nullptr};
}  // namespace

TextureUploader* TextureUploader::Set(TextureUploader* uploader) { return installedUploader.exchange(uploader); }

TextureUploader* TextureUploader::Get() { return installedUploader.load(); }

void TextureUploader::Run(std::uint32_t textureName, const TextureUpload& upload)
{
    // The pointer is loaded once, so a Set on another thread cannot make it null between test and
    // call.
    if (TextureUploader* uploader = installedUploader.load())
        uploader->Upload(textureName, upload);
    else
        LogHelper("<TextureUploader>No graphics backend installed, texture not built", LOG_ERROR);
}

}  // namespace KELO
