/* The kernel-bound core of the module: the load and unload entries, the
   driver-call guard, the log output, the task exits, the service start-up
   with the system pool and the global lock, threads, semaphores and
   mutexes. Each section below was written to be read on its own; they share
   only osalKernel.h and the error convention. */

#include <linux/string.h>
#include <stdarg.h>
#include <linux/kernel.h>

#include "osal/runtime.h"
#include "osal/system.h"
#include "drivers/Linux/osal/osalKernel.h"
#include "drivers/Linux/osal/port/osalPort.h"
#include "osal/errors.h"
#include "Libraries/Runtime/zemContexts.h"
#include "Libraries/Runtime/zemErrorConvention.h"
#include "osal/messages.h"
#include "Libraries/Runtime/zemMsgDefs.h"
#include "osal/mempool.h"
#include "osal/semaphore.h"
#include "drivers/Linux/osal/pageMarks.h"
#include "osal/pages.h"
#include "osal/thread.h"
#include "Libraries/Osal/osal/mutexRecord.h"

/* ======================================================================
   moduleEntry
   ====================================================================== */

/* The module's load and unload entries. Each runs its body inside a
   driver-call guard; KernelIsUp marks the end of the load body, after
   which threads, sleeps and semaphores may be created. */
UInt8 KernelIsUp;

void kernelUp(void)
{
	if (!KernelIsUp)
		KernelIsUp = 1;
}

/* A load without the system pool or the global lock fails: whatever of
   the two was made goes back with the pages behind the pool, and the task
   exit ends the load body, so that the guard prints the records of the
   failure and the kernel is told -33. The services are never offered
   without their pool and lock. */
static void loadBody(Pointer argument)
{
	(void)argument;
	if (initOsal() != 0) {
		poolCleanup();
		osalExit();
	}
	kernelUp();
}

static void unloadBody(Pointer argument)
{
	(void)argument;
	mirkCleanup();
	kmemForgetMappings();
	poolCleanup();
}

extern "C" int init_module(void)
{
	mirkInit();
	zemInitThreadContexts();
	return driverCallGuard(GUARD_LOAD, loadBody, 0);
}

extern "C" void cleanup_module(void)
{
	driverCallGuard(GUARD_UNLOAD, unloadBody, 0);
}

/* ======================================================================
   guard
   ====================================================================== */

/* The driver-call guard around every entry from the kernel into the
   module's logic: module load, module unload and the start of a module
   thread. It gives the calling task a context of its own for the call,
   installs the JumpBuffer where a raise lands, runs the body and turns
   the outcome into the kernel result 0, -33 or -512. */
/* The frame of runWithHandler holds the JumpBuffer for as long as the body
   runs; context and previous are set before _ppcsetjmp and not changed
   after it, so they survive the long jump. */
int runWithHandler(void (*body)(Pointer argument), Pointer argument)
{
	JumpBuffer buffer;
	ThreadContext *context = zemGetThreadContext();
	JumpBuffer *previous = context->handler;

	context->handler = &buffer;
	if (_ppcsetjmp(&buffer) != 0) {
		context->handler = previous;
		return 1;
	}
	body(argument);
	context->handler = previous;
	return 0;
}

/* A raise that ended in an interruption: the records on the stack say why
   the call ended, and then the oldest one is ("Osal", 3); with none on it,
   a signal pending for the task says so. A record left behind by an
   interruption that was handled and cleared is not counted and does not
   count: a restart re-runs the whole call. */
static int interrupted(ThreadContext *context)
{
	const ErrorRecord *bottom = &context->errors.records[0];

	if (context->errors.count == 0)
		return osalPortSignalPending();
	return bottom->code == OSAL_INTERRUPTED && bottom->library &&
	       strcmp(bottom->library, OSAL_LIBRARY) == 0;
}

OsalGuardResults osalGuardResults;

