#include <GL/glew.h>

#include "gui/services/imagecommon.h"

#include "base/loghelper.h"
#include "gui/graphics/glextensions.h"
#include "gui/graphics/gltextureuploader.h"
#include "image/imagefactory.h"
#include "image/imagepixellimit.h"

#include <wx/file.h>
#include <wx/log.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace KELO {
namespace {

bool Valid(const std::shared_ptr<const wxImage>& picture) { return picture && picture->IsOk(); }

// One picture as the upload of one face: RGB as held, or RGBA interleaved from the alpha channel.
void AddFace(TextureUpload& upload, const wxImage& picture, std::uint32_t target)
{
    if (!picture.IsOk()) return;
    const std::size_t pixels = std::size_t(picture.GetWidth()) * std::size_t(picture.GetHeight());
    TextureImageUpload face;
    face.target = target;
    face.width = picture.GetWidth();
    face.height = picture.GetHeight();
    face.type = GL_UNSIGNED_BYTE;
    if (!picture.HasAlpha()) {
        face.internalFormat = face.format = GL_RGB;
        face.components = 3;
        face.data = std::span<const std::uint8_t>(picture.GetData(), 3 * pixels);
    } else {
        std::vector<std::uint8_t>& rgba = upload.buffers.emplace_back(4 * pixels);
        const std::uint8_t* rgb = picture.GetData();
        const std::uint8_t* alpha = picture.GetAlpha();
        for (std::size_t i = 0; i < pixels; ++i) {
            std::memcpy(rgba.data() + 4 * i, rgb + 3 * i, 3);
            rgba[4 * i + 3] = alpha[i];
        }
        face.internalFormat = face.format = GL_RGBA;
        face.components = 4;
        face.data = rgba;
    }
    upload.images.push_back(face);
}

}  // namespace

ImageCommon::ImageCommon() : Image(IMAGE_KIND_COMMON, false) {}

ImageCommon::ImageCommon(std::unique_ptr<wxImage> picture, bool cubeMap)
    : Image(IMAGE_KIND_COMMON, cubeMap), image(std::move(picture))
{
}

ImageCommon::~ImageCommon() = default;

std::shared_ptr<const wxImage>& ImageCommon::Slot(int side) { return side < 1 ? image : sides[side - 1]; }

const wxImage* ImageCommon::GetImage(int side) const
{
    if (side > IMAGE_SIDE_COUNT - 1) return nullptr;
    return side < 1 ? image.get() : sides[side - 1].get();
}

bool ImageCommon::IsOk() const
{
    if (IsCubeMap())
        for (const std::shared_ptr<const wxImage>& side : sides)
            if (!Valid(side)) return false;
    return Valid(image);
}

int ImageCommon::GetWidth() const { return Valid(image) ? image->GetWidth() : 0; }

int ImageCommon::GetHeight() const { return Valid(image) ? image->GetHeight() : 0; }

PixelView8 ImageCommon::GetPixels8() const
{
    if (!Valid(image)) return {};
    return {image->GetData(), image->HasAlpha() ? image->GetAlpha() : nullptr, image->GetWidth(), image->GetHeight()};
}

std::optional<wxImage> ImageCommon::LoadWxImage(const wxString& path)
{
    if (!wxFileName::FileExists(path)) return std::nullopt;
    // The size the header states is checked before the decoder allocates it. Headers lie at the start;
    // a JPEG's frame header comes after its metadata segments, which rarely reach the end of this much.
    {
        constexpr wxFileOffset HEADER_BYTES = 4 << 20;
        wxLogNull quiet;   // a file that cannot be opened fails below, reported by the caller
        wxFile file(path);
        if (file.IsOpened()) {
            std::vector<std::uint8_t> head(std::size_t(std::clamp<wxFileOffset>(file.Length(), 0, HEADER_BYTES)));
            const ssize_t got = file.Read(head.data(), head.size());
            head.resize(got > 0 ? std::size_t(got) : 0);
            if (!ImageWithinPixelLimit(head, path, wxString())) return std::nullopt;
        }
    }
    const wxBitmapType type =
        ImageFactory::Extension(path).IsSameAs("tga", false) ? wxBITMAP_TYPE_TGA : wxBITMAP_TYPE_ANY;
    wxImage loaded;
    if (!loaded.LoadFile(path, type, 0) || !loaded.IsOk()) return std::nullopt;
    return loaded.Mirror(false);   // the file's first row becomes the texture's last
}

