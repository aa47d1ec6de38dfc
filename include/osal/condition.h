/* Condition variables: monitors of a mutex, the thread inside and the
   threads waiting for a broadcast.

   A thread enters, looks at the state that the condition protects and
   leaves by exit, by wait (sleeping until the next broadcast, and then
   outside: it enters again to look) or by broadcast (waking every waiter).
   Waiters sleep on their own thread handle, so only OSAL threads and
   guarded calls can use a condition. The caller inside is the task that
   entered: a task with the same handle (every unload guard has -1) is not. */
#ifndef OSAL_CONDITION_H
#define OSAL_CONDITION_H

#include "osal/types.h"

typedef struct CondRecord *OsalCondition;

OSAL_EXTERN_C_BEGIN

/* 0 and a new free condition; OSAL_NO_MEMORY without memory (for the record or its mutex). */
UInt32 osalCondCreate(OsalCondition *result);
/* Frees the mutex and the record whatever the state; nobody may be waiting. Always 0. */
UInt32 osalCondDelete(OsalCondition condition);
/* 0 once the caller is inside; OSAL_INTERRUPTED when a signal ended the wait
   for the mutex; OSAL_NO_CONTEXT for a caller without a registered context
   (the mutex is let go). */
UInt32 osalCondEnter(OsalCondition condition);
/* 0 once the caller has left; OSAL_NOT_INSIDE when it was not inside, OSAL_NO_CONTEXT
   without a context. */
UInt32 osalCondExit(OsalCondition condition);
/* Leaves and sleeps until a broadcast; 0 with the caller outside.
   OSAL_NOT_INSIDE when it was not inside, OSAL_NO_CONTEXT without a context,
   OSAL_INTERRUPTED or OSAL_NO_HANDLE from the suspend (the caller is then
   outside and no longer waiting). */
UInt32 osalCondWait(OsalCondition condition);
/* Wakes every waiter, newest first, and leaves; 0, OSAL_NOT_INSIDE when the
   caller was not inside, OSAL_NO_CONTEXT without a context. */
UInt32 osalCondBroadcast(OsalCondition condition);

OSAL_EXTERN_C_END

#endif
