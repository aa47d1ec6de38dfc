/* The sample driver's load and unload.

   Load identifies the board, creates /proc/zembla/board0, sets up the
   board's memory pool and starts the streams; unload stops the streams and
   gives everything back, in the reverse order. Both run inside the
   driver's guard, so a fatal message ends them with a kernel result and a
   backtrace instead of a crash. A load that fails gives back what it got
   before the kernel hears of the failure: the kernel never calls
   cleanup_module for a module whose init_module failed. */
#include <linux/module.h>

#include "sample_driver.h"

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("sample driver of the board, the reference for driver writers");

SampleDriver sample;

static void load(Pointer)
{
	boardOpen();
	streamsStart();
	__SYSLOG("sample: loaded\n");
}

/* Gives back whatever load got, in the reverse order; each part knows what
   it holds, so this also serves a load that stopped half-way. */
static void release(Pointer)
{
	streamsStop();
	userBufferClose();
	boardClose();
}

static void unload(Pointer)
{
	release(0);
	__SYSLOG("sample: unloaded\n");
}

extern "C" int init_module(void)
{
	int result = sampleGuard(SAMPLE_ENTRY, load, 0);

	if (result != 0)
		sampleGuard(SAMPLE_UNLOAD, release, 0);
	return result;
}

extern "C" void cleanup_module(void)
{
	sampleGuard(SAMPLE_UNLOAD, unload, 0);
}
