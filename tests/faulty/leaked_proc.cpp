// Makes a /proc directory at its load and leaves it at its unload.
#include <osal.h>

extern "C" int init_module(void)
{
	char path[] = "zembla/leaky";

	return get_proc_dir_entry(path) ? 0 : -12;
}

extern "C" void cleanup_module(void) {}
