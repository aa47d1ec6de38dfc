/* The task exits: they end the current guarded call by a long jump to the
   innermost handler of the calling thread, without printing. */
#include <linux/sched.h>

#include "osal/errors.h"
#include "osal/messages.h"
#include "Libraries/Runtime/zemMsgDefs.h"

/* Without a handler (outside every guarded call and OSAL thread) there is
   no place to return to: one log line names the situation and the kernel
   ends the calling task, so callers never see the call return. */
OSAL_NORETURN static void endTaskWithoutHandler(void)
{
	__SYSLOG("source/drivers/Linux/osal/zemOsalKernel: Task exit without a handler, task ended\n");
	do_exit(-1);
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