static int counted(int result)
{
	if (result == GUARD_COMPLETED)
		osalGuardResults.completed++;
	else if (result == GUARD_RESTART)
		osalGuardResults.restarted++;
	else
		osalGuardResults.raised++;
	return result;
}

static int obtainContext(GuardKind kind, ThreadContext **context)
{
	if (kind == GUARD_UNLOAD)
		return mirkNewStaticContext(context);
	return mirkNewContext(kind == GUARD_DRIVER_UNLOAD, context);
}

/* The unload guard takes a static context: its context must outlive the
   default pool, which the unload body deletes, so that neither the body's
   lookups nor the release afterwards touch the pool's freed memory. */
int driverCallGuard(GuardKind kind, void (*body)(Pointer argument), Pointer argument)
{
	UInt32 suspend[OSAL_SEMAPHORE_WORDS];
	ThreadContext *context;
	int inCleanup = kind == GUARD_UNLOAD || kind == GUARD_DRIVER_UNLOAD;
	int result = GUARD_COMPLETED;

	if (obtainContext(kind, &context) != 0)
		return counted(GUARD_RAISED);
	if (inCleanup) {
		context->self = (OsalThread)-1;
	} else {
		osalPortSemInit(suspend, 0);
		context->self = (OsalThread)suspend;
	}
	context->inCleanup = (UInt8)inCleanup;
	context->nativeThread = zemCurrentNativeThread();
	zemPushThreadContext(context);

	if (runWithHandler(body, argument)) {
		__SYSLOG("source/drivers/Linux/osal/zemOsalKernel: Driver call terminated due to unhandled exception\n");
		result = GUARD_RAISED;
	}
	if (zemPopThreadContext(context->nativeThread) != context)
		__SYSLOG("@@@@ context miss!\n");
	if (result != GUARD_COMPLETED) {
		if (!inCleanup && interrupted(context)) {
			result = GUARD_RESTART;
		} else {
			__SYSLOG("source/drivers/Linux/osal/zemOsalKernel: Error raised during driver call\n");
			if (kind != GUARD_UNLOAD)
				errPrintBacktrace(&context->errors);
		}
	}
	mirkDeleteContext(context->inCleanup, context);
	return counted(result);
}

int osalDriverCall(void (*body)(Pointer argument), Pointer argument)
{
	return driverCallGuard(GUARD_LOAD, body, argument);
}

int osalDriverUnload(void (*body)(Pointer argument), Pointer argument)
{
	return driverCallGuard(GUARD_DRIVER_UNLOAD, body, argument);
}

/* ======================================================================
   log
   ====================================================================== */

/* The module's log output: every text of the module reaches the kernel log
   through these two functions, in pieces of at most 299 characters and
   without a level marker, so that pieces continue one log line. */
/* One piece: the formatted text cut to what the buffer holds. The buffer
   is not on the stack, whose 8 KiB it would take too much of at the end of
   the deepest chains: on one CPU without preemption nothing runs between
   the formatting and the printk, which neither sleeps nor calls back. */
#define SYSLOG_BUFFER_BYTES 300

void __VSYSLOG(const char *format, va_list arguments)
{
	static char buffer[SYSLOG_BUFFER_BYTES];

	vsnprintf(buffer, sizeof buffer, format, arguments);
	osalPortLog(buffer);
}

void __SYSLOG(const char *format, ...)
{
	va_list arguments;

	va_start(arguments, format);
	__VSYSLOG(format, arguments);
	va_end(arguments);
}

/* ======================================================================
   exits
   ====================================================================== */

/* The task exits: they end the current guarded call by a long jump to the
   innermost handler of the calling thread, without printing. */
/* Without a handler (outside every guarded call and OSAL thread) there is
   no place to return to: one log line names the situation and the kernel
   ends the calling task, so callers never see the call return. */
