/* The records behind an OsalCondition. */
#ifndef ZEM_COND_RECORD_H
#define ZEM_COND_RECORD_H

#include "osal/condition.h"
#include "osal/runtime.h"
#include "osal/semaphore.h"

/* One waiting thread, in that thread's own frame for the length of its wait. */
typedef struct CondWaiter {
	struct CondWaiter *link;   /* next (older) waiter */
	OsalThread thread;         /* resumed by the broadcast */
} CondWaiter;

struct CondRecord {
	OsalMutex mutex;           /* held by the thread inside */
	CondWaiter *waiters;       /* newest first; null when none */
	OsalThread owner;          /* the thread inside; 0 when nobody is */
};

OSAL_STATIC_ASSERT(sizeof(CondWaiter) == 8, "a waiter is two words");
OSAL_STATIC_ASSERT(sizeof(struct CondRecord) == 12, "a condition is three words");

#endif
