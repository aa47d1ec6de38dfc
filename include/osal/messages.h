/* Messages of four severities, and the task exits. A fatal message and the
   exits end the current guarded call by a long jump to the innermost
   handler of the calling thread. */
#ifndef OSAL_MESSAGES_H
#define OSAL_MESSAGES_H

#include "osal/types.h"

#define MSG_INFO 0
#define MSG_WARNING 1
#define MSG_ERROR 2
#define MSG_FATAL 3

typedef struct MessageRecord {
	UInt32 severity;      /* MSG_INFO .. MSG_FATAL */
	const char *format;   /* printf-style text */
} MessageRecord;

typedef struct MessagePosition {
	const char *file;
	int line;
} MessagePosition;

OSAL_EXTERN_C_BEGIN

extern MessageRecord msgMemoryOverflow;

/* Logs "<level>: <text>\n"; an error marks the context, a fatal message
   also raises (returns only for severities 0 to 2; a fatal message without
   a handler ends the calling task like osalThreadExit). The severity must
   be 0 to 3. */
void msgReport(MessageRecord *message, ...);
/* The same, preceded by "<file>, line <line>; ". */
void msgReportWithPos(MessageRecord *message, MessagePosition *position, ...);
/* 1 once an error or fatal message was reported in the current guarded call. */
UInt32 msgErrorsFound(void);
/* Reports "Memory allocation failure" as a fatal message. */
OSAL_NORETURN void zemOutOfMemory(void);
/* End the current guarded call without a message (raisedMessage "Task
   terminated"). Without a handler: one log line, then the kernel ends the task. */
OSAL_NORETURN void osalExit(void);
OSAL_NORETURN void osalThreadExit(void);
/* osalThreadExit; code is not used. */
OSAL_NORETURN void __EXIT(int code);

OSAL_EXTERN_C_END

#endif
