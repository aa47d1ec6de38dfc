/* PCI windows: ranges of bus addresses (memory on the board) mapped into
   kernel space or into the calling process. Only the low word of a bus
   address is used. */
#include <linux/mm.h>
#include <linux/errno.h>
#include <asm/io.h>

#include "osal/kmem.h"
#include "drivers/Linux/osal/userWindow.h"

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

/* A range that runs past 4 GiB, bus addresses whose pages the kernel
   refuses to install, and a call from a task without a user address space
   get no window (0). */
extern "C" UInt32 mirkMapPciAreaToUser(UInt64 busAddress, UInt32 size)
{
	UInt32 bus = (UInt32)busAddress;
	UInt32 base;
	UInt32 len = pageSpan(bus, size, &base);
	struct mm_struct *mm = lockUserSpace();
	if (!mm)
		return 0;
	UInt32 window = reserveUserWindow(mm, len);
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
