/* The formatting functions of the kernel's library, for C++ objects built
   by kbuild. Declarations only, the same C interface on 2.6.14 and 6.1.
   The kernel log is written through osal (__SYSLOG), whose port knows how
   each kernel continues a line; on 2.6.14 that is printk itself. */
#ifndef OSAL_KBUILD_LINUX_KERNEL_H
#define OSAL_KBUILD_LINUX_KERNEL_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int vsnprintf(char *buffer, size_t size, const char *format, va_list arguments);
int sprintf(char *buffer, const char *format, ...) __attribute__((format(printf, 2, 3)));
#ifndef OSAL_PORT_LINUX_6_1
/* 2.6.14's; 6.1's printk is a macro of its own headers. */
int printk(const char *format, ...) __attribute__((format(printf, 1, 2)));
#endif

#ifdef __cplusplus
}
#endif

#endif
