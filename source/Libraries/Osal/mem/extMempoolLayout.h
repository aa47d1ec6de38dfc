/* Records of the external memory pool and its internal allocators.

   Invariants of one pool (G = 2^granularityOrder):
   - Sub-pool 0 starts at startMem rounded up to its buffer size; every
     further sub-pool starts at the end of the one before and has buffers
     four times larger. The big pool starts at the end of the last sub-pool
     (or at startMem rounded up to G) and covers nbBuffers whole granules
     that end at or before startMem + size.
   - A buffer-map byte is 0 (free) or SUB_BUFFER_IN_USE; nbFreeBuffers counts
     the 0 bytes.
   - The run table tiles the granules with runs: the word at the first
     granule of a run is +length (free) or -length (allocated), never 0;
     words inside a run mean nothing but are never negative, so a negative
     word always marks the start of an allocated run. Free runs may lie side
     by side; freeing merges only with the free runs behind, and searches
     merge the free runs they walk over. */
#ifndef ZEM_EXT_MEMPOOL_H
#define ZEM_EXT_MEMPOOL_H

#include "osal/extmempool.h"

#define EXTMEM_LIBRARY "ExtMem"

/* Buffer-map byte of a buffer in use. */
#define SUB_BUFFER_IN_USE 0xAB

/* One row of 2^bufferOrder-byte buffers, allocated next fit. */
typedef struct SubMempool {
	UInt32 start;          /* address of buffer 0 */
	UInt32 end;            /* first address behind the sub-pool */
	UInt32 bufferOrder;
	UInt32 nbBuffers;
	UInt32 nbFreeBuffers;
	UInt8 *bufferMap;      /* nbBuffers bytes: 0 free, SUB_BUFFER_IN_USE in use */
	UInt32 lastIndex;      /* buffer allocated last; the next search starts there */
} SubMempool;

/* The granules behind the sub-pools, allocated first fit over runs. */
typedef struct BigMempool {
	UInt32 start;            /* address of granule 0, a multiple of the granule size */
	UInt32 granularityOrder;
	UInt32 nbBuffers;        /* number of granules */
	Int32 *runTable;         /* nbBuffers words: +length / -length at the first granule of a run */
} BigMempool;

typedef struct ExtMempoolRecord {
	UInt32 startMem;
	UInt32 allocated;        /* allocations outstanding, lowered by every accepted free */
	UInt32 size;
	UInt32 granularityOrder;
	UInt32 nbSubMempools;
	SubMempool *subMempools; /* nbSubMempools records, or null */
	BigMempool bigMempool;
} ExtMempoolRecord;

OSAL_STATIC_ASSERT(sizeof(SubMempool) == 28, "SubMempool is seven words");
OSAL_STATIC_ASSERT(sizeof(BigMempool) == 16, "BigMempool is four words");
OSAL_STATIC_ASSERT(sizeof(ExtMempoolRecord) == 40, "ExtMempoolRecord is six words and the big pool");

OSAL_EXTERN_C_BEGIN

/* A free buffer of the sub-pool (next fit from lastIndex), or 0 when full. */
UInt32 subMempoolMalloc(SubMempool *sub);
/* Frees the buffer holding address; a free buffer stays as it is. */
void subMempoolFree(SubMempool *sub, UInt32 address);
/* The first address of the big pool that is a multiple of alignement (a
   power of two; up to the granule size every granule is aligned) and
   starts size free bytes, or 0. */
UInt32 bigMempoolMalloc(BigMempool *big, UInt32 size, UInt32 alignement);
/* Frees the run starting in the granule of address, with the free runs behind it. */
void bigMempoolFree(BigMempool *big, UInt32 address);

OSAL_EXTERN_C_END

#endif
