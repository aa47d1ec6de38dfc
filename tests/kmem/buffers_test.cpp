// Kernel buffers: sizes, user mappings placed at a multiple of the size,
// bytes shared by the user, the kernel and the bus, unmapping whatever the
// processes did to their windows, failures, and calls from a process that
// does not own the mapping.
#include <algorithm>
#include <cstring>
#include <vector>

#include "kmem_fixture.h"
#include "osal/pages.h"

namespace {

using namespace kmem;
using Buffers = LoadedModule;

TEST_F(Buffers, SizeIsRoundedToAPowerOfTwoNumberOfPages)
{
    struct Case {
        UInt32 size, rounded;
    } cases[] = {{1, 4096}, {4096, 4096}, {4097, 8192}, {5000, 8192}, {12288, 16384}, {65536, 65536}};
    for (const Case &c : cases) {
        UInt32 pagesBefore = sim::pagesInUse();
        KmemBuffer buffer;
        ASSERT_EQ(kmemAllocBuffer(c.size, 0, &buffer), 0u) << c.size;
        EXPECT_EQ(buffer.size, c.rounded) << c.size;
        EXPECT_EQ(buffer.userAddress, 0u) << c.size;
        EXPECT_EQ(W(buffer.kernelAddress) % kPage, 0u) << c.size;
        EXPECT_EQ(buffer.busAddress, UInt64(W(buffer.kernelAddress) + 0x40000000u)) << c.size;
        EXPECT_EQ(sim::pagesInUse(), pagesBefore + c.rounded / kPage) << c.size;
        EXPECT_EQ(kmemFreeBuffer(&buffer), 0u);
        EXPECT_EQ(sim::pagesInUse(), pagesBefore) << c.size;
    }
}

// A one-page window mapped first leaves the reservations of the buffers
// behind it at places that are not multiples of their sizes, so that both
// ends of a reservation are given back.
TEST_F(Buffers, UserMappingSitsAtAMultipleOfTheSizeAndNothingElseStays)
{
    UInt32 window = mirkMapPciAreaToUser(sim::boardBusAddress(), 1);
    ASSERT_NE(window, 0u);
    const Range windowRange{window, window + kPage};
    for (UInt32 size : {8192u, 4096u, 16384u, 5000u, 65536u}) {
        KmemBuffer buffer;
        ASSERT_EQ(kmemAllocBuffer(size, 1, &buffer), 0u) << size;
        ASSERT_NE(buffer.userAddress, 0u);
        EXPECT_EQ(buffer.userAddress % buffer.size, 0u) << size;
        std::vector<Range> expected{windowRange, {buffer.userAddress, buffer.userAddress + buffer.size}};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ranges(), expected) << size;
        EXPECT_EQ(kmemFreeBuffer(&buffer), 0u);
        EXPECT_EQ(ranges(), std::vector<Range>{windowRange}) << size;
    }
    EXPECT_EQ(mirkUnmapPciAreaFromUser(window, 1), 0u);
}

TEST_F(Buffers, UserKernelAndBusSeeTheSameBytes)
{
    KmemBuffer buffer;
    ASSERT_EQ(kmemAllocBuffer(3 * kPage, 1, &buffer), 0u);
    unsigned char *user = bytes(buffer.userAddress);
    unsigned char *kernel = bytes(buffer.kernelAddress);
    for (UInt32 i = 0; i < buffer.size; i += 97)
        user[i] = static_cast<unsigned char>(i / 97);
    for (UInt32 i = 0; i < buffer.size; i += 97)
        ASSERT_EQ(kernel[i], static_cast<unsigned char>(i / 97)) << i;
    kernel[buffer.size - 1] = 0xEE;
    EXPECT_EQ(user[buffer.size - 1], 0xEE);

    unsigned char *bus = bytes(mirkMapPciAreaToKernel(buffer.busAddress, buffer.size));
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(bus[97], 1);
    EXPECT_EQ(bus[buffer.size - 1], 0xEE);
    mirkUnmapPciAreaFromKernel(bus);
    EXPECT_EQ(kmemFreeBuffer(&buffer), 0u);
}

