/* Module-private pieces of the message service shared with the task exits. */
#ifndef ZEM_MSG_DEFS_H
#define ZEM_MSG_DEFS_H

#include "osal/messages.h"

OSAL_EXTERN_C_BEGIN

/* The message that the task exits record as raisedMessage. */
extern MessageRecord osalMsgTerminated;

/* The level names by severity, seven characters each. */
extern const char *const levelRepresentations[4];

/* Long-jumps to the innermost handler of the calling thread with message
   recorded as its raisedMessage; returns only when there is no handler. */
void msgJumpToHandler(MessageRecord *message);

OSAL_EXTERN_C_END

#endif
