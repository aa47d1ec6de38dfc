// A driver that imports a symbol no kernel offers (the C library's malloc):
// osalsim must refuse it before opening it.
#include <osal.h>

extern "C" void *malloc(unsigned int size);

static void *scratch;

extern "C" int init_module(void)
{
	scratch = malloc(64);
	return scratch != 0 ? 0 : -12;
}

extern "C" void cleanup_module(void) {}