OSAL_NORETURN static void endTaskWithoutHandler(void)
{
	__SYSLOG("source/drivers/Linux/osal/zemOsalKernel: Task exit without a handler, task ended\n");
	osalPortEndTask();
}

void osalThreadExit(void)
{
	msgJumpToHandler(&osalMsgTerminated);
	endTaskWithoutHandler();
}

void osalExit(void)
{
	osalThreadExit();
}

/* code is not used: the exit ends the guarded call like osalThreadExit. */
void __EXIT(int code)
{
	(void)code;
	osalThreadExit();
}

/* ======================================================================
   startup
   ====================================================================== */

/* Service start-up: the system pool that becomes the default pool, the
   global lock, the clock and the default-pool hooks.

   The system pool grows by physically contiguous page areas. Its chunk
   function records each area in a SystemChunk from the kernel heap, newest
   first; the pool never gives an area back (its release function does
   nothing), and unload deletes the pool and then frees every recorded area.
   The chunk list is changed only with local interrupts masked. */
/* One page area handed to the system pool. */
typedef struct SystemChunk {
	struct SystemChunk *link;   /* next (older) area */
	UInt32 address;             /* kernel address of the area */
	UInt32 order;               /* the area spans 4096 << order bytes */
} SystemChunk;

OSAL_STATIC_ASSERT(sizeof(SystemChunk) == 12, "a SystemChunk is three words");

#define SYSTEM_POOL_CHUNK_SIZE 4096

zemMempool zemDefaultMemPool;

static char systemPoolName[] = "OsalSystemPool";
static OsalMutex globalMutex;
static SystemChunk *chunks;

UInt32 initOsal(void)
{
	zemMempoolCreate(systemPoolName, SYSTEM_POOL_CHUNK_SIZE, poolMalloc, poolFree, 0,
			 &zemDefaultMemPool);
	return osalMutexCreate(&globalMutex);
}

Pointer poolMalloc(UInt32 *size, Pointer data)
{
	SystemChunk *chunk;
	Pointer area;
	UInt32 flags;

	(void)data;
	chunk = (SystemChunk *)osalPortAlloc(sizeof(SystemChunk));
	if (!chunk)
		return 0;
	area = allocPhysicalArea(size, 0);
	if (!area) {
		osalPortFree(chunk);
		return 0;
	}
	flags = osalPortIrqSave();
	chunk->address = (UInt32)area;
	chunk->order = physicalAreaOrder(*size);
	chunk->link = chunks;
	chunks = chunk;
	osalPortIrqRestore(flags);
	return area;
}

void poolFree(Pointer chunk, Pointer data)
{
	(void)chunk;
	(void)data;
}

void poolCleanup(void)
{
	UInt32 flags = osalPortIrqSave();

	if (zemDefaultMemPool)
		zemMempoolDelete(zemDefaultMemPool);
	zemDefaultMemPool = 0;
	while (chunks) {
		SystemChunk *chunk = chunks;

		chunks = chunk->link;
		osalPortFreePages(chunk->address, chunk->order);
		osalPortFree(chunk);
	}
	osalPortIrqRestore(flags);
}

UInt32 osalGlobalEnter(void)
{
	return osalMutexEnter(globalMutex);
}

UInt32 osalGlobalExit(void)
{
	return osalMutexExit(globalMutex);
}

/* The 64-bit tick count times the nanoseconds of one tick. The 32-bit
   jiffies would go back to 0 at its wrap, which the kernel puts 300 s
   after boot. */
UInt64 osalTimeNow(void)
{
	return osalPortJiffies64() * (1000000000u / OSAL_HZ);
}

Pointer zemMallocFun(UInt32 size)
{
	return zemMempoolMalloc(zemDefaultMemPool, size);
}

void zemFreeFun(Pointer block)
{
	zemMempoolFree(block);
}

Pointer zemMemAlignFun(UInt32 alignment, UInt32 size)
{
	return zemMempoolAlign(zemDefaultMemPool, alignment, size);
}

