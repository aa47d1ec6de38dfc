/* The sample driver's load and unload.

   Load identifies the board, creates /proc/zembla/board0, sets up the
   board's memory pool and starts the streams; unload stops the streams and
   gives everything back, in the reverse order. Both run inside the
   module's driver-call guard (osalDriverCall, osalDriverUnload), so a fatal
   message ends them with a kernel result and a backtrace instead of a
   crash. A load that fails gives back what it got
   before the kernel hears of the failure: the kernel never calls
   cleanup_module for a module whose init_module failed. */
#include <stdarg.h>

#include <linux/kernel.h>
#include <linux/module.h>

#include "sample_driver.h"
#include "sample_platform.h"

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("sample driver of the board, the reference for driver writers");

SampleDriver sample;

static MessageRecord sampleFatalMessage = {MSG_FATAL, "sample: %s"};

void sampleFatal(const char *format, ...)
{
	char text[200];
	va_list arguments;

	va_start(arguments, format);
	vsnprintf(text, sizeof text, format, arguments);
	va_end(arguments);
	msgReport(&sampleFatalMessage, text);
	/* A fatal message never comes back: it jumps to the innermost handler,
	   or ends the task where there is none. */
	__builtin_unreachable();
}

static void load(Pointer)
{
	int code;

	boardOpen();
	streamsStart();
	code = sampleDeviceOpen();
	if (code != 0)
		SAMPLE_RAISE_FATAL("(failed: sampleDeviceOpen)", "no device for the requests (%d)", code);
	__SYSLOG("sample: loaded\n");
}

/* Gives back whatever load got, in the reverse order; each part knows what
   it holds, so this also serves a load that stopped half-way. */
static void release(Pointer)
{
	sampleDeviceClose();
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
	int result = osalDriverCall(load, 0);

	if (result != 0)
		osalDriverUnload(release, 0);
	return result;
}

extern "C" void cleanup_module(void)
{
	osalDriverUnload(unload, 0);
}
