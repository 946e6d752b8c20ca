#pragma once
// Carries out texture uploads that the images describe (TextureUpload) with the GL calls: level
// images, S3TC blocks as they are, and mip levels from glGenerateMipmap where the driver has it, else
// from GLU's gluBuild2DMipmaps.

#include "image/textureupload.h"

namespace KELO {

class GLTextureUploader : public TextureUploader {
public:
    void Upload(std::uint32_t textureName, const TextureUpload& upload) override;
    // The same without an installed instance: GL code that builds its own uploads calls this.
    static void UploadNow(std::uint32_t textureName, const TextureUpload& upload);
};

}  // namespace KELO
