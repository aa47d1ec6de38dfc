// SPDX-License-Identifier: GPL-2.0
/* Writes into a kernel buffer of four pages after giving its pages back:
   DEBUG_PAGEALLOC has unmapped them (a page fault), and KASAN, where the
   kernel has it, reports the use after free at the store. */
#include <linux/gfp.h>
#include <linux/init.h>
#include <linux/module.h>

static noinline void freed_buffer_store(unsigned long buffer)
{
	*(volatile unsigned int *)(buffer + 16) = 0x5a5a5a5a;
}

static int __init freed_buffer_init(void)
{
	unsigned long buffer = __get_free_pages(GFP_KERNEL, 2);

	if (!buffer)
		return -ENOMEM;
	pr_info("realkernel freed_buffer: writing into a freed buffer of 16384 bytes\n");
	free_pages(buffer, 2);
	freed_buffer_store(buffer);
	return 0;
}

static void __exit freed_buffer_exit(void)
{
}

module_init(freed_buffer_init);
module_exit(freed_buffer_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Writes into a freed kernel buffer");
