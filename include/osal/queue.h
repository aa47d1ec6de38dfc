/* Bounded first-in, first-out queues of words between kernel threads.

   A queue is a ring of slots, a power of two of them, and two counting
   semaphores: one counts the free slots, the other the stored items. Any
   number of producers and consumers may share a queue. */
#ifndef OSAL_QUEUE_H
#define OSAL_QUEUE_H

#include "osal/types.h"

typedef struct QueueRecord *OsalQueue;

OSAL_EXTERN_C_BEGIN

/* 0 and a new empty queue of 2^zemLOG2(capacity) slots (5 gives 8, 1 gives
   1; 0 and capacities above 2^31 give 0 slots, a queue that never takes an
   item); OSAL_NO_MEMORY without memory, also for capacities above 2^29,
   whose record would not fit in 32 bits; a semaphore's code (OSAL_NOT_UP
   before module load has completed) above its record. */
UInt32 osalQueueCreate(UInt32 capacity, OsalQueue *result);
/* Frees the semaphores and the record; stored items are dropped, and
   nobody may be waiting on the queue. Always 0. */
UInt32 osalQueueDelete(OsalQueue queue);
/* Stores item, waiting for a free slot; 0, or OSAL_INTERRUPTED when a signal ended the wait. */
UInt32 osalQueuePut(OsalQueue queue, UInt32 item);
/* Stores item without waiting; 0, or OSAL_NOT_AVAILABLE when the queue is full (one record
   pushed on top of what the stack held). */
UInt32 osalQueueTryPut(OsalQueue queue, UInt32 item);
/* 0 and the oldest item in *item, waiting for one; OSAL_INTERRUPTED when a signal
   ended the wait. */
UInt32 osalQueueGet(OsalQueue queue, UInt32 *item);
/* 0 and the oldest item without waiting; OSAL_NOT_AVAILABLE when the queue is empty (one
   record pushed on top of what the stack held). */
UInt32 osalQueueTryGet(OsalQueue queue, UInt32 *item);

OSAL_EXTERN_C_END

#endif
