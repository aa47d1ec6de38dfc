// Keeps using a default-pool block after giving it back: a write into the
// freed block, caught at the store.
#include <osal.h>

static UInt32 *forgetful(void)
{
	UInt32 *table = (UInt32 *)zemMempoolMalloc(zemDefaultMemPool, 40);

	zemMempoolFree(table);
	return table;
}

extern "C" int init_module(void)
{
	UInt32 *table = forgetful();

	table[2] = 0x1234;
	return 0;
}

extern "C" void cleanup_module(void) {}
