// SPDX-License-Identifier: GPL-2.0
/* Takes a kmalloc buffer at its load and forgets it: kmemleak's scan must
   report it, with this module's init in the backtrace. */
#include <linux/init.h>
#include <linux/module.h>
#include <linux/slab.h>

static int __init leak_init(void)
{
	char *record = kmalloc(64, GFP_KERNEL);

	if (!record)
		return -ENOMEM;
	strscpy(record, "forgotten by realkernel leak", 64);
	pr_info("realkernel leak: took a kmalloc record of 64 bytes and forgot it\n");
	return 0;
}

static void __exit leak_exit(void)
{
}

module_init(leak_init);
module_exit(leak_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Leaks one kmalloc record");
