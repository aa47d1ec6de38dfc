// Two threads take two mutexes in opposite orders. Built as lock_order,
// each sleeps while it holds its first mutex: then each waits for the one
// that the other holds, and the unload, which waits for both, never ends.
// Built as lock_inversion (ONE_AFTER_THE_OTHER), the second thread takes
// its turn after the first has finished: this run does not deadlock, but
// another schedule would.
#include <osal.h>

static OsalMutex tables;
static OsalMutex buffers;
static OsalSemaphore done;

static void takeBoth(OsalMutex first, OsalMutex second)
{
	osalMutexEnter(first);
#ifndef ONE_AFTER_THE_OTHER
	osalThreadSleep(4000000);
#endif
	osalMutexEnter(second);
	osalMutexExit(second);
	osalMutexExit(first);
	osalSemV(done);
}

static void reader(Pointer)
{
	takeBoth(tables, buffers);
}

static void writer(Pointer)
{
#ifdef ONE_AFTER_THE_OTHER
	osalThreadSleep(4000000);
#endif
	takeBoth(buffers, tables);
}

extern "C" int init_module(void)
{
	OsalThread thread;

	if (osalMutexCreate(&tables) != 0)
		return -12;
	if (osalMutexCreate(&buffers) != 0)
		return -12;
	if (osalSemCreate(0, &done) != 0)
		return -12;
	if (osalThreadCreateWithName("reader", reader, 0, -1, 0, &thread) != 0)
		return -12;
	return osalThreadCreateWithName("writer", writer, 0, -1, 0, &thread) != 0 ? -12 : 0;
}

extern "C" void cleanup_module(void)
{
	osalSemP(done);
	osalSemP(done);
	osalMutexDelete(tables);
	osalMutexDelete(buffers);
	osalSemDelete(done);
}
