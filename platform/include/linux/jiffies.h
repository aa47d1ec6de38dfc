/* The tick counter: HZ ticks per second, 32 bits, wraps. */
#ifndef _LINUX_JIFFIES_H
#define _LINUX_JIFFIES_H

#include <asm/param.h>
#include <linux/types.h>

/* Where the kernel starts the counter: 300 s before the 32-bit wrap, so
   that code which mishandles the wrap meets it soon after boot. */
#define INITIAL_JIFFIES ((unsigned long)(unsigned int)(-300 * HZ))

#ifdef __cplusplus
extern "C" {
#endif

extern volatile unsigned long jiffies;

/* The 64-bit tick count whose low word is jiffies: it never wraps. */
u64 get_jiffies_64(void);

#ifdef __cplusplus
}
#endif

#endif
