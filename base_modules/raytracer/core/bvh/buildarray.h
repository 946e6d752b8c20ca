#pragma once
// The allocation of a hierarchy's large arrays: its triangle records, the builders' references, the
// binary and the wide nodes. An array of a few megabytes or more starts on a large-page boundary and
// asks for large pages before anything is written to it, so that a build takes far fewer page faults
// and the traversal far fewer address-translation misses.

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace KELO {

// bytes of uninitialised memory, aligned to at least 64 bytes; throws std::bad_alloc as new does. Freed
// with FreeBuildArray and the same byte count.
void* AllocateBuildArray(std::size_t bytes);
void FreeBuildArray(void* array, std::size_t bytes) noexcept;

// The per-triangle arrays' allocator. An element that an array grows by is left uninitialised (the
// records are plain floats, which whoever sizes the array writes), so that the threads of a build are
// the first to write each page, side by side, instead of one thread zeroing the whole array before them.
template <class T>
struct BuildArrayAllocator {
    using value_type = T;
    BuildArrayAllocator() = default;
    template <class U>
    BuildArrayAllocator(const BuildArrayAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(AllocateBuildArray(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { FreeBuildArray(p, n * sizeof(T)); }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const BuildArrayAllocator<U>&) const noexcept
    {
        return true;
    }
};

template <class T>
using BuildArray = std::vector<T, BuildArrayAllocator<T>>;

}  // namespace KELO
