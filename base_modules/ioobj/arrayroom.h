#pragma once
// Growing the large arrays of an import without one thread's page faults bounding it: the fresh room of
// an array is backed with memory on several threads, then the array grows into it.

#include "platform/platform.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

namespace KELO {

// Fresh memory, at its address, and how much of it.
struct ArrayRoom {
    char* from;
    std::size_t bytes;
};

// The room between an array's size and count elements (none when it holds so many), within its
// capacity.
template <typename T>
ArrayRoom RoomFor(std::vector<T>& array, std::size_t count)
{
    const std::size_t until = std::min(count, array.capacity());
    const std::size_t more = until > array.size() ? until - array.size() : 0;
    return {reinterpret_cast<char*>(array.data() + array.size()), more * sizeof(T)};
}

// Backs the rooms with memory, pieces of them side by side when parallelFor is given (it runs task(0)
// ... task(count - 1) and returns when all have returned). Nothing is written. A room that spans large
// pages asks for them first: a page fault and a zero fill per 2 MB instead of per 4 KB, and fewer
// address-translation misses while the array is filled and read. Its pieces then end on large-page
// boundaries, so that no two threads back the same large page.
inline void PrepareRooms(std::initializer_list<ArrayRoom> rooms,
                         const std::function<void(std::size_t, const std::function<void(std::size_t)>&)>& parallelFor)
{
    constexpr std::size_t PIECE = 1u << 20;
    constexpr std::size_t LARGE_PAGE = Platform::LARGE_PAGE_BYTES;
    std::vector<ArrayRoom> pieces;
    for (const ArrayRoom& room : rooms) {
        const bool large = room.bytes >= LARGE_PAGE && Platform::AdviseLargePages(room.from, room.bytes);
        const std::size_t piece = large ? LARGE_PAGE : PIECE;
        const auto from = reinterpret_cast<std::uintptr_t>(room.from);
        for (std::uintptr_t at = from, end = from + room.bytes; at < end;) {
            const std::uintptr_t next = std::min<std::uintptr_t>(end, at / piece * piece + piece);
            pieces.push_back({room.from + (at - from), static_cast<std::size_t>(next - at)});
            at = next;
        }
    }
    if (parallelFor && pieces.size() > 1)
        parallelFor(pieces.size(), [&](std::size_t k) { Platform::PrepareMemory(pieces[k].from, pieces[k].bytes); });
    else
        for (const ArrayRoom& piece : pieces) Platform::PrepareMemory(piece.from, piece.bytes);
}

// Runs the steps, each on its own, side by side when parallelFor is given (in turn otherwise). Arrays
// whose rooms PrepareRooms backed are resized so: the fill of their new elements is what is left, and
// one thread filling them all in turn would bound the step.
inline void SideBySide(std::initializer_list<std::function<void()>> steps,
                       const std::function<void(std::size_t, const std::function<void(std::size_t)>&)>& parallelFor)
{
    const std::function<void()>* step = steps.begin();
    if (parallelFor && steps.size() > 1)
        parallelFor(steps.size(), [step](std::size_t k) { step[k](); });
    else
        for (const std::function<void()>& each : steps) each();
}

// Resizes the array to count elements (new ones value-initialised, as resize does), its fresh room
// backed with memory first as PrepareRooms does.
template <typename T>
void ResizePrepared(std::vector<T>& array, std::size_t count,
                    const std::function<void(std::size_t, const std::function<void(std::size_t)>&)>& parallelFor)
{
    if (count > array.capacity()) {
        std::vector<T> grown;
        grown.reserve(count);
        grown.assign(array.begin(), array.end());
        array.swap(grown);
    }
    PrepareRooms({RoomFor(array, count)}, parallelFor);
    array.resize(count);
}

}  // namespace KELO
