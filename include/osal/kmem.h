/* Kernel buffers, PCI windows and /proc directories.

   A kernel buffer is a physical page area that a device reaches by its bus
   address and that the calling process may map, so that a user program and
   the device see the same memory. A PCI window maps a range of bus
   addresses (memory on the board) into kernel space or into the calling
   process. Every user mapping is made for the calling process, under its
   address-space lock, at a multiple of its own length. Errors of the kernel
   buffers: library "Kernel Memory Buffers"; the other services report
   nothing. */
#ifndef OSAL_KMEM_H
#define OSAL_KMEM_H

#include "osal/types.h"

/* The caller's record of one kernel buffer, filled by kmemAllocBuffer. */
typedef struct KmemBuffer {
	Pointer kernelAddress;   /* kernel address of the buffer's pages */
	UInt32 userAddress;      /* address in the process that mapped it; 0 when not mapped */
	UInt64 busAddress;       /* high word 0, low word kernelAddress + 0x40000000 */
	UInt32 size;             /* requested size rounded up to a power-of-two number of pages */
} KmemBuffer;

OSAL_STATIC_ASSERT(__builtin_offsetof(KmemBuffer, userAddress) == 4, "KmemBuffer layout");
OSAL_STATIC_ASSERT(__builtin_offsetof(KmemBuffer, busAddress) == 8, "KmemBuffer layout");
OSAL_STATIC_ASSERT(__builtin_offsetof(KmemBuffer, size) == 16, "KmemBuffer layout");

/* Code of the library "Kernel Memory Buffers". */
#define KMEM_NO_BUFFER 1         /* no pages, or no room in the calling process */

struct proc_dir_entry;

OSAL_EXTERN_C_BEGIN

/* 0 and *buffer filled, mapped into the calling process when mapToUser is
   non-zero; KMEM_NO_BUFFER when no pages can be had (*buffer untouched) or the process
   has no room for the window (the pages are given back). */
UInt32 kmemAllocBuffer(UInt32 size, UInt32 mapToUser, KmemBuffer *buffer);
/* Removes the buffer's user mapping, if any, and unreserves its pages. Always 0.
   Choice: whoever calls, no page of the buffer stays mapped in the process that
   mapped it (whatever it did to its window since) or in the calling process. */
UInt32 kmemUnmapBuffer(KmemBuffer *buffer);
/* kmemUnmapBuffer, then gives the pages back. Always 0. */
UInt32 kmemFreeBuffer(KmemBuffer *buffer);

/* The kernel address that maps size bytes from the bus address (low word), or null. */
Pointer mirkMapPciAreaToKernel(UInt64 busAddress, UInt32 size);
/* Removes a mapping that mirkMapPciAreaToKernel made. */
void mirkUnmapPciAreaFromKernel(Pointer address);
/* The address in the calling process that maps the bus address (the page
   offset kept), or 0 when the process has no room for the window. */
UInt32 mirkMapPciAreaToUser(UInt64 busAddress, UInt32 size);
/* Removes the whole pages of [address, address + size) from the calling
   process; the kernel's result (0 on success, a negative error number). */
UInt32 mirkUnmapPciAreaFromUser(UInt32 address, UInt32 size);

/* The /proc directory named by the last name of path (names separated by
   '/'), found or created with the directories in front of it; the root for
   an empty path; null when memory runs out (directories made so far stay).
   Walks take turns (a read-write semaphore): two that meet in an
   allocation make no directory twice. */
struct proc_dir_entry *get_proc_dir_entry(char *path);

OSAL_EXTERN_C_END

#endif