Pointer zemReallocFun(Pointer block, UInt32 size)
{
	return zemMempoolRealloc(block, size);
}

/* ======================================================================
   threads
   ====================================================================== */

/* OSAL threads. The creator allocates the thread's handle (its suspend
   semaphore) and a start record, and starts a kernel thread on the wrapper.
   The wrapper names the task and runs the thread body inside the
   thread-start guard: the body takes over the start record's contents,
   frees it, makes the handle the context's self, runs the thread's function
   inside an inner handler (a raise out of the function ends just the
   function, without a line of the wrapper's own: a fatal message has
   printed its own) and frees the handle. The creator and the new thread never use
   the start record at the same time: the new thread runs only once the
   creator sleeps, and from then on it owns the record and the handle. */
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

/* What the wrapper hands to its guard: the start record, and whether the
   body took it over. */
typedef struct ThreadStart {
	ThreadStartRecord *record;
	int taken;
} ThreadStart;

static void threadBody(Pointer argument)
{
	ThreadStart *handover = (ThreadStart *)argument;
	ThreadStartRecord *start = handover->record;
	osalThreadFun function = start->function;
	Pointer functionArgument = start->argument;
	OsalThread handle = start->handle;

	handover->taken = 1;
	zemMempoolFree(start);
	zemGetThreadContext()->self = handle;
	runWithHandler(function, functionArgument);
	zemMempoolFree(handle);
}

/* A guard that gets no context for the thread never runs the body: the thread
   then ends without running its function, and the wrapper frees the start
   record and the handle that the body would have freed. */
static int threadWrapper(void *argument)
{
	ThreadStart handover = {(ThreadStartRecord *)argument, 0};
	int result;

	osalPortNameThread(handover.record->name);
	result = driverCallGuard(GUARD_THREAD_START, threadBody, &handover);
	if (!handover.taken) {
		zemMempoolFree(handover.record->handle);
		zemMempoolFree(handover.record);
	}
	return result;
}

UInt32 osalThreadCreateWithName(const char *name, osalThreadFun function, Pointer argument,
				Int32 prio, UInt32 unused, OsalThread *result)
{
	OsalThread handle;
	ThreadStartRecord *start;

	(void)unused;
	if (!KernelIsUp)
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_NOT_UP, "(failed: KernelIsUp)");
	if ((UInt32)prio + 1u > OSAL_THREAD_PRIORITIES)
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_BAD_PRIORITY,
				 "(failed: (prio < 100 - 1) && ((prio >= 0) || (prio == (-1))))");

	handle = (OsalThread)zemMempoolMalloc(zemDefaultMemPool, OSAL_SEMAPHORE_BYTES);
	start = (ThreadStartRecord *)zemMempoolMalloc(zemDefaultMemPool, sizeof *start);
	if (handle)
		memset(handle, 0, OSAL_SEMAPHORE_BYTES);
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

	osalPortSemInit(handle, 0);
	start->function = function;
	start->argument = argument;
	start->handle = handle;
	strncpy(start->name, name, THREAD_NAME_BYTES);
	start->name[THREAD_NAME_BYTES - 1] = 0;

	if (osalPortStartThread(threadWrapper, start, start->name) < 0) {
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
#define SLEEP_NS_MAX ((~(UInt64)0 - (NS_PER_SECOND - 1)) / OSAL_HZ)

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

	if (!KernelIsUp)
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_NOT_UP, "(failed: KernelIsUp)");
	numerator = nanoseconds <= SLEEP_NS_MAX ? nanoseconds * OSAL_HZ + (NS_PER_SECOND - 1) : ~(UInt64)0;
	while (numerator >> 32) {
		numerator >>= 1;
		denominator >>= 1;
	}
	if (denominator == 0)
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_TOO_LONG, "(failed: den32 != 0)");
	ticks = (UInt32)numerator / denominator;

	/* Only the timeout or a signal ends a piece. */
	do {
		UInt32 piece = ticks < OSAL_SLEEP_TICKS_MAX ? ticks : OSAL_SLEEP_TICKS_MAX;

		osalPortSleep(piece);
		ticks -= piece;
	} while (ticks != 0 && !osalPortSignalPending());

	if (osalPortSignalPending())
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_INTERRUPTED, "(raised)");
	return 0;
}