TEST_F(Buffers, UnmapRemovesTheMappingOnceAndKeepsThePages)
{
    UInt32 pagesBefore = sim::pagesInUse();
    KmemBuffer buffer;
    ASSERT_EQ(kmemAllocBuffer(8192, 1, &buffer), 0u);
    const UInt32 user = buffer.userAddress;
    bytes(user)[10] = 0x3C;
    EXPECT_EQ(kmemUnmapBuffer(&buffer), 0u);
    EXPECT_EQ(buffer.userAddress, 0u);
    EXPECT_EQ(pages(user, 8192), (std::vector<bool>{false, false}));
    EXPECT_EQ(bytes(buffer.kernelAddress)[10], 0x3C);

    KmemBuffer copy = buffer;
    EXPECT_EQ(kmemUnmapBuffer(&buffer), 0u) << "a buffer without mapping";
    EXPECT_EQ(std::memcmp(&copy, &buffer, sizeof buffer), 0);
    EXPECT_EQ(mappings(), 0);
    EXPECT_EQ(kmemFreeBuffer(&buffer), 0u);
    EXPECT_EQ(sim::pagesInUse(), pagesBefore);
}

TEST_F(Buffers, NoPagesLeavesTheRecordUntouched)
{
    for (UInt32 mapToUser : {0u, 1u}) {
        KmemBuffer buffer;
        std::memset(&buffer, 0xA7, sizeof buffer);
        KmemBuffer before = buffer;
        sim::failAfter(sim::Fault::Pages, 1);
        EXPECT_EQ(kmemAllocBuffer(5000, mapToUser, &buffer), KMEM_NO_BUFFER);
        int line = 0;
        EXPECT_TRUE(raisedAt(&line));
        EXPECT_EQ(std::memcmp(&before, &buffer, sizeof buffer), 0);
        EXPECT_EQ(mappings(), 0);
    }
    KmemBuffer buffer;
    EXPECT_EQ(kmemAllocBuffer(0, 0, &buffer), KMEM_NO_BUFFER) << "a size of 0 gets no pages";
}

TEST_F(Buffers, NoRoomForTheWindowGivesThePagesBack)
{
    int pagesLine = 0, windowLine = 0;
    KmemBuffer buffer;
    sim::failAfter(sim::Fault::Pages, 1);
    ASSERT_EQ(kmemAllocBuffer(4096, 1, &buffer), KMEM_NO_BUFFER);
    ASSERT_TRUE(raisedAt(&pagesLine));

    UInt32 pagesBefore = sim::pagesInUse();
    sim::failAfter(sim::Fault::Mmap, 1);
    EXPECT_EQ(kmemAllocBuffer(16384, 1, &buffer), KMEM_NO_BUFFER);
    ASSERT_TRUE(raisedAt(&windowLine));
    EXPECT_NE(windowLine, pagesLine) << "the window has a raise site of its own";
    EXPECT_EQ(buffer.userAddress, 0u);
    EXPECT_EQ(sim::pagesInUse(), pagesBefore);
    EXPECT_EQ(mappings(), 0);

    KmemBuffer fromThread;
    sim::Task *task = sim::spawn("kernel thread", [&] { return int(kmemAllocBuffer(4096, 1, &fromThread)); });
    sim::run();
    ASSERT_TRUE(sim::finished(task));
    EXPECT_EQ(sim::exitCode(task), 1) << "a kernel thread has no user space to map into";
    EXPECT_EQ(sim::pagesInUse(), pagesBefore);
}

// The buffer's pages are reused by the next allocation of that size: a user
// page still showing them would let the process read the kernel's data.
// Whatever the process did to its window before, unmapping or freeing the
// buffer leaves none of its pages mapped, and nothing else of the process
// goes with them.
struct WindowChange {
    const char *name;
    UInt32 unmapFrom, unmapPages;   // pages of the window the process gives back first
    bool pciWindow;                 // the process maps the buffer's bus address once more
};

// By its name: GoogleTest would otherwise print the bytes, padding included.
void PrintTo(const WindowChange &change, std::ostream *out) { *out << change.name; }

class BufferWindows : public LoadedModule, public testing::WithParamInterface<WindowChange> {};

