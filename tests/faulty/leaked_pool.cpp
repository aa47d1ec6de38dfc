// Makes a pool of its own at its load and does not delete it at its
// unload: the pool is named, and so is the default-pool block that holds
// its first chunk.
#include <osal.h>

static zemMempool frames;

extern "C" int init_module(void)
{
	char name[] = "frames";

	return zemMempoolCreateSubpool(name, 4096, zemDefaultMemPool, &frames) != 0 ? -12 : 0;
}

extern "C" void cleanup_module(void) {}
