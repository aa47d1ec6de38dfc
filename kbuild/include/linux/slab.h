/* The kernel heap for C++ objects built by kbuild: kmalloc is an inline of
   the kernel's headers on 6.1, so here it is the exported __kmalloc, which
   both kernels have. GFP_KERNEL's value is each kernel's own (an
   allocation that may sleep, do I/O and call the file systems).
   Declarations only. */
#ifndef OSAL_KBUILD_LINUX_SLAB_H
#define OSAL_KBUILD_LINUX_SLAB_H

#include <stddef.h>

#ifdef OSAL_PORT_LINUX_6_1
#define GFP_KERNEL 0xcc0u
#else
#define GFP_KERNEL 0xd0u
#endif

#ifdef __cplusplus
extern "C" {
#endif

void *__kmalloc(size_t size, unsigned int flags);
void kfree(const void *block);

#ifdef __cplusplus
}
#endif

#define kmalloc(size, flags) __kmalloc((size), (flags))

#endif
