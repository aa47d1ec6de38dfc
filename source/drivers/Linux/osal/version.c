/* The module's version record: what the loader shows of the module. A
   kbuild build gets its vermagic (the kernel release and configuration
   that the loader compares) from modpost; the stand-in's loader expects
   the board's. */
#include <linux/module.h>

MODULE_DESCRIPTION("osal: the runtime of the Zembla board's kernel drivers");
MODULE_LICENSE("GPL");
MODULE_INFO(version, "1.0");
#ifndef KBUILD_MODNAME
MODULE_INFO(vermagic, "2.6.14 ppc32 uniprocessor");
#endif
