// A small driver for osalsim's tests: its load writes the guard's
// termination line itself, without any raise, and then runs a body of its
// own under the module's guard that raises with a record of this file. Only
// the raise is a guarded call that ended with -33.
#include <osal.h>

static MessageRecord gaveUp = {MSG_FATAL, "guard: gave up"};

static void giveUp(Pointer)
{
	OSAL_RAISE("Guard driver", 2, "(raised)");
	msgReport(&gaveUp);
}

extern "C" int init_module(void)
{
	__SYSLOG("guard: Driver call terminated due to unhandled exception\n");
	__SYSLOG("guard: the call gave %d\n", osalDriverCall(giveUp, 0));
	return 0;
}

extern "C" void cleanup_module(void)
{
}
