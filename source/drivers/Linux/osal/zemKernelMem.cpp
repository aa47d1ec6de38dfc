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
   are reused, a process would read and write whatever the kernel keeps
   there. So the module keeps a record per live buffer: its pages, its user
   address, the address space that maps it, and every address space given a
   PCI window over its pages. The module holds each address space it keeps
   until it forgets it (the port says how much of it that keeps alive): a
   process may exit first, and a free or unmap then removes what is left of
   its views of the buffer and lets go of it. A buffer record of a driver
   acts only when it describes a live buffer as the module knows it: a
   stale copy (of a buffer freed since, whose pages another buffer may
   have) touches nothing. */
#define KMEM_LIBRARY "Kernel Memory Buffers"

/* An address space given a PCI window over a buffer's pages. */
typedef struct BufferView {
	struct BufferView *link;
	struct mm_struct *mm;
} BufferView;

/* One live buffer, from the kernel heap, newest first. */
typedef struct LiveBuffer {
	struct LiveBuffer *link;      /* next (older) live buffer */
	Pointer kernelAddress;
	UInt32 size;
	UInt32 userAddress;           /* 0 when not mapped */
	struct mm_struct *mapper;     /* the address space that maps it, while mapped */
	BufferView *views;            /* the address spaces of PCI windows over it */
} LiveBuffer;

static LiveBuffer *liveBuffers;

/* The first page frame of the buffer: its bus address is its physical address. */
static UInt32 bufferPageFrame(const LiveBuffer *buffer)
{
	return (UInt32)mirkKernelAddrToBusAddr(buffer->kernelAddress) >> OSAL_PAGE_SHIFT;
}

/* The link to the live buffer that the record describes for the calling
   task, or null: the same pages, size and user address, and for a mapped
   buffer a caller that is the mapping process or a task without an address
   space of its own (a kernel thread, a process in its exit). A copy of a
   freed buffer's record cannot name a buffer mapped since by another
   process, even at the same pages and user address. */
static LiveBuffer **describedBuffer(const KmemBuffer *buffer)
{
	for (LiveBuffer **at = &liveBuffers; *at; at = &(*at)->link) {
		LiveBuffer *live = *at;
		if (live->kernelAddress == buffer->kernelAddress && live->size == buffer->size &&
		    live->userAddress == buffer->userAddress &&
		    (live->userAddress == 0 || !osalPortUserSpace() || osalPortUserSpace() == live->mapper))
			return at;
	}
	return 0;
}

/* Removes every user page of mm that shows a page of the buffer, unless
   mm's process has exited (its mappings are gone), and lets go of mm. */
static void removeBufferFrames(struct mm_struct *mm, const LiveBuffer *buffer)
{
	if (osalPortUserSpaceLock(mm)) {
		removeFrameWindows(mm, bufferPageFrame(buffer), buffer->size >> OSAL_PAGE_SHIFT);
		osalPortUserSpaceUnlock(mm);
	}
	osalPortUserSpaceRelease(mm);
}

/* Unlinks the buffer's first PCI-window address space and returns it,
   still held. */
static struct mm_struct *dropView(LiveBuffer *buffer)
{
	BufferView *view = buffer->views;
	struct mm_struct *mm = view->mm;
	buffer->views = view->link;
	osalPortFree(view);
	return mm;
}

/* Removes the buffer's own mapping, wherever the mapping process gave back
   or split it, with every PCI window of that process over the pages; the
   pages are unreserved only then. */
static void unmapLiveBuffer(LiveBuffer *buffer)
{
	struct mm_struct *mapper = buffer->mapper;
	buffer->mapper = 0;
	buffer->userAddress = 0;
	removeBufferFrames(mapper, buffer);
	mm_unreserve_block(buffer->kernelAddress, buffer->size);
}

/* A task without a user address space (a kernel thread) has no room for
   the window, and pages that the kernel refuses to install leave none:
   both end as the second failure, with the pages given back. */
extern "C" UInt32 kmemAllocBuffer(UInt32 size, UInt32 mapToUser, KmemBuffer *buffer)
{
	UInt32 s = size;
	LiveBuffer *live = (LiveBuffer *)osalPortAlloc(sizeof(LiveBuffer));
	Pointer k = live ? allocPhysicalArea(&s, 0) : 0;
	if (!k) {
		osalPortFree(live);
		return ZEM_RAISE(KMEM_LIBRARY, KMEM_NO_BUFFER, "(raised)");
	}
	buffer->kernelAddress = k;
	buffer->size = s;
	buffer->userAddress = 0;
	buffer->busAddress = mirkKernelAddrToBusAddr(k);
	live->kernelAddress = k;
	live->size = s;
	live->userAddress = 0;
	live->mapper = 0;
	live->views = 0;

	if (mapToUser) {
		struct mm_struct *mm = lockUserSpace();
		UInt32 window = mm ? reserveUserWindow(mm, s) : 0;
		if (window) {
			mm_reserve_block(k, s);
			if (!installUserWindow(mm, window, bufferPageFrame(live), s)) {
				mm_unreserve_block(k, s);
				window = 0;
			}
		}
		if (mm)
			unlockUserSpace(mm);
		if (!window) {
			osalPortFree(live);
			ZEM_RAISE(KMEM_LIBRARY, KMEM_NO_BUFFER, "(raised)");
			freePhysicalArea(k, s);
			return KMEM_NO_BUFFER;
		}
		live->userAddress = window;
		live->mapper = mm;
		osalPortUserSpaceHold(mm);
		buffer->userAddress = window;
	}
	live->link = liveBuffers;
	liveBuffers = live;
	return 0;
}

