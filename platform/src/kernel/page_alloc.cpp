// The page allocator: mem_map with one descriptor per page of RAM, and the
// buddy allocator behind __get_free_pages. The first megabyte holds the
// kernel's own image: reserved, never handed out (so no area starts at
// physical address 0). In the checking build the address checker keeps
// every freed page unreachable until it is handed out again.
#include <cstring>

#include "sim/harness.h"
#include "sim_internal.h"
#include "buddy.h"

#include <asm/page.h>
#include <linux/gfp.h>
#include <linux/mm.h>
#ifdef OSAL_CHECKING
#include <linux/kasan.h>
#endif

namespace sim {
namespace {

constexpr UInt32 kernelImagePages = (1u << 20) / PAGE_SIZE;
constexpr unsigned char poison = 0x5a;

BuddyAllocator buddy;
UInt32 pageCount = 0;

void bootPages(const Options &)
{
    pageCount = core::ramBytes() / PAGE_SIZE;
    mem_map = new struct page[pageCount]();
    for (UInt32 frame = 0; frame < kernelImagePages; frame++) {
        set_bit(PG_reserved, &mem_map[frame].flags);
        atomic_set(&mem_map[frame]._count, 1);
    }
    buddy.reset(pageCount, kernelImagePages);
}

void haltPages()
{
    delete[] mem_map;
    mem_map = nullptr;
    pageCount = 0;
    buddy.reset(0, 0);
}

const core::Registration registration({"pages", core::RankPages, bootPages, haltPages});

}  // namespace

UInt32 pagesInUse() { return buddy.inUse(); }

namespace core {

PageState pageState(UInt32 frame, UInt32 *first, UInt32 *pages)
{
    unsigned order = 0;
    if (frame < kernelImagePages)
        return PageState::Kernel;
    if (mem_map == nullptr || !buddy.blockOf(frame, first, &order))
        return PageState::Free;
    *pages = 1u << order;
    return PageState::Allocated;
}

}  // namespace core
}  // namespace sim

using namespace sim;

extern "C" {

struct page *mem_map;

// An order above the largest (10) gets 0, as does an exhausted RAM.
unsigned long __get_free_pages(gfp_t gfp_mask, unsigned int order)
{
    const char *call = "__get_free_pages";
    core::enter(call);
    // Counted as the call comes in; a call that may wait may sleep first,
    // failing or not.
    bool fails = core::faultHits(Fault::Pages);
    if ((gfp_mask & __GFP_WAIT) != 0)
        core::maySleep(call);
    if (fails)
        return 0;
    std::int64_t frame = buddy.allocate(order);
    if (frame < 0)
        return 0;
    UInt32 first = static_cast<UInt32>(frame);
    for (UInt32 i = 0; i < (1u << order); i++)
        atomic_set(&mem_map[first + i]._count, 0);
    atomic_set(&mem_map[first]._count, 1);
    unsigned long address = PAGE_OFFSET + (static_cast<unsigned long>(first) << PAGE_SHIFT);
#ifdef OSAL_CHECKING
    kasan_alloc_pages(reinterpret_cast<void *>(address), PAGE_SIZE << order);
#endif
    std::memset(reinterpret_cast<void *>(address), poison, PAGE_SIZE << order);
    return address;
}

// As in the kernel, an area whose first page is still reserved, or still
// used by someone else, is not given back: its pages stay in use.
void free_pages(unsigned long address, unsigned int order)
{
    if (address == 0)
        return;
    core::enter("free_pages");
    unsigned long physical = address - PAGE_OFFSET;
    if (address < PAGE_OFFSET || (physical & (PAGE_SIZE - 1)) != 0 || physical >= core::ramBytes())
        core::bug("free_pages(0x%lx, %u): not a page of RAM", address, order);
    UInt32 first = static_cast<UInt32>(physical >> PAGE_SHIFT);
    if (!buddy.allocated(first, order))
        core::bug("free_pages(0x%lx, %u): not an area of that order from __get_free_pages", address, order);
    struct page *head = &mem_map[first];
    if (test_bit(PG_reserved, &head->flags))
        return;
    if (atomic_dec_return(&head->_count) != 0)
        return;
    buddy.free(first, order);
#ifdef OSAL_CHECKING
    kasan_free_pages(reinterpret_cast<void *>(address), PAGE_SIZE << order);
#endif
}

}  // extern "C"
