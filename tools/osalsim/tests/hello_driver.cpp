// A small driver for osalsim's tests: its load starts one OSAL thread that
// sleeps one virtual second, and its unload waits for that thread to end.
#include <osal.h>

static OsalSemaphore ended;

static void sleeper(Pointer)
{
	__SYSLOG("hello: thread asleep at %llu ns\n", osalTimeNow());
	osalThreadSleep(1000000000ull);
	__SYSLOG("hello: thread awake at %llu ns\n", osalTimeNow());
	osalSemV(ended);
}

extern "C" int init_module(void)
{
	OsalThread thread;

	if (osalSemCreate(0, &ended) != 0)
		return -12;
	if (osalThreadCreateWithName("hello_sleeper", sleeper, 0, -1, 0, &thread) != 0) {
		osalSemDelete(ended);
		return -12;
	}
	__SYSLOG("hello: loaded\n");
	return 0;
}

extern "C" void cleanup_module(void)
{
	osalSemP(ended);
	osalSemDelete(ended);
	__SYSLOG("hello: unloaded\n");
}
