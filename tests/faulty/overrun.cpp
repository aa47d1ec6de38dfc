// Fills one element more than its default-pool block holds: the store past
// the block's end lands in the next block's header.
#include <osal.h>

extern "C" int init_module(void)
{
	UInt32 *table = (UInt32 *)zemMempoolMalloc(zemDefaultMemPool, 24);
	UInt32 *next = (UInt32 *)zemMempoolMalloc(zemDefaultMemPool, 24);

	for (UInt32 i = 0; i <= 6; i++)
		table[i] = i;
	zemMempoolFree(next);
	zemMempoolFree(table);
	return 0;
}

extern "C" void cleanup_module(void) {}
