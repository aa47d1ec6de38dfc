/* The placement of user windows in the calling process. */
#include <linux/sched.h>
#include <linux/mm.h>

#include "drivers/Linux/osal/userWindow.h"

/* The reservation: private, anonymous, without swap reservation, read-write. */
#define WINDOW_PROTECTION (PROT_READ | PROT_WRITE)
#define WINDOW_FLAGS (MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE)

extern "C" struct mm_struct *lockUserSpace(void)
{
	struct mm_struct *mm = current->mm;
	if (mm)
		down_write(&mm->mmap_sem);
	return mm;
}

extern "C" void unlockUserSpace(struct mm_struct *mm)
{
	up_write(&mm->mmap_sem);
}

extern "C" UInt32 reserveUserWindow(struct mm_struct *mm, UInt32 len)
{
	// Keeps 2 * len within 32 bits and the division below away from 0.
	if (len == 0 || len > 0x7FFFFFFFu)
		return 0;
	unsigned long u = do_mmap_pgoff(0, 0, 2 * len, WINDOW_PROTECTION, WINDOW_FLAGS, 0);
	if (IS_ERR_VALUE(u))
		return 0;
	// Rounds u up to a multiple of len: u 0x40003000 with len 0x10000 gives 0x40010000, so 0xD000
	// bytes go back in front and 0x3000 behind.
	UInt32 window = (UInt32)((u + len - 1) / len * len);
	if (window > u)
		do_munmap(mm, u, window - u);
	if (window + len < u + 2 * len)
		do_munmap(mm, window + len, u + 2 * len - (window + len));
	return window;
}

extern "C" UInt32 installUserWindow(struct mm_struct *mm, UInt32 window, UInt32 pfn, UInt32 len)
{
	if (remap_pfn_range(find_vma(mm, window), window, pfn, len, PAGE_SHARED) == 0)
		return 1;
	do_munmap(mm, window, len);
	return 0;
}

extern "C" void removeFrameWindows(struct mm_struct *mm, UInt32 pfn, UInt32 pages)
{
	UInt32 end = pfn + pages;
	struct vm_area_struct *vma = find_vma(mm, 0);
	while (vma) {
		UInt32 first = vma->vm_pgoff;
		UInt32 last = first + ((vma->vm_end - vma->vm_start) >> PAGE_SHIFT);
		// remap_pfn_range marks its mappings VM_IO; in an ordinary file mapping vm_pgoff is a file
		// offset, not a frame number, and must not be compared with pfn.
		if (!(vma->vm_flags & VM_IO) || last <= pfn || first >= end) {
			vma = vma->vm_next;
			continue;
		}
		// Only the overlap goes: from a mapping of frames 100 to 107, a request for 104 to 111
		// unmaps the last four pages.
		UInt32 from = first > pfn ? first : pfn;
		UInt32 to = last < end ? last : end;
		UInt32 start = vma->vm_start + ((from - first) << PAGE_SHIFT);
		/* The range may be split or gone: look again from where it was. */
		do_munmap(mm, start, (to - from) << PAGE_SHIFT);
		vma = find_vma(mm, start);
	}
}
