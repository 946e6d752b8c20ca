/*
 * Allocates and frees raw build memory, with the byte count alone choosing between 64-byte and
 * large-page alignment.
 */
#include "raytracer/core/bvh/buildarray.h"

#include "platform/platform.h"

namespace KELO {

namespace {

constexpr std::size_t LARGE_PAGE = Platform::LARGE_PAGE_BYTES;
constexpr std::align_val_t SMALL_ALIGNMENT{64};

}  // namespace

void* AllocateBuildArray(std::size_t bytes)
{
    if (bytes < LARGE_PAGE) return ::operator new(bytes, SMALL_ALIGNMENT);
    void* array = ::operator new(bytes, std::align_val_t(LARGE_PAGE));
    Platform::AdviseLargePages(array, bytes);
    return array;
}

void FreeBuildArray(void* array, std::size_t bytes) noexcept
{
    // Repeats the allocation's test, because aligned delete must get the alignment that new was
    // given.
    if (bytes < LARGE_PAGE)
        ::operator delete(array, SMALL_ALIGNMENT);
    else
        ::operator delete(array, std::align_val_t(LARGE_PAGE));
}

}  // namespace KELO
