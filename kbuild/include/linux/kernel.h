/* The formatting functions of the kernel's library, for C++ objects built
   by kbuild. Declarations only, the same C interface on 2.6.14 and 6.1.
   The kernel log is written through osal (__SYSLOG), whose port knows how
   each kernel continues a line. */
#ifndef OSAL_KBUILD_LINUX_KERNEL_H
#define OSAL_KBUILD_LINUX_KERNEL_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int vsnprintf(char *buffer, size_t size, const char *format, va_list arguments);
int sprintf(char *buffer, const char *format, ...) __attribute__((format(printf, 2, 3)));

#ifdef __cplusplus
}
#endif

#endif
