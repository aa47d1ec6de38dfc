/* The string functions of the kernel's library, for C++ objects built by
   kbuild: the module's and the drivers'. Declarations only; their C
   interface is the same on 2.6.14 and 6.1, and the kernel exports each. */
#ifndef OSAL_KBUILD_LINUX_STRING_H
#define OSAL_KBUILD_LINUX_STRING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int strcmp(const char *a, const char *b);
size_t strlen(const char *s);
char *strncpy(char *destination, const char *source, size_t n);
void *memcpy(void *destination, const void *source, size_t n);
void *memset(void *destination, int c, size_t n);

#ifdef __cplusplus
}
#endif

#endif
