/* Physical page areas: a thin layer over the kernel's page allocator and
   its page descriptors, and the conversion between kernel and bus
   addresses. Kernel memory is mapped directly from PAGE_OFFSET on and the
   PCI bus sees host memory at its physical address, so a bus address is the
   kernel address less PAGE_OFFSET, modulo 2^32. */
#include <linux/gfp.h>
#include <linux/mm.h>
#include <asm/atomic.h>
#include <asm/bitops.h>
#include <asm/page.h>

#include "osal/pages.h"
#include "osal/stdfun.h"
#include "pageMarks.h"

/* The file-system flag alone: the allocator neither sleeps (no wait flag)
   nor touches the emergency reserves (no high-priority flag). */
#define PHYSICAL_AREA_GFP __GFP_FS

UInt32 physicalAreaOrder(UInt32 size)
{
	UInt32 log = zemLOG2(size);

	return log > PAGE_SHIFT - 1 ? log - PAGE_SHIFT : 0;
}

static int physicalAreaSizeValid(UInt32 size)
{
	return size != 0 && size <= PHYSICAL_AREA_MAX_SIZE;
}

Pointer allocPhysicalArea(UInt32 *size, UInt32 fragment)
{
	UInt32 order;
	unsigned long address;

	if (!physicalAreaSizeValid(*size))
		return 0;
	order = physicalAreaOrder(*size);
	*size = (UInt32)PAGE_SIZE << order;
	address = __get_free_pages(PHYSICAL_AREA_GFP, order);
	if (address != 0 && fragment != 0)
		mm_fragment_block((Pointer)address, *size);
	return (Pointer)address;
}

void freePhysicalArea(Pointer address, UInt32 size)
{
	if (!physicalAreaSizeValid(size))
		return;
	free_pages((unsigned long)address, physicalAreaOrder(size));
}

UInt64 mirkKernelAddrToBusAddr(Pointer kernelAddress)
{
	if (!kernelAddress)
		return 0;
	return (UInt32)__pa(kernelAddress);
}

Pointer mirkBusAddrToKernelAddr(UInt64 busAddress)
{
	UInt32 low = (UInt32)busAddress;

	if (low == 0)
		return 0;
	return __va(low);
}

/* The descriptor of the first page of an area, and the number of pages
   that [address, address + size) touches (a partial last page counts). */
static struct page *firstPage(Pointer address)
{
	return &mem_map[(UInt32)__pa(address) >> PAGE_SHIFT];
}

static UInt32 pageCount(UInt32 size)
{
	return (size >> PAGE_SHIFT) + ((size & (PAGE_SIZE - 1)) != 0);
}

void mm_fragment_block(Pointer address, UInt32 size)
{
	struct page *page = firstPage(address);

	for (UInt32 n = pageCount(size); n != 0; n--, page++)
		atomic_set(&page->_count, 1);
}

void mm_reserve_block(Pointer address, UInt32 size)
{
	struct page *page = firstPage(address);

	for (UInt32 n = pageCount(size); n != 0; n--, page++)
		set_bit(PG_reserved, &page->flags);
}

void mm_unreserve_block(Pointer address, UInt32 size)
{
	struct page *page = firstPage(address);

	for (UInt32 n = pageCount(size); n != 0; n--, page++)
		clear_bit(PG_reserved, &page->flags);
}
