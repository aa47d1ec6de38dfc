/* The external memory pool: addresses of a range the host never touches.

   The range (typically memory on the board) is split at creation into a row
   of sub-pools of fixed-size buffers for small requests, followed by one big
   pool that serves everything else in granules of 2^granularityOrder bytes.
   All bookkeeping lives in the default pool, never inside the range; the
   operations hand out bare addresses. No lock is taken: callers serialise.
   Errors: library "ExtMem"; exhaustion is not an error (address 0, code 0). */
#ifndef OSAL_EXTMEMPOOL_H
#define OSAL_EXTMEMPOOL_H

#include "osal/types.h"

typedef struct ExtMempoolRecord *zemExtMempool;

/* Codes of the library "ExtMem". */
#define EXTMEM_NO_MEMORY 2        /* no room for the bookkeeping, or no granule left for the big pool */
#define EXTMEM_BAD_ARGUMENT 3     /* range too small, alignment not a power of two, address in no buffer */
#define EXTMEM_TOO_BIG 4          /* a request beyond what the big pool can ever hold */

OSAL_EXTERN_C_BEGIN

/* 0 and a pool over [startMem, startMem + size) in *extMempool (null first);
   EXTMEM_BAD_ARGUMENT when size holds fewer than 5 granules (or is 2 GiB or
   more), sub-pool buffers would have 2^32 bytes or more, or the range holds
   address 0 (startMem 0: refused, since address 0 means that nothing is
   free; start such a range at its second granule) or runs past 2^32 (it may
   end at 2^32 exactly); EXTMEM_NO_MEMORY when the bookkeeping cannot be
   allocated, the big pool gets no granule or the sub-pools do not fit in
   the range. */
UInt32 zemExtMempoolCreate(UInt32 startMem, UInt32 size, UInt32 nbSubMempools, UInt32 firstBufferOrder,
			   UInt32 granularityOrder, zemExtMempool *extMempool);
/* Frees the bookkeeping; outstanding allocations are forgotten. Always 0. */
UInt32 zemExtMempoolDelete(zemExtMempool extMempool);
/* 0 and in *address an address of at least size bytes, or 0 when nothing is
   free; EXTMEM_TOO_BIG when size exceeds the big pool's capacity. */
UInt32 zemExtMempoolMalloc(zemExtMempool extMempool, UInt32 size, UInt32 *address);
/* As zemExtMempoolMalloc from the big pool only, at a multiple of alignement;
   EXTMEM_BAD_ARGUMENT when alignement is not a power of two, EXTMEM_TOO_BIG
   when size exceeds what the big pool holds behind its first aligned address. */
UInt32 zemExtMempoolAlign(zemExtMempool extMempool, UInt32 size, UInt32 alignement, UInt32 *address);
/* 0 after freeing the buffer or run at extMem (a free one stays free);
   EXTMEM_BAD_ARGUMENT for an address outside the range or in no buffer and no
   granule. */
UInt32 zemExtMempoolFree(zemExtMempool extMempool, UInt32 extMem);
/* Writes the pool's state, sub-pool by sub-pool and then the big pool, to the log. */
void zemExtMempoolPrint(zemExtMempool extMempool);

OSAL_EXTERN_C_END

#endif
