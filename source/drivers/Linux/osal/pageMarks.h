/* Module-private helpers of the page areas: the order rule, and the marks
   that the kernel's memory manager reads in the page descriptors of an
   area. Sizes are multiples of 4096 (a partial last page is marked whole);
   a size of 0 touches nothing. */
#ifndef ZEM_DRIVER_OSAL_PAGE_MARKS_H
#define ZEM_DRIVER_OSAL_PAGE_MARKS_H

#include "osal/types.h"

OSAL_EXTERN_C_BEGIN

/* The largest area size that allocPhysicalArea accepts. */
#define PHYSICAL_AREA_MAX_SIZE 0x80000000u

/* The page order of an area of size bytes (1 to 2^31): the exponent k of
   the smallest 4096 << k that holds it. */
UInt32 physicalAreaOrder(UInt32 size);

/* Sets the usage counter of every page of the area to 1 (plain stores). */
void mm_fragment_block(Pointer address, UInt32 size);
/* Sets the reserved flag (0x400) of every page of the area, atomically. */
void mm_reserve_block(Pointer address, UInt32 size);
/* Clears the reserved flag of every page of the area, atomically. */
void mm_unreserve_block(Pointer address, UInt32 size);

OSAL_EXTERN_C_END

#endif
