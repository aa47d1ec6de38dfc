// Reads a board buffer of its external pool through the window's kernel
// mapping after giving the buffer back.
#include <osal.h>

static UInt8 *window;
static zemExtMempool pool;

extern "C" int init_module(void)
{
	UInt32 buffer = 0;

	window = (UInt8 *)mirkMapPciAreaToKernel(0x80000000u, 0x100000);
	if (!window || zemExtMempoolCreate(0x80010000u, 0x10000, 0, 8, 8, &pool) != 0 ||
	    zemExtMempoolMalloc(pool, 256, &buffer) != 0 || buffer == 0)
		return -12;
	volatile UInt8 *frame = window + (buffer - 0x80000000u);
	frame[0] = 0x5A;
	zemExtMempoolFree(pool, buffer);
	return frame[0] == 0x5A ? 0 : 1;
}

extern "C" void cleanup_module(void)
{
	zemExtMempoolDelete(pool);
	mirkUnmapPciAreaFromKernel(window);
}
