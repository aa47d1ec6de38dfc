// User address spaces: the mappings of each process, made of host mappings
// inside one region of host addresses that the stand-in holds.
//
// Principle of operation: every process lives in the one host process, so
// the mappings of all processes share the region and never overlap; each
// process sees (find_vma, do_munmap, sim::mapped) only the ranges on its own
// list, so it can never unmap another's. A reservation is fresh private
// memory; remap_pfn_range replaces it by a shared view of the RAM's or the
// board's memfd at the frame's offset, so that a user mapping, the kernel
// address and an ioremap of the same bus address reach the same bytes.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "sim/harness.h"
#include "sim_internal.h"
#include "process.h"

#include <linux/errno.h>
#include <linux/mm.h>
#include <linux/mman.h>
#include <linux/sched.h>

namespace sim {
namespace {

// The region is taken at the first boot from the first of these places
// that the host has free (below the kernel's 0xC0000000, as user space is)
// and held for the life of the host process.
constexpr UInt32 regionBytes = 256u << 20;
constexpr UInt32 regionCandidates[] = {0x60000000u, 0x70000000u, 0x90000000u, 0xA0000000u};
UInt32 regionStart = 0;

constexpr unsigned long reservationProtection = PROT_READ | PROT_WRITE;
constexpr unsigned long reservationFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
constexpr unsigned long sharedUserPage = _PAGE_PRESENT | _PAGE_USER | _PAGE_RW | _PAGE_ACCESSED;

void bootUserSpace(const Options &)
{
    max_mapnr = core::ramBytes() / PAGE_SIZE;
    if (regionStart != 0)
        return;
    for (UInt32 candidate : regionCandidates)
        if (core::holdRange(candidate, regionBytes)) {
            regionStart = candidate;
            return;
        }
    core::bug("no room for the user region of %u bytes in the host's address space", regionBytes);
}

void freeRanges(struct mm_struct *mm)
{
    vm_area_struct *vma = mm->mmap;
    while (vma != nullptr) {
        vm_area_struct *next = vma->vm_next;
        delete vma;
        vma = next;
    }
    mm->mmap = nullptr;
}

void haltUserSpace()
{
    max_mapnr = 0;
    for (Process *process : core::allProcesses())
        if (process->mm != nullptr)
            freeRanges(process->mm);
    core::holdAgain(regionStart, regionBytes);
}

const core::Registration registration({"user space", core::RankDevices, bootUserSpace, haltUserSpace});

void requireLock(struct mm_struct *mm, bool writing, const char *call)
{
    if (writing && mm->mmap_sem.activity != -1)
        core::bug("%s without the address-space lock held for writing", call);
    if (!writing && mm->mmap_sem.activity == 0)
        core::bug("%s without the address-space lock", call);
}

// The first free place of len bytes in the region, free in every process; 0 when there is none.
UInt32 findRoom(UInt32 len)
{
    std::vector<std::pair<UInt32, UInt32>> taken;
    for (Process *process : core::allProcesses())
        for (vm_area_struct *vma = process->mm != nullptr ? process->mm->mmap : nullptr; vma != nullptr;
             vma = vma->vm_next)
            taken.emplace_back(vma->vm_start, vma->vm_end);
    std::sort(taken.begin(), taken.end());
    std::uint64_t at = regionStart;
    for (const auto &range : taken) {
        if (range.first >= at + len)
            break;
        at = std::max<std::uint64_t>(at, range.second);
    }
    return at + len <= std::uint64_t(regionStart) + regionBytes ? static_cast<UInt32>(at) : 0;
}

// Links vma into mm's list, which is kept in address order.
void link(struct mm_struct *mm, vm_area_struct *vma)
{
    vm_area_struct **at = &mm->mmap;
    while (*at != nullptr && (*at)->vm_start < vma->vm_start)
        at = &(*at)->vm_next;
    vma->vm_next = *at;
    *at = vma;
}

vm_area_struct *containing(struct mm_struct *mm, unsigned long address)
{
    for (vm_area_struct *vma = mm->mmap; vma != nullptr; vma = vma->vm_next)
        if (address >= vma->vm_start && address < vma->vm_end)
            return vma;
    return nullptr;
}

}  // namespace

namespace core {

void exitMmap(struct mm_struct *mm)
{
    for (vm_area_struct *vma = mm->mmap; vma != nullptr; vma = vma->vm_next)
        holdAgain(vma->vm_start, vma->vm_end - vma->vm_start);
    freeRanges(mm);
}

}  // namespace core

bool mapped(Process *process, UInt32 address)
{
    return process->mm != nullptr && containing(process->mm, address) != nullptr;
}

}  // namespace sim

using namespace sim;

