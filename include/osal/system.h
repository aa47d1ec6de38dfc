/* Service start-up, the global lock, the clock and the default-pool hooks.

   Module load creates the default pool zemDefaultMemPool ("OsalSystemPool",
   grown by physically contiguous page areas that go back to the kernel only
   at unload) and the global lock, a recursive mutex for every driver. */
#ifndef OSAL_SYSTEM_H
#define OSAL_SYSTEM_H

#include "osal/types.h"

OSAL_EXTERN_C_BEGIN

/* Creates the default pool and the global lock; returns the result of the
   lock's creation (0, or OSAL_NO_MEMORY with its record). A pool that cannot be created
   is left to the pool's own error record and leaves zemDefaultMemPool null. */
UInt32 initOsal(void);

/* Enters the global lock (recursive for the holding task); 0, or
   OSAL_INTERRUPTED when a signal ended the wait. */
UInt32 osalGlobalEnter(void);
/* Releases one level of the global lock; always 0. */
UInt32 osalGlobalExit(void);

/* Nanoseconds since the kernel's tick counter started, in steps of 4 ms.
   Counted from the 64-bit tick count (get_jiffies_64), so it never goes
   back when the 32-bit jiffies wraps; the kernel starts jiffies 300 s
   before that wrap, so the value at boot is that of jiffies, not 0. */
UInt64 osalTimeNow(void);

/* The default pool as plain allocation functions. */
Pointer zemMallocFun(UInt32 size);
void zemFreeFun(Pointer block);
Pointer zemMemAlignFun(UInt32 alignment, UInt32 size);
Pointer zemReallocFun(Pointer block, UInt32 size);

OSAL_EXTERN_C_END

#endif
