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

/* Codes of the library "Kernel Memory Buffers". */
#define KMEM_NO_BUFFER 1         /* no pages, or no room in the calling process */
#define KMEM_NO_SUCH_BUFFER 2    /* the record describes no live buffer for the caller */

struct proc_dir_entry;

OSAL_EXTERN_C_BEGIN

/* 0 and *buffer filled, mapped into the calling process when mapToUser is
   non-zero; KMEM_NO_BUFFER when no pages can be had (*buffer untouched) or the process
   has no room for the window (the pages are given back). */
UInt32 kmemAllocBuffer(UInt32 size, UInt32 mapToUser, KmemBuffer *buffer);

/* The module keeps a record of every live buffer. The unmap and the free
   act only through a record that describes a live buffer as the module
   knows it (its pages, size and user address), and for a mapped buffer only
   when called by the process that mapped it or by a task without an address
   space of its own (a kernel thread, a process in its exit). Any other
   record (a copy of a buffer freed since, whose pages another buffer may
   have; a record of a buffer mapped by another process) gets
   KMEM_NO_SUCH_BUFFER and touches nothing. A copy that equals a live
   buffer's record in every field, used by that buffer's mapping process or
   by a kernel thread, cannot be told from the buffer's own record. */

/* Removes the buffer's user mapping, if any, and then unreserves its pages;
   0 (also when the record says the buffer is not mapped: nothing changes),
   or KMEM_NO_SUCH_BUFFER as above. No page of the buffer stays mapped in
   the mapping process, whatever it did to its window since, PCI windows
   over the buffer included. */
UInt32 kmemUnmapBuffer(KmemBuffer *buffer);
/* kmemUnmapBuffer, then removes every PCI window over the buffer's pages
   in every process, then gives the pages back; 0, or KMEM_NO_SUCH_BUFFER
   as above (a second free too). No user page shows a page of a freed
   buffer. The module holds the address spaces it records, so a process that
   has exited since is safe to name: its space is let go with the buffer. */
UInt32 kmemFreeBuffer(KmemBuffer *buffer);

/* The kernel address that maps size bytes from the bus address (low word), or null. */
Pointer mirkMapPciAreaToKernel(UInt64 busAddress, UInt32 size);
/* Removes a mapping that mirkMapPciAreaToKernel made. */
void mirkUnmapPciAreaFromKernel(Pointer address);
/* The address in the calling process that maps the bus address (the page
   offset kept), or 0 when the process has no room for the window. A window
   over host RAM is made only when all its pages lie inside one live kernel
   buffer (from its bus address on): the module counts the window with the
   buffer, and freeing the buffer removes it. Windows over memory that is
   not RAM (the board's) are made as asked; any other RAM (free pages, the
   kernel's own, a freed buffer's) gets 0. */
UInt32 mirkMapPciAreaToUser(UInt64 busAddress, UInt32 size);
/* Removes the whole pages of [address, address + size) from the calling
   process; the kernel's result (0 on success, a negative error number). */
UInt32 mirkUnmapPciAreaFromUser(UInt32 address, UInt32 size);

/* The longest name of a /proc entry. */
#define PROC_DIR_NAME_MAX 65535

/* The /proc entry named by the last name of path (names separated by
   '/'), found or created with the directories in front of it; the root for
   an empty path. Null when a name is longer than PROC_DIR_NAME_MAX (nothing is
   created), when the path goes through an entry that is not a directory
   (a regular file: nothing is created), or when memory runs out
   (directories made so far stay). Walks take turns: two that meet in an
   allocation make no directory twice. */
struct proc_dir_entry *get_proc_dir_entry(char *path);

OSAL_EXTERN_C_END

#endif
