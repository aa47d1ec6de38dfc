/* The placement of user windows in the calling process. */
#include "drivers/Linux/osal/userWindow.h"
#include "drivers/Linux/osal/port/osalPort.h"

extern "C" struct mm_struct *lockUserSpace(void)
{
	struct mm_struct *mm = osalPortUserSpace();
	if (mm)
		osalPortUserSpaceLock(mm);
	return mm;
}

extern "C" void unlockUserSpace(struct mm_struct *mm)
{
	osalPortUserSpaceUnlock(mm);
}

extern "C" UInt32 reserveUserWindow(struct mm_struct *mm, UInt32 len)
{
	if (len == 0 || len > 0x7FFFFFFFu)
		return 0;
	UInt32 u = osalPortUserReserve(mm, 2 * len);
	if (u == 0)
		return 0;
	UInt32 window = (UInt32)((u + len - 1) / len * len);
	if (window > u)
		osalPortUserUnmap(mm, u, window - u);
	if (window + len < u + 2 * len)
		osalPortUserUnmap(mm, window + len, u + 2 * len - (window + len));
	return window;
}

extern "C" UInt32 installUserWindow(struct mm_struct *mm, UInt32 window, UInt32 pfn, UInt32 len)
{
	if (osalPortUserInstall(mm, window, pfn, len) == 0)
		return 1;
	osalPortUserUnmap(mm, window, len);
	return 0;
}

extern "C" void removeFrameWindows(struct mm_struct *mm, UInt32 pfn, UInt32 pages)
{
	UInt32 end = pfn + pages;
	UInt32 at = 0, vmStart, vmEnd, first;
	while (osalPortUserNextFrames(mm, at, &vmStart, &vmEnd, &first)) {
		UInt32 last = first + ((vmEnd - vmStart) >> OSAL_PAGE_SHIFT);
		if (last <= pfn || first >= end) {
			at = vmEnd;
			continue;
		}
		UInt32 from = first > pfn ? first : pfn;
		UInt32 to = last < end ? last : end;
		UInt32 start = vmStart + ((from - first) << OSAL_PAGE_SHIFT);
		/* The range may be split or gone: look again from where it was. */
		osalPortUserUnmap(mm, start, (to - from) << OSAL_PAGE_SHIFT);
		at = start;
	}
}
