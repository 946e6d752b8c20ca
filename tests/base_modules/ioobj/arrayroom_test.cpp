#include "ioobj/arrayroom.h"

#include "ioobj/objmerge.h"

#include "base_modules/ioobj/objtesting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace KELO {
namespace {

using Testing::OnFourThreads;

// Backing a room with memory, large pages or not, leaves every byte as it was, inside the room and
// around it: rooms that start and end off page and large-page boundaries, and rooms within one page.
TEST(ArrayRoom, BackingRoomsLeavesTheirBytesAsTheyWere)
{
    constexpr std::size_t BUFFER = 9u << 20;
    const std::unique_ptr<std::uint8_t, decltype(&std::free)> buffer(static_cast<std::uint8_t*>(std::malloc(BUFFER)), &std::free);
    ASSERT_TRUE(buffer);
    std::uint8_t* const bytes = buffer.get();
    for (std::size_t k = 0; k < BUFFER; ++k) bytes[k] = static_cast<std::uint8_t>(k * 131 + (k >> 12));

    struct RoomCase {
        std::size_t offset, bytes;
    };
    const RoomCase cases[] = {
        {0, 0},                             // nothing
        {100, 3000},                        // within one page
        {4093, (1u << 20) + 7},             // a piece and a little
        {(2u << 20) - 1, 2u << 20},         // one large page's size, off its boundary
        {77, (7u << 20) + 4099},            // several large pages
    };
    const auto room = [bytes](const RoomCase& c) { return ArrayRoom{reinterpret_cast<char*>(bytes) + c.offset, c.bytes}; };
    for (const bool threads : {false, true}) {
        const ObjMerge::ParallelFor parallelFor = threads ? ObjMerge::ParallelFor(OnFourThreads) : ObjMerge::ParallelFor();
        for (const RoomCase& c : cases) PrepareRooms({room(c)}, parallelFor);
        PrepareRooms({room(cases[0]), room(cases[1]), room(cases[2]), room(cases[3]), room(cases[4])}, parallelFor);
        std::size_t changed = 0;
        for (std::size_t k = 0; k < BUFFER; ++k) changed += bytes[k] != static_cast<std::uint8_t>(k * 131 + (k >> 12));
        EXPECT_EQ(changed, 0u) << (threads ? "on four threads" : "on one thread");
    }
}

// An array grown into room backed on several threads keeps its elements, and its new ones are zero, as
// resize makes them, also where the room spans large pages.
TEST(ArrayRoom, AGrownArrayKeepsItsElementsAndZeroesTheNewOnes)
{
    for (const std::size_t count : {std::size_t(5000), std::size_t(3u << 20) / 4 + 3}) {
        std::vector<std::uint32_t> array(1000);
        for (std::size_t k = 0; k < array.size(); ++k) array[k] = static_cast<std::uint32_t>(k * 7 + 1);
        ResizePrepared(array, count, OnFourThreads);
        ASSERT_EQ(array.size(), count);
        for (std::size_t k = 0; k < 1000; ++k) ASSERT_EQ(array[k], k * 7 + 1) << "element " << k;
        std::size_t nonZero = 0;
        for (std::size_t k = 1000; k < count; ++k) nonZero += array[k] != 0;
        EXPECT_EQ(nonZero, 0u) << count << " elements";
    }
}

}  // namespace
}  // namespace KELO
