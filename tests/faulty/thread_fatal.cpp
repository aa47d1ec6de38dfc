// A thread's request fails with a record and the thread gives up with a
// fatal message: the thread ends, and the log says which thread and why.
#include <osal.h>

static MessageRecord gaveUp = {MSG_FATAL, "faulty: no frame in %u tries"};

static UInt32 fetchFrame(void)
{
	return OSAL_RAISE("Faulty driver", 2, "(raised)");
}

static void streamer(Pointer)
{
	if (fetchFrame() != 0)
		msgReport(&gaveUp, 3u);
}

extern "C" int init_module(void)
{
	OsalThread thread;

	return osalThreadCreateWithName("streamer", streamer, 0, -1, 0, &thread) != 0 ? -12 : 0;
}

extern "C" void cleanup_module(void) {}
