/* Condition variables. The shared state (owner, waiters) changes only in
   the thread that holds the mutex, except for a waiter that unlinks itself
   after a failed suspend, once it has left the mutex: on this uniprocessor
   kernel without preemption that cannot interleave with a broadcast, which
   does not sleep from taking the list to leaving the mutex. Where threads
   run in parallel, that unlinking must be made under the mutex.

   No wake-up is lost: a waiter links itself in and leaves the mutex before
   it suspends; a broadcast in between makes the V on its handle first, and
   the suspend then returns at once. */
#include "osal/condition.h"
#include "osal/mempool.h"
#include "osal/semaphore.h"
#include "osal/thread.h"
#include "Libraries/Runtime/zemErrorConvention.h"
#include "drivers/Linux/osal/osalKernel.h"
#include "condRecord.h"

UInt32 osalCondCreate(OsalCondition *result)
{
	struct CondRecord *condition =
		(struct CondRecord *)zemMempoolMalloc(zemDefaultMemPool, sizeof *condition);
	UInt32 code;

	if (!condition)
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_NO_MEMORY, "(failed: result)");
	condition->mutex = 0;
	condition->waiters = 0;
	condition->owner = 0;
	code = osalMutexCreate(&condition->mutex);
	if (code != 0) {
		ZEM_PASS(OSAL_LIBRARY, code, "(failed: osalMutexCreate (&result->mutex))");
		zemMempoolFree(condition);
		return code;
	}
	*result = condition;
	return 0;
}

UInt32 osalCondDelete(OsalCondition condition)
{
	osalMutexDelete(condition->mutex);
	zemMempoolFree(condition);
	return 0;
}

UInt32 osalCondEnter(OsalCondition condition)
{
	UInt32 code = osalMutexEnter(condition->mutex);

	if (code != 0)
		return ZEM_PASS(OSAL_LIBRARY, code, "(failed: osalMutexEnter( condition->mutex ))");
	code = osalThreadSelf(&condition->owner);
	if (code != 0) {
		ZEM_PASS(OSAL_LIBRARY, code, "(failed: osalThreadSelf( &condition->owner ))");
		osalMutexExit(condition->mutex);
		return code;
	}
	return 0;
}

/* The common start of exit, wait and broadcast: 0 and the caller's handle
   when the caller is the thread inside. The handle alone does not tell:
   every unload guard has the handle -1, so the caller must also be the
   task that holds the mutex. */
static UInt32 checkInside(OsalCondition condition, OsalThread *self)
{
	UInt32 code = osalThreadSelf(self);

	if (code != 0)
		return ZEM_PASS(OSAL_LIBRARY, code, "(failed: osalThreadSelf( &self ))");
	if (*self != condition->owner || !mutexHeldByCaller(condition->mutex))
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_NOT_INSIDE, "(failed: self == condition->owner)");
	return 0;
}

static void leave(OsalCondition condition)
{
	condition->owner = 0;
	osalMutexExit(condition->mutex);
}

UInt32 osalCondExit(OsalCondition condition)
{
	OsalThread self;
	UInt32 code = checkInside(condition, &self);

	if (code != 0)
		return code;
	leave(condition);
	return 0;
}

UInt32 osalCondWait(OsalCondition condition)
{
	OsalThread self;
	CondWaiter waiter;
	UInt32 code = checkInside(condition, &self);

	if (code != 0)
		return code;
	waiter.link = condition->waiters;
	waiter.thread = self;
	condition->waiters = &waiter;
	leave(condition);

	code = osalThreadSuspendSelf();
	if (code == 0)
		return 0;
	ZEM_PASS(OSAL_LIBRARY, code, "(failed: osalThreadSuspendSelf())");
	for (CondWaiter **link = &condition->waiters; *link; link = &(*link)->link) {
		if (*link == &waiter) {
			*link = waiter.link;
			break;
		}
	}
	return code;
}

/* A waiter lives in its thread's frame and may be gone as soon as that
   thread runs: its link is read before the resume, and it is not touched
   after. */
UInt32 osalCondBroadcast(OsalCondition condition)
{
	OsalThread self;
	CondWaiter *waiter;
	UInt32 code = checkInside(condition, &self);

	if (code != 0)
		return code;
	waiter = condition->waiters;
	condition->waiters = 0;
	while (waiter) {
		CondWaiter *older = waiter->link;

		osalThreadResume(waiter->thread);
		waiter = older;
	}
	leave(condition);
	return 0;
}
