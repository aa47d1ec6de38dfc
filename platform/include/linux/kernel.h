/* Kernel log and the formatting functions of the kernel's library. */
#ifndef _LINUX_KERNEL_H
#define _LINUX_KERNEL_H

#include <stdarg.h>
#include <linux/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Appends formatted text to the kernel log; a piece without a newline is
   continued by the next piece on the same line. Returns the length written. */
int printk(const char *format, ...) __attribute__((format(printf, 1, 2)));

int vsnprintf(char *buffer, size_t size, const char *format, va_list arguments);
int sprintf(char *buffer, const char *format, ...) __attribute__((format(printf, 2, 3)));

#ifdef __cplusplus
}
#endif

#endif