extern "C" {

// The RAM's page frames, for pfn_valid: the page allocator's mem_map covers them.
unsigned long max_mapnr;

// Only the reservation of the user windows is offered: no file, protection
// read-write, flags private, anonymous and without swap reservation, offset
// 0; anything else is refused with -EINVAL. The address is a hint that this
// kernel does not follow.
unsigned long do_mmap_pgoff(struct file *file, unsigned long address, unsigned long len, unsigned long prot,
                            unsigned long flags, unsigned long pgoff)
{
    const char *call = "do_mmap_pgoff";
    core::enter(call);
    core::mightSleep(call);
    struct mm_struct *mm = current->mm;
    if (mm == nullptr)
        core::bug("%s from a task without a user address space", call);
    requireLock(mm, true, call);
    (void)address;
    if (core::faultHits(Fault::Mmap))
        return static_cast<unsigned long>(-ENOMEM);
    if (file != nullptr || prot != reservationProtection || flags != reservationFlags || pgoff != 0 || len == 0)
        return static_cast<unsigned long>(-EINVAL);
    std::uint64_t bytes = (std::uint64_t(len) + PAGE_SIZE - 1) & ~std::uint64_t(PAGE_SIZE - 1);
    UInt32 at = bytes <= regionBytes ? findRoom(static_cast<UInt32>(bytes)) : 0;
    if (at == 0)
        return static_cast<unsigned long>(-ENOMEM);

    core::mapPrivateMemory(at, static_cast<UInt32>(bytes));
    vm_area_struct *vma = new vm_area_struct();
    vma->vm_mm = mm;
    vma->vm_start = at;
    vma->vm_end = at + bytes;
    vma->vm_flags = VM_READ | VM_WRITE;
    vma->vm_pgoff = at >> PAGE_SHIFT;
    link(mm, vma);
    return at;
}

// Unmaps what mm has in [address, address + len), splitting ranges that
// reach beyond it; a part without mappings is no error.
int do_munmap(struct mm_struct *mm, unsigned long address, size_t len)
{
    const char *call = "do_munmap";
    core::enter(call);
    core::mightSleep(call);
    requireLock(mm, true, call);
    std::uint64_t end = std::uint64_t(address) + ((std::uint64_t(len) + PAGE_SIZE - 1) & ~std::uint64_t(PAGE_SIZE - 1));
    if ((address & ~PAGE_MASK) != 0 || len == 0 || end > 0x100000000ull)
        return -EINVAL;

    vm_area_struct **at = &mm->mmap;
    while (*at != nullptr) {
        vm_area_struct *vma = *at;
        if (vma->vm_end <= address || vma->vm_start >= end) {
            at = &vma->vm_next;
            continue;
        }
        unsigned long from = std::max<unsigned long>(vma->vm_start, address);
        unsigned long to = static_cast<unsigned long>(std::min<std::uint64_t>(vma->vm_end, end));
        core::holdAgain(from, to - from);
        if (to < vma->vm_end) {
            vm_area_struct *tail = new vm_area_struct(*vma);
            tail->vm_start = to;
            tail->vm_pgoff = vma->vm_pgoff + ((to - vma->vm_start) >> PAGE_SHIFT);
            vma->vm_next = tail;
        }
        if (from > vma->vm_start) {
            vma->vm_end = from;
            at = &vma->vm_next;
        } else {
            *at = vma->vm_next;
            delete vma;
        }
    }
    return 0;
}

struct vm_area_struct *find_vma(struct mm_struct *mm, unsigned long address)
{
    const char *call = "find_vma";
    core::enter(call);
    requireLock(mm, false, call);
    for (vm_area_struct *vma = mm->mmap; vma != nullptr; vma = vma->vm_next)
        if (vma->vm_end > address)
            return vma;
    return nullptr;
}

// Fills a whole range with the page frames from pfn on, which must be RAM
// or the board's window, as shared read-write user pages (protection
// 0x452); other ranges, frames and protections are refused with -EINVAL.
int remap_pfn_range(struct vm_area_struct *vma, unsigned long address, unsigned long pfn, unsigned long size,
                    pgprot_t prot)
{
    const char *call = "remap_pfn_range";
    core::enter(call);
    if (vma == nullptr)
        core::bug("%s without a range", call);
    requireLock(vma->vm_mm, true, call);
    if (address != vma->vm_start || size != vma->vm_end - vma->vm_start || prot.pgprot != sharedUserPage)
        return -EINVAL;
    int fd;
    UInt32 offset;
    if (!core::busBacking(std::uint64_t(pfn) << PAGE_SHIFT, size, &fd, &offset))
        return -EINVAL;
    core::mapSharedView(address, size, fd, offset);
    vma->vm_flags |= VM_IO;
    vma->vm_pgoff = pfn;
    return 0;
}

}  // extern "C"
