/* Basic kernel types of the simulated 32-bit PowerPC kernel. */
#ifndef _LINUX_TYPES_H
#define _LINUX_TYPES_H

#include <stddef.h>

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef unsigned long long u64;
typedef signed char s8;
typedef short s16;
typedef int s32;
typedef long long s64;

typedef unsigned int gfp_t;
typedef int pid_t;
typedef unsigned int mode_t;
typedef int ssize_t;
typedef long off_t;
typedef long long loff_t;

#endif
