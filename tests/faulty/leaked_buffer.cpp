// Takes a kernel buffer and a page area at its load and gives neither back.
#include <osal.h>

static KmemBuffer buffer;

extern "C" int init_module(void)
{
	UInt32 size = 8192;

	if (kmemAllocBuffer(16384, 0, &buffer) != 0)
		return -12;
	return allocPhysicalArea(&size, 0) ? 0 : -12;
}

extern "C" void cleanup_module(void) {}
