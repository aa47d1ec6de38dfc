// User address spaces of the stand-in: reservations with their checked
// values, unmapping of whole and partial ranges, processes that see only
// their own mappings, and remap_pfn_range views of the RAM and the board.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/mm_calls.h"
#include "sim/harness.h"
#include "support/machine.h"

namespace {

using namespace kernel;

// A booted machine whose init task holds its address-space lock, as the
// kernel requires around every change of mappings.
class UserSpace : public BootedMachine {
protected:
    // The base class boots first, because lock() asks for the current process's mm and there is
    // none to lock before that.
    void SetUp() override
    {
        BootedMachine::SetUp();
        lock();
    }
    // Releases the lock while the machine still runs. A test that unlocks or changes process must
    // therefore end with mm pointing at an address space that it holds locked.
    void TearDown() override
    {
        unlock();
        BootedMachine::TearDown();
    }
    // Fetches mm anew on each call, so after sim::enter it locks the entered process's address
    // space. unlock() works on the stored pointer and so has to come before the next lock().
    void lock()
    {
        mm = currentMm();
        down_write(&mm->mmap_sem);
    }
    void unlock() { up_write(&mm->mmap_sem); }

    // Gives the address of the new range, or a negated error code in the same unsigned long, so
    // callers test it with isError before using it as an address.
    unsigned long reserve(unsigned long len)
    {
        return do_mmap_pgoff(nullptr, 0, len, protReadWrite, reservationFlags, 0);
    }
    // The pages of [address, address + len) that are mapped in the current process.
    std::vector<bool> pages(unsigned long address, unsigned long len)
    {
        std::vector<bool> out;
        // Steps by whole pages from the address given, so entry i stands for the page at address +
        // i * pageSize.
        for (unsigned long page = address; page < address + len; page += pageSize)
            out.push_back(sim::mapped(sim::currentProcess(), page));
        return out;
    }

