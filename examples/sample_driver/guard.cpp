/* The driver's guard: every entry from the kernel (load, unload) and from a
   user program (a request) runs inside it, like the module's own entries.

   A fatal message or a task exit anywhere below the entry long-jumps back
   here instead of returning, so the entry always ends with a kernel result
   and the log shows why: the guard's lines and the error backtrace. The
   sequence is made of the runtime's exported pieces:
     1. mirkNewContext: a thread context for this call (-33 without one);
     2. self (the handle on which the caller can suspend: here a semaphore
        of the guard's own, so that condition variables work in requests),
        inCleanup and nativeThread;
     3. zemPushThreadContext: the context becomes the task's current one;
     4. a JumpBuffer installed as the context's handler, and _ppcsetjmp;
     5. the body; on a raise _ppcsetjmp returns a second time, non-zero;
     6. the old handler back, zemPopThreadContext;
     7. after a raise: -512 when the oldest error record says that a signal
        interrupted a wait ("Osal", 3), so the call can be restarted;
        otherwise -33 and the backtrace (errPrintBacktrace);
     8. mirkDeleteContext. */
#include <stdarg.h>

#include <asm/semaphore.h>
#include <linux/kernel.h>
#include <linux/string.h>

#include "sample_driver.h"

static MessageRecord sampleFatalMessage = {MSG_FATAL, "sample: %s"};

/* The JumpBuffer lives in this frame for as long as the body runs; context
   and previous are set before _ppcsetjmp and never changed after it, so
   they hold their values when the long jump lands. */
static int runBody(void (*body)(Pointer argument), Pointer argument)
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

static int interrupted(const ThreadContext *context)
{
	const ErrorRecord *oldest = &context->errors.records[0];

	return oldest->code == OSAL_INTERRUPTED && oldest->library != 0 && strcmp(oldest->library, "Osal") == 0;
}

int sampleGuard(SampleEntry entry, void (*body)(Pointer argument), Pointer argument)
{
	struct semaphore suspend;
	ThreadContext *context;
	int unload = entry == SAMPLE_UNLOAD;
	int result = GUARD_COMPLETED;

	if (mirkNewContext(unload, &context) != 0)
		return GUARD_RAISED;
	if (unload) {
		context->self = (OsalThread)-1;
	} else {
		sema_init(&suspend, 0);
		context->self = &suspend;
	}
	context->inCleanup = (UInt8)unload;
	context->nativeThread = zemCurrentNativeThread();
	zemPushThreadContext(context);

	if (runBody(body, argument)) {
		__SYSLOG("sample_driver: Driver call terminated due to unhandled exception\n");
		result = GUARD_RAISED;
	}
	if (zemPopThreadContext(context->nativeThread) != context)
		__SYSLOG("sample_driver: context miss\n");
	if (result != GUARD_COMPLETED) {
		if (!unload && interrupted(context)) {
			result = GUARD_RESTART;
		} else {
			__SYSLOG("sample_driver: Error raised during driver call\n");
			errPrintBacktrace(&context->errors);
		}
	}
	mirkDeleteContext(unload, context);
	return result;
}

void sampleFatal(int clear, const char *record, const char *format, ...)
{
	char text[200];
	va_list arguments;

	va_start(arguments, format);
	vsnprintf(text, sizeof text, format, arguments);
	va_end(arguments);
	if (clear)
		errClear();
	errPush(SAMPLE_LIBRARY, SAMPLE_FAILED, record);
	msgReport(&sampleFatalMessage, text);
	/* A fatal message never comes back: it jumps to the innermost handler,
	   or ends the task where there is none. */
	__builtin_unreachable();
}
