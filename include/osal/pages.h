/* Physical page areas and the conversion between kernel and bus addresses.

   An area is a run of physically contiguous kernel pages whose length is
   4096 bytes times a power of two. The module keeps nothing about an area:
   the caller holds its address and size. The order of a size is
   zemLOG2(size) - 12 (0 for sizes up to 4096), the same rule when
   allocating and when freeing. */
#ifndef OSAL_PAGES_H
#define OSAL_PAGES_H

#include "osal/types.h"

OSAL_EXTERN_C_BEGIN

/* The kernel address of a new area of at least *size bytes, or 0; *size
   becomes the area's size (4096 << order), also when the allocation fails.
   With fragment non-zero every page of the area is counted on its own.
   Never sleeps. A *size of 0 or above 2^31 is refused: 0, *size unchanged. */
Pointer allocPhysicalArea(UInt32 *size, UInt32 fragment);
/* Gives an area back; size is what allocPhysicalArea reported, or any size
   of the same order. A size of 0 or above 2^31 frees nothing. */
void freePhysicalArea(Pointer address, UInt32 size);

/* A user PCI window (mirkMapPciAreaToUser, osal/kmem.h) over RAM is made
   only inside one live kernel buffer, from the buffer's bus address on;
   page areas of this header are not kernel buffers and get no user window. */

/* The bus address under which a PCI device sees the kernel address
   (kernel + 0x40000000, high word 0); 0 for null. */
UInt64 mirkKernelAddrToBusAddr(Pointer kernelAddress);
/* The kernel address of a bus address (low word + 0xC0000000; the high
   word is ignored); null when the low word is 0. */
Pointer mirkBusAddrToKernelAddr(UInt64 busAddress);

OSAL_EXTERN_C_END

#endif
