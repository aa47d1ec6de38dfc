// Takes two default-pool blocks at its load and gives one back at its
// unload: the other is a leak, named by the place that took it.
#include <osal.h>

static Pointer kept;
static Pointer forgotten;

static Pointer takeTable(UInt32 bytes)
{
	return zemMempoolMalloc(zemDefaultMemPool, bytes);
}

extern "C" int init_module(void)
{
	kept = zemMempoolMalloc(zemDefaultMemPool, 40);
	forgotten = takeTable(100);
	return kept && forgotten ? 0 : -12;
}

extern "C" void cleanup_module(void)
{
	zemMempoolFree(kept);
}
