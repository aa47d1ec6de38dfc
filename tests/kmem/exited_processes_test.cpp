// Kernel buffers whose mapping process, or a process with a PCI window
// over them, has exited before the buffer is unmapped or freed. On 2.6.14
// the module holds a user of each such address space (the kernel exports
// no release of the record alone): the space keeps its mappings past its
// process's exit, the free removes the buffer's pages from it as from a
// live one, and the module's release removes the rest and frees the
// record. On the checking build a use of a freed record is a report.
#include <vector>

#include "kmem_fixture.h"
#include "osal/pages.h"

namespace {

using namespace kmem;
using ExitedProcesses = LoadedModule;

constexpr unsigned long kReserved = 1ul << 10;  // PG_reserved

// The counts that follow the address space's mappings and lock in its record.
struct CountedMm {
    kernel::MmStruct head;
    volatile int mm_users;
    volatile int mm_count;
};

const CountedMm &counts(kernel::MmStruct *mm) { return *reinterpret_cast<const CountedMm *>(mm); }

bool reserved(const KmemBuffer &buffer) { return (mem_map[UInt32(buffer.busAddress) / kPage].flags & kReserved) != 0; }

// Runs body in a kernel thread (no address space of its own) and gives its result.
int inKernelThread(std::function<int()> body)
{
    sim::Task *task = sim::spawn("freeing thread", std::move(body));
    sim::run();
    EXPECT_TRUE(sim::finished(task));
    return sim::finished(task) ? sim::exitCode(task) : -1;
}

// A process maps a buffer, another one gets a PCI window over it; the ones
// that the case names end; then a kernel thread frees the buffer (after an
// unmap of its own, for some cases). Every process loses its pages of the
// buffer, and the pages, the module's records and the address spaces'
// records are all given back.
TEST_F(ExitedProcesses, FreeAfterTheProcessesEndedGivesEverythingBack)
{
    struct Case {
        const char *name;
        bool ownerEnds, viewerEnds, unmapFirst;
    } cases[] = {
        {"both end", true, true, false},
        {"both end, unmap then free", true, true, true},
        {"the owner ends", true, false, false},
        {"the owner ends, unmap then free", true, false, true},
        {"the viewer ends", false, true, false},
    };
    sim::Process *home = sim::currentProcess();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const UInt32 pagesBefore = sim::pagesInUse();
        const UInt32 kmallocBefore = sim::kmallocInUse();
        const UInt32 spacesBefore = sim::addressSpacesInUse();

        sim::Process *owner = sim::newProcess();
        sim::enter(owner);
        KmemBuffer buffer;
        ASSERT_EQ(kmemAllocBuffer(2 * kPage, 1, &buffer), 0u);
        const UInt32 user = buffer.userAddress;
        bytes(user)[0] = 0x71;
        sim::Process *viewer = sim::newProcess();
        sim::enter(viewer);
        const UInt32 window = mirkMapPciAreaToUser(buffer.busAddress, 2 * kPage);
        ASSERT_NE(window, 0u);
        EXPECT_EQ(bytes(window)[0], 0x71);
        sim::enter(home);

        if (c.ownerEnds)
            sim::endProcess(owner);
        if (c.viewerEnds)
            sim::endProcess(viewer);
        EXPECT_EQ(sim::addressSpacesInUse(), spacesBefore + 2) << "the module holds both records";
        EXPECT_EQ(sim::mapped(owner, user), !c.ownerEnds);
        EXPECT_EQ(sim::mapped(viewer, window), !c.viewerEnds);

        KmemBuffer record = buffer;
        int result = inKernelThread([&] {
            if (c.unmapFirst && kmemUnmapBuffer(&record) != 0)
                return -1;
            if (c.unmapFirst && reserved(record))
                return -2;
            return int(kmemFreeBuffer(&record));
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(record.userAddress, 0u);
        EXPECT_FALSE(sim::mapped(owner, user)) << "the owner's window";
        EXPECT_FALSE(sim::mapped(viewer, window)) << "the viewer's window";
        EXPECT_EQ(sim::pagesInUse(), pagesBefore) << "the buffer's pages are given back";
        EXPECT_EQ(sim::kmallocInUse(), kmallocBefore) << "the module's records of the buffer";
        const UInt32 alive = (c.ownerEnds ? 0 : 1) + (c.viewerEnds ? 0 : 1);
        EXPECT_EQ(sim::addressSpacesInUse(), spacesBefore + alive) << "the ended processes' records are freed";
        if (!c.ownerEnds)
            sim::endProcess(owner);
        if (!c.viewerEnds)
            sim::endProcess(viewer);
        EXPECT_EQ(sim::addressSpacesInUse(), spacesBefore);
    }
}

// An ended process's address space lives on while the module holds it:
// one user for the mapping and one for the PCI windows (however many),
// with its mappings; the free removes the buffer's pages from it and the
// module's release of the last user removes the rest and frees the record.
// The process's own task is left without an address space.
TEST_F(ExitedProcesses, AddressSpaceOutlivesItsProcessWhileTheModuleHoldsIt)
{
    const UInt32 spacesBefore = sim::addressSpacesInUse();
    sim::Process *home = sim::currentProcess();
    sim::Process *owner = sim::newProcess();
    sim::enter(owner);
    kernel::MmStruct *mm = kernel::currentMm();
    KmemBuffer buffer;
    ASSERT_EQ(kmemAllocBuffer(kPage, 1, &buffer), 0u);
    EXPECT_EQ(counts(mm).mm_users, 2) << "the process's and the mapping's";
    EXPECT_EQ(counts(mm).mm_count, 1);
    ASSERT_NE(mirkMapPciAreaToUser(buffer.busAddress, kPage), 0u);
    ASSERT_NE(mirkMapPciAreaToUser(buffer.busAddress + 0x10, 0x20), 0u);
    EXPECT_EQ(counts(mm).mm_users, 3) << "one more for the windows";

    sim::endProcess(owner);
    EXPECT_EQ(kernel::currentMm(), nullptr) << "the caller has left the ended process";
    EXPECT_EQ(sim::addressSpacesInUse(), spacesBefore + 1);
    EXPECT_EQ(counts(mm).mm_users, 2);
    EXPECT_NE(counts(mm).head.mmap, nullptr) << "its mappings last while the module holds it";
    EXPECT_TRUE(reserved(buffer));

    EXPECT_EQ(kmemFreeBuffer(&buffer), 0u) << "a task without an address space frees it";
    EXPECT_FALSE(reserved(buffer));
    EXPECT_EQ(sim::addressSpacesInUse(), spacesBefore) << "the last user freed the record";
    sim::enter(home);
}

// Without a reference of the module the record goes with the process; a
// process that ends with a mapping of no kernel buffer gives it back.
TEST_F(ExitedProcesses, AddressSpaceWithoutReferencesGoesWithItsProcess)
{
    const UInt32 spacesBefore = sim::addressSpacesInUse();
    sim::Process *home = sim::currentProcess();
    sim::Process *user = sim::newProcess();
    sim::enter(user);
    const UInt32 window = mirkMapPciAreaToUser(sim::boardBusAddress(), kPage);
    ASSERT_NE(window, 0u);
    sim::enter(home);
    EXPECT_EQ(sim::addressSpacesInUse(), spacesBefore + 1);
    sim::endProcess(user);
    EXPECT_EQ(sim::addressSpacesInUse(), spacesBefore);
    EXPECT_FALSE(sim::mapped(user, window));
}

// A driver that leaves buffers of ended processes behind: the unload lets
// go of their address spaces with the records of the buffers.
TEST(ExitedProcessesLeftMapped, UnloadLetsGoOfTheirAddressSpaces)
{
    sim::boot();
    const UInt32 kmallocBefore = sim::kmallocInUse();
    const UInt32 spacesBefore = sim::addressSpacesInUse();
    ASSERT_EQ(sim::insmod(), 0);
    sim::Process *home = sim::currentProcess();
    sim::Process *owner = sim::newProcess();
    sim::enter(owner);
    KmemBuffer buffer;
    ASSERT_EQ(kmemAllocBuffer(kPage, 1, &buffer), 0u);
    sim::Process *viewer = sim::newProcess();
    sim::enter(viewer);
    ASSERT_NE(mirkMapPciAreaToUser(buffer.busAddress, kPage), 0u);
    sim::enter(home);
    sim::endProcess(owner);
    sim::endProcess(viewer);
    EXPECT_EQ(sim::addressSpacesInUse(), spacesBefore + 2);
    sim::rmmod();
    EXPECT_EQ(sim::addressSpacesInUse(), spacesBefore);
    EXPECT_EQ(sim::kmallocInUse(), kmallocBefore);
    sim::halt();
}

}  // namespace
