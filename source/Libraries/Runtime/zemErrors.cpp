/* The error stack of the calling thread's context: pushing, clearing,
   printing, reporting and copying its records. Each context's stack is
   written only by its own thread, so nothing is locked. */
#include <linux/string.h>

#include "osal/errors.h"
#include "osal/mempool.h"
#include "osal/runtime.h"
#include "zemErrorConvention.h"

static const char overflowText[] = "-- Error Stack Overflow --";

/* The given stack, or the current context's when stack is null. */
static ErrorStack *stackOrCurrent(ErrorStack *stack)
{
	return stack ? stack : &zemGetThreadContext()->errors;
}

void errClear(void)
{
	zemGetThreadContext()->errors.count = 0;
}

void errPush(const char *library, UInt32 code, const char *text)
{
	ErrorStack *stack = &zemGetThreadContext()->errors;

	if (stack->count >= ERR_STACK_MAX) {
		stack->records[ERR_STACK_MAX].text = overflowText;
		return;
	}
	stack->records[stack->count].library = library;
	stack->records[stack->count].code = code;
	stack->records[stack->count].text = text;
	stack->count++;
}

UInt32 errRaise(const char *library, UInt32 code, const char *text)
{
	errClear();
	errPush(library, code, text);
	return code;
}

UInt32 errPass(const char *library, UInt32 code, const char *text)
{
	errPush(library, code, text);
	return code;
}

void errPrintBacktrace(ErrorStack *stack)
{
	ErrorStack *s = stackOrCurrent(stack);

	for (UInt32 i = 0; i < s->count; i++)
		__SYSLOG("-> Error %2d by library %-10s : %s\n", (int)s->records[i].code,
			 s->records[i].library, s->records[i].text);
}

void errReportBacktrace(ErrorStack *stack, errReportFun callback, Pointer data)
{
	ErrorStack *s = stackOrCurrent(stack);

	for (UInt32 i = s->count; i > 0; i--)
		callback(i == 1, s->records[i - 1].library, s->records[i - 1].code,
			 s->records[i - 1].text, data);
}

/* Before the default pool exists and after it is gone there is no memory
   for a copy: the result is null then. */
ErrorStack *errCopyBacktrace(ErrorStack *stack)
{
	ErrorStack *s = stackOrCurrent(stack);
	ErrorStack *copy;

	if (!zemDefaultMemPool)
		return 0;
	copy = (ErrorStack *)zemMempoolMalloc(zemDefaultMemPool, sizeof(ErrorStack));
	if (copy)
		memcpy(copy, s, sizeof(ErrorStack));
	return copy;
}

void errDeleteBacktrace(ErrorStack *copy)
{
	zemMempoolFree(copy);
}
