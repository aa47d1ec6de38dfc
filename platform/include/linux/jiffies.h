/* The tick counter: HZ ticks per second, 32 bits, wraps. */
#ifndef _LINUX_JIFFIES_H
#define _LINUX_JIFFIES_H

#include <asm/param.h>

#ifdef __cplusplus
extern "C" {
#endif

extern volatile unsigned long jiffies;

#ifdef __cplusplus
}
#endif

#endif
