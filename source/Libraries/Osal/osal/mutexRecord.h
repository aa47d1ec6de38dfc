/* The record behind an OsalMutex: a recursive mutex on a kernel wait queue.

   count is 0 when the mutex is free and -n while one task holds it n times
   (positive after unbalanced exits, which enter treats as free); owner is
   that task, 0 when free. count and owner change with plain reads and
   writes: on this uniprocessor kernel without preemption no other task runs
   between the test and the change in enter, nor between the test and the
   sleep, so no wake-up is lost. A kernel that runs tasks in parallel needs
   a lock around the test, the change and the decision to sleep, taken by
   exit too. */
#ifndef ZEM_MUTEX_RECORD_H
#define ZEM_MUTEX_RECORD_H

#include "osal/semaphore.h"
#include "drivers/Linux/osal/port/osalPort.h"

struct MutexRecord {
	Int32 count;
	UInt32 owner;                /* native thread holding the mutex; 0 when free */
	UInt32 waiters[OSAL_WAIT_QUEUE_WORDS];   /* the kernel's wait queue of the tasks
	                                            sleeping until the last exit */
};

OSAL_STATIC_ASSERT(sizeof(struct MutexRecord) == 8 + OSAL_WAIT_QUEUE_BYTES,
		   "two words and the wait queue (four words on 2.6.14)");

#endif
