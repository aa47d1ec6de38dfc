// ioremap: kernel views of the RAM and of the board's window.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/mm_calls.h"
#include "sim/harness.h"
#include "support/machine.h"

namespace {

using namespace kernel;
using Ioremap = BootedMachine;

std::uintptr_t address(const void *p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST_F(Ioremap, BoardRangeKeepsItsPageOffsetAndSharesTheBytes)
{
    // The offset 0x5123 lies 0x123 bytes into a page, so 0x2000 bytes touch three pages. The last
    // byte is at 0x5123 + 0x1FFF = 0x7122, the second place checked in the board's memory.
    const unsigned long bus = sim::boardBusAddress() + 0x5123;
    unsigned char *view = static_cast<unsigned char *>(ioremap(bus, 0x2000));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(address(view) & 0xFFF, 0x123u);
    EXPECT_GE(address(view), pageOffset + (64u << 20)) << "the area lies above the directly mapped RAM";
    view[0] = 0x5A;
    view[0x1FFF] = 0x5B;
    EXPECT_EQ(sim::boardMemory()[0x5123], 0x5A);
    EXPECT_EQ(sim::boardMemory()[0x7122], 0x5B);
    iounmap(view);
    EXPECT_EQ(ioremap(bus, 0x2000), view) << "the unmapped place is free again";
}

TEST_F(Ioremap, RamRangeIsTheDirectlyMappedMemory)
{
    unsigned long kernelAddress = __get_free_pages(gfpKernel, 0);
    // Subtracting pageOffset turns the kernel address into the bus address that ioremap takes. The
    // view is a second address for the same page, so a byte written through one is read through
    // the other.
    unsigned char *view = static_cast<unsigned char *>(ioremap(kernelAddress - pageOffset, pageSize));
    ASSERT_NE(view, nullptr);
    EXPECT_NE(address(view), kernelAddress);
    view[100] = 0xC3;
    EXPECT_EQ(static_cast<unsigned char *>(at(kernelAddress))[100], 0xC3);
    // The view goes before the page it shows, so no mapping is left on freed memory.
    iounmap(view);
    free_pages(kernelAddress, 0);
}

// A range must lie wholly in the RAM or wholly in the board's window. Several cases have one end
// inside: "across the board's end" has 0x10 good bytes and 0x10 beyond. The wrapping case would
// end at 0x1000 in 32 bits, so a check of the end address alone would take it for RAM.
TEST_F(Ioremap, RefusesRangesThatAreNeitherRamNorBoard)
{
    const unsigned long board = sim::boardBusAddress();
    struct Case {
        const char *name;
        unsigned long bus, size;
    } cases[] = {
        {"empty", board, 0},
        {"between RAM and board", 0x40000000, pageSize},
        {"in front of the board", board - pageSize, 2 * pageSize},
        {"behind the board", board + (16u << 20), pageSize},
        {"across the board's end", board + (16u << 20) - 0x10, 0x20},
        {"across the RAM's end", (64u << 20) - pageSize, 2 * pageSize},
        {"wrapping around 4 GiB", 0xFFFFF000ul, 0x2000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ioremap(c.bus, c.size), nullptr) << c.name;
}

TEST_F(Ioremap, UnmapOfAnAddressNoViewHasIsReported)
{
    // The log is compared as a whole, so earlier lines have to go first. The bad unmap writes one
    // line and returns.
    sim::clearLog();
    iounmap(at(0xC8000000ul));
    EXPECT_EQ(sim::log(), "iounmap: no mapping at 0xc8000000\n");
}

}  // namespace
