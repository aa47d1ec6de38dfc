/* User windows: the placement of a mapping in the calling process, shared by
   the kernel buffers and the PCI windows.

   A window of len bytes (a multiple of the page size) starts at a multiple
   of len: twice the length is reserved anywhere in the process, the window
   inside it that starts at a multiple of len is kept and both ends are given
   back; then the pages are installed as shared read-write user pages (a
   window whose pages the kernel refuses is given back, never handed out
   as if it mapped them). The
   callers hold the process's address-space lock from the reservation to the
   installation, so no other thread of the process changes its mappings in
   between. */
#ifndef USER_WINDOW_H
#define USER_WINDOW_H

#include "osal/types.h"

struct mm_struct;

OSAL_EXTERN_C_BEGIN

/* The calling process's address space with its lock held for writing, or
   null (nothing locked) for a task without one. */
struct mm_struct *lockUserSpace(void);
void unlockUserSpace(struct mm_struct *mm);

/* Reserves a window of len bytes at a multiple of len; its address, or 0
   when the process has no room (or len is 0 or 2 GiB and more). */
UInt32 reserveUserWindow(struct mm_struct *mm, UInt32 len);
/* Installs len bytes of page frames from pfn on at the reserved window;
   1, or 0 when the kernel refuses the frames: the window is then given back. */
UInt32 installUserWindow(struct mm_struct *mm, UInt32 window, UInt32 pfn, UInt32 len);
/* Whether mm, whose lock the caller holds, may have a window over the page
   frames [pfn, pfn + pages): 1 for frames outside RAM (the board's memory)
   and for frames inside one live kernel buffer, whose freeing then removes
   the window; 0 for other RAM, and when no memory is left to count the view. */
UInt32 admitUserWindow(struct mm_struct *mm, UInt32 pfn, UInt32 pages);
/* Removes from mm, whose lock the caller holds, every user page that shows
   one of the page frames [pfn, pfn + pages), whatever the process made of
   the windows they were installed in (given back in part, split); nothing
   else of the process. */
void removeFrameWindows(struct mm_struct *mm, UInt32 pfn, UInt32 pages);

OSAL_EXTERN_C_END

#endif
