/* Kernel buffers that the calling process maps, and the directories that
   drivers create under /proc. */

#include "osal/kmem.h"
#include "osal/pages.h"
#include "Libraries/Runtime/zemErrorConvention.h"
#include "drivers/Linux/osal/osalKernel.h"
#include "drivers/Linux/osal/pageMarks.h"
#include "drivers/Linux/osal/userWindow.h"
#include "drivers/Linux/osal/port/osalPort.h"

/* ======================================================================
   buffers
   ====================================================================== */

/* Kernel buffers: physical page areas that the calling process may map.
   A mapped buffer's pages are marked reserved while the mapping lasts.

   A user mapping must never outlive the pages it shows: after the pages
   are reused, the process would read and write whatever the kernel keeps
   there. The buffer record does not say which process mapped it, and the
   process may have given back or split its window since, so the module
   keeps a mapping record per mapped buffer (which address space maps which
   first page frame), and unmapping removes every user page that shows one
   of the buffer's frames, in the mapping process and in the calling one,
   before the pages are unreserved. */
#define KMEM_LIBRARY "Kernel Memory Buffers"

/* One mapped buffer, from the kernel heap, newest first. */
typedef struct BufferMapping {
	struct BufferMapping *link;   /* next (older) mapped buffer */
	UInt32 pfn;                   /* the buffer's first page frame */
	struct mm_struct *mm;         /* the address space that maps it */
} BufferMapping;

static BufferMapping *bufferMappings;

/* The first page frame of the buffer: its bus address is its physical address. */
static UInt32 bufferPageFrame(const KmemBuffer *buffer)
{
	return (UInt32)buffer->busAddress >> OSAL_PAGE_SHIFT;
}

/* Unlinks the mapping record of the buffer at page frame pfn and returns
   the address space that maps it, or null when no record is left. */
static struct mm_struct *takeMapping(UInt32 pfn)
{
	for (BufferMapping **at = &bufferMappings; *at; at = &(*at)->link) {
		BufferMapping *mapping = *at;
		if (mapping->pfn == pfn) {
			struct mm_struct *mm = mapping->mm;
			*at = mapping->link;
			osalPortFree(mapping);
			return mm;
		}
	}
	return 0;
}

/* Removes every user page of mm that shows a frame of [pfn, pfn + pages). */
static void removeFrames(struct mm_struct *mm, UInt32 pfn, UInt32 pages)
{
	osalPortUserSpaceLock(mm);
	removeFrameWindows(mm, pfn, pages);
	osalPortUserSpaceUnlock(mm);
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

	BufferMapping *mapping = (BufferMapping *)osalPortAlloc(sizeof(BufferMapping));
	struct mm_struct *mm = mapping ? lockUserSpace() : 0;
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
		osalPortFree(mapping);
		ZEM_RAISE(KMEM_LIBRARY, KMEM_NO_BUFFER, "(raised)");
		kmemFreeBuffer(buffer);
		return KMEM_NO_BUFFER;
	}
	mapping->pfn = bufferPageFrame(buffer);
	mapping->mm = mm;
	mapping->link = bufferMappings;
	bufferMappings = mapping;
	buffer->userAddress = window;
	return 0;
}

/* Whoever calls, the mapping process loses every page that shows the
   buffer, and so does the calling process; the pages are unreserved only
   then. A record copied before an unmap maps nothing any more: its unmap
   removes what the calling process shows of the pages, if anything. */
extern "C" UInt32 kmemUnmapBuffer(KmemBuffer *buffer)
{
	if (buffer->userAddress == 0)
		return 0;
	UInt32 pfn = bufferPageFrame(buffer);
	UInt32 pages = buffer->size >> OSAL_PAGE_SHIFT;
	struct mm_struct *owner = takeMapping(pfn);
	if (owner)
		removeFrames(owner, pfn, pages);
	struct mm_struct *caller = osalPortUserSpace();
	if (caller && caller != owner)
		removeFrames(caller, pfn, pages);
	mm_unreserve_block(buffer->kernelAddress, buffer->size);
	buffer->userAddress = 0;
	return 0;
}

extern "C" void kmemForgetMappings(void)
{
	while (bufferMappings)
		takeMapping(bufferMappings->pfn);
}

extern "C" UInt32 kmemFreeBuffer(KmemBuffer *buffer)
{
	kmemUnmapBuffer(buffer);
	freePhysicalArea(buffer->kernelAddress, buffer->size);
	return 0;
}

/* ======================================================================
   procDirectories
   ====================================================================== */

/* Directory paths under /proc: each name of the path is looked up among the
   children of the directory before it and created there when missing. */
static UInt32 my_strlen(const char *s)
{
	UInt32 n = 0;
	while (s[n])
		n++;
	return n;
}

/* The first c before the terminator, or null; the terminator is never found. */
static const char *my_strchr(const char *s, char c)
{
	for (; *s; s++)
		if (*s == c)
			return s;
	return 0;
}

static void my_memcpy(char *destination, const char *source, UInt32 n)
{
	for (UInt32 i = 0; i < n; i++)
		destination[i] = source[i];
}

/* The tree has no lock that a module can take on this kernel; the walk
   relies on running without preemption, and because the allocation of the
   name may sleep, the name is looked up once more behind it. */
extern "C" struct proc_dir_entry *get_proc_dir_entry(char *path)
{
	const char *rest = path;
	while (*rest == '/')
		rest++;
	struct proc_dir_entry *dir = osalPortProcRoot();
	while (*rest) {
		const char *slash = my_strchr(rest, '/');
		UInt32 len = slash ? (UInt32)(slash - rest) : my_strlen(rest);
		const char *name = rest;
		rest += len;
		while (*rest == '/')
			rest++;

		struct proc_dir_entry *entry = osalPortProcFind(dir, name, len);
		if (!entry) {
			char *copy = (char *)osalPortAlloc(len + 1);
			if (!copy)
				return 0;
			entry = osalPortProcFind(dir, name, len);
			if (!entry) {
				my_memcpy(copy, name, len);
				copy[len] = 0;
				entry = osalPortProcMkdir(copy, dir);
			}
			osalPortFree(copy);
			if (!entry)
				return 0;
		}
		dir = entry;
	}
	return dir;
}
