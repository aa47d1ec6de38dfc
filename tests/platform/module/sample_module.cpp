// A small module for the loader's tests: static data in both kinds of
// writable section, an export table, and entry points that log.
#include <linux/kernel.h>
#include <linux/module.h>

extern "C" {

int sampleLoads = 0;      // initialised data: counts init_module calls
int sampleScratch;        // zero-filled data: init_module sets it
int sampleInitResult = 0; // what init_module returns; tests set it

int sampleValue(void) { return 40 + sampleLoads; }

int init_module(void)
{
    sampleLoads++;
    sampleScratch = 7;
    printk("sample: load %d\n", sampleLoads);
    return sampleInitResult;
}

void cleanup_module(void) { printk("sample: unload\n"); }

EXPORT_SYMBOL(sampleValue);
EXPORT_SYMBOL(sampleLoads);
EXPORT_SYMBOL(sampleScratch);
EXPORT_SYMBOL(sampleInitResult);

}
