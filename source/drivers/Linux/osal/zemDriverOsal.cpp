/* Physically contiguous page areas with the conversion between kernel and
   bus addresses, and PCI windows mapped into kernel or user space. */

#include "osal/pages.h"
#include "osal/stdfun.h"
#include "drivers/Linux/osal/pageMarks.h"
#include "osal/kmem.h"
#include "drivers/Linux/osal/userWindow.h"
#include "drivers/Linux/osal/port/osalPort.h"

/* ======================================================================
   pageAreas
   ====================================================================== */

/* Physical page areas: a thin layer over the kernel's page allocator and
   its page descriptors, and the conversion between kernel and bus
   addresses. Kernel memory is mapped directly from PAGE_OFFSET on and the
   PCI bus sees host memory at its physical address, so a bus address is the
   kernel address less PAGE_OFFSET, modulo 2^32. */
UInt32 physicalAreaOrder(UInt32 size)
{
	UInt32 log = zemLOG2(size);

	return log > OSAL_PAGE_SHIFT - 1 ? log - OSAL_PAGE_SHIFT : 0;
}

static int physicalAreaSizeValid(UInt32 size)
{
	return size != 0 && size <= PHYSICAL_AREA_MAX_SIZE;
}

Pointer allocPhysicalArea(UInt32 *size, UInt32 fragment)
{
	UInt32 order;
	UInt32 address;

	if (!physicalAreaSizeValid(*size))
		return 0;
	order = physicalAreaOrder(*size);
	*size = OSAL_PAGE_SIZE << order;
	address = osalPortGetPages(order);
	if (address != 0 && fragment != 0)
		mm_fragment_block((Pointer)address, *size);
	return (Pointer)address;
}

void freePhysicalArea(Pointer address, UInt32 size)
{
	if (!physicalAreaSizeValid(size))
		return;
	osalPortFreePages((UInt32)address, physicalAreaOrder(size));
}

UInt64 mirkKernelAddrToBusAddr(Pointer kernelAddress)
{
	if (!kernelAddress)
		return 0;
	return osalPortBusAddress(kernelAddress);
}

Pointer mirkBusAddrToKernelAddr(UInt64 busAddress)
{
	UInt32 low = (UInt32)busAddress;

	if (low == 0)
		return 0;
	return osalPortKernelAddress(low);
}

/* The number of pages that [address, address + size) touches (a partial
   last page counts). */
static UInt32 pageCount(UInt32 size)
{
	return (size >> OSAL_PAGE_SHIFT) + ((size & (OSAL_PAGE_SIZE - 1)) != 0);
}

void mm_fragment_block(Pointer address, UInt32 size)
{
	osalPortFragmentPages(address, pageCount(size));
}

void mm_reserve_block(Pointer address, UInt32 size)
{
	osalPortReservePages(address, pageCount(size), 1);
}

void mm_unreserve_block(Pointer address, UInt32 size)
{
	osalPortReservePages(address, pageCount(size), 0);
}

/* ======================================================================
   pciWindows
   ====================================================================== */

/* PCI windows: ranges of bus addresses (memory on the board) mapped into
   kernel space or into the calling process. Only the low word of a bus
   address is used. */
extern "C" Pointer mirkMapPciAreaToKernel(UInt64 busAddress, UInt32 size)
{
	return osalPortIoremap((UInt32)busAddress, size);
}

extern "C" void mirkUnmapPciAreaFromKernel(Pointer address)
{
	osalPortIounmap(address);
}

/* The whole pages of [address, address + size): their first address and
   length. 0 for a range that runs past the end of the address space. */
static UInt32 pageSpan(UInt32 address, UInt32 size, UInt32 *base)
{
	UInt32 offset = address & ~OSAL_PAGE_MASK;
	*base = address & OSAL_PAGE_MASK;
	if (size > 0xFFFFFFFFu - offset - (OSAL_PAGE_SIZE - 1))
		return 0;
	return (offset + size + OSAL_PAGE_SIZE - 1) & OSAL_PAGE_MASK;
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
	UInt32 admitted = len && admitUserWindow(mm, base >> OSAL_PAGE_SHIFT, len >> OSAL_PAGE_SHIFT);
	UInt32 window = admitted ? reserveUserWindow(mm, len) : 0;
	if (window && !installUserWindow(mm, window, base >> OSAL_PAGE_SHIFT, len))
		window = 0;
	unlockUserSpace(mm);
	return window ? window + (bus & ~OSAL_PAGE_MASK) : 0;
}

/* From a task without a user address space: -EINVAL, nothing unmapped. */
extern "C" UInt32 mirkUnmapPciAreaFromUser(UInt32 address, UInt32 size)
{
	UInt32 base;
	UInt32 len = pageSpan(address, size, &base);
	struct mm_struct *mm = lockUserSpace();
	if (!mm)
		return (UInt32)-OSAL_EINVAL;
	int result = osalPortUserUnmap(mm, base, len);
	unlockUserSpace(mm);
	return (UInt32)result;
}
