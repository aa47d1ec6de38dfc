/* The module's version record: what the loader shows of the module. */
#include <linux/module.h>

MODULE_DESCRIPTION("osal: the runtime of the Zembla board's kernel drivers");
MODULE_INFO(vermagic, "2.6.14 ppc32 uniprocessor");
MODULE_INFO(version, "1.0");
