// Reads a freed block after the pool has carved a thread's start record
// out of it (and the thread's start has given the record back): the
// report names both blocks, each with its own places.
#include <osal.h>

static void worker(Pointer) {}

extern "C" int init_module(void)
{
	UInt32 *table = (UInt32 *)zemMempoolMalloc(zemDefaultMemPool, 200);
	OsalThread thread;

	zemMempoolFree(table);
	if (osalThreadCreateWithName("worker", worker, 0, -1, 0, &thread) != 0)
		return -12;
	osalThreadSleep(8000000);
	return table[40] == 0 ? 0 : 1;
}

extern "C" void cleanup_module(void) {}
