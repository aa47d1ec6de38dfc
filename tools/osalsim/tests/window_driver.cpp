// A small driver for osalsim's tests: its one request maps the page of the
// board's identification registers into the calling process, or takes it
// out again, as a driver's mmap and munmap would.
#include <linux/module.h>
#include <osal.h>

#define WINDOW_BUS 0x80000000u

extern "C" int windowRequest(UInt32 map, UInt32 *address)
{
	if (map) {
		*address = mirkMapPciAreaToUser(WINDOW_BUS, 4096);
		return *address != 0 ? 0 : -12;
	}
	return static_cast<int>(mirkUnmapPciAreaFromUser(*address, 4096));
}

EXPORT_SYMBOL(windowRequest);

extern "C" int init_module(void)
{
	return 0;
}

extern "C" void cleanup_module(void)
{
}
