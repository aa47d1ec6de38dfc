/* The record behind an OsalQueue. Item i (counted from 0 since creation)
   lives in slots[i & mask]; the indices run free and wrap modulo 2^32,
   which the slot count divides, so the mapping holds across the wrap. */
#ifndef ZEM_QUEUE_RECORD_H
#define ZEM_QUEUE_RECORD_H

#include "osal/queue.h"
#include "osal/semaphore.h"

struct QueueRecord {
	UInt32 readIndex;    /* items taken so far */
	UInt32 writeIndex;   /* items stored so far */
	UInt32 mask;         /* slot count - 1 (all ones for 0 slots) */
	OsalSemaphore put;   /* counts free slots */
	OsalSemaphore get;   /* counts stored items */
	UInt32 slots[];
};

OSAL_STATIC_ASSERT(sizeof(struct QueueRecord) == 20, "five words before the slots");

#endif
