// Reads a block through a pointer kept after its free, after the pool
// would have handed the block out again: with the quarantine on
// (--quarantine) the block is still held back, and the read is caught.
#include <osal.h>

extern "C" int init_module(void)
{
	UInt32 *table = (UInt32 *)zemMempoolMalloc(zemDefaultMemPool, 40);
	UInt32 *frame;
	UInt32 seen;

	zemMempoolFree(table);
	frame = (UInt32 *)zemMempoolMalloc(zemDefaultMemPool, 40);
	frame[1] = 7;
	seen = table[1];
	zemMempoolFree(frame);
	return seen == 7 ? 0 : 1;
}

extern "C" void cleanup_module(void) {}
