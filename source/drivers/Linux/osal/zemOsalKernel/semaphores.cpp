/* Counting semaphores: the kernel's own semaphore, kept in the default
   pool. The kernel changes the count atomically and, when a signal ends a
   sleep, gives the sleeper's decrement back. */
#include <asm/semaphore.h>

#include "osal/mempool.h"
#include "osal/semaphore.h"
#include "Libraries/Runtime/zemErrorConvention.h"
#include "zemOsalKernel.h"

OSAL_STATIC_ASSERT(sizeof(struct semaphore) == 12, "a count word and a two-word wait queue");

UInt32 osalSemCreate(Int32 count, OsalSemaphore *result)
{
	struct semaphore *semaphore;

	if (!KernelIsUp)
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_NOT_UP, "(failed: KernelIsUp)");
	semaphore = (struct semaphore *)zemMempoolMalloc(zemDefaultMemPool, sizeof *semaphore);
	if (!semaphore)
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_NO_MEMORY, "(raised)");
	sema_init(semaphore, count);
	*result = semaphore;
	return 0;
}

UInt32 osalSemDelete(OsalSemaphore semaphore)
{
	zemMempoolFree(semaphore);
	return 0;
}

UInt32 osalSemP(OsalSemaphore semaphore)
{
	if (down_interruptible(semaphore) != 0)
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_INTERRUPTED, "(raised)");
	return 0;
}

UInt32 osalSemTryP(OsalSemaphore semaphore)
{
	return down_trylock(semaphore) ? OSAL_NOT_AVAILABLE : 0;
}

UInt32 osalSemV(OsalSemaphore semaphore)
{
	up(semaphore);
	return 0;
}