/* The unload guard's self (-1) is no handle either: it is refused with 6
   rather than used as a semaphore. */
UInt32 osalThreadSuspendSelf(void)
{
	OsalThread self = 0;

	if (osalThreadSelf(&self) != 0)
		return ZEM_PASS(OSAL_LIBRARY, OSAL_NO_HANDLE, "(failed: osalThreadSelf( &self ))");
	if (self == (OsalThread)-1)
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_NO_HANDLE, "(failed: self != (OsalThread)-1)");
	return semTake(self);
}

UInt32 osalThreadResume(OsalThread thread)
{
	return semGive(thread);
}

UInt32 osalThreadSelf(OsalThread *result)
{
	ThreadContext *context = zemGetThreadContext();

	if (context == &zemGlobalContext)
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_NO_CONTEXT, "(failed: context != &zemGlobalContext)");
	*result = context->self;
	return 0;
}

/* ======================================================================
   semaphores
   ====================================================================== */

/* Counting semaphores: the kernel's own semaphore, kept in the default
   pool. The kernel changes the count atomically and, when a signal ends a
   sleep, gives the sleeper's decrement back. */

UInt32 osalSemCreate(Int32 count, OsalSemaphore *result)
{
	OsalSemaphore semaphore;

	if (!KernelIsUp)
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_NOT_UP, "(failed: KernelIsUp)");
	semaphore = (OsalSemaphore)zemMempoolMalloc(zemDefaultMemPool, OSAL_SEMAPHORE_BYTES);
	if (!semaphore)
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_NO_MEMORY, "(raised)");
	osalPortSemInit(semaphore, count);
	*result = semaphore;
	return 0;
}

UInt32 osalSemDelete(OsalSemaphore semaphore)
{
	zemMempoolFree(semaphore);
	return 0;
}

UInt32 semInterrupted(void)
{
	return ZEM_RAISE(OSAL_LIBRARY, OSAL_INTERRUPTED, "(raised)");
}

UInt32 osalSemP(OsalSemaphore semaphore)
{
	return semTake(semaphore);
}

UInt32 osalSemTryP(OsalSemaphore semaphore)
{
	return semTryTake(semaphore);
}

UInt32 osalSemV(OsalSemaphore semaphore)
{
	return semGive(semaphore);
}

/* ======================================================================
   mutexes
   ====================================================================== */

/* Recursive mutexes on a kernel wait queue (osal/mutexRecord.h). */

UInt32 osalMutexCreate(OsalMutex *result)
{
	struct MutexRecord *mutex =
		(struct MutexRecord *)zemMempoolMalloc(zemDefaultMemPool, sizeof *mutex);

	if (!mutex)
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_NO_MEMORY, "(raised)");
	mutex->count = 0;
	mutex->owner = 0;
	osalPortWaitQueueInit(mutex->waiters);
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
		osalPortWaitQueueSleep(mutex->waiters);
		if (osalPortSignalPending())
			return ZEM_RAISE(OSAL_LIBRARY, OSAL_INTERRUPTED, "(raised)");
	}
}

int mutexHeldByCaller(OsalMutex mutex)
{
	return mutex->count < 0 && mutex->owner == zemCurrentNativeThread();
}

UInt32 osalMutexExit(OsalMutex mutex)
{
	if (++mutex->count == 0) {
		mutex->owner = 0;
		if (osalPortWaitQueueActive(mutex->waiters))
			osalPortWaitQueueWake(mutex->waiters);
	}
	return 0;
}
