/* A driver to start from: copy this directory, rename the files and the
   "template" prefix, and keep the shape.

   Every entry from the kernel (load, unload) and from a user program (a
   request) runs its body under the module's guard in one line, so a fatal
   message anywhere below ends the entry with a kernel result and a
   backtrace in the log. The driver's own error records name this file and
   their line (OSAL_RAISE, OSAL_PASS). Load makes /proc/template and an
   event semaphore; a load that fails gives back what it got, since the
   kernel never calls cleanup_module after a failed init_module. */
#include <linux/module.h>
#include <linux/proc_fs.h>

#include <osal.h>

#include "template_driver.h"

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("a template for drivers of the board");

#define TEMPLATE_LIBRARY "Template driver"
#define TEMPLATE_FAILED 1u

#define EINVAL 22

static char procName[] = "template";
static struct proc_dir_entry *procDir;
static OsalSemaphore events;
static UInt32 total;

static MessageRecord templateFatal = {MSG_FATAL, "template: %s"};

static void load(Pointer)
{
	UInt32 code;

	procDir = get_proc_dir_entry(procName);
	if (procDir == 0) {
		OSAL_RAISE(TEMPLATE_LIBRARY, TEMPLATE_FAILED, "(failed: get_proc_dir_entry)");
		msgReport(&templateFatal, "no /proc/template");
	}
	code = osalSemCreate(0, &events);
	if (code != 0) {
		OSAL_PASS(TEMPLATE_LIBRARY, TEMPLATE_FAILED, "(failed: osalSemCreate)");
		msgReport(&templateFatal, "no event semaphore");
	}
	__SYSLOG("template: loaded\n");
}

/* Gives back whatever load got; also after a load that stopped half-way. */
static void release(Pointer)
{
	if (events != 0) {
		osalSemDelete(events);
		events = 0;
	}
	if (procDir != 0) {
		remove_proc_entry(procName, &proc_root);
		procDir = 0;
	}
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
	osalDriverUnload(release, 0);
}

typedef struct Request {
	UInt32 code;
	UInt32 *value;
	int result;
} Request;

/* A wait that a signal ends passes the semaphore's ("Osal", OSAL_INTERRUPTED)
   record up: the guard turns it into GUARD_RESTART, and the kernel restarts
   the call. */
static void waitForEvent(void)
{
	UInt32 code = osalSemP(events);

	if (code != 0) {
		OSAL_PASS(TEMPLATE_LIBRARY, TEMPLATE_FAILED, "(failed: osalSemP (events))");
		msgReport(&templateFatal, "the wait for an event ended");
	}
}

static void serve(Pointer argument)
{
	Request *request = (Request *)argument;

	switch (request->code) {
	case TEMPLATE_ADD:
		total += *request->value;
		*request->value = total;
		break;
	case TEMPLATE_POST:
		osalSemV(events);
		break;
	case TEMPLATE_WAIT:
		waitForEvent();
		break;
	case TEMPLATE_FAIL:
		OSAL_RAISE(TEMPLATE_LIBRARY, TEMPLATE_FAILED, "(raised)");
		msgReport(&templateFatal, "failed on request");
		break;
	default:
		request->result = -EINVAL;
	}
}

extern "C" int templateRequest(UInt32 code, UInt32 *value)
{
	Request request = {code, value, 0};
	int result = osalDriverCall(serve, &request);

	return result != 0 ? result : request.result;
}

EXPORT_SYMBOL(templateRequest);
