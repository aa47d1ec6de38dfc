// A thread exits a mutex that another thread holds.
#include <osal.h>

// Two semaphores fix the order: owner has entered the mutex before it signals held, and it stays
// blocked on done until intruder's exit call has returned.
static OsalMutex table;
static OsalSemaphore held;
static OsalSemaphore done;

static void owner(Pointer)
{
	osalMutexEnter(table);
	osalSemV(held);
	osalSemP(done);
}

static void intruder(Pointer)
{
	osalSemP(held);
	osalMutexExit(table);
	osalSemV(done);
}

extern "C" int init_module(void)
{
	OsalThread thread;

	if (osalMutexCreate(&table) != 0)
		return -12;
	// Both start at 0, so each P waits for its V.
	if (osalSemCreate(0, &held) != 0 || osalSemCreate(0, &done) != 0)
		return -12;
	if (osalThreadCreateWithName("owner", owner, 0, -1, 0, &thread) != 0)
		return -12;
	return osalThreadCreateWithName("intruder", intruder, 0, -1, 0, &thread) != 0 ? -12 : 0;
}

extern "C" void cleanup_module(void)
{
	osalMutexDelete(table);
	osalSemDelete(held);
	osalSemDelete(done);
}
