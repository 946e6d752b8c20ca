#pragma once
// The base of every texture image a material can refer to. The loaders (wxWidgets formats, DDS,
// Radiance HDR) derive from it; what the material code needs of any of them is here: whether the image
// holds pixels, and three flags that its alpha test and its loader keep up to date.
//
// Images are shared between threads by counted pointers. A loader sets the flags on the thread that
// creates the image, before it is shared; afterwards they are only read.

#include "scene/countedptr.h"

#include <cstdint>
#include <span>

namespace KELO {

class Image : public CountableCounterTemplate<wxAtomicReferenceCounter> {
public:
    ~Image() override = default;

    // True when the image holds pixels (for a cube map, every face).
    virtual bool IsOk() const = 0;

    // Some alpha value of the image is not 255: the texture is see-through somewhere.
    bool HasAlphaFlag() const { return hasAlpha != 0; }
    // True until the alpha test meets a value of 10 or less, or 245 or more. While it holds, every alpha
    // value is a soft blend and the alpha channel is no use as a cut-out mask.
    bool IsPartialAlphaOnly() const { return partialAlphaOnly != 0; }
    bool IsCubeMap() const { return cubeMap != 0; }

protected:
    explicit Image(bool cubeMap = false) : cubeMap(cubeMap ? 1 : 0) {}
    Image(const Image&) = default;
    Image& operator=(const Image&) = default;

    void SetHasAlphaFlag(bool value) { hasAlpha = value ? 1 : 0; }
    void SetPartialAlphaOnly(bool value) { partialAlphaOnly = value ? 1 : 0; }
    void SetCubeMap(bool value) { cubeMap = value ? 1 : 0; }

    // The alpha test over all alpha values of an image. A value other than 255 sets the has-alpha flag;
    // all 255 leave it as it was. A value of 10 or less or 245 or more clears the partial-alpha flag,
    // which no later scan sets again (a face of a cube map may have cleared it). Returns the has-alpha
    // flag.
    bool ScanAlpha(std::span<const std::uint8_t> alpha);

private:
    std::uint32_t partialAlphaOnly = 1;
    std::uint8_t hasAlpha = 0;
    std::uint8_t cubeMap = 0;
};

}  // namespace KELO
