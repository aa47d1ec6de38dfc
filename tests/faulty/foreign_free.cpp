// Gives a pool an address that no pool gave out: its own static buffer.
#include <osal.h>

static UInt32 buffer[8];

extern "C" int init_module(void)
{
	zemMempoolFree(&buffer[4]);
	return 0;
}

extern "C" void cleanup_module(void) {}