extern "C" UInt32 kmemUnmapBuffer(KmemBuffer *buffer)
{
	if (buffer->userAddress == 0)
		return 0;
	LiveBuffer **at = describedBuffer(buffer);
	if (!at)
		return ZEM_RAISE(KMEM_LIBRARY, KMEM_NO_SUCH_BUFFER, "(raised)");
	unmapLiveBuffer(*at);
	buffer->userAddress = 0;
	return 0;
}

/* The buffer leaves the list first, so that no PCI window over its pages
   is made while its mappings go. */
extern "C" UInt32 kmemFreeBuffer(KmemBuffer *buffer)
{
	LiveBuffer **at = describedBuffer(buffer);
	if (!at)
		return ZEM_RAISE(KMEM_LIBRARY, KMEM_NO_SUCH_BUFFER, "(raised)");
	LiveBuffer *live = *at;
	*at = live->link;
	if (live->userAddress)
		unmapLiveBuffer(live);
	while (live->views)
		removeBufferFrames(dropView(live), live);
	buffer->userAddress = 0;
	freePhysicalArea(live->kernelAddress, live->size);
	osalPortFree(live);
	return 0;
}

/* A window from a frame of RAM on is
   admitted only inside one live buffer. The view is counted before the
   window is reserved (which may sleep): a free that runs meanwhile waits
   for the caller's address-space lock and then removes the window. */
extern "C" UInt32 admitUserWindow(struct mm_struct *mm, UInt32 pfn, UInt32 pages)
{
	if (!osalPortPageFrameIsRam(pfn))
		return 1;
	BufferView *view = (BufferView *)osalPortAlloc(sizeof(BufferView));
	if (!view)
		return 0;
	for (LiveBuffer *live = liveBuffers; live; live = live->link) {
		UInt32 first = bufferPageFrame(live);
		if (pfn < first || pfn - first + pages > (live->size >> OSAL_PAGE_SHIFT))
			continue;
		BufferView **at = &live->views;
		while (*at && (*at)->mm != mm)
			at = &(*at)->link;
		if (*at) {
			osalPortFree(view);
		} else {
			view->mm = mm;
			view->link = 0;
			osalPortUserSpaceHold(mm);
			*at = view;
		}
		return 1;
	}
	osalPortFree(view);
	return 0;
}

extern "C" void kmemForgetMappings(void)
{
	while (liveBuffers) {
		LiveBuffer *live = liveBuffers;
		liveBuffers = live->link;
		while (live->views)
			osalPortUserSpaceRelease(dropView(live));
		if (live->mapper)
			osalPortUserSpaceRelease(live->mapper);
		osalPortFree(live);
	}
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

/* The next name of the path at *rest, its length in *len; *rest moves past
   it and the '/' characters behind it. */
static const char *nextName(const char **rest, UInt32 *len)
{
	const char *name = *rest;
	const char *slash = my_strchr(name, '/');
	*len = slash ? (UInt32)(slash - name) : my_strlen(name);
	*rest = name + *len;
	while (**rest == '/')
		(*rest)++;
	return name;
}

/* Whether every name of the path fits an entry's name length. */
static bool namesFit(const char *rest)
{
	while (*rest) {
		UInt32 len;
		nextName(&rest, &len);
		if (len > PROC_DIR_NAME_MAX)
			return false;
	}
	return true;
}

/* The tree has no lock that a module can take on this kernel; the walk
   relies on running without preemption, and because the allocation of the
   name may sleep, the name is looked up once more behind it. A name too
   long for an entry is refused before anything is made, and so is a path
   that goes on behind an entry that is not a directory. */
static struct proc_dir_entry *walkProcPath(char *path)
{
	const char *rest = path;
	while (*rest == '/')
		rest++;
	if (!namesFit(rest))
		return 0;
	struct proc_dir_entry *dir = osalPortProcRoot();
	while (*rest) {
		if (!osalPortProcIsDirectory(dir))
			return 0;
		UInt32 len;
		const char *name = nextName(&rest, &len);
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

/* Making an entry may sleep too (it allocates) before the entry is
   linked: walks of the module that met there would each make the same
   directory, so they take turns. */
extern "C" struct proc_dir_entry *get_proc_dir_entry(char *path)
{
	osalPortProcWalkBegin();
	struct proc_dir_entry *entry = walkProcPath(path);
	osalPortProcWalkEnd();
	return entry;
}
