/* Kernel buffers: physical page areas that the calling process may map.
   A mapped buffer's pages are marked reserved while the mapping lasts. */
#include <linux/mm.h>

#include "osal/kmem.h"
#include "osal/pages.h"
#include "Libraries/Runtime/zemErrorConvention.h"
#include "drivers/Linux/osal/zemDriverOsal/pageMarks.h"
#include "drivers/Linux/osal/userWindow.h"

#define KMEM_LIBRARY "Kernel Memory Buffers"

/* The first page frame of the buffer: its bus address is its physical address. */
static UInt32 bufferPageFrame(const KmemBuffer *buffer)
{
	return (UInt32)buffer->busAddress >> PAGE_SHIFT;
}

/* A task without a user address space (a kernel thread) has no room for
   the window, and pages that the kernel refuses to install leave none:
   both end as the second failure, with the pages given back. */
extern "C" UInt32 kmemAllocBuffer(UInt32 size, UInt32 mapToUser, KmemBuffer *buffer)
{
	UInt32 s = size;
	Pointer k = allocPhysicalArea(&s, 0);
	if (!k)
		return ZEM_RAISE(KMEM_LIBRARY, KMEM_NO_BUFFER, "(raised)");
	buffer->kernelAddress = k;
	buffer->size = s;
	buffer->userAddress = 0;
	buffer->busAddress = mirkKernelAddrToBusAddr(k);
	if (!mapToUser)
		return 0;

	struct mm_struct *mm = lockUserSpace();
	UInt32 window = mm ? reserveUserWindow(mm, s) : 0;
	if (window) {
		mm_reserve_block(k, s);
		if (!installUserWindow(mm, window, bufferPageFrame(buffer), s)) {
			mm_unreserve_block(k, s);
			window = 0;
		}
	}
	if (mm)
		unlockUserSpace(mm);
	if (!window) {
		ZEM_RAISE(KMEM_LIBRARY, KMEM_NO_BUFFER, "(raised)");
		kmemFreeBuffer(buffer);
		return KMEM_NO_BUFFER;
	}
	buffer->userAddress = window;
	return 0;
}

/* The record does not say which process mapped the buffer: the calling
   process's mapping is removed only when it is exactly the buffer's window
   (same range, installed from the buffer's first page), so a call from
   another process, or after the mapping process ended, unmaps nothing; the
   buffer counts as unmapped afterwards in every case. */
extern "C" UInt32 kmemUnmapBuffer(KmemBuffer *buffer)
{
	if (buffer->userAddress == 0)
		return 0;
	struct mm_struct *mm = lockUserSpace();
	if (mm) {
		if (isUserWindow(mm, buffer->userAddress, bufferPageFrame(buffer), buffer->size))
			do_munmap(mm, buffer->userAddress, buffer->size);
		unlockUserSpace(mm);
	}
	mm_unreserve_block(buffer->kernelAddress, buffer->size);
	buffer->userAddress = 0;
	return 0;
}

extern "C" UInt32 kmemFreeBuffer(KmemBuffer *buffer)
{
	kmemUnmapBuffer(buffer);
	freePhysicalArea(buffer->kernelAddress, buffer->size);
	return 0;
}