TEST_P(BufferWindows, NoPageOfTheBufferStaysMapped)
{
    const WindowChange &change = GetParam();
    for (bool freeIt : {false, true}) {
        UInt32 pagesBefore = sim::pagesInUse();
        KmemBuffer buffer;
        ASSERT_EQ(kmemAllocBuffer(4 * kPage, 1, &buffer), 0u);
        const UInt32 user = buffer.userAddress;
        if (change.unmapPages != 0) {
            ASSERT_EQ(mirkUnmapPciAreaFromUser(user + change.unmapFrom * kPage, change.unmapPages * kPage), 0u);
        }
        if (change.pciWindow) {
            ASSERT_NE(mirkMapPciAreaToUser(buffer.busAddress, buffer.size), 0u);
        }
        UInt32 board = mirkMapPciAreaToUser(sim::boardBusAddress(), kPage);
        ASSERT_NE(board, 0u);

        EXPECT_EQ(freeIt ? kmemFreeBuffer(&buffer) : kmemUnmapBuffer(&buffer), 0u);
        EXPECT_EQ(buffer.userAddress, 0u);
        // The board's window, mapped last, may sit where the process gave pages back.
        EXPECT_EQ(ranges(), std::vector<Range>{Range(board, board + kPage)}) << (freeIt ? "free" : "unmap");
        if (!freeIt) {
            EXPECT_EQ(sim::pagesInUse(), pagesBefore + 4) << "unmapping keeps the pages";
            EXPECT_EQ(kmemFreeBuffer(&buffer), 0u);
        }
        EXPECT_EQ(sim::pagesInUse(), pagesBefore);
        EXPECT_EQ(mirkUnmapPciAreaFromUser(board, kPage), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, BufferWindows,
    testing::Values(WindowChange{"untouched", 0, 0, false}, WindowChange{"first_page_given_back", 0, 1, false},
                    WindowChange{"last_page_given_back", 3, 1, false},
                    WindowChange{"split_by_a_middle_page", 1, 1, false},
                    WindowChange{"all_given_back", 0, 4, false}, WindowChange{"mapped_twice", 1, 2, true}),
    [](const testing::TestParamInfo<WindowChange> &info) { return info.param.name; });

// A kernel thread's free removes the mapping process's pages of the
// buffer and nothing of anybody else's; another process's free or unmap of
// a buffer it did not map is refused and touches nothing.
TEST_F(Buffers, OnlyTheMappingProcessOrAKernelThreadUnmapsOrFrees)
{
    sim::Process *owner = sim::currentProcess();
    UInt32 pagesBefore = sim::pagesInUse();
    KmemBuffer buffer;
    ASSERT_EQ(kmemAllocBuffer(8192, 1, &buffer), 0u);
    const UInt32 user = buffer.userAddress;
    ASSERT_EQ(mirkUnmapPciAreaFromUser(user, kPage), 0u) << "the owner gives back its first page";

    sim::Process *other = sim::newProcess();
    sim::enter(other);
    UInt32 window = mirkMapPciAreaToUser(sim::boardBusAddress(), 8192);
    ASSERT_NE(window, 0u);
    const KmemBuffer before = buffer;
    for (UInt32 (*call)(KmemBuffer *) : {kmemUnmapBuffer, kmemFreeBuffer}) {
        EXPECT_EQ(call(&buffer), KMEM_NO_SUCH_BUFFER);
        EXPECT_TRUE(support::isOnlyRecord("Kernel Memory Buffers", KMEM_NO_SUCH_BUFFER, kUnit, "(raised)"));
        EXPECT_EQ(std::memcmp(&before, &buffer, sizeof buffer), 0);
        EXPECT_TRUE(sim::mapped(owner, user + kPage)) << "the owner's mapping stays";
        EXPECT_NE(mem_map[UInt32(buffer.busAddress) / kPage].flags & 0x400ul, 0ul) << "still reserved";
    }

    sim::Task *task = sim::spawn("freeing thread", [&] { return int(kmemFreeBuffer(&buffer)); });
    sim::run();
    ASSERT_TRUE(sim::finished(task));
    EXPECT_EQ(sim::exitCode(task), 0);
    EXPECT_EQ(buffer.userAddress, 0u);
    EXPECT_FALSE(sim::mapped(owner, user + kPage)) << "the owner's last page of the buffer is gone";
    EXPECT_EQ(pages(window, 8192), (std::vector<bool>{true, true})) << "the caller keeps its own window";
    EXPECT_EQ(sim::pagesInUse(), pagesBefore);
    EXPECT_EQ(mirkUnmapPciAreaFromUser(window, 8192), 0u);
    sim::enter(owner);
}

// PCI windows over a buffer's bus address, made by the calling process
// before or without any mapping of its own, or by a third process, go when
// the buffer is freed: the freed pages are reused at once.
TEST_F(Buffers, FreeRemovesEveryPciWindowOverTheBuffer)
{
    for (UInt32 mapToUser : {0u, 1u}) {
        SCOPED_TRACE(mapToUser);
        sim::Process *owner = sim::currentProcess();
        KmemBuffer buffer;
        ASSERT_EQ(kmemAllocBuffer(2 * kPage, mapToUser, &buffer), 0u);
        UInt32 own = mirkMapPciAreaToUser(buffer.busAddress + 0x10, kPage);
        ASSERT_NE(own, 0u);
        sim::Process *third = sim::newProcess();
        sim::enter(third);
        UInt32 seen = mirkMapPciAreaToUser(buffer.busAddress + kPage, kPage);
        ASSERT_NE(seen, 0u);
        sim::Task *task = sim::spawn("freeing thread", [&] { return int(kmemFreeBuffer(&buffer)); });
        sim::run();
        ASSERT_TRUE(sim::finished(task));
        EXPECT_EQ(sim::exitCode(task), 0);
        EXPECT_FALSE(sim::mapped(third, seen)) << "the third process's window";
        EXPECT_FALSE(sim::mapped(owner, own)) << "the calling process's window";
        EXPECT_TRUE(ranges().empty());
        sim::enter(owner);
        EXPECT_TRUE(ranges().empty());
    }
}

// A copy of a freed buffer's record, whose pages (and user address) a buffer
// of another process has since: its unmap and free are refused and leave
// the new buffer mapped and reserved; the free of a freed record too.
TEST_F(Buffers, StaleRecordTouchesNothing)
{
    sim::Process *first = sim::currentProcess();
    KmemBuffer old;
    ASSERT_EQ(kmemAllocBuffer(kPage, 1, &old), 0u);
    const KmemBuffer stale = old;
    ASSERT_EQ(kmemFreeBuffer(&old), 0u);
    EXPECT_EQ(kmemFreeBuffer(&old), KMEM_NO_SUCH_BUFFER) << "a second free";

    sim::Process *second = sim::newProcess();
    sim::enter(second);
    KmemBuffer fresh;
    ASSERT_EQ(kmemAllocBuffer(kPage, 1, &fresh), 0u);
    ASSERT_EQ(fresh.kernelAddress, stale.kernelAddress) << "the pages are reused";
    bytes(fresh.userAddress)[0] = 0x5E;

    sim::enter(first);
    for (UInt32 (*call)(KmemBuffer *) : {kmemUnmapBuffer, kmemFreeBuffer}) {
        KmemBuffer copy = stale;
        EXPECT_EQ(call(&copy), KMEM_NO_SUCH_BUFFER);
        EXPECT_TRUE(support::isOnlyRecord("Kernel Memory Buffers", KMEM_NO_SUCH_BUFFER, kUnit, "(raised)"));
        EXPECT_EQ(std::memcmp(&copy, &stale, sizeof copy), 0);
        EXPECT_TRUE(sim::mapped(second, fresh.userAddress));
        EXPECT_EQ(bytes(fresh.userAddress)[0], 0x5E);
        EXPECT_NE(mem_map[UInt32(fresh.busAddress) / kPage].flags & 0x400ul, 0ul) << "still reserved";
    }
    sim::enter(second);
    EXPECT_EQ(kmemFreeBuffer(&fresh), 0u);
    sim::enter(first);
}

// A driver that leaves buffers behind leaks their pages, not the module's
// records of them and of the windows over them.
TEST(BuffersLeftMapped, UnloadForgetsTheirMappings)
{
    sim::boot();
    UInt32 kmallocBefore = sim::kmallocInUse();
    ASSERT_EQ(sim::insmod(), 0);
    KmemBuffer buffer, unmapped;
    ASSERT_EQ(kmemAllocBuffer(8192, 1, &buffer), 0u);
    ASSERT_EQ(kmemAllocBuffer(4096, 0, &unmapped), 0u);
    ASSERT_NE(mirkMapPciAreaToUser(unmapped.busAddress, 4096), 0u);
    sim::rmmod();
    EXPECT_EQ(sim::kmallocInUse(), kmallocBefore);
    sim::halt();
}

// The process gives the buffer's window back itself and a PCI window takes
// its place: unmapping the buffer afterwards must leave that window alone.
TEST_F(Buffers, UnmapLeavesAMappingThatReusesTheAddress)
{
    KmemBuffer buffer;
    ASSERT_EQ(kmemAllocBuffer(8192, 1, &buffer), 0u);
    const UInt32 user = buffer.userAddress;
    ASSERT_EQ(mirkUnmapPciAreaFromUser(user, 8192), 0u);
    sim::boardMemory()[0] = 0x4D;
    UInt32 window = mirkMapPciAreaToUser(sim::boardBusAddress(), 8192);
    ASSERT_EQ(window, user) << "the window takes the buffer's old place";

    EXPECT_EQ(kmemFreeBuffer(&buffer), 0u);
    EXPECT_EQ(pages(window, 8192), (std::vector<bool>{true, true}));
    EXPECT_EQ(bytes(window)[0], 0x4D);
    EXPECT_EQ(mirkUnmapPciAreaFromUser(window, 8192), 0u);
}

}  // namespace