    MmStruct *mm = nullptr;
};

TEST_F(UserSpace, ReservationIsFreshZeroedMemoryOfTheProcess)
{
    // 100 bytes short of three pages: the length has to be rounded up for the three mapped pages
    // expected below.
    unsigned long a = reserve(3 * pageSize - 100);
    ASSERT_FALSE(isError(a));
    EXPECT_EQ(a % pageSize, 0u);
    EXPECT_LT(a, pageOffset) << "user addresses lie below the kernel's";
    // Looks from one page below the range to one page above it, so a mapping that is too long on
    // either side shows as well.
    EXPECT_EQ(pages(a - pageSize, 5 * pageSize), (std::vector<bool>{false, true, true, true, false}));
    unsigned char *bytes = static_cast<unsigned char *>(at(a));
    for (unsigned long i = 0; i < 3 * pageSize; i += 512)
        EXPECT_EQ(bytes[i], 0) << i;
    // Writes to the very end of the third page, past the length asked for, which works only if the
    // rounded-up tail is real memory.
    std::memset(bytes, 0xA5, 3 * pageSize);

    VmArea *vma = find_vma(mm, a);
    ASSERT_NE(vma, nullptr);
    EXPECT_EQ(vma->vm_mm, mm);
    EXPECT_EQ(vma->vm_start, a);
    EXPECT_EQ(vma->vm_end, a + 3 * pageSize);
    EXPECT_EQ(find_vma(mm, a - 1), vma) << "the first range ending above the address";
    // vm_end is exclusive: the address equal to it already lies past the range, and nothing is
    // mapped higher up.
    EXPECT_EQ(find_vma(mm, a + 3 * pageSize), nullptr);

    unsigned long b = reserve(pageSize);
    EXPECT_TRUE(b >= a + 3 * pageSize || b + pageSize <= a) << "ranges never overlap";
}

TEST_F(UserSpace, RefusesEveryOtherReservation)
{
    // Each case departs from the call that reserve() makes. Errors are stored positive and negated
    // in the comparison, as the call returns them.
    struct Case {
        const char *name;
        void *file;
        unsigned long len, prot, flags, pgoff, error;
    } cases[] = {
        {"read only", nullptr, pageSize, 0x1, reservationFlags, 0, einval},
        {"executable", nullptr, pageSize, 0x7, reservationFlags, 0, einval},
        {"shared", nullptr, pageSize, protReadWrite, 0x61, 0, einval},
        {"fixed", nullptr, pageSize, protReadWrite, reservationFlags | 0x10, 0, einval},
        {"with swap reservation", nullptr, pageSize, protReadWrite, 0x22, 0, einval},
        {"an offset", nullptr, pageSize, protReadWrite, reservationFlags, 1, einval},
        {"a file", &cases, pageSize, protReadWrite, reservationFlags, 0, einval},
        {"no length", nullptr, 0, protReadWrite, reservationFlags, 0, einval},
        {"more than the user region", nullptr, 0x40000000, protReadWrite, reservationFlags, 0, enomem},
    };
    for (const Case &c : cases)
        EXPECT_EQ(do_mmap_pgoff(c.file, 0, c.len, c.prot, c.flags, c.pgoff), static_cast<unsigned long>(-c.error))
            << c.name;
    EXPECT_EQ(mm->mmap, nullptr) << "nothing was mapped";
}

TEST_F(UserSpace, InjectedFaultRefusesTheNthReservation)
{
    // The count starts here: the first reservation passes, the second fails with enomem and the
    // third passes again.
    sim::failAfter(sim::Fault::Mmap, 2);
    EXPECT_FALSE(isError(reserve(pageSize)));
    EXPECT_EQ(reserve(pageSize), static_cast<unsigned long>(-enomem));
    EXPECT_FALSE(isError(reserve(pageSize))) << "a fault hits once";
}

TEST_F(UserSpace, UnmapSplitsRangesAndKeepsTheirPageOffsets)
{
    unsigned long a = reserve(6 * pageSize);
    std::memset(at(a), 0x11, 6 * pageSize);
    // Starting at page 1, the length of two pages less a byte takes away pages 1 and 2. The next
    // call removes page 4, which leaves pages 0, 3 and 5 as three separate ranges.
    EXPECT_EQ(do_munmap(mm, a + pageSize, 2 * pageSize - 1), 0) << "the length is rounded up to pages";
    EXPECT_EQ(do_munmap(mm, a + 4 * pageSize, pageSize), 0);
    EXPECT_EQ(pages(a, 6 * pageSize), (std::vector<bool>{true, false, false, true, false, true}));
    std::vector<unsigned long> starts, pgoffs;
    // Follows the process's list of ranges, which is expected in ascending order of address.
    for (VmArea *vma = mm->mmap; vma; vma = vma->vm_next) {
        starts.push_back(vma->vm_start);
        pgoffs.push_back(vma->vm_pgoff);
    }
    EXPECT_EQ(starts, (std::vector<unsigned long>{a, a + 3 * pageSize, a + 5 * pageSize}));
    // A fresh reservation counts its page offset from its own address, so a piece that loses pages
    // at its front must move its offset on by as many: the one starting at page 3 has a / pageSize
    // + 3.
    EXPECT_EQ(pgoffs, (std::vector<unsigned long>{a / pageSize, a / pageSize + 3, a / pageSize + 5}));
    EXPECT_EQ(static_cast<unsigned char *>(at(a + 3 * pageSize))[0], 0x11) << "what stays keeps its bytes";

    EXPECT_EQ(do_munmap(mm, a + 1, pageSize), -int(einval)) << "the start must be page-aligned";
    EXPECT_EQ(do_munmap(mm, a, 0), -int(einval));
    EXPECT_EQ(do_munmap(mm, a + pageSize, pageSize), 0) << "nothing mapped there is no error";
    // Runs from a page below the old range to a page above it, so one call crosses holes and
    // removes all three remaining pieces.
    EXPECT_EQ(do_munmap(mm, a - pageSize, 8 * pageSize), 0);
    EXPECT_EQ(mm->mmap, nullptr);
}

TEST_F(UserSpace, ProcessesSeeAndUnmapOnlyTheirOwnRanges)
{
    sim::Process *first = sim::currentProcess();
    unsigned long a = reserve(2 * pageSize);
    std::memset(at(a), 0x77, 2 * pageSize);
    // Must come before the switch: the next lock() overwrites mm, and the first process's
    // semaphore could then no longer be released through it.
    unlock();

    sim::Process *second = sim::newProcess();
    sim::enter(second);
    lock();
    EXPECT_EQ(find_vma(mm, a), nullptr);
    // Unmapping the first process's address from here succeeds because this process has nothing
    // there. That the first one's pages survive is checked after switching back.
    EXPECT_EQ(do_munmap(mm, a, 2 * pageSize), 0);
    unsigned long b = reserve(2 * pageSize);
    // Even ranges of different processes get separate addresses here, which lets the checks below
    // tell by address alone whose mapping is seen.
    EXPECT_TRUE(b >= a + 2 * pageSize || b + 2 * pageSize <= a);
    EXPECT_TRUE(sim::mapped(second, b));
    EXPECT_FALSE(sim::mapped(second, a));
    unlock();

    sim::enter(first);
    lock();
    EXPECT_TRUE(sim::mapped(first, a));
    EXPECT_FALSE(sim::mapped(first, b));
    EXPECT_EQ(static_cast<unsigned char *>(at(a))[pageSize], 0x77) << "the other process unmapped nothing";
}

TEST_F(UserSpace, RemappedRangeSharesTheRamWithTheKernelAndIoremap)
{
    // Order 1 gives two adjacent pages, as needed for a remap that takes only a first frame and a
    // length.
    unsigned long kernelAddress = __get_free_pages(gfpKernel, 1);
    ASSERT_NE(kernelAddress, 0u);
    unsigned long physical = kernelAddress - pageOffset;
    unsigned long a = reserve(2 * pageSize);
    VmArea *vma = find_vma(mm, a);
    ASSERT_EQ(remap_pfn_range(vma, a, physical / pageSize, 2 * pageSize, PgProt{sharedUserPage}), 0);
    // The remap replaces the offset derived from the address with the first physical frame.
    EXPECT_EQ(vma->vm_pgoff, physical / pageSize);
    EXPECT_NE(vma->vm_flags & vmIo, 0u);

    unsigned char *user = static_cast<unsigned char *>(at(a));
    unsigned char *kernel = static_cast<unsigned char *>(at(kernelAddress));
    user[5] = 0x42;
    // Writing in the second page shows that the frames follow one another in the view, not just
    // that the first one is right.
    kernel[pageSize + 7] = 0x43;
    EXPECT_EQ(kernel[5], 0x42);
    EXPECT_EQ(user[pageSize + 7], 0x43);
    // The physical address is not page-aligned; the pointer returned must keep the offset, so
    // io[0] is the byte written as user[5].
    unsigned char *io = static_cast<unsigned char *>(ioremap(physical + 5, 3));
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io[0], 0x42);
    iounmap(io);

