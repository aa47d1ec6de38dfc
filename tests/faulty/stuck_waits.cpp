// Three threads wait for what nobody gives: an item of a queue, a
// broadcast of a condition, a resume; the unload waits for one of them.
#include <osal.h>

static OsalQueue requests;
static OsalCondition ready;
static OsalSemaphore done;

static void consumer(Pointer)
{
	UInt32 item;

	osalQueueGet(requests, &item);
	osalSemV(done);
}

static void watcher(Pointer)
{
	osalCondEnter(ready);
	osalCondWait(ready);
	osalSemV(done);
}

static void sleeper(Pointer)
{
	osalThreadSuspendSelf();
	osalSemV(done);
}

extern "C" int init_module(void)
{
	OsalThread thread;

	if (osalQueueCreate(4, &requests) != 0)
		return -12;
	if (osalCondCreate(&ready) != 0)
		return -12;
	if (osalSemCreate(0, &done) != 0)
		return -12;
	if (osalThreadCreateWithName("consumer", consumer, 0, -1, 0, &thread) != 0)
		return -12;
	if (osalThreadCreateWithName("watcher", watcher, 0, -1, 0, &thread) != 0)
		return -12;
	return osalThreadCreateWithName("sleeper", sleeper, 0, -1, 0, &thread) != 0 ? -12 : 0;
}

extern "C" void cleanup_module(void)
{
	osalSemP(done);
}
