/* Counting semaphores and recursive mutexes for kernel threads.

   Every wait is interruptible: a signal ends it with OSAL_INTERRUPTED and the
   one record ("Osal", OSAL_INTERRUPTED, "(raised)"), and leaves the semaphore's count and the
   mutex's state as they were before the call. None of these may be called
   from an interrupt handler. Both records come from the default pool. */
#ifndef OSAL_SEMAPHORE_H
#define OSAL_SEMAPHORE_H

#include "osal/types.h"

struct semaphore;
struct MutexRecord;

/* The kernel's own semaphore record: the count and the queue of sleepers. */
typedef struct semaphore *OsalSemaphore;
/* A recursive mutex: count (0 free, -n held n times), owner task, sleepers. */
typedef struct MutexRecord *OsalMutex;

OSAL_EXTERN_C_BEGIN

/* 0 and a semaphore holding count units (any value, negative included);
   OSAL_NOT_UP before module load has completed; OSAL_NO_MEMORY without memory. */
UInt32 osalSemCreate(Int32 count, OsalSemaphore *result);
/* Frees the record whatever its count; nobody may be sleeping on it. Always 0. */
UInt32 osalSemDelete(OsalSemaphore semaphore);
/* Takes a unit, sleeping until one is given back; 0, or OSAL_INTERRUPTED when
   a signal ended the wait. */
UInt32 osalSemP(OsalSemaphore semaphore);
/* Takes a unit without waiting: 0, or OSAL_NOT_AVAILABLE when none was available (nothing
   pushed, nothing changed). */
UInt32 osalSemTryP(OsalSemaphore semaphore);
/* Gives one unit back, waking one sleeper. Always 0. */
UInt32 osalSemV(OsalSemaphore semaphore);

/* 0 and a new free mutex; OSAL_NO_MEMORY without memory. Works during module load. */
UInt32 osalMutexCreate(OsalMutex *result);
/* Frees the record; a held mutex is the caller's error. Always 0. */
UInt32 osalMutexDelete(OsalMutex mutex);
/* 0 once the calling task holds the mutex (once more, when it held it
   already); OSAL_INTERRUPTED when a signal ended the wait. */
UInt32 osalMutexEnter(OsalMutex mutex);
/* Releases one level of holding; the last one wakes every waiter. Does not
   check the caller. Always 0. */
UInt32 osalMutexExit(OsalMutex mutex);

OSAL_EXTERN_C_END

#endif
