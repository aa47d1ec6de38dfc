/* Allocation flags and the page allocator. */
#ifndef _LINUX_GFP_H
#define _LINUX_GFP_H

#include <linux/types.h>

#define __GFP_WAIT 0x10u   /* may sleep */
#define __GFP_HIGH 0x20u   /* may use emergency reserves */
#define __GFP_IO 0x40u
#define __GFP_FS 0x80u
#define GFP_ATOMIC (__GFP_HIGH)
#define GFP_KERNEL (__GFP_WAIT | __GFP_IO | __GFP_FS)

#ifdef __cplusplus
extern "C" {
#endif

/* 2^order contiguous pages at their kernel address, not cleared, or 0
   (exhausted RAM, or an order above 10). A call with __GFP_WAIT may
   sleep (the stand-in's yielding mode lets other ready tasks run in it);
   with local interrupts masked it is a bug. GFP_ATOMIC never sleeps. The
   first megabyte of RAM (the kernel's image) is never handed out. */
unsigned long __get_free_pages(gfp_t gfp_mask, unsigned int order);
/* Gives an area back; 0 is harmless. An area whose first page is reserved,
   or counted as used by more than one, stays allocated, as in the kernel.
   Anything but an area of that order from __get_free_pages is a bug. */
void free_pages(unsigned long address, unsigned int order);

#ifdef __cplusplus
}
#endif

#endif
