// The page allocator: mem_map, and the buddy allocator's split, merge and
// exhaustion, over a RAM of 8 MiB (2048 pages, the first 256 reserved).
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "support/kernel_calls.h"
#include "sim/harness.h"
#include "support/machine.h"

namespace {

// Each test boots a machine with this small RAM and calls the kernel's page functions on it. A
// returned address is turned into a frame number, and the tests compare that number, the page's
// entry in mem_map and the harness's count of pages in use. Exact frame numbers work because a
// fresh boot leaves the same free blocks, so changing either constant moves the expected frames.
// The death tests run their bad frees in a child process, which leaves the parent's machine as it
// was.
constexpr unsigned reservedPages = 256;
constexpr unsigned ramPages = 2048;

class Pages : public BootedMachine {
protected:
    sim::Options options() const override
    {
        sim::Options small;
        small.ramBytes = ramPages * kernel::pageSize;
        return small;
    }

    // Gives the index into mem_map: 0xC0100000 is 0x100000 above the page offset, hence frame 256.
    // A zero from a failed allocation would wrap to a huge frame, so check for it first.
    static unsigned long frameOf(unsigned long address) { return (address - kernel::pageOffset) / kernel::pageSize; }
    static unsigned long get(unsigned order) { return __get_free_pages(kernel::gfpFs, order); }
};

TEST_F(Pages, TheKernelImageIsReservedAndTheRestIsFree)
{
    constexpr unsigned long reservedBit = 1ul << 10;
    EXPECT_NE(mem_map[0].flags & reservedBit, 0ul);
    EXPECT_NE(mem_map[reservedPages - 1].flags & reservedBit, 0ul);
    EXPECT_EQ(mem_map[reservedPages].flags & reservedBit, 0ul);
    EXPECT_EQ(mem_map[ramPages - 1].flags, 0ul);
    EXPECT_EQ(sim::pagesInUse(), 0u);
}

TEST_F(Pages, SmallAreasSplitTheLowestSmallestBlock)
{
    // Free at boot: 256 (order 8), 512 (order 9), 1024 (order 10).
    struct Step {
        unsigned order;
        unsigned long frame;
    };
    // The first request splits the block at 256 and leaves 257 (order 0), 258 (order 1), 260
    // (order 2), 264 (order 3) and larger pieces. The next three take those pieces. Order 8 then
    // has to split the block at 512, and order 9 the one at 1024. The last step shows that 264 was
    // still waiting.
    const Step steps[] = {{0, 256}, {0, 257}, {1, 258}, {2, 260}, {8, 512}, {9, 1024}, {3, 264}};
    for (const Step &step : steps) {
        unsigned long area = get(step.order);
        ASSERT_NE(area, 0ul);
        EXPECT_EQ(frameOf(area), step.frame) << "order " << step.order;
        EXPECT_EQ(mem_map[step.frame].count, 1) << "the first page of an area is in use once";
    }
    EXPECT_EQ(sim::pagesInUse(), 1u + 1 + 2 + 4 + 256 + 512 + 8);
}

TEST_F(Pages, FreedBuddiesMergeBackIntoTheLargerBlock)
{
    std::vector<unsigned long> small;
    // 256 single pages use up the order-8 block at 256 exactly, so the last one is frame 511.
    for (int i = 0; i < 256; i++)
        small.push_back(get(0));
    EXPECT_EQ(frameOf(small.back()), 511ul);
    // Freed in an order that makes every merge wait for the second buddy.
    for (int i = 0; i < 256; i += 2)
        free_pages(small[i], 0);
    EXPECT_EQ(frameOf(get(1)), 512ul) << "no order-1 block below 512 while the odd pages are held";
    // The area taken in the line above was not kept, so its address is rebuilt from frame 512.
    free_pages(0xC0000000ul + 512 * kernel::pageSize, 1);
    for (int i = 1; i < 256; i += 2)
        free_pages(small[i], 0);
    EXPECT_EQ(sim::pagesInUse(), 0u);
    // Had any merge failed, the lowest free order-8 block would start at 512.
    EXPECT_EQ(frameOf(get(8)), 256ul) << "the 256 single pages merged into one order-8 block";
}

TEST_F(Pages, ExhaustionGivesZeroUntilSomethingIsFreed)
{
    std::vector<unsigned long> areas;
    for (unsigned long area = get(0); area != 0; area = get(0))
        areas.push_back(area);
    EXPECT_EQ(areas.size(), static_cast<std::size_t>(ramPages - reservedPages));
    EXPECT_EQ(sim::pagesInUse(), ramPages - reservedPages);
    EXPECT_EQ(get(0), 0ul);
    // With RAM exhausted this is the one free page, so the next request must return it.
    free_pages(areas[100], 0);
    EXPECT_EQ(get(0), areas[100]);
    for (unsigned long area : areas)
        free_pages(area, 0);
    EXPECT_EQ(sim::pagesInUse(), 0u);
    EXPECT_NE(get(10), 0ul) << "everything merged back";
}

TEST_F(Pages, AnOrderAboveTheLargestFails)
{
    EXPECT_EQ(get(11), 0ul);
    EXPECT_EQ(get(31), 0ul);
    EXPECT_NE(get(10), 0ul);
}

TEST_F(Pages, NewAreasAreNotCleared)
{
    unsigned char *area = reinterpret_cast<unsigned char *>(get(1));
    area[0] = 1;
    area[2 * kernel::pageSize - 1] = 2;
    // The next order-1 request is expected to find these two pages again, with both marks replaced
    // by the fill byte.
    free_pages(reinterpret_cast<unsigned long>(area), 1);
    area = reinterpret_cast<unsigned char *>(get(1));
    EXPECT_EQ(area[0], 0x5a);
    EXPECT_EQ(area[2 * kernel::pageSize - 1], 0x5a);
}

TEST_F(Pages, AnAreaStillReservedOrStillUsedIsNotGivenBack)
{
    unsigned long area = get(0);
    unsigned long frame = frameOf(area);
    mem_map[frame].flags |= 1ul << 10;
    free_pages(area, 0);
    EXPECT_EQ(sim::pagesInUse(), 1u);
    mem_map[frame].flags &= ~(1ul << 10);
    // With a count of 2 the first free only drops one use, and the second gives the page back.
    mem_map[frame].count = 2;
    free_pages(area, 0);
    EXPECT_EQ(sim::pagesInUse(), 1u);
    free_pages(area, 0);
    EXPECT_EQ(sim::pagesInUse(), 0u);
}

TEST_F(Pages, FreeOfNullIsHarmless)
{
    unsigned long held = get(0);
    const auto pages = sim::pagesInUse(), blocks = sim::kmallocInUse();
    free_pages(0, 3);
    EXPECT_EQ(sim::pagesInUse(), pages);
    EXPECT_EQ(sim::kmallocInUse(), blocks);
    free_pages(held, 0);
    EXPECT_EQ(sim::pagesInUse(), 0u);
}

using PagesDeath = Pages;

TEST_F(PagesDeath, FreeingWhatWasNotAllocatedIsABug)
{
    unsigned long area = get(2);
    EXPECT_DEATH(free_pages(area, 1), "BUG: free_pages\\(0xc01[0-9a-f]+, 1\\): not an area of that order");
    EXPECT_DEATH(free_pages(area + kernel::pageSize, 0), "not an area of that order from __get_free_pages");
    EXPECT_DEATH(free_pages(kernel::pageOffset, 0), "not an area of that order");
    EXPECT_DEATH(free_pages(area + 12, 2), "BUG: free_pages\\(0x[0-9a-f]+, 2\\): not a page of RAM");
    EXPECT_DEATH(free_pages(0x1000, 0), "not a page of RAM");
    // The frees above ran in child processes, so the parent still holds the area and can free it
    // once properly.
    free_pages(area, 2);
    EXPECT_DEATH(free_pages(area, 2), "not an area of that order");
}

TEST_F(PagesDeath, ADyingChildDoesNotWriteIntoItsParentsRam)
{
    unsigned char *area = reinterpret_cast<unsigned char *>(get(0));
    area[0] = 1;
    EXPECT_DEATH(
        {
            area[0] = 2;
            std::abort();
        },
        "");
    // The child's write of 2 must stay in the child's own copy of the RAM.
    EXPECT_EQ(area[0], 1);
}

}  // namespace
