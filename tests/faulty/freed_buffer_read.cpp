// Frees a kernel buffer while its worker still sums the buffer's pages:
// the worker's read of a freed page is caught at the load.
#include <osal.h>

static KmemBuffer buffer;
static OsalSemaphore go;
static UInt32 sum;

static void summer(Pointer)
{
	const UInt32 *words = (const UInt32 *)buffer.kernelAddress;

	osalSemP(go);
	for (UInt32 i = 0; i < buffer.size / 4; i++)
		sum += words[i];
}

extern "C" int init_module(void)
{
	OsalThread thread;

	if (kmemAllocBuffer(8192, 0, &buffer) != 0 || osalSemCreate(0, &go) != 0 ||
	    osalThreadCreateWithName("summer", summer, 0, -1, 0, &thread) != 0)
		return -12;
	kmemFreeBuffer(&buffer);
	osalSemV(go);
	osalThreadSleep(8000000);
	return 0;
}

extern "C" void cleanup_module(void) { osalSemDelete(go); }
