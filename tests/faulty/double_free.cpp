// Gives the same default-pool block back twice.
#include <osal.h>

extern "C" int init_module(void)
{
	Pointer p = zemMempoolMalloc(zemDefaultMemPool, 64);

	zemMempoolFree(p);
	zemMempoolFree(p);
	return 0;
}

extern "C" void cleanup_module(void) {}
