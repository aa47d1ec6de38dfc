#ifndef _ASM_PARAM_H
#define _ASM_PARAM_H

/* Scheduler ticks per second. */
#define HZ 250

#endif