    EXPECT_EQ(do_munmap(mm, a, 2 * pageSize), 0);
    EXPECT_EQ(kernel[5], 0x42) << "unmapping the view leaves the pages alone";
    // Freed only after the user view is gone, and with the same order as in the allocation.
    free_pages(kernelAddress, 1);
}

TEST_F(UserSpace, RemappedRangeReachesTheBoard)
{
    unsigned long a = reserve(pageSize);
    // Shifting the bus address by 12 gives its frame number, and adding 3 selects the board's
    // fourth page, so byte 9 of the view is byte 3 * pageSize + 9 of the board's memory.
    ASSERT_EQ(remap_pfn_range(find_vma(mm, a), a, (sim::boardBusAddress() >> 12) + 3, pageSize,
                              PgProt{sharedUserPage}),
              0);
    static_cast<unsigned char *>(at(a))[9] = 0x99;
    EXPECT_EQ(sim::boardMemory()[3 * pageSize + 9], 0x99);
    sim::boardMemory()[3 * pageSize + 10] = 0x98;
    EXPECT_EQ(static_cast<unsigned char *>(at(a))[10], 0x98);
}

TEST_F(UserSpace, RemapRefusesOtherProtectionsRangesAndFrames)
{
    unsigned long a = reserve(2 * pageSize);
    VmArea *vma = find_vma(mm, a);
    const unsigned long board = sim::boardBusAddress() >> 12;
    // The range is two pages long and a remap must cover exactly that. In the two cases past an
    // end, the first frame is the last valid one and only the second falls outside, so checking
    // the first frame alone would not be enough.
    struct Case {
        const char *name;
        unsigned long address, pfn, size, prot;
    } cases[] = {
        {"another protection", a, board, 2 * pageSize, 0x052},
        {"part of the range", a, board, pageSize, sharedUserPage},
        {"beyond the range", a, board, 3 * pageSize, sharedUserPage},
        {"frames neither RAM nor board", a, 0x90000, 2 * pageSize, sharedUserPage},
        {"frames past the board's end", a, board + 4095, 2 * pageSize, sharedUserPage},
        {"frames past the RAM's end", a, (64u << 20) / pageSize - 1, 2 * pageSize, sharedUserPage},
    };
    // A mark in the reservation's own memory: a refused remap that had already exchanged the pages
    // would lose it.
    static_cast<unsigned char *>(at(a))[0] = 0x31;
    for (const Case &c : cases)
        EXPECT_EQ(remap_pfn_range(vma, c.address, c.pfn, c.size, PgProt{c.prot}), -int(einval)) << c.name;
    EXPECT_EQ(vma->vm_flags & vmIo, 0u);
    EXPECT_EQ(static_cast<unsigned char *>(at(a))[0], 0x31) << "the reservation keeps its own memory";
}

// Boots and halts the machine itself, twice, so it does without the fixture, whose lock and
// machine span a whole test.
TEST(UserSpaceAcrossMachines, HaltForgetsEveryMapping)
{
    unsigned long first = 0;
    for (int cycle = 0; cycle < 2; cycle++) {
        sim::boot();
        MmStruct *mm = currentMm();
        down_write(&mm->mmap_sem);
        unsigned long a = do_mmap_pgoff(nullptr, 0, pageSize, protReadWrite, reservationFlags, 0);
        ASSERT_FALSE(isError(a));
        if (cycle == 0)
            first = a;
        EXPECT_EQ(a, first) << "the next machine finds the region empty";
        // The first cycle leaves a 1 in this byte, so a zero in the second shows that the contents
        // went too.
        EXPECT_EQ(static_cast<unsigned char *>(at(a))[0], 0);
        static_cast<unsigned char *>(at(a))[0] = 1;
        up_write(&mm->mmap_sem);
        // The page is still mapped at this point, so removing it is left entirely to halt.
        sim::halt();
    }
}

}  // namespace
