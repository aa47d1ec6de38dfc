// Physical page areas: sizes and orders, failures, address conversion and
// the marks in the page descriptors.
#include "drivers/Linux/osal/pageMarks.h"
#include "osal/pages.h"
#include "services.h"

// The kernel's page descriptor as this kernel lays it out: the flags word,
// then the usage counter. One per page, indexed by physical address >> 12.
struct PageDescriptor {
    unsigned long flags;
    int count;
};
extern "C" PageDescriptor *mem_map;

namespace {

constexpr unsigned long kReserved = 0x400;

PageDescriptor &pageOf(Pointer address, UInt32 page = 0)
{
    return mem_map[((support::W(address) - 0xC0000000u) >> 12) + page];
}

class PageAreas : public BootedMachine {};

TEST_F(PageAreas, SizeIsRoundedToPowerOfTwoPagesAndFreedByTheSameOrder)
{
    struct Case {
        UInt32 size;
        UInt32 rounded;
        UInt32 pages;
    };
    const Case cases[] = {
        {1, 4096, 1},      {4096, 4096, 1},   {4097, 8192, 2},
        {5000, 8192, 2},   {8192, 8192, 2},   {12288, 16384, 4},
        {16385, 32768, 8}, {1u << 20, 1u << 20, 256},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        const UInt32 pages = sim::pagesInUse();
        UInt32 size = c.size;
        Pointer area = allocPhysicalArea(&size, 0);
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(size, c.rounded);
        EXPECT_EQ(support::W(area) % 4096, 0u);
        EXPECT_EQ(sim::pagesInUse() - pages, c.pages);
        // The caller's original size names the same order as the rounded one.
        freePhysicalArea(area, c.size);
        EXPECT_EQ(sim::pagesInUse(), pages);
    }
}

TEST_F(PageAreas, FailedAllocationStillRoundsTheSize)
{
    const UInt32 pages = sim::pagesInUse();
    UInt32 size = 5000;

    sim::failAfter(sim::Fault::Pages, 1);
    EXPECT_EQ(allocPhysicalArea(&size, 0), nullptr);
    EXPECT_EQ(size, 8192u);
    EXPECT_EQ(sim::pagesInUse(), pages);
}

TEST_F(PageAreas, SizesOutsideTheRangeAreRefusedUntouched)
{
    const UInt32 refused[] = {0, 0x80000001u, 0xFFFFFFFFu};
    for (UInt32 request : refused) {
        SCOPED_TRACE(request);
        const UInt32 pages = sim::pagesInUse();
        UInt32 size = request;
        EXPECT_EQ(allocPhysicalArea(&size, 0), nullptr);
        EXPECT_EQ(size, request);
        EXPECT_EQ(sim::pagesInUse(), pages);
    }
}

TEST_F(PageAreas, FragmentedAreaCountsEveryPageAndAPlainOneOnlyItsFirst)
{
    for (UInt32 fragment : {0u, 1u}) {
        SCOPED_TRACE(fragment);
        const UInt32 pages = sim::pagesInUse();
        UInt32 size = 16384;
        Pointer area = allocPhysicalArea(&size, fragment);
        ASSERT_NE(area, nullptr);
        for (UInt32 page = 0; page < 4; page++)
            EXPECT_EQ(pageOf(area, page).count, page == 0 || fragment ? 1 : 0) << "page " << page;
        freePhysicalArea(area, size);
        EXPECT_EQ(sim::pagesInUse(), pages);
    }
}

TEST_F(PageAreas, ReserveAndUnreserveChangeOnlyTheReservedFlagOfTheAreasPages)
{
    UInt32 size = 32768;
    Pointer area = allocPhysicalArea(&size, 0);
    ASSERT_NE(area, nullptr);
    // Other flags set on the pages and on the first page behind the reserved range.
    for (UInt32 page = 0; page < 8; page++)
        pageOf(area, page).flags |= 0x9 | (page << 12);
    unsigned long before[8];
    for (UInt32 page = 0; page < 8; page++)
        before[page] = pageOf(area, page).flags;

    mm_reserve_block(area, 3 * 4096);
    for (UInt32 page = 0; page < 8; page++)
        EXPECT_EQ(pageOf(area, page).flags, page < 3 ? before[page] | kReserved : before[page]) << page;
    mm_unreserve_block(area, 3 * 4096);
    for (UInt32 page = 0; page < 8; page++)
        EXPECT_EQ(pageOf(area, page).flags, before[page]) << page;

    mm_reserve_block(area, 0);
    EXPECT_EQ(pageOf(area).flags, before[0]);

    for (UInt32 page = 0; page < 8; page++)
        pageOf(area, page).flags = before[page] & ~(0x9ul | (page << 12));
    freePhysicalArea(area, size);
}

TEST(AddressConversion, BusAddressesAreKernelAddressesShiftedByTheDirectMapping)
{
    struct ToBus {
        UInt32 kernel;
        UInt64 bus;
    };
    const ToBus toBus[] = {
        {0xC0001000u, 0x1000}, {0, 0}, {0xC0000000u, 0}, {0xFFFFF000u, 0x3FFFF000u}, {0x10u, 0x40000010u},
    };
    for (const ToBus &c : toBus)
        EXPECT_EQ(mirkKernelAddrToBusAddr(support::P(c.kernel)), c.bus) << std::hex << c.kernel;

    struct ToKernel {
        UInt64 bus;
        UInt32 kernel;
    };
    const ToKernel toKernel[] = {
        {0x1000, 0xC0001000u}, {0x100000000ull, 0}, {0xFFFFFFFF00000000ull, 0},
        {0xFFFFFFFF00001000ull, 0xC0001000u}, {0x3FFFF000u, 0xFFFFF000u}, {0x40000010u, 0x10u},
    };
    for (const ToKernel &c : toKernel)
        EXPECT_EQ(support::W(mirkBusAddrToKernelAddr(c.bus)), c.kernel) << std::hex << c.bus;
}

}  // namespace
