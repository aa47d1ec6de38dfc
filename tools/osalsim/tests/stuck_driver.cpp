// A driver for osalsim's tests whose load waits for ever: osalsim must
// report it instead of waiting.
#include <osal.h>

extern "C" int init_module(void)
{
	OsalSemaphore never;

	if (osalSemCreate(0, &never) != 0)
		return -12;
	osalSemP(never);
	return 0;
}

extern "C" void cleanup_module(void) {}
