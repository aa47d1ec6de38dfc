/* The driver-call guard around every entry from the kernel into the
   module's logic: module load, module unload and the start of a module
   thread. It gives the calling task a context of its own for the call,
   installs the JumpBuffer where a raise lands, runs the body and turns
   the outcome into the kernel result 0, -33 or -512. */
#include <asm/semaphore.h>
#include <linux/string.h>

#include "osal/errors.h"
#include "osal/runtime.h"
#include "Libraries/Runtime/zemContexts.h"
#include "Libraries/Runtime/zemErrorConvention.h"
#include "zemOsalKernel.h"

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

/* A raise that ended in an interruption: the oldest record, counted or
   not, is ("Osal", 3). */
static int interrupted(ThreadContext *context)
{
	const ErrorRecord *bottom = &context->errors.records[0];

	return bottom->code == OSAL_INTERRUPTED && bottom->library &&
	       strcmp(bottom->library, OSAL_LIBRARY) == 0;
}

/* The unload guard takes a static context: its context must outlive the
   default pool, which the unload body deletes, so that neither the body's
   lookups nor the release afterwards touch the pool's freed memory. */
int driverCallGuard(GuardKind kind, void (*body)(Pointer argument), Pointer argument)
{
	struct semaphore suspend;
	ThreadContext *context;
	int inCleanup = kind == GUARD_UNLOAD;
	int result = GUARD_COMPLETED;

	if ((inCleanup ? mirkNewStaticContext(&context) : mirkNewContext(0, &context)) != 0)
		return GUARD_RAISED;
	if (inCleanup) {
		context->self = (OsalThread)-1;
	} else {
		sema_init(&suspend, 0);
		context->self = &suspend;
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
			if (!inCleanup)
				errPrintBacktrace(&context->errors);
		}
	}
	mirkDeleteContext(context->inCleanup, context);
	return result;
}
