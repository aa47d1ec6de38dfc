// Takes a kernel buffer, a page area and a kmalloc record at its load and
// gives none of them back.
#include <linux/slab.h>

#include <osal.h>

static KmemBuffer buffer;

extern "C" int init_module(void)
{
	UInt32 size = 8192;

	if (kmemAllocBuffer(16384, 0, &buffer) != 0)
		return -12;
	if (!allocPhysicalArea(&size, 0))
		return -12;
	return kmalloc(64, GFP_KERNEL) ? 0 : -12;
}

extern "C" void cleanup_module(void) {}