bool ImageCommon::Load(const wxString& path, int side, std::uint32_t flags)
{
    if (side > IMAGE_SIDE_COUNT - 1) return false;
    std::optional<wxImage> loaded = LoadWxImage(path);
    // A failed load leaves the slot's picture as it was: a reload of a file that went bad keeps the
    // texture the materials already show.
    if (!loaded) return false;
    if (flags & IMAGE_FLIP_LEFT_RIGHT) *loaded = loaded->Mirror(true);
    if (flags & IMAGE_FLIP_TOP_BOTTOM) *loaded = loaded->Mirror(false);
    Image::Load(path, side, flags);
    Hold(std::move(*loaded), side);
    return true;
}

bool ImageCommon::Hold(wxImage picture, int side)
{
    if (side >= 1) SetCubeMap(true);
    // Masked before it is held: from then on the picture is only read.
    MaskToAlpha(picture);
    Slot(side) = std::make_shared<const wxImage>(std::move(picture));
    return HasAlpha(true);
}

void ImageCommon::MaskToAlpha(wxImage& picture)
{
    if (picture.IsOk() && picture.HasMask()) {
        // The picture may share its pixels with a caller's wxImage: work on a copy of our own.
        picture = picture.Copy();
        const unsigned char r = picture.GetMaskRed(), g = picture.GetMaskGreen(), b = picture.GetMaskBlue();
        const std::size_t pixels = std::size_t(picture.GetWidth()) * std::size_t(picture.GetHeight());
        const bool newChannel = !picture.HasAlpha();
        if (newChannel) {
            picture.SetAlpha();
            std::memset(picture.GetAlpha(), 255, pixels);
        }
        const unsigned char* rgb = picture.GetData();
        unsigned char* alpha = picture.GetAlpha();
        bool masked = false;
        for (std::size_t i = 0; i < pixels; ++i) {
            if (rgb[3 * i] == r && rgb[3 * i + 1] == g && rgb[3 * i + 2] == b) {
                alpha[i] = 0;
                masked = true;
            }
        }
        if (newChannel && !masked) picture.ClearAlpha();
        picture.SetMask(false);
    }
}

bool ImageCommon::HasAlpha(bool rescan)
{
    if (!Valid(image) || !IsOk() || !image->HasAlpha()) {
        SetHasAlphaFlag(false);
        return false;
    }
    if (!rescan) {
        SetHasAlphaFlag(true);
        return true;
    }
    const std::size_t pixels = std::size_t(image->GetWidth()) * std::size_t(image->GetHeight());
    return ScanAlpha(std::span<const std::uint8_t>(image->GetAlpha(), pixels));
}

bool ImageCommon::SetImage(const wxImage& picture, int side)
{
    if (side > IMAGE_SIDE_COUNT - 1) return false;
    const bool ok = picture.IsOk();
    Hold(picture, side);
    return ok;
}

CountedPtr<Image> ImageCommon::CopyWithSide(const Image& source, int side) const
{
    if (source.GetKind() != IMAGE_KIND_COMMON || side > IMAGE_SIDE_COUNT - 1) return CountedPtr<Image>();
    const auto& other = static_cast<const ImageCommon&>(source);
    const std::shared_ptr<const wxImage>& picture = side < 1 ? other.image : other.sides[side - 1];
    if (!Valid(picture)) return CountedPtr<Image>();
    CountedPtr<ImageCommon> copy(new ImageCommon(*this));
    copy->Slot(side) = picture;
    if (side >= 1) copy->SetCubeMap(true);
    copy->TakeFileName(source, side);
    // A new main picture, or the last side of a cube map, changes what the alpha test finds.
    copy->HasAlpha(true);
    return copy;
}

