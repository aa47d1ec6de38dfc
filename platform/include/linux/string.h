/* The string functions of the kernel's library. */
#ifndef _LINUX_STRING_H
#define _LINUX_STRING_H

#include <linux/types.h>

#ifdef __cplusplus
extern "C" {
#endif

int strcmp(const char *a, const char *b);
size_t strlen(const char *s);
/* No terminator is written when source has n or more characters; a shorter one is zero-padded to
   n. */
char *strncpy(char *destination, const char *source, size_t n);
/* The two ranges must not overlap. */
void *memcpy(void *destination, const void *source, size_t n);
void *memset(void *destination, int c, size_t n);

#ifdef __cplusplus
}
#endif

#endif
