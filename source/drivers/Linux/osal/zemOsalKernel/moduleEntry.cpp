/* The module's load and unload entries. Each runs its body inside a
   driver-call guard; KernelIsUp marks the end of the load body, after
   which threads, sleeps and semaphores may be created. */
#include "osal/runtime.h"
#include "osal/system.h"
#include "zemOsalKernel.h"

UInt8 KernelIsUp;

void kernelUp(void)
{
	if (!KernelIsUp)
		KernelIsUp = 1;
}

/* The results of initOsal are not examined: load fails only by a raise. */
static void loadBody(Pointer argument)
{
	(void)argument;
	initOsal();
	kernelUp();
}

static void unloadBody(Pointer argument)
{
	(void)argument;
	mirkCleanup();
	poolCleanup();
}

extern "C" int init_module(void)
{
	mirkInit();
	zemInitThreadContexts();
	return driverCallGuard(GUARD_LOAD, loadBody, 0);
}

extern "C" void cleanup_module(void)
{
	driverCallGuard(GUARD_UNLOAD, unloadBody, 0);
}
