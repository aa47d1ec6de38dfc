/* Messages of four severities: each one is one log line of separate
   pieces (level name, ": ", text, newline). An error marks the current
   context; a fatal message also ends the guarded call by a long jump. */
#include <stdarg.h>

#include "osal/errors.h"
#include "osal/runtime.h"
#include "zemJump.h"
#include "zemMsgDefs.h"

const char *const levelRepresentations[4] = {"info   ", "warning", "error  ", "fatal  "};

void msgJumpToHandler(MessageRecord *message)
{
	ThreadContext *context = zemGetThreadContext();

	if (context->handler) {
		context->raisedMessage = message;
		_ppclongjmp(context->handler, 1);
	}
}

static void report(MessageRecord *message, va_list arguments)
{
	__SYSLOG("%s", levelRepresentations[message->severity]);
	__SYSLOG(": ");
	__VSYSLOG(message->format, arguments);
	__SYSLOG("\n");
	if (message->severity >= MSG_ERROR)
		zemGetThreadContext()->errorsFound = 1;
	if (message->severity == MSG_FATAL) {
		msgJumpToHandler(message);
		__EXIT(-1);
	}
}

void msgReport(MessageRecord *message, ...)
{
	va_list arguments;

	va_start(arguments, message);
	report(message, arguments);
	va_end(arguments);
}

void msgReportWithPos(MessageRecord *message, MessagePosition *position, ...)
{
	va_list arguments;

	__SYSLOG("%s, line %d; ", position->file, position->line);
	va_start(arguments, position);
	report(message, arguments);
	va_end(arguments);
}

UInt32 msgErrorsFound(void)
{
	return zemGetThreadContext()->errorsFound;
}