bool ImageCommon::Save(const wxString& path)
{
    if (!Valid(image)) return false;
    return image->Mirror(false).SaveFile(path);
}

std::optional<wxImage> ImageCommon::FitToDriver(const wxImage& picture, int cubeRequest)
{
    const GLenum proxy = cubeRequest == 1 ? GL_PROXY_TEXTURE_CUBE_MAP : GL_PROXY_TEXTURE_2D;
    const bool alpha = picture.HasAlpha();
    std::optional<wxImage> smaller;
    for (;;) {
        const wxImage& current = smaller ? *smaller : picture;
        glTexImage2D(proxy, 0, alpha ? GL_RGBA8 : GL_RGB8, current.GetWidth(), current.GetHeight(), 0,
                     alpha ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        GLint width = 0;
        glGetTexLevelParameteriv(proxy, 0, GL_TEXTURE_WIDTH, &width);
        if (width != 0) return smaller;
        if (current.GetWidth() < 2 || current.GetHeight() < 2) {
            LogHelper(
                "<ImageCommon::CheckAndFixImageDimensions> GL_PROXY_TEXTURE reports the texture can not be "
                "uploaded into the video memory despite the fact that the texture resolution is very small. "
                "Texture will probably not be shown.",
                LOG_ERROR);
            return smaller;
        }
        LogHelper(
            "<ImageCommon::CheckAndFixImageDimensions> GL_PROXY_TEXTURE reports the texture can not be "
            "uploaded into the video memory. Halving the resolution and trying again.",
            LOG_WARNING);
        // Scale only reads the picture it is given, and makes a new one.
        smaller = current.Scale(current.GetWidth() / 2, current.GetHeight() / 2, wxIMAGE_QUALITY_NORMAL);
    }
}

bool ImageCommon::CheckAndFixImageDimensions(wxImage& picture, int cubeRequest)
{
    std::optional<wxImage> smaller = FitToDriver(picture, cubeRequest);
    if (!smaller) return false;
    picture = *smaller;
    return true;
}

void ImageCommon::BuildOglTexture(std::uint32_t textureName, int cubeRequest, bool mipmaps)
{
    if (mipmaps) EnsureGLEW();
    if (!IsOk()) return;
    const bool cube = cubeRequest == 1;

    // The held pictures are only read here, never changed and never copied: other threads may upload or
    // save the same image meanwhile, and wxImage's reference count is not made for that. A picture too
    // large for the driver goes up from a smaller one of our own; the sides of a cube map then follow
    // the main picture's new size.
    std::vector<const wxImage*> faces{image.get()};
    if (cube)
        for (const std::shared_ptr<const wxImage>& side : sides) faces.push_back(side.get());
    std::vector<wxImage> smaller;
    smaller.reserve(faces.size());
    if (std::optional<wxImage> main = FitToDriver(*image, cube ? 1 : 0)) {
        faces[0] = &smaller.emplace_back(std::move(*main));
        const int width = faces[0]->GetWidth(), height = faces[0]->GetHeight();
        for (std::size_t i = 1; i < faces.size(); ++i)
            if (faces[i] && faces[i]->IsOk() && (faces[i]->GetWidth() != width || faces[i]->GetHeight() != height))
                faces[i] = &smaller.emplace_back(faces[i]->Scale(width, height, wxIMAGE_QUALITY_NORMAL));
    }

    TextureUpload upload;
    upload.bindTarget = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    upload.mipmaps = mipmaps;
    upload.buffers.reserve(faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i)
        if (faces[i]) AddFace(upload, *faces[i], cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(i) : GL_TEXTURE_2D);
    GLTextureUploader::UploadNow(textureName, upload);
}

}  // namespace KELO
