// A driver for osalsim's tests whose thread waits, without a timeout, for
// the unload to wake it: the run phase ends at once, and the unload ends
// the thread.
#include <osal.h>

static OsalSemaphore wake;
static OsalSemaphore ended;

static void waiter(Pointer)
{
	osalSemP(wake);
	__SYSLOG("waiter: woken by the unload\n");
	osalSemV(ended);
}

extern "C" int init_module(void)
{
	OsalThread thread;

	if (osalSemCreate(0, &wake) != 0 || osalSemCreate(0, &ended) != 0 ||
	    osalThreadCreateWithName("waiter", waiter, 0, -1, 0, &thread) != 0)
		return -12;
	return 0;
}

extern "C" void cleanup_module(void)
{
	osalSemV(wake);
	osalSemP(ended);
	osalSemDelete(wake);
	osalSemDelete(ended);
}
