/* Recursive mutexes on a kernel wait queue.

   count is 0 when the mutex is free and -n while one task holds it n times
   (positive after unbalanced exits, which enter treats as free); owner is
   that task, 0 when free. count and owner change with plain reads and
   writes: on this uniprocessor kernel without preemption no other task runs
   between the test and the change in enter, nor between the test and the
   sleep, so no wake-up is lost. A kernel that runs tasks in parallel needs
   a lock around the test, the change and the decision to sleep, taken by
   exit too. */
#include <linux/sched.h>
#include <linux/wait.h>

#include "osal/mempool.h"
#include "osal/runtime.h"
#include "osal/semaphore.h"
#include "Libraries/Runtime/zemErrorConvention.h"

struct MutexRecord {
	Int32 count;
	UInt32 owner;                /* native thread holding the mutex; 0 when free */
	wait_queue_head_t waiters;   /* tasks sleeping until the last exit */
};

OSAL_STATIC_ASSERT(sizeof(struct MutexRecord) == 16, "the mutex record is four words");

UInt32 osalMutexCreate(OsalMutex *result)
{
	struct MutexRecord *mutex =
		(struct MutexRecord *)zemMempoolMalloc(zemDefaultMemPool, sizeof *mutex);

	if (!mutex)
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_NO_MEMORY, "(raised)");
	mutex->count = 0;
	mutex->owner = 0;
	init_waitqueue_head(&mutex->waiters);
	*result = mutex;
	return 0;
}

UInt32 osalMutexDelete(OsalMutex mutex)
{
	zemMempoolFree(mutex);
	return 0;
}

UInt32 osalMutexEnter(OsalMutex mutex)
{
	UInt32 self = zemCurrentNativeThread();

	for (;;) {
		if (mutex->count >= 0 || mutex->owner == self) {
			mutex->count--;
			mutex->owner = self;
			return 0;
		}
		interruptible_sleep_on(&mutex->waiters);
		if (signal_pending(current))
			return ZEM_RAISE(OSAL_LIBRARY, OSAL_INTERRUPTED, "(raised)");
	}
}

UInt32 osalMutexExit(OsalMutex mutex)
{
	if (++mutex->count == 0) {
		mutex->owner = 0;
		if (waitqueue_active(&mutex->waiters))
			wake_up_interruptible(&mutex->waiters);
	}
	return 0;
}
