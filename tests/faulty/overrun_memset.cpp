// Clears a 24-byte block with one element too many: the memset's first
// bad byte is the next block's header, eight bytes past the block's end.
#include <linux/string.h>
#include <osal.h>

extern "C" int init_module(void)
{
	UInt32 *table = (UInt32 *)zemMempoolMalloc(zemDefaultMemPool, 24);
	UInt32 *next = (UInt32 *)zemMempoolMalloc(zemDefaultMemPool, 24);

	memset(table + 2, 0, 6 * sizeof *table);
	zemMempoolFree(next);
	zemMempoolFree(table);
	return 0;
}

extern "C" void cleanup_module(void) {}
