/* The messages that the runtime itself reports. */
#include "zemMsgDefs.h"

MessageRecord osalMsgTerminated = {MSG_FATAL, "Task terminated"};
MessageRecord msgMemoryOverflow = {MSG_FATAL, "Memory allocation failure"};
