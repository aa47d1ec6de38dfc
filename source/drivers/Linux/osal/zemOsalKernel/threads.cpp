/* OSAL threads. The creator allocates the thread's handle (its suspend
   semaphore) and a start record, and starts a kernel thread on the wrapper.
   The wrapper names the task and runs the thread body inside the
   thread-start guard: the body takes over the start record's contents,
   frees it, makes the handle the context's self, runs the thread's function
   inside an inner handler (a raise out of the function ends just the
   function) and frees the handle. The creator and the new thread never use
   the start record at the same time: the new thread runs only once the
   creator sleeps, and from then on it owns the record and the handle. */
#include <asm/semaphore.h>
#include <linux/sched.h>
#include <linux/string.h>
#include <linux/wait.h>

#include "osal/mempool.h"
#include "osal/runtime.h"
#include "osal/thread.h"
#include "Libraries/Runtime/zemErrorConvention.h"
#include "zemOsalKernel.h"

#define THREAD_NAME_BYTES 16
#define NS_PER_SECOND 1000000000u

/* Handed from the creator to the new thread, which frees it. */
typedef struct ThreadStartRecord {
	osalThreadFun function;
	Pointer argument;
	OsalThread handle;
	char name[THREAD_NAME_BYTES];   /* at most 15 characters and a zero */
} ThreadStartRecord;

OSAL_STATIC_ASSERT(sizeof(ThreadStartRecord) == 28, "three words and a 16-byte name");

static void threadBody(Pointer argument)
{
	ThreadStartRecord *start = (ThreadStartRecord *)argument;
	osalThreadFun function = start->function;
	Pointer functionArgument = start->argument;
	OsalThread handle = start->handle;

	zemMempoolFree(start);
	zemGetThreadContext()->self = handle;
	runWithHandler(function, functionArgument);
	zemMempoolFree(handle);
}

/* The name goes to daemonize as an argument, never as the format. */
static int threadWrapper(void *argument)
{
	ThreadStartRecord *start = (ThreadStartRecord *)argument;

	daemonize("%s", start->name);
	return driverCallGuard(GUARD_THREAD_START, threadBody, start);
}

UInt32 osalThreadCreateWithName(const char *name, osalThreadFun function, Pointer argument,
				Int32 prio, UInt32 unused, OsalThread *result)
{
	struct semaphore *handle;
	ThreadStartRecord *start;

	(void)unused;
	if (!KernelIsUp)
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_NOT_UP, "(failed: KernelIsUp)");
	if ((UInt32)prio + 1u > OSAL_THREAD_PRIORITIES)
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_BAD_PRIORITY,
				 "(failed: (prio < 100 - 1) && ((prio >= 0) || (prio == (-1))))");

	handle = (struct semaphore *)zemMempoolMalloc(zemDefaultMemPool, sizeof *handle);
	start = (ThreadStartRecord *)zemMempoolMalloc(zemDefaultMemPool, sizeof *start);
	if (handle)
		memset(handle, 0, sizeof *handle);
	if (start)
		memset(start, 0, sizeof *start);
	if (!handle) {
		zemMempoolFree(start);
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_NO_MEMORY, "(raised)");
	}
	if (!start) {
		zemMempoolFree(handle);
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_NO_MEMORY, "(raised)");
	}

	sema_init(handle, 0);
	start->function = function;
	start->argument = argument;
	start->handle = handle;
	strncpy(start->name, name, THREAD_NAME_BYTES);
	start->name[THREAD_NAME_BYTES - 1] = 0;

	if (kernel_thread(threadWrapper, start, 0) < 0) {
		zemMempoolFree(start);
		zemMempoolFree(handle);
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_NO_MEMORY, "(raised)");
	}
	*result = handle;
	return 0;
}

UInt32 osalNrofThreadPriorities(UInt32 *nr)
{
	if (!nr)
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_NULL_RESULT, "(failed: nr != 0)");
	*nr = OSAL_THREAD_PRIORITIES;
	return 0;
}

/* Above this the product nanoseconds * HZ + (NS_PER_SECOND - 1) would wrap
   past 2^64; such durations lie far beyond the refusal limit. */
#define SLEEP_NS_MAX ((~(UInt64)0 - (NS_PER_SECOND - 1)) / HZ)

/* The kernel's timed sleep takes timeouts below MAX_SCHEDULE_TIMEOUT,
   which means "forever". */
#define SLEEP_PIECE_MAX ((UInt32)MAX_SCHEDULE_TIMEOUT - 1u)

/* The ticks are the ceiling of nanoseconds * HZ / 10^9. To divide in 32
   bits, numerator and denominator are shifted right together until the
   numerator fits, which makes long durations slightly longer (10 s gives
   2501 ticks, one day 21,637,989). The denominator reaches 0 once the
   numerator needs 62 bits: refused.
   Tick counts of 2^31 and above are slept whole, in pieces below 2^31. */
UInt32 osalThreadSleep(UInt64 nanoseconds)
{
	UInt64 numerator;
	UInt32 denominator = NS_PER_SECOND;
	UInt32 ticks;
	wait_queue_head_t queue;

	if (!KernelIsUp)
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_NOT_UP, "(failed: KernelIsUp)");
	numerator = nanoseconds <= SLEEP_NS_MAX ? nanoseconds * HZ + (NS_PER_SECOND - 1) : ~(UInt64)0;
	while (numerator >> 32) {
		numerator >>= 1;
		denominator >>= 1;
	}
	if (denominator == 0)
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_TOO_LONG, "(failed: den32 != 0)");
	ticks = (UInt32)numerator / denominator;

	/* Nobody else knows this queue: only the timeout or a signal ends a piece. */
	init_waitqueue_head(&queue);
	do {
		UInt32 piece = ticks < SLEEP_PIECE_MAX ? ticks : SLEEP_PIECE_MAX;

		interruptible_sleep_on_timeout(&queue, (long)piece);
		ticks -= piece;
	} while (ticks != 0 && !signal_pending(current));

	if (signal_pending(current))
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_INTERRUPTED, "(raised)");
	return 0;
}

/* The unload guard's self (-1) is no handle either: it is refused with 6
   rather than used as a semaphore. */
UInt32 osalThreadSuspendSelf(void)
{
	OsalThread self;

	if (osalThreadSelf(&self) != 0)
		return ZEM_PASS(OSAL_LIBRARY, OSAL_NO_HANDLE, "(failed: osalThreadSelf( &self ))");
	if (self == (OsalThread)-1)
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_NO_HANDLE, "(failed: self != (OsalThread)-1)");
	if (down_interruptible(self) != 0)
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_INTERRUPTED, "(raised)");
	return 0;
}

UInt32 osalThreadResume(OsalThread thread)
{
	up(thread);
	return 0;
}

UInt32 osalThreadSelf(OsalThread *result)
{
	ThreadContext *context = zemGetThreadContext();

	if (context == &zemGlobalContext)
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_NO_CONTEXT, "(failed: context != &zemGlobalContext)");
	*result = context->self;
	return 0;
}
