/* Physically contiguous page areas with the conversion between kernel and
   bus addresses, and PCI windows mapped into kernel or user space. */

#include <linux/gfp.h>
#include <linux/mm.h>
#include <asm/atomic.h>
#include <asm/bitops.h>
#include <asm/page.h>
#include <linux/errno.h>
#include <asm/io.h>

#include "osal/pages.h"
#include "osal/stdfun.h"
#include "drivers/Linux/osal/pageMarks.h"
#include "osal/kmem.h"
#include "drivers/Linux/osal/userWindow.h"

/* ======================================================================
   pageAreas
   ====================================================================== */

/* Physical page areas: a thin layer over the kernel's page allocator and
   its page descriptors, and the conversion between kernel and bus
   addresses. Kernel memory is mapped directly from PAGE_OFFSET on and the
   PCI bus sees host memory at its physical address, so a bus address is the
   kernel address less PAGE_OFFSET, modulo 2^32. */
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

/* ======================================================================
   pciWindows
   ====================================================================== */

/* PCI windows: ranges of bus addresses (memory on the board) mapped into
   kernel space or into the calling process. Only the low word of a bus
   address is used. */
extern "C" Pointer mirkMapPciAreaToKernel(UInt64 busAddress, UInt32 size)
{
	return ioremap((UInt32)busAddress, size);
}

extern "C" void mirkUnmapPciAreaFromKernel(Pointer address)
{
	iounmap(address);
}

/* The whole pages of [address, address + size): their first address and
   length. 0 for a range that runs past the end of the address space. */
static UInt32 pageSpan(UInt32 address, UInt32 size, UInt32 *base)
{
	UInt32 offset = address & ~PAGE_MASK;
	*base = address & PAGE_MASK;
	if (size > 0xFFFFFFFFu - offset - (PAGE_SIZE - 1))
		return 0;
	return (offset + size + PAGE_SIZE - 1) & PAGE_MASK;
}

/* A range that runs past 4 GiB, RAM outside one live kernel buffer, bus
   addresses whose pages the kernel refuses to install, and a call from a
   task without a user address space get no window (0). */
extern "C" UInt32 mirkMapPciAreaToUser(UInt64 busAddress, UInt32 size)
{
	UInt32 bus = (UInt32)busAddress;
	UInt32 base;
	UInt32 len = pageSpan(bus, size, &base);
	struct mm_struct *mm = lockUserSpace();
	if (!mm)
		return 0;
	UInt32 admitted = len && admitUserWindow(mm, base >> PAGE_SHIFT, len >> PAGE_SHIFT);
	UInt32 window = admitted ? reserveUserWindow(mm, len) : 0;
	if (window && !installUserWindow(mm, window, base >> PAGE_SHIFT, len))
		window = 0;
	unlockUserSpace(mm);
	return window ? window + (bus & ~PAGE_MASK) : 0;
}

/* From a task without a user address space: -EINVAL, nothing unmapped. */
extern "C" UInt32 mirkUnmapPciAreaFromUser(UInt32 address, UInt32 size)
{
	UInt32 base;
	UInt32 len = pageSpan(address, size, &base);
	struct mm_struct *mm = lockUserSpace();
	if (!mm)
		return (UInt32)-EINVAL;
	int result = do_munmap(mm, base, len);
	unlockUserSpace(mm);
	return (UInt32)result;
}
