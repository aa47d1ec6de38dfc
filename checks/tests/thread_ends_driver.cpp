// Three OSAL threads that end in the three ways a thread's function can
// end: by a fatal message after a failed call, by osalThreadExit, and by
// returning. Its unload waits until all three have ended.
#include <osal.h>

static MessageRecord gaveUp = {MSG_FATAL, "ends: gave up"};
static OsalSemaphore ended;

static UInt32 failingCall(void)
{
	return OSAL_RAISE("Thread ends", 7, "(raised)");
}

static void fatal(Pointer)
{
	osalSemV(ended);
	if (failingCall() != 0)
		msgReport(&gaveUp);
}

static void exits(Pointer)
{
	osalSemV(ended);
	osalThreadExit();
}

static void returns(Pointer)
{
	osalSemV(ended);
}

extern "C" int init_module(void)
{
	OsalThread thread;

	if (osalSemCreate(0, &ended) != 0)
		return -12;
	osalThreadCreateWithName("fatal", fatal, 0, -1, 0, &thread);
	osalThreadCreateWithName("exits", exits, 0, -1, 0, &thread);
	osalThreadCreateWithName("returns", returns, 0, -1, 0, &thread);
	return 0;
}

extern "C" void cleanup_module(void)
{
	for (int i = 0; i < 3; i++)
		osalSemP(ended);
	osalSemDelete(ended);
}
