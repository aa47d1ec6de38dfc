// Writes into a kernel buffer after giving it back, when its pages are the
// page allocator's again: on a real kernel its checkers catch the store
// (KASAN on the ppc32 kernel, DEBUG_PAGEALLOC's unmapped pages on i386).
// Built for the real kernels only (kbuild/buffer_freed_write).
#include <linux/module.h>

#include <osal.h>

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("a driver that writes into a freed kernel buffer");

extern "C" int init_module(void)
{
	KmemBuffer buffer;

	if (kmemAllocBuffer(8192, 0, &buffer) != 0)
		return -12;
	volatile UInt32 *words = (volatile UInt32 *)buffer.kernelAddress;
	kmemFreeBuffer(&buffer);
	words[1] = 0x1234;
	return 0;
}

extern "C" void cleanup_module(void)
{
}
