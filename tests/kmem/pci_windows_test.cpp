// PCI windows into the calling process and into kernel space.
#include <algorithm>
#include <vector>

#include "kmem_fixture.h"
#include "osal/pages.h"

namespace {

using namespace kmem;
using PciWindows = LoadedModule;

// Maps board memory and kernel buffers through bus addresses, then checks the windows from both
// sides: the process's list of mapped ranges and the bytes seen through them. Each window is
// unmapped with the address and size used by the caller, not with page-rounded ones. The failure
// cases check that a refused request leaves no range behind. Kernel windows are tested last and
// have their own unmap call, which takes only the address.
TEST_F(PciWindows, UserWindowCoversWholePagesAtAMultipleOfItsLength)
{
    // The page count depends on the offset as well as the size: 2 bytes at 0x2FFF touch two pages,
    // and 0x3000 bytes at 0x5010 end at 0x8010 and so need four.
    struct Case {
        UInt32 offset, size, pages;
    } cases[] = {
        {0x1234, 0x100, 1},
        {0x0000, 0x3000, 3},
        {0x2FFF, 2, 2},
        {0x5010, 0x3000, 4},
        {0x0000, 0x1000, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.offset << " + " << c.size);
        sim::boardMemory()[c.offset] = 0x21;
        sim::boardMemory()[c.offset + c.size - 1] = 0x22;
        UInt32 user = mirkMapPciAreaToUser(sim::boardBusAddress() + c.offset, c.size);
        ASSERT_NE(user, 0u);
        const UInt32 len = c.pages * kPage;
        const UInt32 base = user & ~(kPage - 1);
        EXPECT_EQ(user & (kPage - 1), c.offset & (kPage - 1));
        // The alignment is to the window's own length, even when that is no power of two: a
        // three-page window starts at a multiple of 0x3000.
        EXPECT_EQ(base % len, 0u);
        EXPECT_EQ(ranges(), (std::vector<Range>{{base, base + len}}));
        EXPECT_EQ(bytes(user)[0], 0x21);
        EXPECT_EQ(bytes(user)[c.size - 1], 0x22);
        // This must follow the check of the last byte, because in the two-byte case index 1 is
        // that byte.
        bytes(user)[1] = 0x23;
        EXPECT_EQ(sim::boardMemory()[c.offset + 1], 0x23);

        EXPECT_EQ(mirkUnmapPciAreaFromUser(user, c.size), 0u);
        EXPECT_TRUE(ranges().empty());
    }
}

TEST_F(PciWindows, UnmapRemovesExactlyItsWindow)
{
    const UInt32 bus = sim::boardBusAddress();
    UInt32 first = mirkMapPciAreaToUser(bus + 0x1234, 0x100);
    UInt32 second = mirkMapPciAreaToUser(bus + 0x2000, 0x1000);
    UInt32 third = mirkMapPciAreaToUser(bus + 0x3000, 0x3000);
    ASSERT_TRUE(first && second && third);
    const UInt32 firstBase = first & ~(kPage - 1);
    std::vector<Range> others{{second, second + 0x1000}, {third, third + 0x3000}};
    // ranges() reports in address order, which need not be the order of mapping.
    std::sort(others.begin(), others.end());
    ASSERT_EQ(ranges().size(), 3u);

    EXPECT_EQ(mirkUnmapPciAreaFromUser(first, 0x100), 0u);
    EXPECT_EQ(ranges(), others);
    EXPECT_FALSE(sim::mapped(sim::currentProcess(), firstBase));
    // Writing after the first unmap shows that the third window still reaches the board, not
    // merely that its range is listed.
    sim::boardMemory()[0x3000] = 0x66;
    EXPECT_EQ(bytes(third)[0], 0x66);
    EXPECT_EQ(mirkUnmapPciAreaFromUser(second, 0x1000), 0u);
    EXPECT_EQ(mirkUnmapPciAreaFromUser(third, 0x3000), 0u);
    EXPECT_TRUE(ranges().empty());
}

TEST_F(PciWindows, BusAddressOfAKernelBufferShowsItsPages)
{
    KmemBuffer buffer;
    ASSERT_EQ(kmemAllocBuffer(8192, 0, &buffer), 0u);
    // Offset 0x1010 lies in the buffer's second page, so the window must follow the bus address
    // beyond the first page.
    bytes(buffer.kernelAddress)[0x1010] = 0x7E;
    UInt32 user = mirkMapPciAreaToUser(buffer.busAddress + 0x1010, 1);
    ASSERT_NE(user, 0u);
    EXPECT_EQ(bytes(user)[0], 0x7E);
    EXPECT_EQ(mirkUnmapPciAreaFromUser(user, 1), 0u);
    EXPECT_EQ(kmemFreeBuffer(&buffer), 0u);
}

// RAM that no live buffer owns is never shown to a process: the pages may
// be free, the kernel's own or reused by then.
TEST_F(PciWindows, UserWindowOverRamOnlyInsideALiveBuffer)
{
    KmemBuffer buffer;
    ASSERT_EQ(kmemAllocBuffer(2 * kPage, 0, &buffer), 0u);
    const UInt32 bus = UInt32(buffer.busAddress);
    UInt32 areaSize = kPage;
    Pointer area = allocPhysicalArea(&areaSize, 0);
    ASSERT_NE(area, nullptr);
    struct Case {
        const char *what;
        UInt32 bus, size;
    } refused[] = {
        {"a page area that is no kernel buffer", W(area) + 0x40000000u, 0x10},
        {"past the buffer's end", bus + kPage, kPage + 1},
        {"in front of the buffer", bus - 1, 2},
        {"the kernel's own pages", 0x1000, 0x10},
    };
    for (const Case &c : refused)
        EXPECT_EQ(mirkMapPciAreaToUser(c.bus, c.size), 0u) << c.what;
    EXPECT_TRUE(ranges().empty());
    UInt32 whole = mirkMapPciAreaToUser(bus, 2 * kPage);
    EXPECT_NE(whole, 0u) << "the whole buffer";
    EXPECT_EQ(mirkUnmapPciAreaFromUser(whole, 2 * kPage), 0u);
    EXPECT_EQ(kmemFreeBuffer(&buffer), 0u);
    EXPECT_EQ(mirkMapPciAreaToUser(bus, 0x10), 0u) << "a freed buffer";
    freePhysicalArea(area, areaSize);
    EXPECT_TRUE(ranges().empty());
}

TEST_F(PciWindows, UserWindowFailuresLeaveNothingMapped)
{
    // The fault is meant for the next call alone; the refusals after it come from their arguments.
    sim::failAfter(sim::Fault::Mmap, 1);
    EXPECT_EQ(mirkMapPciAreaToUser(sim::boardBusAddress(), 0x100), 0u) << "no room for the window";
    EXPECT_EQ(mirkMapPciAreaToUser(0x90000000u, 0x100), 0u) << "bus addresses that are neither RAM nor board";
    // 0x10 + 0xFFFFFFF8 already exceeds 32 bits, so an end computed in 32 bits would wrap to a low
    // address.
    EXPECT_EQ(mirkMapPciAreaToUser(sim::boardBusAddress() + 0x10, 0xFFFFFFF8u), 0u) << "a range past 4 GiB";
    EXPECT_EQ(mirkMapPciAreaToUser(sim::boardBusAddress(), 0), 0u) << "no bytes, no page";
    EXPECT_TRUE(ranges().empty());
    EXPECT_EQ(zemGetThreadContext()->errors.count, 0u) << "window failures report nothing";

    UInt32 code = 0;
    sim::Task *task = sim::spawn("kernel thread", [&] {
        code = mirkUnmapPciAreaFromUser(0x60000000u, 0x1000);
        return int(mirkMapPciAreaToUser(sim::boardBusAddress(), 0x100));
    });
    sim::run();
    ASSERT_TRUE(sim::finished(task));
    EXPECT_EQ(sim::exitCode(task), 0) << "a kernel thread has no user space to map into";
    // -22 is the kernel's -EINVAL, returned here as an unsigned word.
    EXPECT_EQ(code, UInt32(-22));
}

TEST_F(PciWindows, UnmapOfAnUnalignedMisfitRangeIsTheKernelsRefusal)
{
    EXPECT_EQ(mirkUnmapPciAreaFromUser(0x60000010u, 0xFFFFFFFFu), UInt32(-22)) << "a range past 4 GiB";
    EXPECT_EQ(mirkUnmapPciAreaFromUser(0x60000000u, 0), UInt32(-22)) << "no bytes";
}

TEST_F(PciWindows, KernelWindowKeepsTheOffsetAndSharesTheBoardsBytes)
{
    const UInt64 bus = 0x100000000ull + sim::boardBusAddress() + 0x1234;  // the high word is not used
    unsigned char *view = bytes(mirkMapPciAreaToKernel(bus, 0x100));
    ASSERT_NE(view, nullptr);
    // Pages are 4096 bytes, so of the offset 0x1234 only 0x234 survives in the address.
    EXPECT_EQ(W(view) & (kPage - 1), 0x234u);
    view[0] = 0x19;
    EXPECT_EQ(sim::boardMemory()[0x1234], 0x19);
    mirkUnmapPciAreaFromKernel(view);
    // Getting the same address again depends on the unmap just before; a window still held would
    // push the new one elsewhere.
    EXPECT_EQ(bytes(mirkMapPciAreaToKernel(bus, 0x100)), view) << "the unmap gave the place back";
    mirkUnmapPciAreaFromKernel(view);

    EXPECT_EQ(mirkMapPciAreaToKernel(0x90000000u, 0x100), nullptr);
    EXPECT_EQ(mirkMapPciAreaToKernel(sim::boardBusAddress(), 0), nullptr);
}

}  // namespace
