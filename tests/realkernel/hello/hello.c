// SPDX-License-Identifier: GPL-2.0
/* The smallest module of the real-kernel runs: it proves that a module
   built with kbuild against our trees loads, logs and unloads, before any
   of the project's own modules are there. */
#include <linux/init.h>
#include <linux/module.h>
#include <linux/slab.h>

static void *hello_buffer;

static int __init hello_init(void)
{
	hello_buffer = kmalloc(64, GFP_KERNEL);
	if (!hello_buffer)
		return -ENOMEM;
	pr_info("realkernel hello: loaded, HZ %d\n", HZ);
	return 0;
}

static void __exit hello_exit(void)
{
	kfree(hello_buffer);
	pr_info("realkernel hello: unloaded\n");
}

module_init(hello_init);
module_exit(hello_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Loads, logs and unloads");
